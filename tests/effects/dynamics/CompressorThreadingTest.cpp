// The compressor's hand-over between the audio thread and its editor: while blocks run, the
// editor's views drain the display queues and the message thread rewrites the modes. Run under
// ThreadSanitizer as well (scripts/sanitize.sh thread).
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/LimiterUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using CompressorThreads = gktest::DynamicsFixture;

    /** Runs blocks of a sine on a thread of its own until asked to stop. */
    struct AudioLoop
    {
        // The thread starts while this object is still being constructed and keeps a reference to
        // p, so the processor must outlive the loop.
        AudioLoop (juce::AudioProcessor& p, int blockSize)
            : thread ([this, &p, blockSize]
              {
                  auto block = gktest::DynamicsFixture::sine (2, blockSize, 440.0, 48000.0, 0.8f);
                  juce::MidiBuffer midi;

                  while (! stop)
                  {
                      // processBlock works in place, so each pass starts from a fresh copy;
                      // otherwise one block's output would become the next one's input.
                      auto copy = block;
                      {
                          const juce::ScopedLock lock (p.getCallbackLock());
                          p.processBlock (copy, midi);
                      }
                      ++blocks;
                  }
              })
        {
        }

        ~AudioLoop()
        {
            // The flag must be set before the join, or the loop never ends and join waits forever.
            stop = true;
            thread.join();
        }

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        // Declared last because members are initialised in this order, and the new thread reads
        // stop straight away.
        std::thread thread;
    };

    // The count is a total since the loop began, so callers add to the current value.
    bool waitForBlocks (const AudioLoop& loop, int count)
    {
        return gktest::pumpUntil ([&] { return loop.blocks >= count; });
    }
} // namespace

TEST_F (CompressorThreads, EditorDrainsQueuesAndWritesModesWhileBlocksRun)
{
    auto host = makeNested<CompressorProcessor> (48000.0, 256);
    auto& c = host->as<CompressorProcessor>();
    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));

    CompressorUI ui (&c);
    gktest::EditorOnDesktop shown (ui);

    {
        // The inner scope joins the audio thread before the envelopes are read and before the
        // editor and processor are destroyed, even when the ASSERT returns early.
        AudioLoop audio (c, 256);

        for (int round = 0; round < 40; ++round)
        {
            // The cycles of 4, 3, 7 and 5 rounds share no factor, so no combination of these
            // settings recurs within the 40 rounds.
            c.compressorMode = round % 4;
            c.useMidSideMode = round % 3 == 0;
            c.midCompBy = round % 3;
            c.audition = round % 7 == 0;
            c.historyRate = 100.0f + 50.0f * (float) round;
            c.getParam (CompressorProcessor::lookaheadIndex)->setParamValue ((float) (round % 5));
            c.curveNeedsRebuild = true;
            // One block may already be under way when the count is read, so waiting for five
            // guarantees at least four that start after the writes above.
            ASSERT_TRUE (waitForBlocks (audio, audio.blocks + 5));
            shown.snapshot();   // paints: the history drains its queues
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::isfinite (c.envelopes[(size_t) ch].load()));

    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
}

TEST_F (CompressorThreads, LimiterGraphDrainsItsStagesWhileBlocksRun)
{
    auto host = makeNested<LimiterProcessor> (48000.0, 256);
    auto& l = host->as<LimiterProcessor>();
    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));

    LimiterUI ui (&l);
    gktest::EditorOnDesktop shown (ui);

    {
        AudioLoop audio (l, 256);

        for (int round = 0; round < 20; ++round)
        {
            // Even rounds switch the button on and odd rounds off, ten snapshots each; no listener
            // is told, only the state changes.
            ui.graph.viewButton.setToggleState (round % 2 == 0, juce::dontSendNotification);
            ASSERT_TRUE (waitForBlocks (audio, audio.blocks + 5));
            shown.snapshot();
        }
    }

    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
}
