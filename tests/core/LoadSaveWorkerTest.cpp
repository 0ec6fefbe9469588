/*
 * Tests how a processor's load/save worker applies restored state, and what becomes of a job that
 * meets another restore, a stop or the processor's destruction. A state block goes in through
 * setStateInformation and is applied on the worker's thread; the message thread meanwhile has to
 * deliver loadRequest, which is why the tests pump. Hooks such as onLoadScene and holdApply pause
 * a job at a known point and atomics report how far it got, so overlaps are forced rather than
 * left to timing. Restored values are read once the processor is idle again.
 */
#include "core/InternalPlugin.h"
#include "core/globals.h"

#include "support/ParamTestFixture.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"
#include "core/ScopedMessageManagerLock.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class LoadSaveWorker : public gktest::ParamTestFixture
    {
    protected:
        static std::unique_ptr<ProcessorTestHost> makeHost (bool topLevel = true)
        {
            ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>(), options);
            // A new processor starts with a job of its own, the settings load; waiting here keeps
            // it from overlapping with what a test does next.
            host->waitUntilIdle();
            return host;
        }

        static TestProcessor& processorOf (ProcessorTestHost& host)   { return host.as<TestProcessor>(); }

        /** A host state of a processor whose values are all `value`. */
        static juce::MemoryBlock stateWith (float value, const juce::String& presetName = {})
        {
            auto source = makeHost (false);
            auto& p = processorOf (*source);
            p.level->param->setStoredValue (value);
            p.session->param->setStoredValue (value);
            p.enabledParam.param->setStoredValue (value > 0.5f ? 1.0f : 0.0f);
            // Truncated towards zero: 0.25 gives 2. Together with the 0.5 threshold above, one
            // number sets four kinds of stored value.
            p.sceneValue = (int) (value * 10);

            if (presetName.isNotEmpty())
                p.getMetaTree().setProperty ("name", presetName, nullptr);

            return source->saveState();
        }
    };
} // namespace

//==============================================================================
TEST_F (LoadSaveWorker, StateWithoutChildrenIsNotAppliedAndLeavesTheProcessorDirty)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    p.level->param->setStoredValue (0.3f);

    juce::MemoryOutputStream out;
    // The type name fits the processor, so it is the lack of children alone that keeps the values
    // from being applied.
    juce::ValueTree ("TestProcessor").setProperty ("sceneValue", 9, nullptr).writeToStream (out);
    ASSERT_TRUE (host->restoreState (out.getMemoryBlock()));

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_EQ (p.sceneValue, 0);
    EXPECT_TRUE (p.isDirty());
    EXPECT_EQ ((int) p.getMetaTree().getProperty ("sceneValue"), 9); // the metadata is merged all the same
}

TEST_F (LoadSaveWorker, AppliedStateCleansTheProcessorAndTellsTheHost)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    host->clearRecords();

    ASSERT_TRUE (host->restoreState (stateWith (0.25f)));
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.25f);
    EXPECT_FALSE (p.isDirty());
    EXPECT_FALSE ((bool) p.getStateTree().getProperty ("dirty"));

    const auto updates = host->getDisplayUpdates();
    ASSERT_FALSE (updates.empty());
    const auto& last = updates.back();
    EXPECT_TRUE (last.latency && last.parameterInfo && last.program);
    // A host may take this flag as a change that needs saving, which a fresh restore is not.
    EXPECT_FALSE (last.nonParameterState);

    // the host's notices of the applied values come later and do not make it dirty again
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_FALSE (p.isDirty());
}

TEST_F (LoadSaveWorker, TheDefaultPresetIsMarkedOwnedWhenApplied)
{
    for (const auto& [name, owned] : { std::pair<const char*, bool> { "Default", true }, { "Other", false } })
    {
        auto host = makeHost();
        ASSERT_TRUE (host->restoreState (stateWith (0.4f, name)));
        EXPECT_EQ (processorOf (*host).isPresetOwned(), owned) << name;
    }
}

TEST_F (LoadSaveWorker, OnlyANestedProcessorTakesEnabledFromAState)
{
    const auto off = stateWith (0.1f); // Enabled off

    for (const bool topLevel : { true, false })
    {
        auto host = makeHost (topLevel);
        ASSERT_TRUE (host->restoreState (off));
        // The state says 0 in both turns. The top-level processor keeps the 1 it had, the nested
        // one takes the 0.
        EXPECT_EQ (processorOf (*host).enabledParam.param->getValue(), topLevel ? 1.0f : 0.0f);
    }
}

