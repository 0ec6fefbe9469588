/*
 * Tests the loop roll page at two levels. The strip's static functions for cell count, labels and
 * hit testing are checked with plain numbers, then a page on the fixture's deck is driven with
 * mouse events. Holding a cell sets the slice length and trigger parameters, while the arrows at
 * the ends shift the base length from which the cells double.
 */
#include "sampler_ui/LoopRoller.h"

#include "sampler/SamplePlayer.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    using LoopRoller_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;
} // namespace

TEST (TrackLoopControl, CellsLabelsAndTheCellUnderTheMouse)
{
    EXPECT_EQ (TrackLoopControl::numCellsFor (305), 9);
    EXPECT_EQ (TrackLoopControl::numCellsFor (1000), 11);
    EXPECT_EQ (TrackLoopControl::numCellsFor (49), 0);
    EXPECT_EQ (TrackLoopControl::numCellsFor (10), 0);

    EXPECT_EQ (TrackLoopControl::labelFor (1.0f / 64.0f), "1/64");
    EXPECT_EQ (TrackLoopControl::labelFor (4.0f), "4");
    EXPECT_EQ (TrackLoopControl::labelFor (16.0f), "16");
    EXPECT_EQ (TrackLoopControl::labelFor (32.0f), "");

    // Cells start 10 pixels in and are 305 / 9, about 33.9, pixels wide. So 290 gives 280 / 33.9 =
    // 8.3, cell 8, and -30 gives -1.2, which is cut toward zero to -1.
    EXPECT_EQ (TrackLoopControl::cellAt (11.0f, 305), 0);
    EXPECT_EQ (TrackLoopControl::cellAt (290.0f, 305), 8);
    EXPECT_EQ (TrackLoopControl::cellAt (350.0f, 305), 10);   // past the last cell
    EXPECT_EQ (TrackLoopControl::cellAt (-30.0f, 305), -1);   // more than a cell to the left
    EXPECT_EQ (TrackLoopControl::cellAt (30.0f, 40), 0);      // no cells: no division
}

TEST_F (LoopRoller_, TheStripRollsWhileACellIsHeldAndTheArrowsShiftTheRange)
{
    LoopRoller page (&deck());
    EXPECT_EQ (page.getName(), "Loop Roll");
    EXPECT_EQ (page.getTooltip(), "Loop Controls \nControl loops rolls, and play speed");
    EXPECT_EQ (page.loopStrip->getBounds(), R (0, 0, 305, 155));
    EXPECT_EQ (page.sliceLengthSlider->getBounds(), R (0, 173, 87, 25));
    EXPECT_EQ (page.sliceTriggerButton->getBounds(), R (89, 173, 25, 25));
    EXPECT_EQ (page.speedSlider->getBounds(), R (310, 0, 40, 200));
    EXPECT_EQ (page.speedReadout->getBounds(), R (245, 175, 60, 20));
    EXPECT_FALSE (page.resyncButton->isVisible());
    EXPECT_EQ (deck().params[SamplePlayer::firstCueParam]->getTriggerMode(), 1);

    auto& strip = *page.loopStrip;
    auto* length = deck().params[SamplePlayer::sliceLengthParam];
    auto* trigger = deck().params[SamplePlayer::sliceTriggerParam];
    const auto at = [&] (float x) { return gktest::mouseAt (strip, { x, 50.0f }); };

    // The third cell (1/16) rolls while held.
    strip.mouseDown (at (10.0f + 2.5f * 305.0f / 9.0f));
    EXPECT_EQ (AudioNode::realValueOf (*trigger), 1.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*length), 1.0f / 16.0f);
    // Dragging moves the roll to the cell under the mouse: the middle of the fifth cell is 1/64
    // doubled four times, which is 1/4.
    strip.mouseDrag (at (10.0f + 4.5f * 305.0f / 9.0f));
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*length), 1.0f / 4.0f);

    gktest::EditorOnDesktop shown (page);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-page-loop-roll.png").existsAsFile());

    // The release lies outside the strip and must still end the roll.
    strip.mouseUp (at (500.0f));
    EXPECT_EQ (AudioNode::realValueOf (*trigger), 0.0f);

    // The left arrow stops at 1/64; the right one stops when the last cell would pass 16.
    strip.mouseDown (at (3.0f));
    EXPECT_EQ (strip.baseLength, 1.0f / 64.0f);

    // Ten presses are more than enough: the base goes from 1/64 to 1/32 to 1/16 and then stays,
    // since at 1/8 the ninth cell would be 32.
    for (int i = 0; i < 10; ++i)
        strip.mouseDown (at (300.0f));

    EXPECT_EQ (strip.baseLength, 16.0f / 256.0f); // 1/16: its ninth cell is 16
    strip.mouseDown (at (3.0f));
    EXPECT_EQ (strip.baseLength, 1.0f / 32.0f);

    // A strip too narrow for cells: a press rolls the base length.
    strip.setSize (40, 100);
    strip.baseLength = 0.5f;
    // Ends the earlier press, so that the next one starts a roll of its own.
    strip.mouseUp (at (20.0f));
    strip.mouseDown (at (20.0f));
    EXPECT_EQ (AudioNode::realValueOf (*trigger), 1.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*length), 0.5f);
}
