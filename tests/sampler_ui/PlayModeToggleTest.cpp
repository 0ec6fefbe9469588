/*
 * Tests the badge that shows and steps a deck's play mode. The static cycle rule is checked with
 * numbers first, then clicks on a real badge step the fixture's deck, including its looping
 * switch. The last part destroys a deck that the badge still points to and goes on using the
 * badge.
 */
#include "sampler_ui/PlayModeToggle.h"

#include "sampler/SamplePlayer.h"
#include "support/DeckUiFixture.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    using PlayModeToggle_ = gktest::DeckUiFixture;
    enum { loop = SamplePlayer::loopMode, sample = SamplePlayer::sampleMode, drum = SamplePlayer::drumMode, track = SamplePlayer::trackMode };
} // namespace

TEST (PlayModeToggle, TheCycleGoesLoopSampleDrumAndBackByTheClipLength)
{
    struct Case { int mode, length, measure, next; };
    // A Drum deck goes on to Loop only when its clip fills at least 0.8 of a measure: 0.8 x 88200
    // = 70560 is enough, one sample less leads to Sample. Track has no next mode.
    const Case cases[] {
        { loop, 1000, 88200, sample },
        { sample, 1000, 88200, drum },
        { drum, 70560, 88200, loop },       // 0.8 measure
        { drum, 70559, 88200, sample },
        { drum, 35280, 44100, loop },       // no signature: 0.8 x 44100
        { drum, 35279, 44100, sample },
        { track, 10000000, 88200, track },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlayModeToggle::nextPlayMode (c.mode, c.length, c.measure), c.next) << c.mode << " " << c.length;
}

TEST_F (PlayModeToggle_, ClicksStepTheDecksModeAndAGoneDeckIsIgnored)
{
    auto badge = std::make_unique<PlayModeToggle> (&deck());
    badge->setSize (75, 36);
    const auto click = [&] { badge->mouseDown (gktest::mouseAt (*badge, { 10, 10 })); };

    // A looping Loop deck goes to Sample with "looping" off.
    decks.setClip (44100);
    deck().setLooping (true);
    ASSERT_EQ (deck().getPlayMode(), loop);
    click();
    EXPECT_EQ (deck().getPlayMode(), sample);
    EXPECT_EQ (AudioNode::realValueOf (*deck().getStretcher().looping), 0.0f);

    click();
    EXPECT_EQ (deck().getPlayMode(), drum);

    // 44100 samples is half a 4/4 measure at 120 BPM: back to Sample.
    click();
    EXPECT_EQ (deck().getPlayMode(), sample);

    click();
    // At 120 BPM a 4/4 measure lasts two seconds, or 88200 samples at 44.1 kHz, so this clip
    // passes the limit and the click leads to Loop.
    decks.setClip (88200);
    deck().setPlayMode (drum);
    click();
    EXPECT_EQ (deck().getPlayMode(), loop);
    EXPECT_NE (AudioNode::realValueOf (*deck().getStretcher().looping), 0.0f);

    deck().setPlayMode (track);
    click();
    EXPECT_EQ (deck().getPlayMode(), track);

    juce::Image image (juce::Image::ARGB, 75, 36, true);
    for (int mode : { loop, sample, drum, track })
    {
        deck().setPlayMode (mode);
        juce::Graphics g (image);
        badge->paint (g);
    }

    {
        // The deck is destroyed while the badge is bound to it. The badge has to drop its pointer
        // by itself, or the click and the paint below would touch freed memory.
        auto gone = std::make_unique<SamplePlayer>();
        badge->setSamplePlayer (gone.get());
        gone.reset();
    }

    EXPECT_EQ (badge->getSamplePlayer(), nullptr);
    click();
    juce::Graphics g (image);
    badge->paint (g);
    badge.reset(); // no deck left to unregister from
}
