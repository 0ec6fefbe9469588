/*
 * Tests the transport panel by itself and inside the deck's editor window. The first test pins the
 * bounds, parameters and tooltips of the buttons at the normal size, then shrinks the panel. The
 * second one opens the editor without a clip, keeps a picture of the panel, loads a clip, runs a
 * block and waits until the picture changes.
 */
#include "sampler_ui/SamplePlayerUI.h"

#include "sampler_ui/PlayButton.h"
#include "sampler_ui/RecButton.h"
#include "sampler_ui/StackButton.h"
#include "sampler_ui/StopButton.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"
#include "support/MessagePump.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"

#include <gtest/gtest.h>

namespace
{
    using SamplePlayerUI_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;
} // namespace

TEST_F (SamplePlayerUI_, LaysOutTheTransportPanelAt300By180AndHidesTheViewerWhenNarrow)
{
    SamplePlayerUI panel (&deck());

    EXPECT_EQ (panel.getName(), "Transport");
    EXPECT_EQ (panel.getBounds().getWidth(), 300);
    EXPECT_EQ (panel.getBounds().getHeight(), 180);
    // The viewer takes the top 100 pixels. The launch button ends at the bottom edge, 120 + 60 =
    // 180, and the four transport buttons form a block of two by two, each 20 pixels wide, right
    // beside it.
    EXPECT_EQ (panel.getWaveformViewer().getBounds(), R (0, 0, 300, 100));
    EXPECT_EQ (panel.getPlayModeToggle().getBounds(), R (225, 134, 75, 36));
    EXPECT_EQ (panel.getLaunchButton().getBounds(), R (0, 120, 60, 60));
    EXPECT_EQ (panel.getPlayButton().getBounds(), R (60, 134, 20, 20));
    EXPECT_EQ (panel.getStopButton().getBounds(), R (80, 134, 20, 20));
    EXPECT_EQ (panel.getRecButton().getBounds(), R (60, 154, 20, 20));
    EXPECT_EQ (panel.getStackButton().getBounds(), R (80, 154, 20, 20));
    EXPECT_FALSE (panel.getSaveButton().isVisible());

    // Each transport button is on its deck parameter, with the panel's tooltips and modes.
    EXPECT_EQ (panel.getLaunchButton().getMidiParam(), deck().params[SamplePlayer::launchParam]);
    EXPECT_EQ (panel.getPlayButton().getMidiParam(), deck().params[SamplePlayer::playParam]);
    EXPECT_EQ (panel.getStopButton().getMidiParam(), deck().params[SamplePlayer::stopParam]);
    EXPECT_EQ (panel.getRecButton().getMidiParam(), deck().params[SamplePlayer::recordParam]);
    EXPECT_EQ (panel.getStackButton().getMidiParam(), deck().params[SamplePlayer::stackParam]);
    EXPECT_EQ (panel.getLaunchButton().getTooltip(), "Launch the current default action on the player");
    EXPECT_EQ (panel.getStackButton().getTooltip(), "Stack - record new audio layer");
    EXPECT_EQ (deck().params[SamplePlayer::launchParam]->getTriggerMode(), 2);
    EXPECT_EQ (deck().params[SamplePlayer::stopParam]->getTriggerMode(), 2);
    EXPECT_TRUE (panel.getTooltip().startsWith ("Sampler \nthe basic building block of sets"));

    // At 90 pixels wide the viewer gives way and the launch button shrinks to 50, still on the
    // bottom edge: 150 - 50 = 100.
    panel.setSize (90, 150);
    EXPECT_FALSE (panel.getWaveformViewer().isVisible());
    EXPECT_EQ (panel.getLaunchButton().getBounds(), R (0, 100, 50, 50));
}

TEST_F (SamplePlayerUI_, TheDecksEditorWindowShowsTheTransportPanelWithAndWithoutAClip)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (deck().createEditor());
    // A wrong editor type throws at the reference cast, while a wrong panel type gives null and is
    // caught by the check below.
    auto* panel = dynamic_cast<SamplePlayerUI*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
    ASSERT_NE (panel, nullptr);

    gktest::EditorOnDesktop shown (*editor);
    ASSERT_TRUE (shown.isShowing());
    // The reference picture has to be taken before the clip is loaded, since the wait below looks
    // for any difference from it.
    const auto empty = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-editor-empty.png").existsAsFile());

    ASSERT_TRUE (loadWrittenClip());
    decks.run (512); // the deck's state follows at the end of a block
    ASSERT_TRUE (gktest::settleNotices());
    // Asks for the envelope directly instead of waiting for the viewer to do it.
    panel->getWaveformViewer().RebuildPath();

    auto loaded = panel->createComponentSnapshot (panel->getLocalBounds());
    // The new drawing may not be ready at once, so the panel is captured again until it differs.
    // The last capture stays in the outer variable and is the one saved below.
    EXPECT_TRUE (gktest::pumpUntil ([&]
    {
        loaded = panel->createComponentSnapshot (panel->getLocalBounds());
        return ! gktest::sameImage (empty, loaded);
    })) << "the clip's envelope is drawn";
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-editor-loaded.png").existsAsFile());
    EXPECT_TRUE (gktest::saveArtefact (loaded, "deck-transport.png").existsAsFile());
}