TEST_F (LoadSaveWorker, RestoreAfterAStopIsStillApplied)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    p.getLoadSaveWorker().stop (100); // leaves the worker's stop flag set
    // If the old stop flag still counted, the new job would see it and give up before the values
    // were stored.
    ASSERT_TRUE (host->restoreState (stateWith (0.75f)));
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.75f);
}

TEST_F (LoadSaveWorker, SettingsLoadInterruptedByARestoreStillHappens)
{
    // settings on disk: favourite 3 and the settings-scope value
    {
        juce::ValueTree settings ("settings");
        settings.setProperty ("favorite3", "X", nullptr);
        TestProcessor writer;
        writer.setting->param->setStoredValue (0.7f);
        writer.setting->saveScene (settings.getOrCreateChildWithName ("Setting", nullptr));
        mapsDir().createDirectory();
        // Closed at the end of this block, so the file is complete before the processor under test
        // reads it.
        juce::FileOutputStream out (mapsDir().getChildFile ("Test Processor"));
        settings.writeToStream (out);
    }

    struct SlowSettings : public TestProcessor
    {
        // Must stop the worker here: once this destructor has ended, hold and started are gone,
        // and a job still inside loadSettings would use them.
        ~SlowSettings() override { stopLoadSaveWorker(); }

        void loadSettings() override
        {
            started = true;

            // Also ends on a stop request, which is how the restore gets past a read that is still
            // held.
            while (hold && ! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);

            TestProcessor::loadSettings();
        }

        std::atomic<bool> hold { true }, started { false };
    };

    // Not made with makeHost, which waits for an idle worker and would not see one while hold is
    // true.
    ProcessorTestHost host (std::make_unique<SlowSettings>());
    auto& p = host.as<SlowSettings>();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return p.started.load(); }));

    // the host restores while the settings are being read: the read gives up and runs again
    // (before the state, so that the state's values win)
    const auto state = stateWith (0.6f);
    p.setStateInformation (state.getData(), (int) state.getSize());
    // Released only after the restore, which has to interrupt a read that is really under way; the
    // repeated read then passes straight through.
    p.hold = false;
    ASSERT_TRUE (host.waitUntilIdle());

    EXPECT_EQ (p.getFavorites()[3], "X");
    EXPECT_FLOAT_EQ (p.setting->param->getValue(), 0.7f);
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f);
    EXPECT_EQ (p.getSettingsTree().getProperty ("pluginName").toString(), "Test Processor");
}

TEST_F (LoadSaveWorker, ASecondRestoreDuringAnApplyIsAppliedInFull)
{
    auto host = makeHost();
    auto& p = processorOf (*host);
    const auto first = stateWith (0.2f);
    const auto second = stateWith (0.9f);

    p.holdApply = true;
    p.setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return p.applyHeld.load(); }));

    p.holdApply = false;
    ASSERT_TRUE (host->restoreState (second));
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.9f);
    // 0.9 * 10 gives 9; a 2 would be left from the first state. Checking the scene besides the
    // parameter shows that both parts were applied.
    EXPECT_EQ (p.sceneValue, 9);
}

TEST_F (LoadSaveWorker, AStopEndsAJobWaitingForTheMessageThreadWithoutForce)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    std::atomic<bool> entered { false }, locking { false }, lockGained { false }, left { false };
    juce::WaitableEvent goAhead;
    std::atomic<int> calls { 0 };

    p.onLoadScene = [&]
    {
        // The hook runs again when the second state is applied; only the first call, which finds
        // 0, may block.
        if (calls++ > 0)
            return;

        entered = true;
        goAhead.wait();

        // a job that needs the message thread: the form a stop request can abort
        locking = true;
        const ScopedMessageManagerLock mml;
        lockGained = mml.lockWasGained();
        left = true;
    };

    const auto first = stateWith (0.2f);
    const auto second = stateWith (0.8f);
    p.setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { p.loadRequest.dispatchPendingMessages(); return entered.load(); }));

    // from here the message thread does not run: the job waits for it until the restore stops it
    goAhead.signal();

    // Yields instead of pumping, since a pumped message thread could grant the lock and the job
    // would no longer be stuck. Gives up after 20 seconds.
    for (const auto until = juce::Time::getMillisecondCounter() + 20000; ! locking && juce::Time::getMillisecondCounter() < until;)
        std::this_thread::yield();

    ASSERT_TRUE (locking.load());
    // Returns only after the waiting job has ended, so the checks below follow without any
    // pumping.
    p.setStateInformation (second.getData(), (int) second.getSize());

    EXPECT_TRUE (left.load());
    EXPECT_FALSE (lockGained.load());
    EXPECT_TRUE (p.getWorkerLock().tryEnter()); // the job ended normally and let go of its lock
    p.getWorkerLock().exit();

    // Besides applying 0.8, this ends the use of the hook, whose captured locals are destroyed
    // before host.
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.8f);
}

