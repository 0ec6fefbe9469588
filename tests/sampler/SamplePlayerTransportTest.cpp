#include "DeckTestHost.h"

#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using DeckTransport = gktest::ParamTestFixture;

    juce::AudioPlayHead::PositionInfo hostAt (juce::Optional<double> bpm, int numerator, double ppq)
    {
        juce::AudioPlayHead::PositionInfo p;

        if (bpm.hasValue())
            p.setBpm (*bpm);

        if (numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });

        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        return p;
    }
} // namespace

// The host measure: the shared rate x numerator (limited to 2..20) x beat length; 44100 without
// a rate or a time signature; a tempo of 0 counts as none (0.5 s a beat) instead of an endless
// measure.
TEST_F (DeckTransport, TheMeasureFollowsTheSharedTransport)
{
    struct Case { double rate; juce::Optional<double> bpm; int numerator; int expected; };
    const Case cases[] = {
        { 44100.0, 120.0, 4, 88200 },
        { 44100.0, 100.0, 4, 105840 },
        { 48000.0, 90.0, 3, 96000 },
        { 44100.0, 120.0, 1, 44100 },     // numerator at least 2
        { 44100.0, 120.0, 25, 441000 },   // at most 20
        { 44100.0, {}, 4, 88200 },        // no tempo: 0.5 s a beat
        { 44100.0, 0.0, 4, 88200 },
        { 44100.0, 120.0, 0, 44100 },     // no time signature
        { 0.0, 120.0, 4, 44100 },         // no shared rate yet
    };

    SamplePlayer deck;
    const double savedRate = shared->deviceSetup.sampleRate;

    for (const auto& c : cases)
    {
        shared->deviceSetup.sampleRate = c.rate;
        shared->playHead.setPosition (hostAt (c.bpm, c.numerator, 0.0));
        EXPECT_EQ (deck.getMeasureLength(), c.expected) << c.rate << " Hz, numerator " << c.numerator;
    }

    shared->deviceSetup.sampleRate = savedRate;
}

TEST_F (DeckTransport, GetBPMTakesTheClipAsOneBarBetween80And200)
{
    gktest::DeckTestHost t;
    EXPECT_EQ (t.deck.getBPM(), 120.0f) << "no clip";

    struct Case { int length; float expected; };
    const Case cases[] = {
        { 88200, 120.0f },          // 2 s
        { 3 * 44100, 80.0f },
        { 44100, 120.0f },          // 240, halved
        { 30870, 171.43f },         // 0.7 s
        { 90 * 44100, 0.0f },       // a long clip has no loop tempo
    };

    for (const auto& c : cases)
    {
        t.setClip (c.length);
        EXPECT_NEAR (t.deck.getBPM(), c.expected, 0.01f) << c.length;
    }
}

// The sync tempo fits the clip into "syncedLength_Measures" host measures; a Track follows
// host tempo / 120; without a host tempo (0) it is 1.
TEST_F (DeckTransport, CalculateSyncTempoFitsTheLoopIntoTheHostMeasures)
{
    gktest::DeckTestHost t;
    t.setClip (88200);
    t.setLooping (true);

    struct Case { double bpm; float measures; int mode; bool looping; double expected; };
    const Case cases[] = {
        { 120.0, 1.0f, SamplePlayer::loopMode, true, 1.0 },
        { 100.0, 1.0f, SamplePlayer::loopMode, true, 0.83333 },
        { 120.0, 2.0f, SamplePlayer::loopMode, true, 0.5 },
        { 120.0, 1.0f, SamplePlayer::loopMode, false, 1.0 },    // a one-shot is not stretched
        { 90.0, 1.0f, SamplePlayer::trackMode, false, 0.75 },
        { 0.0, 1.0f, SamplePlayer::loopMode, true, 1.0 },
    };

    for (const auto& c : cases)
    {
        shared->playHead.setPosition (hostAt (c.bpm, 4, 0.0));
        t.deck.getStretcher().syncedLengthMeasures->setParamValue (c.measures);
        t.setLooping (c.looping);
        t.deck.setPlayMode (c.mode);
        EXPECT_NEAR (t.deck.calculateSyncTempo(), c.expected, 1.0e-4) << c.bpm << " BPM, mode " << c.mode;
    }
}

