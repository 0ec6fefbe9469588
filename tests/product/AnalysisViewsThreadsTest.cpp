#include "AnalysisViewsFixture.h"

#include "product/FFT_BinsGraph.h"
#include "product/FFT_Frame_Row.h"
#include "product/FingerprintBox.h"
#include "product/SmokeGraph.h"
#include "support/MouseEvents.h"

#include <atomic>
#include <thread>

using gktest::ProductRun;

namespace
{
    /** The LEARN page's views of one product, laid out as the editor lays them out. Not put on
        the desktop and with the views' timers stopped (the test calls their timer work itself):
        under a sanitizer one repaint of the page outlasts the timers' periods, and the message
        loop, always finding another timer or repaint due, would never come back to the test. */
    struct LearnPage : juce::Component
    {
        explicit LearnPage (GrooveKilnProc& p)
            : bins (&p), smoke (&p), row (&p.getCorrelator())
        {
            for (auto* c : std::initializer_list<juce::Component*> { &bins, &smoke, &row })
                addAndMakeVisible (c);

            bins.setBounds (10, 29, 640, 247);
            smoke.setBounds (13, 363, 634, 183);
            row.setBounds (10, 363, 640, 183);

            for (int i = 0; i < BeatCorrelator::numPrints; ++i)
            {
                auto* slot = slots.add (new FingerprintBox (&p, i));
                addAndMakeVisible (slot);
                slot->setBounds ((int) (10 + i * 107.333333f), 284, 103, 51);
            }

            setSize (700, 550);

            bins.stopTimer();
            smoke.stopTimer();
            row.stopTimer();

            for (auto* slot : slots)
                slot->stopTimer();
        }

        /** What the views' timers would do between two rounds. */
        void runTimers()
        {
            bins.timerCallback();
            smoke.timerCallback();
            row.timerCallback();

            for (auto* slot : slots)
                slot->timerCallback();
        }

        FFT_BinsGraph bins;
        SmokeGraph smoke;
        FFT_Frame_Row row;
        juce::OwnedArray<FingerprintBox> slots;
    };
} // namespace

//==============================================================================
// The analysis views paint, pick and pin frames, send bands and frames to prints and make prints
// forget, while the audio thread plays the loop and the worker rebuilds the frame array on every
// change of tempo: the views read frames only through copies taken under the frame-array lock,
// change print frames only under the fingerprint lock, and take the two in that order.
TEST (AnalysisViewsThreads, ViewsWorkWhileTheAudioPlaysAndTheWorkerRebuildsFrames)
{
    ProductRun run ({ 120.0, 4, 44100.0 }, 512, gktest::HostMode::exporting);
    ASSERT_TRUE (run.waitForFrames());
    auto& p = run.product();

    const auto loop = run.makeLoop (2, false);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        int at = 0;

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, loop, c, at, 512);

            at = (at + 512) % (loop.getNumSamples() - 512);
            juce::MidiBuffer midi;
            run.host->process (block, midi);

            // A new tempo every 150 blocks: the worker rebuilds the frames once it has settled.
            if (++blocks % 150 == 0)
            {
                auto position = *run.host->playHead.getPosition();
                position.setBpm (blocks % 300 == 0 ? 120.0 : 100.0);
                run.host->playHead.setPosition (position);
            }
        }
    });

    LearnPage page (p);
    const int firstSwaps = p.getFrameSwapCount();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    int rounds = 0;

    while ((p.getFrameSwapCount() - firstSwaps < 2 || rounds < 10) && juce::Time::getMillisecondCounter() < deadline)
    {
        ++rounds;
        page.smoke.displayMode = rounds % 3;
        page.runTimers();

        const int frames = run.numFrames();
        const int picked = FFT_BinsGraph::frameIndexAt ((rounds * 37) % 640, 640, frames);
        page.bins.mouseDown (gktest::mouseAt (page.bins, { 100.0f, 40.0f }));
        page.row.showAnalysisFrame (p, picked);
        page.bins.setPinnedFrame (picked);
        page.smoke.setPinnedFrame (picked);

        const int k = rounds % BeatCorrelator::numPrints;
        page.smoke.sendToPrint (k);
        page.row.showPrintFrame (p, k);

        auto* slot = page.slots[k];
        slot->mouseDown (gktest::mouseAt (*slot, { 80.0f, 20.0f }));   // focused by the send: forgets

        page.createComponentSnapshot (page.getLocalBounds());
        gktest::pumpQueuedMessages();
    }

    stop = true;
    audio.join();

    EXPECT_GE (p.getFrameSwapCount() - firstSwaps, 2) << "the worker rebuilt the frames while the views worked";
    EXPECT_GE (rounds, 5);
    EXPECT_GT (blocks.load(), 300);
}
