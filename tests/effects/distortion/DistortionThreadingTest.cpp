// The Chance Gate's, the BitCrusher's and the Overdrive's hand-over between the audio thread and
// their editors: while blocks run with the transport moving, the chances are drawn and painted and
// the scopes drain their queues. Run under ThreadSanitizer as well (scripts/sanitize.sh thread).
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/BitCrusherUI.h"
#include "effects/distortion/Gater.h"
#include "effects/distortion/GaterMachineUI.h"
#include "effects/distortion/AmpOscScope.h"
#include "effects/distortion/Overdrive.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using DistortionThreads = gktest::DynamicsFixture;

    /** Runs blocks of a sine on a thread of its own, moving the shared transport a sixteenth
        note on with every block, so that each block decides a new step. */
    class SteppingAudioLoop
    {
    public:
        // The thread starts within the constructor and keeps references to the transport and the
        // processor, so both must outlive this object.
        SteppingAudioLoop (MySharedData& shared, juce::AudioProcessor& p, int blockSize)
            : thread ([this, &shared, &p, blockSize]
              {
                  auto block = gktest::DynamicsFixture::sine (2, blockSize, 440.0, 48000.0, 0.8f);
                  juce::MidiBuffer midi;
                  double ppq = 0.0;

                  while (! stop)
                  {
                      shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, ppq, true));
                      // At 120 BPM a sixteenth lasts 6000 samples, so with blocks of 256 the
                      // transport runs about 23 times faster than the audio and a few hundred
                      // blocks pass through many steps.
                      ppq += 0.25;
                      // Processing overwrites its buffer, so each block starts from a fresh copy
                      // of the sine.
                      auto copy = block;
                      {
                          // Held as a host would hold it around a block, and released before the
                          // count goes up, so a counted block is a finished one.
                          const juce::ScopedLock lock (p.getCallbackLock());
                          p.processBlock (copy, midi);
                      }
                      ++blocks;
                  }
              })
        {
        }

        // The join lets the block in progress end. A std::thread destroyed while still joinable
        // would terminate the program.
        ~SteppingAudioLoop()
        {
            stop = true;
            thread.join();
        }

        /** Runs the message loop until count blocks have run (20 s at most). */
        bool waitForBlocks (int count) const
        {
            return gktest::pumpUntil ([this, count] { return blocks >= count; });
        }

    private:
        // Declared before the thread because members are built in this order: the loop reads both
        // from its first moment, so they must exist before it starts.
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };
} // namespace

TEST_F (DistortionThreads, ChancesAreDrawnAndPaintedWhileTheGateRollsItsSteps)
{
    auto host = makeNested<GaterProcessor> (48000.0, 256);
    auto& gate = host->as<GaterProcessor>();
    GaterMachineUI ui (&gate);
    gktest::EditorOnDesktop shown (ui);
    auto& view = ui.sequenceView;

    {
        // The inner scope ends the audio thread before the sequencer is read below, and also on an
        // early return from a failed assertion, while the gate and its view still exist.
        SteppingAudioLoop audio (*shared, gate, 256);

        for (int round = 0; round < 60; ++round)
        {
            const float x = (float) ((round * 37) % 250), y = (float) ((round * 13) % 100);
            view.mouseDrag (gktest::mouseAt (view, { x, y }, { 0.0f, 0.0f }));
            // The count is a running total, not a number of further blocks: round 0 does not wait,
            // and round 59 waits for 236 in all. This keeps drawing and audio interleaved.
            ASSERT_TRUE (audio.waitForBlocks (round * 4));
            shown.snapshot();
        }

        ASSERT_TRUE (audio.waitForBlocks (300));
    }

    EXPECT_GE (gate.sequencer.getCurrentStep(), 0) << "some step fired";
    EXPECT_LT (gate.sequencer.getCurrentStep(), ProbabilitySequencer::numSteps);
}

TEST_F (DistortionThreads, TheScopeDrainsTheCrushersQueuesWhileBlocksRun)
{
    auto host = makeNested<BitCrusherProcessor> (48000.0, 256);
    auto& crusher = host->as<BitCrusherProcessor>();
    BitCrusherUI ui (&crusher);
    gktest::EditorOnDesktop shown (ui);

    {
        SteppingAudioLoop audio (*shared, crusher, 256);

        for (int round = 0; round < 40; ++round)
        {
            crusher.params[BitCrusherProcessor::bitsIndex]->setParamValue ((float) (2 + round % 20));
            crusher.params[BitCrusherProcessor::noiseModeIndex]->setParamValue ((float) (round % 2));
            // Called directly, so each round drains the queues at a known point, whatever the
            // timer does. Bits run from 2 to 21 meanwhile and the noise mode flips each round.
            ui.getScope().timerCallback();
            ASSERT_TRUE (audio.waitForBlocks (round * 4));
        }

        ASSERT_TRUE (audio.waitForBlocks (200));
    }

    // The audio thread has been joined by now, so this last drain has no writer beside it.
    ui.getScope().timerCallback();
    EXPECT_LT (crusher.leftScopeQueue.getNumReady(), 1000);
}

TEST_F (DistortionThreads, TheOscilloscopeDrainsTheOverdrivesQueueWhileBlocksRun)
{
    using P = OverdriveProcessor;
    auto host = makeNested<P> (48000.0, 256);
    auto& drive = host->as<P>();
    drive.enabledParam.setParamValue (1.0f);
    AmpOscScope scope (&drive);
    scope.setBounds (0, 0, 200, 100);

    {
        SteppingAudioLoop audio (*shared, drive, 256);

        for (int round = 0; round < 40; ++round)
        {
            // Takes the shapers in turn with amounts of 0, 40 and 80, so the settings change under
            // the running blocks.
            drive.params[P::distBIndex + round % P::numShapers]->setParamValue ((float) (round % 3) * 40.0f);
            drive.params[P::fattenIndex]->setParamValue ((float) (round % 5) * 20.0f);

            juce::Image canvas (juce::Image::ARGB, 200, 100, true);
            juce::Graphics g (canvas);
            // Painting is what empties the queue, so drawing into an image is enough and no window
            // is needed.
            scope.paint (g);
            ASSERT_TRUE (audio.waitForBlocks (round * 4));
        }

        ASSERT_TRUE (audio.waitForBlocks (200));
    }

    juce::Image canvas (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (canvas);
    // With the writer gone, one more paint must take whatever is left, which is why exactly zero
    // can be expected.
    scope.paint (g);
    EXPECT_EQ (drive.scopeQueue.getNumReady(), 0);
    EXPECT_GE (scope.getWritePosition(), 0);
}
