/*
 * Checks the cue page: a waveform where a click proposes a position, and below it eight pairs of
 * buttons bound to the deck's cue and clear parameters. The deck holds cues as fractions of the
 * clip, with -1 for an empty slot, while the waveform keeps its proposal in samples. Mouse and
 * button handlers are called directly, so their results can be read at once; the lit state of the
 * buttons follows the deck's change message and needs the message loop.
 */
#include "sampler_ui/CueControl.h"

#include "sampler/SamplePlayer.h"
#include "support/Artefacts.h"
#include "support/DeckUiFixture.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    using CueControl_ = gktest::DeckUiFixture;
    using R = juce::Rectangle<int>;
} // namespace

TEST (CueWaveform, TheLogEnvelopeOfAColumn)
{
    // The expected values fit (log2 (level) + 9) / 15, kept at 0 or above: 64 gives (6 + 9) / 15 =
    // 1, while 1/1024 gives -1 / 15 and ends at 0. Silence has no finite logarithm and must give 0
    // too.
    EXPECT_EQ (CueWaveform::logLevel (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (CueWaveform::logLevel (1.0f), 9.0f / 15.0f);
    EXPECT_FLOAT_EQ (CueWaveform::logLevel (64.0f), 1.0f);
    EXPECT_EQ (CueWaveform::logLevel (1.0f / 1024.0f), 0.0f);
}

TEST_F (CueControl_, LaysOutEightPairsAndLightsTheSlotsThatHoldACue)
{
    decks.setClip (88200);
    CueControl page (&deck());
    EXPECT_EQ (page.getName(), "Sampler Cues");
    EXPECT_EQ (page.getWidth(), 350);
    EXPECT_EQ (page.getHeight(), 150);
    EXPECT_EQ (page.getCueWaveform().getBounds(), R (0, 0, 350, 100));
    ASSERT_EQ (page.cueButtons.size(), 8);

    // f = 39 + 4 = 43, half = 19.5: slot k at 43 k and 43 k + 19.5.
    EXPECT_EQ (page.cueButtons[1]->getBounds(), R (43, 104, 19, 46));
    // The position 62.5 is cut to 62 and the half width 19.5 to 19.
    EXPECT_EQ (page.clearButtons[1]->getBounds(), R (62, 104, 19, 46));
    EXPECT_EQ (page.cueButtons[3]->getMidiParam(), deck().params[SamplePlayer::firstCueParam + 3]);
    EXPECT_EQ (page.clearButtons[3]->getMidiParam(), deck().params[SamplePlayer::firstClearCueParam + 3]);

    // The fresh deck holds cues 1-4.
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (page.cueButtons[k]->hasCue, k < 4) << k;
        EXPECT_EQ (page.clearButtons[k]->hasCue, k < 4) << k;
    }

    deck().setCue (6, 0.9f);
    deck().sendChangeMessage();
    // Change messages are delivered asynchronously, so the buttons light up only once the message
    // loop has run.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return page.cueButtons[6]->hasCue; }));
    EXPECT_TRUE (page.clearButtons[6]->hasCue);
}

TEST_F (CueControl_, ProposesStoresSelectsAndDeletesCuesThroughTheDeck)
{
    ASSERT_TRUE (loadWrittenClip());
    CueControl page (&deck());
    gktest::EditorOnDesktop shown (page);
    auto& wave = page.getCueWaveform();
    const int n = deck().getClipLength();

    EXPECT_FALSE (wave.addButton.isEnabled());
    EXPECT_FALSE (wave.removeButton.isEnabled());
    EXPECT_EQ (wave.addButton.getBounds(), R (306, 4, 20, 20));

    // A click proposes; "+" stores the proposal in the first free slot as a fraction, selects it
    // and marks the deck dirty.
    wave.mouseDown (gktest::mouseAt (wave, { 175.0f, 50.0f }));
    EXPECT_NEAR (wave.newCuePosition, n * 0.5f, n * 0.01f);
    EXPECT_TRUE (wave.addButton.isEnabled());
    // Cleared first, so that the check below shows that storing a cue sets it.
    deck().setDirty (false);
    wave.buttonClicked (&wave.addButton);
    EXPECT_NEAR (deck().getCue (4), 0.5f, 0.01f);
    EXPECT_EQ (wave.selectedCue, 4);
    EXPECT_EQ (wave.newCuePosition, -1.0f);
    EXPECT_TRUE (wave.removeButton.isEnabled());
    EXPECT_TRUE (deck().isDirty());
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "deck-page-cues.png").existsAsFile());

    // "-" deletes the selected cue.
    wave.buttonClicked (&wave.removeButton);
    EXPECT_EQ (deck().getCue (4), -1.0f);
    EXPECT_EQ (wave.selectedCue, -1);

    // With all eight slots full "+" changes nothing and keeps the proposal.
    for (int k = 0; k < 8; ++k)
        deck().setCue (k, 0.1f * (float) k);

    wave.mouseDown (gktest::mouseAt (wave, { 50.0f, 50.0f }));
    const float proposal = wave.newCuePosition;
    wave.buttonClicked (&wave.addButton);
    EXPECT_EQ (wave.newCuePosition, proposal);
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ (deck().getCue (k), 0.1f * (float) k);

    // A press on a marker selects its cue.
    auto& marker = *wave.markers[2];
    // The event is made on the marker but handed to the waveform's handler, which must select the
    // marker's cue and drop the pending proposal instead of making a new one.
    wave.mouseDown (gktest::mouseAt (marker, { 2.0f, 10.0f }));
    EXPECT_EQ (wave.selectedCue, 2);
    EXPECT_EQ (wave.newCuePosition, -1.0f);

    // Low: no buttons.
    wave.setSize (350, 30);
    EXPECT_FALSE (wave.addButton.isVisible());
}

TEST_F (CueControl_, PlusDoesNothingWhileTheClipHasNoSamples)
{
    decks.setClip (88200);
    CueControl page (&deck());
    auto& wave = page.getCueWaveform();
    page.getCueWaveform().setSize (350, 100);
    wave.mouseDown (gktest::mouseAt (wave, { 100.0f, 50.0f }));
    ASSERT_GE (wave.newCuePosition, 0.0f);

    // Slot 4 is free, so full slots cannot be what keeps "+" from storing; with a length of 0 the
    // fraction would be the proposal divided by zero.
    deck().setCue (4, -1.0f);
    decks.setClip (0);
    wave.buttonClicked (&wave.addButton);
    EXPECT_EQ (deck().getCue (4), -1.0f) << "no cue of a clip without samples (it would be no number)";
}
