/*
 * Covers the launch button from its pure rules up to a live deck. The static functions for icon,
 * colour and blink take a plain set of facts, so the first tests feed them hand-made facts without
 * a deck. The later tests use the fixture's deck to check that the facts read from it follow the
 * focus, and that a button moves its parameter along when it is given another deck or none.
 */
#include "sampler_ui/LaunchButton.h"

#include "sampler/SamplePlayer.h"
#include "support/DeckUiFixture.h"

#include <gtest/gtest.h>

namespace
{
    using LaunchButton_ = gktest::DeckUiFixture;
    using Icon = LaunchButton::Icon;
    using Facts = LaunchButton::Facts;

    // Builds the facts for one state. The loaded flag is derived from the state, so only Empty
    // counts as unloaded, and fields not set here, such as the mean level, keep their defaults.
    Facts facts (int state, bool recording, bool playing, bool looping, bool armToRec = false, bool longClip = false)
    {
        Facts f;
        f.state = state;
        f.recording = recording;
        f.playing = playing;
        f.looping = looping;
        f.armToRec = armToRec;
        f.longClip = longClip;
        f.loaded = state != SamplePlayer::Empty;
        f.beforeEnd = true;
        return f;
    }
} // namespace

TEST (LaunchButton, TheIconFollowsTheDecksStateInItsOrder)
{
    struct Case { Facts f; Icon icon; const char* what; };
    // The rows also pin which fact wins. Recording shows the record icon although the deck loops,
    // and stacking gives the record icon with a loop but the red loop icon without one.
    const Case cases[] {
        { facts (SamplePlayer::Empty, false, false, false),              Icon::greyPlay,        "empty" },
        { facts (SamplePlayer::Empty, false, false, false, true),        Icon::armedRecord,     "empty, armed to record" },
        { facts (SamplePlayer::Recording, true, false, true),            Icon::record,          "recording" },
        { facts (SamplePlayer::Stacking, false, true, true),             Icon::record,          "stacking a loop" },
        { facts (SamplePlayer::PlayingLoop, false, true, true),          Icon::loopYellowGreen, "playing loop" },
        { facts (SamplePlayer::Loaded, false, false, true),              Icon::loopGreen,       "stopped loop" },
        { facts (SamplePlayer::Stacking, false, true, false),            Icon::loopRed,         "stacking, not looping" },
        { facts (SamplePlayer::PlayingTrack, false, true, false, false, true), Icon::stop,      "playing track" },
        { facts (SamplePlayer::PlayingOneShot, false, true, false),      Icon::playing,         "playing one-shot" },
        { facts (SamplePlayer::Loaded, false, false, false),             Icon::play,            "stopped one-shot" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LaunchButton::iconFor (c.f), c.icon) << c.what;
}

TEST (LaunchButton, TheBodyColourAndTheBlinkFollowTheRules)
{
    const auto base = juce::Colours::darkslateblue, panel = juce::Colours::slategrey;
    // Each steady colour ends with the same step, a 33 % blend toward the panel colour at half
    // brightness, so the checks below name only the colour that goes into it.
    const auto final = [&] (juce::Colour c) { return c.interpolatedWith (panel.withBrightness (0.5f), 0.33f); };

    auto f = facts (SamplePlayer::PlayingLoop, false, true, true);
    EXPECT_EQ (LaunchButton::steadyColour (f, base, panel), final (juce::Colours::yellowgreen.withBrightness (0.2f)));
    // The mean level drives the brightness: at the default level the yellow-green has brightness
    // 0.2, at full level 0.5.
    f.meanLevel = 1.0f;
    EXPECT_EQ (LaunchButton::steadyColour (f, base, panel), final (juce::Colours::yellowgreen.withBrightness (0.5f)));
    f.looping = false;
    EXPECT_EQ (LaunchButton::steadyColour (f, base, panel), final (juce::Colours::green.withBrightness (0.5f)));
    // Recording overrides the playing colour: the level is still 1 here, yet the result is the
    // base mixed with 66 % red.
    f.recording = true;
    EXPECT_EQ (LaunchButton::steadyColour (f, base, panel), final (base.interpolatedWith (juce::Colours::red, 0.66f)));

    auto idle = facts (SamplePlayer::Empty, false, false, false);
    EXPECT_EQ (LaunchButton::steadyColour (idle, base, panel), final (base));
    idle.busy = true;
    EXPECT_EQ (LaunchButton::steadyColour (idle, base, panel), final (base.interpolatedWith (juce::Colours::orange, 0.66f)));
    // Busy is cleared first so that the download tint is judged alone.
    idle.busy = false;
    idle.downloading = true;
    EXPECT_EQ (LaunchButton::steadyColour (idle, base, panel), final (base.interpolatedWith (juce::Colours::skyblue, 0.66f)));

    EXPECT_TRUE (LaunchButton::blinks (SamplePlayer::Changing));
    EXPECT_TRUE (LaunchButton::blinks (SamplePlayer::RecordStopPending));
    EXPECT_FALSE (LaunchButton::blinks (SamplePlayer::PlayingLoop));

    // Without a host play head: 300 ms off, then 300 ms on; with one: the odd quarter notes.
    EXPECT_FALSE (LaunchButton::blinkPhaseOn (false, 0.0, 0));
    // The elapsed time is cut into 300 ms halves: 299 is still in the first, off half, 300 opens
    // the on half and 600 starts the next off half.
    EXPECT_FALSE (LaunchButton::blinkPhaseOn (false, 0.0, 299));
    EXPECT_TRUE (LaunchButton::blinkPhaseOn (false, 0.0, 300));
    EXPECT_FALSE (LaunchButton::blinkPhaseOn (false, 0.0, 600));
    // With a play head the elapsed time no longer counts. Position 2.7 lies in quarter 2, which is
    // even, so the light is off although 300 ms alone would turn it on; 3.1 lies in quarter 3, so
    // it is on at 0 ms.
    EXPECT_FALSE (LaunchButton::blinkPhaseOn (true, 2.7, 300));
    EXPECT_TRUE (LaunchButton::blinkPhaseOn (true, 3.1, 0));

    const auto pending = facts (SamplePlayer::Changing, false, false, false);
    // The cast picks the overload that takes an 8-bit alpha rather than the one that takes a
    // fraction.
    EXPECT_EQ (LaunchButton::blinkColour (pending, true, panel), juce::Colours::lightgreen.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (LaunchButton::blinkColour (pending, false, panel), panel);
    EXPECT_EQ (LaunchButton::blinkColour (facts (SamplePlayer::RecordStopPending, true, false, true), true, panel),
               juce::Colours::darkred.withAlpha ((juce::uint8) 0xB2));
}

TEST_F (LaunchButton_, TheFocusedDeckShowsBrighter)
{
    // Focus is exclusive: this second deck takes it first, and has to lose it when the fixture's
    // deck is focused.
    SamplePlayer other;
    other.focus();
    EXPECT_FALSE (LaunchButton::factsOf (deck()).focused);
    deck().focus();
    EXPECT_TRUE (LaunchButton::factsOf (deck()).focused);
    EXPECT_FALSE (LaunchButton::factsOf (other).focused);

    auto f = LaunchButton::factsOf (deck());
    const auto base = juce::Colours::darkslateblue, panel = juce::Colours::slategrey;
    // The copy differs from the focused facts in one field only, so a different colour can come
    // from the focus alone.
    const auto unfocused = [&] { auto g = f; g.focused = false; return LaunchButton::steadyColour (g, base, panel); }();
    EXPECT_NE (LaunchButton::steadyColour (f, base, panel), unfocused);
}

TEST_F (LaunchButton_, RebindsToAnotherDeckAndLeavesTheFirst)
{
    // Declared before the button, so the deck outlives the button bound to it.
    SamplePlayer other;
    LaunchButton button (&deck());
    EXPECT_EQ (button.getMidiParam(), deck().params[SamplePlayer::launchParam]);

    button.setSamplePlayer (&other);
    EXPECT_EQ (button.getSamplePlayer(), &other);
    EXPECT_EQ (button.getMidiParam(), other.params[SamplePlayer::launchParam]);
    EXPECT_EQ (other.params[SamplePlayer::launchParam]->getTriggerMode(), 2);

    // A deck-less button keeps a spare parameter to show.
    button.setSamplePlayer (nullptr);
    ASSERT_NE (button.getMidiParam(), nullptr);
    // Keeping the old parameter would leave the button tied to a deck it no longer shows.
    EXPECT_NE (button.getMidiParam(), other.params[SamplePlayer::launchParam]);
    button.setSize (60, 60);
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Graphics g (image);
    // There is nothing to compare here; painting without a deck just has to get through.
    button.paint (g);
}
