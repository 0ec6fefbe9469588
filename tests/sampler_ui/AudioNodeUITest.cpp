/*
 * Checks the mixing strip that shows an AudioNode: its geometry at several sizes, and how its
 * title and text colour react. Each test makes its own node and passes its address to the strips,
 * which are sized by hand and compared with exact bounds. The colour test runs the strip's timer
 * callback once itself, then lets the message loop finish the work.
 */
#include "sampler_ui/AudioNodeUI.h"

#include "core/AudioNode.h"
#include "ui/Style.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"

#include <gtest/gtest.h>

namespace
{
    using AudioNodeUI_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;
} // namespace

TEST_F (AudioNodeUI_, IsAlways100WideInItsTwoLayouts)
{
    AudioNode node;
    AudioNodeUI strip (&node, "Sample 1");
    EXPECT_EQ (strip.getName(), "Sample 1");
    EXPECT_FLOAT_EQ (node.pan.getDefaultValue(), 0.5f);
    EXPECT_FALSE (strip.getSoloButton().isVisible()) << "solo is hidden unless the node offers it";
    EXPECT_EQ (strip.getTooltip(), "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more");

    strip.setSize (120, 300);
    EXPECT_EQ (strip.getWidth(), 100);
    EXPECT_EQ (strip.getTitle().getBounds(), R (4, 4, 92, 17));
    // The width asked for still counts although the strip ends up 100 wide: the meter takes 0.4 of
    // it, 48 of 120 here and 40 of 100 below. The pan slider fills what is left, here from 54 to
    // 98.
    EXPECT_EQ (strip.getMeter().getBounds(), R (5, 25, 48, 271));
    EXPECT_EQ (strip.getPanSlider().getBounds(), R (54, 25, 44, 44));
    EXPECT_EQ (strip.getMuteButton().getBounds(), R (64, 69, 23, 23));
    EXPECT_EQ (strip.getSoloButton().getBounds(), R (64, 92, 23, 23));
    EXPECT_FALSE (strip.getSoloButton().isVisible());

    AudioNodeUI narrow (&node, "Sample 2");
    narrow.setSize (100, 300);
    EXPECT_EQ (narrow.getMeter().getWidth(), 40);
    EXPECT_EQ (narrow.getPanSlider().getBounds(), R (46, 25, 52, 52));
    EXPECT_EQ (narrow.getMuteButton().getBounds().getX(), 58);
    EXPECT_EQ (narrow.getMuteButton().getWidth(), 27);

    {
        gktest::EditorOnDesktop shown (strip);
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-page-mixing.png").existsAsFile());
    }

    strip.setSize (60, 300);
    EXPECT_EQ (strip.getWidth(), 100);
    EXPECT_FALSE (strip.getTitle().isVisible());
    EXPECT_EQ (strip.getMeter().getBounds(), R (2, 30, 96, 100));

    // The flag is set before the next strip is built; the strips made earlier are not checked
    // again.
    node.showsSoloButton = true;
    AudioNodeUI offered (&node, "x");
    EXPECT_TRUE (offered.getSoloButton().isVisible());
}

TEST_F (AudioNodeUI_, TheTitleIsEditedWithOneClickAndTheTextColourSettles)
{
    AudioNode node;
    AudioNodeUI strip (&node, "Deck");
    EXPECT_TRUE (strip.getTitle().isEditableOnSingleClick());
    EXPECT_FALSE (strip.getTitle().isEditableOnDoubleClick());

    strip.setColour (textColourId, juce::Colours::red);
    // One tick called by hand must already move the colour off red.
    strip.timerCallback();
    EXPECT_NE (strip.findColour (textColourId), juce::Colours::red);
    EXPECT_TRUE (strip.isTimerRunning()) << "another hue keeps it settling";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! strip.isTimerRunning(); }, 20000));
}
