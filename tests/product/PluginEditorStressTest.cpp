// The editor's clicks, sends and grid edits on the message thread while the host's audio thread
// plays the loop and the analysis worker rebuilds its frames on a tempo change: run under
// ThreadSanitizer (scripts/sanitize.sh thread) it shows that they share nothing unguarded.

#include "ProductEditorFixture.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gktest;

namespace
{
    /** The window's timers, run from the test. Under a sanitizer on a loaded machine one of the
        graphs' timer callbacks can outlast the 300 ms after which JUCE's timer thread posts its
        message again: the message queue then never empties and a pump never returns. So the
        timers are stopped, and each step calls every one once, as the timer thread would. */
    class TimersRunByHand
    {
    public:
        explicit TimersRunByHand (juce::Component& root) : window (root)    { stopRunning (window); }

        /** Stops the timers started since, then calls every stopped timer once. */
        void callEach()
        {
            stopRunning (window);

            for (auto& c : stopped)
                if (auto* timer = dynamic_cast<juce::Timer*> (c.getComponent()))
                    timer->timerCallback();
        }

    private:
        void stopRunning (juce::Component& c)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            {
                timer->stopTimer();
                stopped.emplace_back (&c);
            }

            for (auto* child : c.getChildren())
                stopRunning (*child);
        }

        juce::Component& window;
        std::vector<juce::Component::SafePointer<juce::Component>> stopped;
    };
} // namespace

TEST (GrooveKiln_Editor, EditsWhileTheLoopPlaysAndTheFramesAreRebuilt)
{
    // The editor is built as the host opens it but not put on the desktop: its handlers are called
    // as the window would call them, without the window's repaints, which a sanitizer slows down
    // beyond any use.
    ProductEditorRun r (HostMode::exporting, false);
    auto& product = r.product();
    auto& e = *r.editor;
    ASSERT_TRUE (r.run.waitForFrames());
    product.getMidiClip().setRecMidi (true);

    const auto loop = r.run.makeLoop (2, false);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    TimersRunByHand timers (e);
    std::thread audio ([&] { r.run.playRoundUntil (loop, stop, blocks); });

    auto& grid = e.stepGrid;
    const auto click = [] (juce::Button& b)
    {
        b.triggerClick();
        pumpQueuedMessages();
    };
    const auto press = [&e] (juce::Component& c)
    {
        const auto event = mouseAt (c, c.getLocalBounds().getCentre().toFloat());
        c.mouseDown (event);
        e.mouseDown (event);
    };

    // Twenty steps, or after two minutes the ten the test asks for, once the frames were rebuilt: a
    // step is counted, not timed, as under a sanitizer on a loaded machine one takes many seconds.
    const int firstSwaps = product.getFrameSwapCount();
    const auto started = juce::Time::getMillisecondCounter();
    const auto elapsed = [started] { return juce::Time::getMillisecondCounter() - started; };
    int step = 0;

    while (elapsed() < 600000)
    {
        if (product.getFrameSwapCount() - firstSwaps >= 1 && (step >= 20 || (step >= 10 && elapsed() >= 120000)))
            break;

        switch (step++ % 10)
        {
            case 0:  click (e.learnTab); press (e.binsGraph); break;
            case 1:  press (*e.fingerprintSlots[step % BeatCorrelator::numPrints]); break;
            case 2:  e.smokeGraph.sendToPrint (step % BeatCorrelator::numPrints); break;
            case 3:  click (e.refreshAllButton); break;
            case 4:  click (e.infoTab); click (e.thresholdsTab); click (e.spectrumTab); break;
            case 5:
            {
                click (e.buildTab);
                auto& lane = *grid.getLane (step % grid.getNumLanes());
                grid.mouseDoubleClick (mouseAt (lane, { (float) (step * 37 % lane.getWidth()), lane.getHeight() / 2.0f }));
                break;
            }
            case 6:
            {
                // Move the first note found, then its velocity.
                for (int i = 0; i < grid.getNumLanes(); ++i)
                {
                    auto& lane = *grid.getLane (i);

                    if (lane.getNumBoxes() > 0)
                    {
                        auto* box = lane.getBox (0);
                        box->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
                        const auto from = box->getLocalBounds().getCentre().toFloat();
                        grid.mouseDown (mouseAt (*box, from));
                        grid.mouseDrag (mouseAt (*box, from.translated (60.0f, 30.0f), from));
                        grid.mouseUp (mouseAt (*box, from.translated (60.0f, 30.0f), from));

                        auto& strip = grid.getVelocityRow();
                        grid.mouseDown (mouseAt (strip, { 10.0f, 10.0f }));
                        grid.mouseDrag (mouseAt (strip, { 10.0f, 0.0f }, { 10.0f, 10.0f }));
                        break;
                    }
                }

                break;
            }
            case 7:  grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid); break;
            case 8:  click (e.snapButton); click (e.recordButton); break;
            default: click (e.mixTab); click (e.slot1Beats); click (e.slot2Thru); break;
        }

        // What the window would show now.
        e.createComponentSnapshot (e.getLocalBounds());
        timers.callEach();
        pumpFor (5); // only lets the editor's own messages interleave with the next step
    }

    stop = true;
    audio.join();

    EXPECT_GE (product.getFrameSwapCount() - firstSwaps, 1) << "the worker rebuilt the frames while the editor worked";
    EXPECT_GE (step, 10);
    EXPECT_GT (blocks.load(), 150);
}
