#include "core/ContinuingPlayHead.h"

#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Position = juce::AudioPlayHead::PositionInfo;
    using gktest::TestPlayHead;

    Position rolling (double ppq)
    {
        auto p = TestPlayHead::makePosition (120.0, 4, 4, ppq, true);
        p.setPpqPositionOfLastBarStart (0.0);
        p.setBarCount (0);
        return p;
    }
}

// An LV2 host sends the transport once as it starts: the blocks after it still know where they are.
TEST (ContinuingPlayHead, CarriesARollingPositionOnBetweenTheHostsAnnouncements)
{
    TestPlayHead host;
    ContinuingPlayHead head;
    head.setSource (&host);

    host.setPosition (rolling (0.0));
    head.startBlock (512, 48000.0);
    ASSERT_TRUE (head.getPosition().hasValue());
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 0.0);

    // The host says nothing for 375 blocks of 512: the last starts 4 s on (two bars at 120 BPM).
    host.setPosition ({});

    for (int block = 1; block <= 375; ++block)
        head.startBlock (512, 48000.0);

    auto p = head.getPosition();
    ASSERT_TRUE (p.hasValue());
    EXPECT_TRUE (p->getIsPlaying());
    EXPECT_EQ (*p->getTimeInSamples(), 375 * 512);
    EXPECT_NEAR (*p->getPpqPosition(), 8.0, 1.0e-9);
    EXPECT_NEAR (*p->getTimeInSeconds(), 4.0, 1.0e-9);
    EXPECT_EQ (*p->getPpqPositionOfLastBarStart(), 8.0);
    EXPECT_EQ (*p->getBarCount(), 2);

    // A new announcement wins, and a stopped transport stays where the host left it.
    auto stopped = rolling (9.5);
    stopped.setIsPlaying (false);
    host.setPosition (stopped);
    head.startBlock (512, 48000.0);
    host.setPosition ({});
    head.startBlock (512, 48000.0);
    head.startBlock (512, 48000.0);
    EXPECT_FALSE (head.getPosition()->getIsPlaying());
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 9.5);
}

TEST (ContinuingPlayHead, HasNoPositionUntilTheHostGivesOne)
{
    TestPlayHead host;
    host.setPosition ({});
    ContinuingPlayHead head;
    EXPECT_FALSE (head.getPosition().hasValue());

    head.setSource (&host);
    head.startBlock (256, 44100.0);
    head.startBlock (256, 44100.0);
    EXPECT_FALSE (head.getPosition().hasValue());

    // Before its first block it answers what the host answers (a prepare asks then).
    ContinuingPlayHead fresh;
    host.setPosition (rolling (2.0));
    fresh.setSource (&host);
    ASSERT_TRUE (fresh.getPosition().hasValue());
    EXPECT_EQ (*fresh.getPosition()->getPpqPosition(), 2.0);
}

TEST (ContinuingPlayHead, MovesOnOnlyWhatThePositionGives)
{
    Position bare;
    bare.setIsPlaying (true);
    bare.setTimeInSamples (100);
    const auto moved = ContinuingPlayHead::movedOn (bare, 50, 44100.0);
    EXPECT_EQ (*moved.getTimeInSamples(), 150);
    EXPECT_FALSE (moved.getPpqPosition().hasValue());
    EXPECT_FALSE (moved.getTimeInSeconds().hasValue());

    // No tempo: the PPQ position cannot move.
    auto noTempo = rolling (1.0);
    noTempo.setBpm ({});
    EXPECT_EQ (*ContinuingPlayHead::movedOn (noTempo, 44100, 44100.0).getPpqPosition(), 1.0);

    // 3/4 at 90 BPM: one second is 1.5 quarters, into the second bar from 2.0.
    auto waltz = TestPlayHead::makePosition (90.0, 3, 4, 2.0, true);
    waltz.setPpqPositionOfLastBarStart (0.0);
    const auto on = ContinuingPlayHead::movedOn (waltz, 48000, 48000.0);
    EXPECT_NEAR (*on.getPpqPosition(), 3.5, 1.0e-9);
    EXPECT_EQ (*on.getPpqPositionOfLastBarStart(), 3.0);
}

