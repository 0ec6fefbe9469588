#include "DeckTestHost.h"

#include "support/MidiLearning.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using DeckTriggers = gktest::ParamTestFixture;

    constexpr int clipLength = 8000;
    constexpr int clickAt = 3000;

    /** The index of the loudest sample of channel 0. */
    int peakOf (const juce::AudioBuffer<float>& b)
    {
        int best = 0;

        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;

        return best;
    }

    juce::MidiBuffer controllerAt (int controller, int value, int sample)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), sample);
        return midi;
    }
} // namespace

// A press is heard from the sample it arrived at: learned MIDI at sample 37 (or 600, in the
// second block) starts the clip there, from cue 1 for Launch and Play, from the pad's cue for a
// cue pad; a point 100 samples late starts 100 samples into the cue.
TEST_F (DeckTriggers, PressesLandAtTheirExactOffsetWithinTheBlock)
{
    struct Case { const char* what; int param; int sample; int expectedPeak; };
    const Case cases[] = {
        { "Launch at 37", SamplePlayer::launchParam, 37, 37 + clickAt },
        { "Launch at 600", SamplePlayer::launchParam, 600, 600 + clickAt },
        { "Play at 37", SamplePlayer::playParam, 37, 37 + clickAt },
        { "Cue2 at 37", SamplePlayer::firstCueParam + 1, 37, 37 + clickAt - clipLength / 4 },
        { "Cue1 at 511", SamplePlayer::firstCueParam, 511, 511 + clickAt },
    };

    // Each deck learns its own controller: the maps of earlier decks stay in the settings.
    int controller = 20;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        gktest::DeckTestHost t;
        t.setClickClip (clipLength, clickAt);
        gktest::learnController (*t.deck.getControlParameter (c.param), ++controller);

        const auto out = t.run ({ 512, 512, 512, 512, 512, 512, 512, 512 }, controllerAt (controller, 127, c.sample));
        EXPECT_EQ (peakOf (out), c.expectedPeak);
        EXPECT_GT (std::abs (out.getSample (0, c.expectedPeak)), 0.5f);
        EXPECT_EQ (out.getMagnitude (0, 0, c.sample), 0.0f) << "nothing before the press";
    }

    // A point that arrives late (time -100) starts that far into the cue, at the block's start.
    gktest::DeckTestHost t;
    t.setClickClip (clipLength, clickAt);
    t.deck.getControlParameter (SamplePlayer::launchParam)->param->addRealTimePoint (1.0f, -100.0f);
    EXPECT_EQ (peakOf (t.run (4096)), clickAt - 100);

    // A cue point more than 10000 samples late is dropped.
    t.deck.getControlParameter (SamplePlayer::firstCueParam + 1)->param->addRealTimePoint (1.0f, -10001.0f);
    t.run (64);
    EXPECT_GT (t.deck.getStretcher().getReadPosition(), 4096.0f) << "no jump back to cue 2";
}

// Sample mode ignores releases; Drum mode releases the envelope on them. Two changes from the
// interface between blocks carry the same time (0): only the first, the press, is kept.
TEST_F (DeckTriggers, ReleasesStopADrumButNotASample)
{
    struct Case { int mode; bool released; };

    for (const auto& c : { Case { SamplePlayer::sampleMode, false }, Case { SamplePlayer::drumMode, true } })
    {
        SCOPED_TRACE (c.mode);
        gktest::DeckTestHost t;
        t.setClickClip (20000, clickAt);
        t.deck.setPlayMode (c.mode);
        gktest::learnController (*t.deck.getControlParameter (SamplePlayer::launchParam), 30 + c.mode);

        juce::MidiBuffer midi = controllerAt (30 + c.mode, 127, 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30 + c.mode, 0), 700);
        t.run ({ 512, 512 }, midi);

        const int phase = t.deck.getStretcher().envelope.phase;
        EXPECT_EQ (phase == ADSR_Generator::Release || phase == ADSR_Generator::Idle, c.released);
        EXPECT_EQ (t.deck.isPlayRequested(), ! c.released);

        // press and release from the interface, both at time 0: the release is dropped
        gktest::DeckTestHost u;
        u.setClickClip (20000, clickAt);
        u.deck.setPlayMode (c.mode);
        u.set (SamplePlayer::launchParam, 1.0f);
        u.set (SamplePlayer::launchParam, 0.0f);
        u.run ({ 512 });
        EXPECT_TRUE (u.deck.isPlayRequested());
        EXPECT_NE (u.deck.getStretcher().envelope.phase, (int) ADSR_Generator::Release);
    }
}