TEST_F (LoadSaveWorker, ApplyingStateIsSeenFromBeforeTheFirstValueUntilAfterTheLast)
{
    auto host = makeHost();
    auto& p = processorOf (*host);

    // told on the storing thread, as the audio thread's MIDI learn would look
    struct Watcher : ParameterValueObject::Listener
    {
        explicit Watcher (InternalPlugin& o) : owner (o) {}
        // Runs on the thread that stores the value. Once false, allWhileApplying stays false, so
        // one store outside the apply is enough to fail the test.
        void PVO_Changed (ParameterValueObject&) override { ++stores; allWhileApplying = allWhileApplying && owner.isApplyingState(); }
        InternalPlugin& owner;
        std::atomic<int> stores { 0 };
        std::atomic<bool> allWhileApplying { true };
    } watcher (p);

    p.level->param->add_PVO_Listener (&watcher);
    EXPECT_FALSE (p.isApplyingState());

    std::atomic<bool> duringScene { false };
    p.onLoadScene = [&] { duringScene = p.isApplyingState(); };
    ASSERT_TRUE (host->restoreState (stateWith (0.35f)));

    // A count of one also proves that the watcher was called at all; otherwise allWhileApplying
    // would be true for lack of any store.
    EXPECT_EQ (watcher.stores.load(), 1);
    EXPECT_TRUE (watcher.allWhileApplying.load());
    EXPECT_TRUE (duringScene.load());
    EXPECT_FALSE (p.isApplyingState());
    // The watcher is destroyed before host, so it must be taken off the parameter first.
    p.level->param->remove_PVO_Listener (&watcher);
}

TEST_F (LoadSaveWorker, DestructionEndsABusyJobWithinItsBoundAndWithoutForce)
{
    enum class Job { runsForAMinute, waitsForTheMessageThread, ignoresTheStopPastTheBound };

    // the first two give up when asked, while the message thread is busy destroying the
    // processor; the third returns only after the 3000 ms bound: it is waited for, never
    // killed, and never left running on a processor that is gone
    for (const auto job : { Job::runsForAMinute, Job::waitsForTheMessageThread, Job::ignoresTheStopPastTheBound })
    {
        // Declared before p, as the job writes to them until the destructor of p has seen it end.
        std::atomic<bool> entered { false }, goAhead { false }, left { false };
        auto p = std::make_unique<TestProcessor>();

        p->onLoadScene = [&]
        {
            entered = true;

            if (job == Job::waitsForTheMessageThread)
            {
                // Holds back the lock request until the test has stopped pumping; made earlier, it
                // would simply be granted.
                while (! goAhead && ! juce::Thread::currentThreadShouldExit())
                    juce::Thread::sleep (1);

                const ScopedMessageManagerLock mml;
            }
            else
            {
                const bool listens = job == Job::runsForAMinute;
                // 3500 ms is 500 past the bound the destructor allows, so the third job is there
                // to outlast it; the first would run a full minute if it were not asked to stop.
                const auto end = juce::Time::getMillisecondCounter() + (listens ? 60000u : 3500u);

                while (juce::Time::getMillisecondCounter() < end && ! (listens && juce::Thread::currentThreadShouldExit()))
                    juce::Thread::sleep (1);
            }

            left = true;
        };

        const auto state = stateWith (0.5f);
        p->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (gktest::pumpUntil ([&] { p->loadRequest.dispatchPendingMessages(); return entered.load(); }));

        goAhead = true;
        const auto start = juce::Time::getMillisecondCounter();
        p.reset();
        const auto elapsed = juce::Time::getMillisecondCounter() - start;

        // The limit lies between the 3500 ms of the job that does not listen and the 60000 ms of
        // the first, with room for a slow machine.
        EXPECT_LT (elapsed, 10000u) << (int) job; // the first job alone would take a minute
        EXPECT_TRUE (left.load()) << (int) job;    // it returned before the processor went
    }
}