// What the position of each kind of host becomes: the PPQ position, the last bar's start and the
// bar count derived from whatever part of the position it gives. At 120 BPM and 48 kHz a quarter
// note is 24000 samples.
TEST (ContinuingPlayHead, DerivesTheBeatPositionFromWhatTheHostGives)
{
    struct Case
    {
        const char* host;
        double bpm;                 // 0: none
        int numerator;              // 0: no time signature
        juce::Optional<juce::int64> bar, samples;
        juce::Optional<double> seconds, ppq;
        juce::Optional<double> wantedPpq;
        double wantedBarStart;
        juce::int64 wantedBar;
    };

    const Case cases[] {
        { "LV2 at a bar's start (bar, frame, meter, tempo)",    120.0, 4, 2, 192000, {}, {}, 8.0, 8.0, 2 },
        { "LV2 within a bar",                                   120.0, 4, 2, 216000, {}, {}, 9.0, 8.0, 2 },
        { "LV2 after a tempo change: the bar holds",            120.0, 4, 5, 216000, {}, {}, 21.0, 20.0, 5 },
        { "LV2 in 3/4, a beat into the second bar",             120.0, 3, 1, 96000, {}, {}, 4.0, 3.0, 1 },
        { "a bar and nothing else",                             0.0, 3, 3, {}, {}, {}, 9.0, 9.0, 3 },
        { "only a tempo and a sample position",                 100.0, 0, {}, 48000, {}, {}, 100.0 / 60.0, 0.0, 0 },
        { "only a tempo and a time in seconds",                 60.0, 4, {}, {}, 9.0, {}, 9.0, 8.0, 2 },
        { "a pre-roll before the timeline's start",             120.0, 4, {}, -24000, {}, {}, -1.0, -4.0, -1 },
        { "VST3 as Ardour fills it, without the bar marks",     120.0, 4, {}, 132000, {}, 5.5, 5.5, 4.0, 1 },
        { "a bar beside the PPQ position stays the host's",     120.0, 4, 7, 0, {}, 29.0, 29.0, 28.0, 7 },
        { "a play state and nothing to place it",               0.0, 0, {}, {}, {}, {}, {}, 0.0, 0 },
        { "a tempo without a time",                             120.0, 4, {}, {}, {}, {}, {}, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        Position given;
        given.setIsPlaying (true);

        if (c.bpm > 0.0)
            given.setBpm (c.bpm);

        if (c.numerator > 0)
            given.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });

        given.setBarCount (c.bar);
        given.setTimeInSamples (c.samples);
        given.setTimeInSeconds (c.seconds);
        given.setPpqPosition (c.ppq);

        // Through the play head's block, as the processor reads it.
        TestPlayHead host;
        host.setPosition (given);
        ContinuingPlayHead head;
        head.setSource (&host);
        head.startBlock (512, 48000.0);
        const auto p = head.getPosition();
        ASSERT_TRUE (p.hasValue());

        ASSERT_EQ (p->getPpqPosition().hasValue(), c.wantedPpq.hasValue());

        if (! c.wantedPpq.hasValue())
            continue;

        EXPECT_NEAR (*p->getPpqPosition(), *c.wantedPpq, 1.0e-9);
        EXPECT_NEAR (p->getPpqPositionOfLastBarStart().orFallback (-99.0), c.wantedBarStart, 1.0e-9);
        EXPECT_EQ (p->getBarCount().orFallback (-99), c.wantedBar);
    }
}