// A one-shot press sets the strip's gain from its velocity ("Play" carries values below 1).
TEST_F (DeckTriggers, AOneShotPressTakesItsVelocity)
{
    gktest::DeckTestHost t;
    t.setClickClip (clipLength, clickAt);
    t.deck.getControlParameter (SamplePlayer::playParam)->param->addRealTimePoint (0.5f, 0.0f);
    const auto out = t.run (4096);

    EXPECT_NEAR (t.deck.getVelocityGain(), 0.3035f, 1.0e-4f);
    EXPECT_NEAR (t.deck.audioNode.getGainMultiplier(), 0.3035f, 1.0e-4f);

    gktest::DeckTestHost loud;
    loud.setClickClip (clipLength, clickAt);
    loud.deck.getControlParameter (SamplePlayer::playParam)->param->addRealTimePoint (1.0f, 0.0f);
    const auto full = loud.run (4096);
    EXPECT_NEAR (out.getSample (0, clickAt) / full.getSample (0, clickAt), 0.3035f, 1.0e-3f);
}

// An unset cue learns a position instead of jumping: the play position while playing, the start
// (and the read position back to 0) while stopped.
TEST_F (DeckTriggers, AnUnsetCueStoresWhereTheDeckIs)
{
    gktest::DeckTestHost t;
    t.setClip (100000, [] (int) { return 0.1f; });
    auto& cue5 = *t.deck.getControlParameter (SamplePlayer::firstCueParam + 4)->param;
    ASSERT_EQ (t.deck.getCue (4), -1.0f);

    t.deck.play (0, 1.0f);
    t.run (25000, 500);
    cue5.addRealTimePoint (1.0f, 0.0f);
    t.run ({ 64 });
    EXPECT_NEAR (t.deck.getCue (4), 25000.0f / 100000.0f, 1.0e-4f);
    EXPECT_TRUE (t.deck.isPlaying()) << "no jump";

    t.deck.setCue (5, -1.0f);
    t.deck.clear();
    t.setClip (100000, [] (int) { return 0.1f; });
    t.deck.getStretcher().setReadPosition (500.0f);
    t.deck.getControlParameter (SamplePlayer::firstCueParam + 5)->param->addRealTimePoint (1.0f, 0.0f);
    t.run ({ 64 });
    EXPECT_EQ (t.deck.getCue (5), 0.0f);
    EXPECT_EQ (t.deck.getStretcher().getReadPosition(), 0.0f);
}

// A loop waits for the host: presses are kept while it is stopped and handled when it plays;
// a press toggles the wish to play, which takes effect at the measure's start.
TEST_F (DeckTriggers, LoopPressesWaitForTheHostAndStartAtTheMeasure)
{
    gktest::DeckTestHost t;
    t.setClip (88200, [] (int) { return 0.25f; });
    t.setLooping (true);
    t.deck.setPlayMode (SamplePlayer::loopMode);
    t.setHost (120.0, 4, 0.0, false);

    t.deck.doubleLaunchStacks = false; // presses here follow each other fast
    t.set (SamplePlayer::launchParam, 1.0f);
    juce::AudioBuffer<float> input (2, 512);
    input.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    t.host.process (input, midi);

    EXPECT_FALSE (t.deck.isPlayRequested()) << "the press waits";
    EXPECT_EQ (t.deck.audioNode.audioBuffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1) << "the block's MIDI passes as it came";

    t.setHost (120.0, 4, 3.9, true); // near the end of the bar
    t.run ({ 512 });
    EXPECT_TRUE (t.deck.isPlayRequested());
    EXPECT_FALSE (t.deck.isPlaying()) << "not before the measure's start";
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::Changing);

    t.run (88200 / 40 + 1024);
    EXPECT_TRUE (t.deck.isPlaying());
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::PlayingLoop);

    // Another press asks for the stop, which comes at the loop's end.
    t.set (SamplePlayer::launchParam, 0.0f);
    t.run ({ 512 });
    t.set (SamplePlayer::launchParam, 1.0f);
    t.run ({ 512 });
    t.set (SamplePlayer::launchParam, 0.0f); // a held Launch would empty the deck after two seconds
    EXPECT_FALSE (t.deck.isPlayRequested());
    EXPECT_TRUE (t.deck.isPlaying());
    t.run (88200);
    EXPECT_TRUE (t.deck.getStretcher().envelope.phase == ADSR_Generator::Release
                 || t.deck.getStretcher().envelope.phase == ADSR_Generator::Idle);
    EXPECT_FALSE (t.deck.isPlaying());
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::Loaded);
}