TEST_F (LoadSaveWorker, InitParamsRegistersEachParameterOnceInArrayOrder)
{
    TestProcessor p;
    p.initParams();
    // Added between two calls, so the second has one new parameter to register and must skip those
    // it knows; the third has nothing to add.
    p.addParam (new MidiParam ("Late", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.initParams();
    p.initParams();

    ASSERT_EQ (p.getParameters().size(), p.getNumParams());

    for (int i = 0; i < p.getNumParams(); ++i)
        EXPECT_EQ (p.getParameters()[i], p.getControlParameter (i));
}

TEST_F (LoadSaveWorker, TheFirstProcessorOfALoggedInUserAsksForTheUserOnce)
{
    juce::StringArray requests;
    juce::CriticalSection lock;
    API_Adaptor::setBaseURL ("http://127.0.0.1:9/");
    // Replaces the network. The two processors' workers may call it at once, hence the lock around
    // requests.
    API_Adaptor::setTransport ([&] (const juce::URL& url, int) { const juce::ScopedLock sl (lock); requests.add (url.toString (true)); return juce::String ("{}"); });

    shared->userTree.setProperty ("email", "user@example.org", nullptr);

    {
        TestProcessor first;
        TestProcessor second;
        // An empty queue is not enough: a request already taken from it may still be under way in
        // the worker.
        const auto idle = [] (TestProcessor& p) { return p.apiAdaptor.getNumQueuedRequests() == 0 && ! p.apiAdaptor.isWorkerRunning(); };
        EXPECT_TRUE (gktest::pumpUntil ([&] { return idle (first) && idle (second); }));
    }

    // Reset only after both processors are gone, because the transport refers to requests and
    // lock.
    API_Adaptor::setTransport ({});
    API_Adaptor::setBaseURL ({});
    shared->userTree.removeProperty ("email", nullptr);

    // The refresh is claimed once per process (no other test logs a user in): a repeated run of
    // this test in the same process sees it claimed already.
    static int runsInThisProcess = 0;

    if (runsInThisProcess++ > 0)
    {
        EXPECT_EQ (requests.size(), 0);
        return;
    }

    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].contains ("registration/get_user_info/"));
    EXPECT_TRUE (requests[0].contains ("user_email=user%40example.org"));
}

//==============================================================================
TEST_F (LoadSaveWorker, NestedEntriesGoFirstAndTheFirstOfTheTypeIsRead)
{
    juce::ValueTree parent ("Parent");
    parent.appendChild (juce::ValueTree ("Other"), nullptr);

    // 0.3 is saved first and 0.6 second; as each goes to the front, the order becomes 0.6, 0.3,
    // Other.
    for (const float v : { 0.3f, 0.6f })
    {
        TestProcessor nested;
        nested.level->param->setStoredValue (v);
        nested.saveToTree (parent);
    }

    ASSERT_EQ (parent.getNumChildren(), 3);
    EXPECT_EQ (parent.getChild (0).getType().toString(), "TestProcessor");
    EXPECT_FALSE (parent.getChild (0).getChildWithName ("session").isValid());

    auto host = makeHost (false);
    auto& p = processorOf (*host);
    p.getMetaTree().setProperty ("name", "Old", nullptr);
    p.loadFromTree (parent);
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f); // the one saved last

    // no entry of this type: the metadata is cleared and nothing else happens
    juce::ValueTree none ("Parent");
    p.getMetaTree().setProperty ("name", "Kept?", nullptr);
    p.loadFromTree (none);
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_TRUE (p.getCurrentPresetName().isEmpty());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f);
}

TEST_F (LoadSaveWorker, PresetPacksListFoldersAndPackRecordsInNaturalOrder)
{
    TestProcessor p;
    const auto folder = presetDir().getChildFile ("Test Processor");

    // Mixed case and digits, so plain text order would differ: it puts B10 before a1, while
    // natural order ignores case and puts 2 before 10.
    for (const auto* name : { "b2", "B10", "a1", "pack" })
        folder.getChildFile (name).createDirectory();

    folder.getChildFile ("pack").getChildFile ("Kept.fx").replaceWithText ("x");
    folder.getChildFile ("loose.fx").replaceWithText ("x");

    for (const auto* name : { "a1", "Zed", "A1" })
        p.getPacksTree().appendChild (juce::ValueTree ("pack").setProperty ("name", name, nullptr), nullptr);

    auto packs = p.getPresetPacks();
    // Four folders and three records, with a1 in both: 4 + 3 - 1 = 6.
    ASSERT_EQ (packs.size(), 6);
    EXPECT_TRUE (packs.contains ("A1", false)); // a record differing in case is listed too
    // Taken out because a1 and A1 differ only in case, and which comes first is not fixed here.
    packs.removeString ("A1", false);
    EXPECT_EQ (packs, juce::StringArray ({ "a1", "b2", "B10", "pack", "Zed" }));
    EXPECT_TRUE (folder.getChildFile ("pack").getChildFile ("Kept.fx").existsAsFile()); // user content stays
}