// The free position is where the loop would be had it followed the host from its start; without
// a time signature the span is 0 and it is the loop's start, not a division by zero.
TEST_F (DeckTransport, ResetSlipPosToMasterFollowsTheHostsQuarterNotes)
{
    gktest::DeckTestHost t;
    t.setClip (100000);

    struct Case { bool looping; int numerator; double ppq; float measures; float expected; };
    const Case cases[] = {
        { true, 4, 2.5, 1.0f, 62500.0f },
        { true, 4, 6.5, 1.0f, 62500.0f },     // the next bar
        { true, 4, 2.5, 2.0f, 31250.0f },
        { true, 3, 1.5, 1.0f, 50000.0f },
        { true, 4, -1.0, 1.0f, 75000.0f },    // before the timeline's start
        { true, 0, 2.5, 1.0f, 0.0f },         // no time signature
        { false, 4, 2.5, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        shared->playHead.setPosition (hostAt (120.0, c.numerator, c.ppq));
        t.deck.getStretcher().syncedLengthMeasures->setParamValue (c.measures);
        t.setLooping (c.looping);
        EXPECT_EQ (t.deck.resetSlipPosToMaster(), c.expected) << c.numerator << "/4 at " << c.ppq;
        EXPECT_EQ (t.deck.getStretcher().freePosition.load(), c.expected);
    }
}

// One-shot loudness from velocity: 80 dB from silence to full along v^(1/5), kept in the deck and
// in its strip's gain multiplier.
TEST_F (DeckTransport, PlayTakesItsGainFromTheVelocity)
{
    gktest::DeckTestHost t;
    t.setClip (10000);

    struct Case { float velocity; float gain; };
    const Case cases[] = { { 1.0f, 1.0f }, { 0.5f, 0.3035f }, { 0.0f, 0.0001f }, { 2.0f, 1.0f }, { -1.0f, 0.0001f } };

    for (const auto& c : cases)
    {
        t.deck.play (0, c.velocity);
        EXPECT_NEAR (t.deck.getVelocityGain(), c.gain, 1.0e-4f) << c.velocity;
        EXPECT_NEAR (t.deck.audioNode.getGainMultiplier(), c.gain, 1.0e-4f);
    }
}

TEST_F (DeckTransport, PlayStartsAtItsPositionOrTheFirstCueAndKeepsTheFreePositionUnderSync)
{
    gktest::DeckTestHost t;
    t.setClip (100000);
    auto& st = t.deck.getStretcher();

    t.deck.setCue (0, 0.25f);
    t.set (SamplePlayer::syncLockParam, 1.0f);
    st.freePosition = 7.0f;
    t.deck.play (-1, 1.0f);
    EXPECT_TRUE (t.deck.isPlaying());
    EXPECT_TRUE (t.deck.isPlayRequested());
    EXPECT_EQ (st.freePosition.load(), 7.0f) << "under sync lock the free position stays";

    t.run ({ 64 });
    EXPECT_NEAR (st.getReadPosition(), 25000.0f + 64.0f, 0.01f) << "the jump landed at the block's start";

    t.set (SamplePlayer::syncLockParam, 0.0f);
    t.set (SamplePlayer::syncPositionParam, 0.0f);
    t.deck.play (5000, 1.0f);
    EXPECT_EQ (st.freePosition.load(), 5000.0f);
    t.run ({ 64 });

    t.deck.play (1000, 1.0f, 40);
    t.run ({ 64 });
    EXPECT_NEAR (st.getReadPosition(), 1000.0f + 24.0f, 0.01f) << "a jump at offset 40 leaves 24 samples of movement";
}

TEST_F (DeckTransport, PlayDoesNothingWithoutAClipOrWhileItLoads)
{
    gktest::DeckTestHost t;
    t.deck.play (0, 1.0f);
    EXPECT_FALSE (t.deck.isPlaying());
    EXPECT_FALSE (t.deck.isPlayRequested());

    t.setClip (10000);
    ASSERT_TRUE (root.getUserRoot().createDirectory());
    const auto file = root.getUserRoot().getChildFile ("clip.wav");

    {
        juce::AudioBuffer<float> audio (2, 4410);
        audio.clear();
        ASSERT_TRUE (gktest::writeWavFile (file, audio, 44100.0));
    }

    {
        const juce::ScopedLock held (t.deck.getClip().getLock()); // the loader waits for the clip
        t.deck.loadAudio (file);
        ASSERT_TRUE (t.deck.getClip().isLoading());
        t.deck.play (0, 0.5f);
        EXPECT_FALSE (t.deck.isPlayRequested());
        EXPECT_EQ (t.deck.getVelocityGain(), 1.0f);
    }

    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! t.deck.isLoading(); }));
}