// In Loop mode two presses within 300 ms toggle stacking and set "Record" to match; holding
// Launch for two seconds empties the deck (on the message thread).
TEST_F (DeckTriggers, DoublePressStacksAndAHeldLaunchClears)
{
    gktest::DeckTestHost t;
    t.setClip (88200, [] (int) { return 0.25f; });
    t.setLooping (true);
    t.deck.setPlayMode (SamplePlayer::loopMode);

    auto& launch = *t.deck.getControlParameter (SamplePlayer::launchParam);
    launch.param->addRealTimePoint (1.0f, 0.0f);
    launch.param->addRealTimePoint (0.0f, 10.0f);
    launch.param->addRealTimePoint (1.0f, 20.0f);
    t.run ({ 512 });
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::recordParam)->param->getValue(), 1.0f);

    launch.param->setStoredValue (1.0f);
    launch.param->lastChangeMs = juce::Time::getMillisecondCounter() - 2200;
    t.run ({ 512 });
    EXPECT_GT (t.deck.getClipLength(), 0) << "not on the audio thread";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return t.deck.getClipLength() == 0; }));
    EXPECT_EQ (launch.param->getValue(), 0.0f);
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::Empty);
}

// Slice repeat: with "Slice Length" 0.25 and a clip implying 120 BPM at 44.1 kHz, the deck goes
// back to where the slice started each time it leaves 22050 samples.
TEST_F (DeckTriggers, ASliceRepeatKeepsThePositionWithinTheSlice)
{
    gktest::DeckTestHost t;
    t.setClip (88200, [] (int) { return 0.25f; });
    t.deck.play (1000, 1.0f);
    t.run ({ 512 });
    t.set (SamplePlayer::sliceTriggerParam, 1.0f);
    t.set (SamplePlayer::sliceLengthParam, 0.25f);

    float highest = 0.0f;
    t.run (std::vector<int> (200, 500), {}, [&] (int) { highest = juce::jmax (highest, t.deck.getStretcher().getReadPosition()); });

    EXPECT_GE (highest, 1512.0f + 22050.0f - 500.0f);
    EXPECT_LE (highest, 1512.0f + 22050.0f + 500.0f);

    t.set (SamplePlayer::sliceTriggerParam, 0.0f);
    t.run (30000, 500);
    EXPECT_GT (t.deck.getStretcher().getReadPosition(), 1512.0f + 22050.0f) << "off again, it plays on";
}

// Track mode (a clip over a minute, never looping, tempo host / 120): a press while stopped
// starts it from cue 1 at the press's offset, a press while playing stops it with a release.
TEST_F (DeckTriggers, ATrackStartsAndStopsOnPresses)
{
    gktest::DeckTestHost t;
    t.setClip (61 * 44100, [] (int i) { return i == clickAt ? 1.0f : 0.0f; });
    t.deck.refreshMode();
    ASSERT_EQ (t.deck.getPlayMode(), SamplePlayer::trackMode);
    t.deck.doubleLaunchStacks = false;

    auto& launch = *t.deck.getControlParameter (SamplePlayer::launchParam)->param;
    launch.addRealTimePoint (1.0f, 100.0f);
    const auto out = t.run (4096);
    EXPECT_EQ (peakOf (out), 100 + clickAt);
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::PlayingTrack);

    launch.addRealTimePoint (0.0f, 0.0f);
    t.run ({ 512 });
    launch.addRealTimePoint (1.0f, 0.0f);
    t.run ({ 512 });
    EXPECT_FALSE (t.deck.isPlayRequested());
    const int phase = t.deck.getStretcher().envelope.phase;
    EXPECT_TRUE (phase == ADSR_Generator::Release || phase == ADSR_Generator::Idle);
}
