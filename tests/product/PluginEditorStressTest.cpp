// The editor's clicks, sends and grid edits on the message thread while the host's audio thread
// plays the loop and the analysis worker rebuilds its frames on a tempo change: run under
// ThreadSanitizer (scripts/sanitize.sh thread) it shows that they share nothing unguarded.

#include "ProductEditorFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gktest;

TEST (GrooveKiln_Editor, EditsWhileTheLoopPlaysAndTheFramesAreRebuilt)
{
    ProductEditorRun r;
    auto& product = r.product();
    auto& e = *r.editor;
    ASSERT_TRUE (r.run.waitForFrames());
    product.getMidiClip().setRecMidi (true);

    const auto loop = r.run.makeLoop (1, false);
    const int restartsBefore = product.getNumLoopRestarts();
    std::atomic<bool> played { false };

    std::thread audio ([&]
    {
        for (int pass = 0; pass < 4; ++pass)
        {
            // A tempo change half-way: the worker builds a new frame array.
            if (pass == 2)
                r.run.host->playHead.setPosition (TestPlayHead::makePosition (100.0, 4, 4, 0.0, true));

            r.run.play (loop);
        }

        played = true;
    });

    auto& grid = e.stepGrid;
    int step = 0;

    while (! played.load())
    {
        switch (step++ % 10)
        {
            case 0:  r.click (e.learnTab); r.click (e.binsGraph); break;
            case 1:  r.click (*e.fingerprintSlots[step % BeatCorrelator::numPrints]); break;
            case 2:  e.smokeGraph.sendToPrint (step % BeatCorrelator::numPrints); break;
            case 3:  r.click (e.refreshAllButton); break;
            case 4:  r.click (e.infoTab); r.click (e.thresholdsTab); r.click (e.spectrumTab); break;
            case 5:
            {
                r.click (e.buildTab);
                auto& lane = *grid.getLane (step % grid.getNumLanes());
                const juce::Point<float> at { (float) (step * 37 % lane.getWidth()), lane.getHeight() / 2.0f };
                r.mouse->press (lane, at);
                r.mouse->release (lane, at);
                r.mouse->press (lane, at);
                r.mouse->release (lane, at);
                break;
            }
            case 6:
            {
                // Drag the first note found somewhere else, then its velocity.
                for (int i = 0; i < grid.getNumLanes(); ++i)
                {
                    auto& lane = *grid.getLane (i);

                    if (lane.getNumBoxes() > 0)
                    {
                        auto* box = lane.getBox (0);
                        const auto from = grid.getLocalPoint (box, box->getLocalBounds().getCentre().toFloat());
                        r.mouse->press (grid, from);
                        r.mouse->dragTo (grid, from.translated (60.0f, 30.0f));
                        r.mouse->release (grid, from.translated (60.0f, 30.0f));
                        break;
                    }
                }

                break;
            }
            case 7:  grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid); break;
            case 8:  r.click (e.snapButton); r.click (e.recordButton); break;
            default: r.click (e.mixTab); r.click (e.slot1Beats); r.click (e.slot2Thru); break;
        }

        pumpFor (5);
    }

    audio.join();
    pumpFor (100);

    EXPECT_GT (product.getNumLoopRestarts(), restartsBefore);
    EXPECT_GT (step, 10);
}
