// The ring modulator's hand-over between the audio thread and its panel: while blocks run with
// the transport moving, the circle scope drains the scope queue and paints, and the stage
// switches go on and off from the message thread. Run under ThreadSanitizer as well
// (scripts/sanitize.sh thread).
#include "effects/modulation/RingMod.h"
#include "effects/modulation/RingModUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/RealtimeGuard.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using RingModThreads = gktest::DynamicsFixture;
    using P = RingModProcessor;
} // namespace

TEST_F (RingModThreads, TheScopeDrainsAndTheStagesSwitchWhileBlocksRun)
{
    auto host = makeNested<P> (44100.0, 256);
    auto& r = host->as<P>();
    auto ui = std::unique_ptr<juce::Component> (r.createNativeUI());
    auto* panel = dynamic_cast<RingModUI*> (ui.get());
    ASSERT_NE (panel, nullptr);
    gktest::EditorOnDesktop shown (*panel);

    // A run of blocks on its own thread, while this one switches the stages and lets the scope
    // paint from its timer. The blocks go on until the stages have switched a few times: on a
    // loaded machine the blocks can be done before the message thread clicks once.
    constexpr int numBlocks = 60, numSwitches = 3;
    std::atomic<int> blocks { 0 }, switched { 0 };
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        auto block = noise (2, 256, 1, 0.5f);
        juce::MidiBuffer midi;
        double ppq = 0.0;

        for (int k = 0; k < numBlocks || switched < numSwitches; ++k)
        {
            shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, ppq, true));
            ppq += 0.1;
            auto copy = block;
            {
                const juce::ScopedLock lock (r.getCallbackLock());
                r.processBlock (copy, midi);
            }
            ++blocks;
        }

        done = true;
    });

    while (! done)
    {
        panel->getStageButton ((P::Stage) (switched % P::numStages)).triggerClick();
        ++switched;
        ASSERT_TRUE (gktest::pumpQueuedMessages());   // the click runs while the blocks do
    }

    audio.join();

    EXPECT_GE (blocks.load(), numBlocks);
    EXPECT_GE (switched.load(), numSwitches);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return r.scopeQueue.getNumReady() < P::scopeQueueSize; })) << "the scope drains";
}

// With every stage on, after a warm-up, a block neither allocates, frees, locks nor sleeps.
TEST_F (RingModThreads, WithEveryStageOnABlockNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (123.0, 4, 4, 0.0, true));
    auto host = makeNested<P> (48000.0, 512);
    auto& r = host->as<P>();

    for (const auto stage : { P::flangerStage, P::chorusStage, P::filterStage })
        r.getControlParameter (P::enableIndexOf (stage))->setParamValue (1.0f);

    ASSERT_TRUE (gktest::settleNotices());
    const auto input = noise (2, 8 * 512, 2, 0.5f);
    host->processInBlocks (input, { 512, 512, 256, 1, 0, 512, 300, 512 });

    gktest::RealtimeGuard::reset();
    host->processInBlocks (input, { 512, 100, 512, 37, 512, 512, 200, 512 });
    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
}
