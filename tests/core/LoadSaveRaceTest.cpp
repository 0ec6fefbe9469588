// Races between the load/save worker, restores on other threads and the message thread. Each test
// is two threads and a bounded loop; they prove their point under ThreadSanitizer
// (scripts/sanitize.sh thread), where a tree touched by two threads at once is reported.

#include "core/InternalPlugin.h"

#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    constexpr int rounds = 20;

    class LoadSaveRaces : public gktest::ParamTestFixture
    {
    protected:
        LoadSaveRaces()
        {
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~LoadSaveRaces() override   { host.reset(); }

        TestProcessor& processor()  { return host->as<TestProcessor>(); }

        /** Everything the interface reads of the processor's trees. */
        static void readTrees (TestProcessor& p)
        {
            (void) p.isDirty();
            (void) p.isPresetOwned();
            (void) p.getCurrentPresetName();
            (void) p.getStateTree().getProperty ("dirty");
            (void) p.getSettingsTree().getNumProperties();
        }

        /** A host state of this processor's type with all values at v and the given name. */
        juce::MemoryBlock stateWith (float v, const juce::String& name)
        {
            TestProcessor source;
            source.level->param->setStoredValue (v);
            source.getMetaTree().setProperty ("name", name, nullptr);
            juce::MemoryBlock block;
            source.getStateInformation (block);
            return block;
        }

        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
TEST_F (LoadSaveRaces, TheWorkerMarksCleanWhileTheInterfaceAsksWhetherDirty)
{
    auto& p = processor();
    const auto state = stateWith (0.4f, "Default"); // the job also marks the preset owned

    for (int round = 0; round < rounds; ++round)
    {
        p.getMetaTree().setProperty ("dirty", true, nullptr);
        p.setStateInformation (state.getData(), (int) state.getSize());

        // the message thread keeps reading while the worker applies and cleans
        ASSERT_TRUE (gktest::pumpUntil ([&]
        {
            for (int i = 0; i < 200; ++i)
                readTrees (p);

            return ! p.isLoading() && ! p.isDirty();
        }));
    }

    EXPECT_TRUE (p.isPresetOwned());
}

TEST_F (LoadSaveRaces, APresetLoadDuringARunningApplyWaitsForTheWorker)
{
    auto& p = processor();
    p.level->param->setStoredValue (0.3f);
    p.getMetaTree().setProperty ("name", "Snare", nullptr);
    p.saveCurrentPreset();

    const auto state = stateWith (0.8f, "Other");

    // what the held job sees of the current preset as it leaves its hold
    std::atomic<bool> firstCall { true };
    juce::String seenByTheJob;
    p.onLoadScene = [&] { if (firstCall.exchange (false)) seenByTheJob = p.getCurrentPresetName(); };

    for (int round = 0; round < rounds; ++round)
    {
        firstCall = true;
        p.holdApply = true;
        p.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (gktest::pumpUntil ([&] { return p.applyHeld.load(); }));

        // the worker is inside the apply; the preset replaces the trees it works for
        p.loadPreset ("Snare");
        EXPECT_EQ (seenByTheJob, "Other"); // the job had stopped before the trees were replaced
        p.holdApply = false;
        ASSERT_TRUE (host->waitUntilIdle());

        EXPECT_EQ (p.getCurrentPresetName(), "Snare");
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    }
}

TEST_F (LoadSaveRaces, ARestoreOnAHostThreadWhileTheInterfaceReadsTheTrees)
{
    auto& p = processor();
    const auto a = stateWith (0.2f, "A");
    const auto b = stateWith (0.7f, "B");
    std::atomic<bool> done { false };

    std::thread hostThread ([&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            const auto& s = (round % 2 == 0) ? a : b;
            p.setStateInformation (s.getData(), (int) s.getSize());
        }

        done = true;
    });

    ASSERT_TRUE (gktest::pumpUntil ([&]
    {
        for (int i = 0; i < 200; ++i)
            readTrees (p);

        return done.load();
    }, 20000));

    hostThread.join();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "B");
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.7f);
}