// refreshMode derives the play mode from the clip's length and "looping".
TEST_F (DeckTransport, RefreshModeDerivesThePlayModeFromLengthAndLooping)
{
    struct Case { int seconds; int mode; bool looping; int expectedMode; bool expectedLooping; };
    const Case cases[] = {
        { 70, SamplePlayer::sampleMode, true, SamplePlayer::trackMode, false },
        { 70, SamplePlayer::loopMode, false, SamplePlayer::trackMode, false },
        { 10, SamplePlayer::trackMode, false, SamplePlayer::sampleMode, false },
        { 10, SamplePlayer::trackMode, true, SamplePlayer::loopMode, true },
        { 10, SamplePlayer::loopMode, false, SamplePlayer::loopMode, true },   // looping back on
        { 10, SamplePlayer::drumMode, false, SamplePlayer::drumMode, false },
        { 10, SamplePlayer::sampleMode, false, SamplePlayer::sampleMode, false },
    };

    gktest::DeckTestHost t;

    for (const auto& c : cases)
    {
        t.setClip (c.seconds * 44100);
        t.deck.setPlayMode (c.mode);
        t.setLooping (c.looping);
        t.deck.refreshMode();

        EXPECT_EQ (t.deck.getPlayMode(), c.expectedMode) << c.seconds << " s, mode " << c.mode;
        EXPECT_EQ (AudioNode::realValueOf (*t.deck.getStretcher().looping) != 0.0f, c.expectedLooping);
        if (c.expectedMode != SamplePlayer::trackMode)
        {
            EXPECT_EQ (t.deck.getStretcher().envelope.decayEnabled, ! c.expectedLooping) << "the decay stage is a one-shot's";
        }

        if (c.expectedMode == SamplePlayer::sampleMode || c.expectedMode == SamplePlayer::drumMode)
        {
            for (auto i : { SamplePlayer::attackParam, SamplePlayer::releaseParam })
            {
                auto& p = *t.deck.getControlParameter (i);
                EXPECT_EQ (p.param->QIndex, 0) << "not beat-quantised";
                EXPECT_EQ (p.getCurrentRange().start, 0.1f);
                EXPECT_EQ (p.getCurrentRange().end, 6000.0f);
            }
        }
    }
}

// resync acts once while "Resync" stays 1, and restores speed, pitch and the loop's tempo.
TEST_F (DeckTransport, ResyncDoesItsWorkOnceAndRestoresTheLock)
{
    gktest::DeckTestHost t;
    t.setClip (88200);
    t.setLooping (true);
    t.host.playHead.setPosition (hostAt (100.0, 4, 0.0));
    t.run ({ 16 }); // the shared transport takes the host's tempo

    t.set (SamplePlayer::freqParam, 2.0f);
    t.set (SamplePlayer::speedParam, 3.0f);
    t.deck.resync();

    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::resyncParam)->param->getValue(), 1.0f);
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::freqParam)->param->getValue(), 1.0f);
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::speedParam)->param->getValue(), 0.0f);
    EXPECT_NEAR (t.deck.getControlParameter (SamplePlayer::tempoParam)->param->getValue(), 0.8333f, 1.0e-3f);

    t.set (SamplePlayer::freqParam, 2.0f);
    t.deck.resync();
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::freqParam)->param->getValue(), 2.0f) << "done once";

    t.set (SamplePlayer::resyncParam, 0.0f);
    t.deck.resync();
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::freqParam)->param->getValue(), 1.0f);
}

// A playing deck stops at once (no release tail) and empties: clip, state and Launch.
TEST_F (DeckTransport, ClearStopsAtOnceAndEmptiesTheDeck)
{
    gktest::DeckTestHost t;
    t.setClickClip (20000, 3000);
    t.deck.play (0, 1.0f);
    t.run (4096);
    ASSERT_EQ (t.deck.getTransportState(), SamplePlayer::PlayingOneShot);

    t.set (SamplePlayer::launchParam, 1.0f);
    t.set (SamplePlayer::tempoParam, 2.0f);
    t.deck.clear();

    EXPECT_FALSE (t.deck.isPlaying());
    EXPECT_FALSE (t.deck.isPlayRequested());
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::Empty);
    EXPECT_EQ (t.deck.getClipLength(), 0);
    EXPECT_EQ (t.deck.getStretcher().getReadPosition(), -1.0f);
    EXPECT_EQ (t.deck.getStretcher().envelope.phase, (int) ADSR_Generator::Idle);
    EXPECT_EQ (t.deck.getStretcher().envelope.level.load(), 0.0f);
    EXPECT_EQ (t.deck.getControlParameter (SamplePlayer::launchParam)->param->getValue(), 0.0f);
    EXPECT_NEAR (t.deck.getControlParameter (SamplePlayer::tempoParam)->param->getValue(), 1.0f, 1.0e-5f);

    const auto out = t.run (1024);
    EXPECT_EQ (out.getMagnitude (0, 1024), 0.0f);
}

// A one-shot ends once its position has run past the clip; a loop never ends by itself.
TEST_F (DeckTransport, AOneShotEndsAfterItsClipAndALoopPlaysOn)
{
    gktest::DeckTestHost t;
    t.setClip (4410, [] (int) { return 0.5f; });
    t.deck.play (0, 1.0f);
    t.run (4410 + 4 * 44100 + 1024);

    EXPECT_FALSE (t.deck.isPlaying());
    EXPECT_FALSE (t.deck.isPlayRequested());
    EXPECT_EQ (t.deck.getStretcher().getReadPosition(), 0.0f) << "parked at the start";
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::Loaded);

    t.setLooping (true);
    t.deck.play (0, 1.0f);
    t.run (4410 + 4 * 44100 + 1024);
    EXPECT_TRUE (t.deck.isPlaying());
    EXPECT_EQ (t.deck.getTransportState(), SamplePlayer::PlayingLoop);
}
