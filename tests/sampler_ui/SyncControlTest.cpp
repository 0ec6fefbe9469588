/*
 * Tests the tempo and key page on the fixture's deck. It checks the parsing of the key menu's
 * texts, the layout and the way from a menu choice to the deck's parameters. Some changes arrive
 * at once and others only after the message loop has run, so the tests read the first kind
 * directly and pump messages for the second.
 */
#include "sampler_ui/SyncControl.h"

#include "sampler/SamplePlayer.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"

#include <gtest/gtest.h>

namespace
{
    using SyncControl_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;

    float realOf (MidiParam* p) { return AudioNode::realValueOf (*p); }
} // namespace

TEST (SyncControl, ReadsTheKeyMenuTexts)
{
    EXPECT_EQ (SyncControl::semitonesOf (" +3"), 3);
    EXPECT_EQ (SyncControl::semitonesOf (" -5"), -5);
    EXPECT_EQ (SyncControl::semitonesOf (" 0"), 0);
    // A text without a number counts as no transposition.
    EXPECT_EQ (SyncControl::semitonesOf ("key"), 0);
}

TEST_F (SyncControl_, LaysOutItsSlidersAndMenusAndActsOnThem)
{
    SyncControl page (&deck());
    EXPECT_EQ (page.getName(), "Tempo & Key");
    EXPECT_EQ (page.getWidth(), 180);
    EXPECT_EQ (page.getHeight(), 150);
    EXPECT_EQ (page.tempoSlider.getBounds(), R (0, 22, 60, 88));
    EXPECT_EQ (page.lengthBox.getBounds(), R (0, 130, 60, 20));
    EXPECT_EQ (page.pitchSlider.getBounds(), R (60, 22, 60, 88));
    EXPECT_EQ (page.speedSlider.getBounds(), R (120, 22, 60, 88));
    EXPECT_EQ (page.resyncButton.getBounds(), R (0, 0, 62, 20));
    EXPECT_EQ (page.syncLockButton.getBounds(), R (62, 0, 27, 20));
    EXPECT_FALSE (page.applyButton.isVisible());

    auto* tempo = deck().params[SamplePlayer::tempoParam];
    auto* pitch = deck().params[SamplePlayer::pitchParam];
    // Defaults are stored in the 0 to 1 range, so the real values, speed 1 and pitch 0, are
    // converted before the comparison.
    EXPECT_FLOAT_EQ (tempo->getDefaultValue(), tempo->convertTo0to1 (1.0f));
    EXPECT_FLOAT_EQ (pitch->getDefaultValue(), pitch->convertTo0to1 (0.0f));

    // The key menu: 25 items " +12" .. " -12", " 0" in the middle.
    ASSERT_EQ (page.keyBox.getNumItems(), 25);
    EXPECT_EQ (page.keyBox.getItemText (0), " +12");
    EXPECT_EQ (page.keyBox.getItemText (12), " 0");
    EXPECT_EQ (page.keyBox.getItemText (24), " -12");

    // Ids do not follow the positions: +3 stands at index 9 but has id 16. The selection is made
    // silently and the handler called by hand, so it runs once and at a known moment.
    page.keyBox.setSelectedId (16, juce::dontSendNotification); // " +3"
    page.comboBoxChanged (&page.keyBox);
    EXPECT_EQ (realOf (deck().getStretcher().key.get()), 3.0f);
    // The choice has to reach both the stretcher's key and the deck's pitch parameter.
    EXPECT_EQ (realOf (pitch), 3.0f);

    page.lengthBox.setSelectedId (12, juce::dontSendNotification);
    page.comboBoxChanged (&page.lengthBox);
    // The length arrives through the message loop, unlike the key, so a direct read here could
    // still see the old value.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return realOf (deck().params[SamplePlayer::syncedLengthParam]) == 12.0f; }));
    EXPECT_EQ (realOf (deck().params[SamplePlayer::syncedLengthParam]), 12.0f);

    gktest::EditorOnDesktop shown (page);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-page-tempo.png").existsAsFile());
}

TEST_F (SyncControl_, TheTempoSliderFollowsSyncLock)
{
    auto* lock = deck().params[SamplePlayer::syncLockParam];
    // Locked before the page exists, so the first check shows that the page reads the state when
    // it is built; the later ones show that it follows changes.
    lock->updateValue (1.0f, true, 0.0);
    SyncControl page (&deck());
    EXPECT_FALSE (page.tempoSlider.isEnabled());

    lock->updateValue (0.0f, true, 0.0);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return page.tempoSlider.isEnabled(); }));
    lock->updateValue (1.0f, true, 0.0);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! page.tempoSlider.isEnabled(); }));
}
