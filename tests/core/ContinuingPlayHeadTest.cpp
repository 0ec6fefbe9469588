#include "core/ContinuingPlayHead.h"

#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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
        { "LV2 after a tempo change, nothing before it: the bar's start", 120.0, 4, 5, 216000, {}, {}, 20.0, 20.0, 5 },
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

namespace
{
    /** A host's timeline with a tempo map: from each segment's beat on, a tempo and bars of
        numerator quarters (a new meter starts on a bar line). It answers a block's position as
        one kind of host gives it. */
    struct TempoMapTimeline
    {
        struct Segment
        {
            double ppq, bpm;
            int numerator;
        };

        enum class Host
        {
            lv2,            ///< bar, frame, tempo, meter and speed, as JUCE's LV2 wrapper passes Ardour's and jalv's on
            vst3,           ///< PPQ position and bar start every block
            vst3NoBarMarks  ///< PPQ position every block without the bar start, as Ardour fills it
        };

        static constexpr double rate = 48000.0;
        std::vector<Segment> segments;

        struct Place
        {
            double ppq, bpm, barStart;
            juce::int64 bar;
            int numerator;
        };

        Place at (juce::int64 frame) const
        {
            double segmentFrame = 0.0, line = 0.0;
            juce::int64 bar = 0;
            size_t k = 0;

            for (;; ++k)
            {
                const auto& s = segments[k];

                if (k + 1 == segments.size())
                    break;

                const auto& next = segments[k + 1];
                const double nextFrame = segmentFrame + (next.ppq - s.ppq) * 60.0 / s.bpm * rate;

                if ((double) frame < nextFrame)
                    break;

                const double lines = std::floor ((next.ppq - line) / s.numerator + 1.0e-9);
                line += lines * s.numerator;
                bar += (juce::int64) lines;
                segmentFrame = nextFrame;
            }

            const auto& s = segments[k];
            const double ppq = s.ppq + ((double) frame - segmentFrame) / rate * s.bpm / 60.0;
            const double lines = std::floor ((ppq - line) / s.numerator + 1.0e-9);
            return { ppq, s.bpm, line + lines * s.numerator, bar + (juce::int64) lines, s.numerator };
        }

        Position positionAt (juce::int64 frame, bool playing, Host host) const
        {
            const auto place = at (frame);
            Position p;
            p.setIsPlaying (playing);
            p.setBpm (place.bpm);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { place.numerator, 4 });
            p.setTimeInSamples (frame);
            p.setTimeInSeconds ((double) frame / rate);

            if (host == Host::lv2)
            {
                p.setBarCount (place.bar);
                return p;
            }

            p.setPpqPosition (place.ppq);

            if (host == Host::vst3)
                p.setPpqPositionOfLastBarStart (place.barStart);

            return p;
        }
    };
}

// A host with a tempo map: a change of tempo or meter at a bar, within one, a small one, a loop
// back and a locate. The LV2 host sends the position only where it changes (the first block, a
// jump, a new speed, tempo or meter at a block's start), the VST3 hosts every block. Every block's
// place is the timeline's; a tempo change within a block moves what the LV2 host announces after it
// by at most that block's share at the other tempo.
TEST (ContinuingPlayHead, FollowsTheHostsTempoMapThroughChangesLoopsAndLocates)
{
    using Host = TempoMapTimeline::Host;
    constexpr int block = 512;
    const auto second = [] (double s) { return (juce::int64) std::llround (s * TempoMapTimeline::rate); };

    struct Case
    {
        const char* name;
        std::vector<TempoMapTimeline::Segment> map;
        double playTo;              // seconds from 0
        double jumpTo, thenTo;      // a jump after playTo (seconds; negative: none)
        bool locate;                // the jump stops the transport first (else a loop, rolling)
    };

    const Case cases[] {
        { "120 to 90 BPM at bar 5",                        { { 0, 120, 4 }, { 20, 90, 4 } },  12.0, -1, 0, false },
        { "120 to 150 BPM on beat 3 of bar 4",             { { 0, 120, 4 }, { 18, 150, 4 } }, 11.0, -1, 0, false },
        { "100 to 101 BPM at 7.2 s",                       { { 0, 100, 4 }, { 12, 101, 4 } }, 10.0, -1, 0, false },
        { "4/4 to 3/4 at bar 4",                           { { 0, 120, 4 }, { 16, 120, 3 } }, 12.0, -1, 0, false },
        { "a loop back to within a bar after a change",    { { 0, 120, 4 }, { 20, 90, 4 } },  15.0, 11.0, 13.0, false },
        { "a loop in 3/4 after the meter changed",         { { 0, 120, 4 }, { 16, 120, 3 } }, 11.0, 8.75, 10.0, false },
        { "a locate to within a bar after a change",       { { 0, 120, 4 }, { 20, 90, 4 } },  12.0, 13.5, 15.0, true },
        { "a locate back before the change, played over it", { { 0, 120, 4 }, { 18, 150, 4 } }, 10.0, 5.3, 11.0, true },
    };

    for (const auto& c : cases)
        for (const auto host : { Host::lv2, Host::vst3, Host::vst3NoBarMarks })
        {
            SCOPED_TRACE (std::string (c.name) + (host == Host::lv2 ? ", LV2" : host == Host::vst3 ? ", VST3" : ", VST3 without bar marks"));
            const TempoMapTimeline timeline { c.map };
            double largestChange = 0.0;

            for (size_t k = 1; k < c.map.size(); ++k)
                largestChange = std::max (largestChange, std::abs (c.map[k].bpm - c.map[k - 1].bpm));

            const double tolerance = block / TempoMapTimeline::rate * largestChange / 60.0 + 1.0e-9;

            TestPlayHead hostHead;
            ContinuingPlayHead head;
            head.setSource (&hostHead);
            juce::Optional<Position> lastSent;
            juce::int64 expectedFrame = -1;

            const auto runBlock = [&] (juce::int64 frame, int length, bool playing)
            {
                auto given = timeline.positionAt (frame, playing, host);
                const bool changed = ! lastSent.hasValue() || frame != expectedFrame || playing != lastSent->getIsPlaying()
                                      || given.getBpm() != lastSent->getBpm() || given.getTimeSignature() != lastSent->getTimeSignature();

                if (host != Host::lv2 || changed)
                    hostHead.setPosition (given);
                else
                    hostHead.setPosition ({});

                lastSent = given;
                expectedFrame = playing ? frame + length : frame;
                head.startBlock (length, TempoMapTimeline::rate);

                const auto want = timeline.at (frame);
                const auto p = head.getPosition();
                ASSERT_TRUE (p.hasValue());
                ASSERT_NEAR (*p->getPpqPosition(), want.ppq, tolerance) << "frame " << frame;
                ASSERT_NEAR (*p->getPpqPositionOfLastBarStart(), want.barStart, 1.0e-9) << "frame " << frame;
                ASSERT_EQ (p->getBarCount().orFallback (-99), want.bar) << "frame " << frame;
                ASSERT_EQ (p->getIsPlaying(), playing);
            };

            const auto play = [&] (juce::int64 from, juce::int64 to)
            {
                for (auto frame = from; frame < to && ! HasFatalFailure(); frame += block)
                    runBlock (frame, (int) std::min<juce::int64> (block, to - frame), true);
            };

            play (0, second (c.playTo));

            if (c.jumpTo < 0.0 || HasFatalFailure())
                continue;

            if (c.locate)
            {
                runBlock (second (c.playTo), block, false);
                runBlock (second (c.jumpTo), block, false);
            }

            play (second (c.jumpTo), second (c.thenTo));
        }
}