// An LV2 host sends its position without a beat count once, as the transport starts: the blocks
// after it go on from the derived position.
TEST (ContinuingPlayHead, CarriesADerivedPositionOn)
{
    Position given;
    given.setIsPlaying (true);
    given.setBpm (120.0);
    given.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    given.setBarCount (1);
    given.setTimeInSamples (96000);

    TestPlayHead host;
    host.setPosition (given);
    ContinuingPlayHead head;
    head.setSource (&host);
    head.startBlock (24000, 48000.0);
    host.setPosition ({});
    head.startBlock (24000, 48000.0);

    const auto p = head.getPosition();
    ASSERT_TRUE (p.hasValue());
    EXPECT_NEAR (*p->getPpqPosition(), 5.0, 1.0e-9);
    EXPECT_EQ (*p->getTimeInSamples(), 120000);
    EXPECT_EQ (*p->getBarCount(), 1);
}

namespace
{
    /** The PPQ position Ardour sends for a block starting at sample: its beat time, rounded to
        its 1920 ticks a beat (at 120 BPM, 44.1 kHz a tick is 11.5 samples). */
    double ardourPpq (juce::int64 sample, double bpm = 120.0)
    {
        return std::round ((double) sample / 44100.0 * bpm / 60.0 * 1920.0) / 1920.0;
    }

    Position ardourPosition (juce::int64 sample, double ppq, double bpm = 120.0, bool playing = true)
    {
        auto p = TestPlayHead::makePosition (bpm, 4, 4, ppq, playing);
        p.setTimeInSamples (sample);
        return p;
    }
}

// Ardour rounds every block's PPQ position to its ticks, so that the blocks of a rolling transport
// seem to jump back and forth by up to six samples: each block follows on from the last exactly.
TEST (ContinuingPlayHead, TakesAPositionTheHostRoundedToTicksAsFollowingOn)
{
    TestPlayHead host;
    ContinuingPlayHead head;
    head.setSource (&host);
    double first = 0.0;

    for (juce::int64 block = 0; block < 400; ++block)
    {
        const auto sample = 3072 + block * 1024;
        host.setPosition (ardourPosition (sample, ardourPpq (sample)));
        head.startBlock (1024, 44100.0);

        if (block == 0)
            first = *head.getPosition()->getPpqPosition();

        ASSERT_NEAR (*head.getPosition()->getPpqPosition(), first + (double) block * 1024.0 / 22050.0, 1.0e-9) << "block " << block;
        ASSERT_EQ (*head.getPosition()->getTimeInSamples(), sample);
    }
}

// Past the rounding, or where the tempo changes or the transport stops, the host's position holds.
TEST (ContinuingPlayHead, TakesTheHostsPositionWhereItDoesNotFollowOn)
{
    struct Case
    {
        const char* host;
        double offset;      // beats from where the last block ended
        double bpm;
        bool playing;
        bool followsOn;
    };

    const Case cases[] {
        { "a tick of Ardour's late",                 1.0 / 1920.0, 120.0, true, true },
        { "a tick early, at 960 ticks a beat",       -1.0 / 960.0, 120.0, true, true },
        { "a jump of a 240th of a beat",             1.0 / 240.0,  120.0, true, false },
        { "a locate to the third bar",               7.3,          120.0, true, false },
        { "a tick late at another tempo",            1.0 / 1920.0, 126.0, true, false },
        { "a tick late and stopped",                 1.0 / 1920.0, 120.0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        TestPlayHead host;
        ContinuingPlayHead head;
        head.setSource (&host);
        host.setPosition (ardourPosition (0, 0.0));
        head.startBlock (1024, 44100.0);

        const double expected = 1024.0 / 22050.0;
        host.setPosition (ardourPosition (1024, expected + c.offset, c.bpm, c.playing));
        head.startBlock (1024, 44100.0);

        EXPECT_NEAR (*head.getPosition()->getPpqPosition(), c.followsOn ? expected : expected + c.offset, 1.0e-12);
        EXPECT_EQ (head.getPosition()->getIsPlaying(), c.playing);
        EXPECT_EQ (*head.getPosition()->getBpm(), c.bpm);
    }
}
