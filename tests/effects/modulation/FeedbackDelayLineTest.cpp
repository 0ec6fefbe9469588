/*
 * Tests the delay line with a feedback loop on its own, without a processor around it. A line is
 * prepared for a rate, a block size and a bar length in samples, and beginBlock then sets the
 * lengths in use: the ring holds the bar and the loop a sixteenth of it. The echo and long-run
 * tests pass audio through runBlock, which makes the line's calls in the order they depend on. The
 * others check bar lengths, stereo spread and how the storage grows or shrinks.
 */
#include "effects/modulation/FeedbackDelayLine.h"

#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int block = 512;

    /** Runs one block of input through the line at a fixed delay (no LFO), with feedback gain g;
        returns the wet signal. */
    juce::AudioBuffer<float> runBlock (FeedbackDelayLine& line, juce::AudioBuffer<float>& input, double delay, double g)
    {
        // Offsets of zero add no modulation, so the delay passed in is the whole delay.
        juce::AudioBuffer<float> offsets (2, block);
        offsets.clear();

        // The order matters: the loop's return has to join the input before the ring is written,
        // or it would miss the delay. The ring is written before it is read because a delay of 50
        // samples in a block of 512 reads mostly samples of this same block.
        line.feedbackIn (input, 0, block);
        line.writeRing (input, 0, block);
        auto& wet = line.read (offsets, delay, block);
        // read returns a reference to a buffer the line owns, so the result is copied out before
        // the line goes on using it.
        juce::AudioBuffer<float> copy (2, block);

        for (int c = 0; c < 2; ++c)
            copy.copyFrom (c, 0, wet, c, 0, block);

        line.feedbackOut (g, block);
        line.advance (delay, block);
        return copy;
    }
} // namespace

TEST (FeedbackDelayLine, BarLengthsFollowTempoAndMetre)
{
    using P = gktest::TestPlayHead;
    juce::AudioPlayHead::PositionInfo noSignature;

    // The beats are held between 2 and 20: 32/4 at 120 BPM gives 20 x 0.5 s = 10 s, or 441000
    // samples. Without a time signature or a rate the answer is a plain 44100, whatever the other
    // values are.
    const struct { const char* what; juce::AudioPlayHead::PositionInfo position; double rate; int expected; } rows[] = {
        { "no time signature", noSignature, 48000.0, 44100 },
        { "4/4 at 120 BPM", P::makePosition (120.0, 4, 4, 0.0, true), 48000.0, 96000 },
        { "3/4 at 90 BPM", P::makePosition (90.0, 3, 4, 0.0, true), 44100.0, 88200 },
        { "1/4 counts two beats", P::makePosition (120.0, 1, 4, 0.0, true), 44100.0, 44100 },
        { "2/4 counts two beats", P::makePosition (120.0, 2, 4, 0.0, true), 44100.0, 44100 },
        { "32/4 counts twenty", P::makePosition (120.0, 32, 4, 0.0, true), 44100.0, 441000 },
        { "a tempo of 0 counts half a second a beat", P::makePosition (0.0, 4, 4, 0.0, true), 44100.0, 88200 },
        { "no rate", P::makePosition (120.0, 4, 4, 0.0, true), 0.0, 44100 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (FeedbackDelayLine::barLengthSamples (row.position, row.rate), row.expected) << row.what;
}

TEST (FeedbackDelayLine, TheLoopReturnsTheWetSignalASixteenthOfABarLaterWithItsRampedGain)
{
    FeedbackDelayLine line (FeedbackDelayLine::Follow::growOnly);
    line.prepare (44100.0, block, 44100);
    line.beginBlock (44100);
    // 44100 / 16 = 2756.25, cut down to whole samples.
    ASSERT_EQ (line.getLoopLength(), 2756);

    const int delay = 50, at = 100;
    std::vector<float> wet;

    // a first silent block takes the delay there, with the loop closed
    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    // The gain of 0 here is also where the ramp of the next block starts, which the expected value
    // of the first repeat relies on.
    runBlock (line, silence, delay, 0.0);

    // Twelve blocks are 6144 samples. The wet impulses fall at 150, 2956 and 5762; a fourth would
    // come at 8568, beyond the end.
    for (int k = 0; k < 12; ++k)
    {
        juce::AudioBuffer<float> in (2, block);
        in.clear();

        if (k == 0)
            in.setSample (0, at, 1.0f);

        const auto out = runBlock (line, in, delay, 0.5);

        for (int i = 0; i < block; ++i)
            wet.push_back (out.getSample (0, i));
    }

    // the first echo met the gain as it ramped from 0 to 0.5 across its block
    const int first = at + delay;
    // 0.5 x 150 / 512 is about 0.146: the impulse leaves the delay at sample 150 of the block in
    // which the gain climbs.
    const float rampedGain = 0.5f * (float) first / (float) block;
    EXPECT_FLOAT_EQ (wet[(size_t) first], 1.0f);
    EXPECT_NEAR (wet[(size_t) (first + 2756 + delay)], rampedGain, 1.0e-6f);
    // By the second trip round the ramp is over, so the full 0.5 applies.
    EXPECT_NEAR (wet[(size_t) (first + 2 * (2756 + delay))], rampedGain * 0.5f, 1.0e-6f);

    int nonZero = 0;

    for (auto v : wet)
        nonZero += v != 0.0f ? 1 : 0;

    // Counting exact non-zeros also shows that a whole-sample delay leaves nothing in the
    // neighbouring samples.
    EXPECT_EQ (nonZero, 3);
}

TEST (FeedbackDelayLine, SpreadWidensAndNarrowsTheWetImage)
{
    // The middle of 0.2 and 0.6 is 0.4 and each side lies 0.2 away. The spread scales that
    // distance: at 2 it becomes 0.4, giving 0.0 and 0.8.
    const struct { float s; float left, right; } rows[] = {
        { 1.0f, 0.2f, 0.6f }, // unchanged
        { 0.0f, 0.4f, 0.4f }, // mono
        { 2.0f, 0.0f, 0.8f }, // twice the side
    };

    for (const auto& row : rows)
    {
        FeedbackDelayLine line (FeedbackDelayLine::Follow::growOnly);
        line.prepare (44100.0, block, 0);
        auto& wet = line.getWet();
        wet.setSample (0, 0, 0.2f);
        wet.setSample (1, 0, 0.6f);
        line.spread (row.s, 1);
        EXPECT_NEAR (wet.getSample (0, 0), row.left, 1.0e-6f) << row.s;
        EXPECT_NEAR (wet.getSample (1, 0), row.right, 1.0e-6f) << row.s;
    }
}

TEST (FeedbackDelayLine, ALongerBarGetsLargerBuffersBuiltOffTheAudioThread)
{
    FeedbackDelayLine line (FeedbackDelayLine::Follow::growOnly);
    line.prepare (44100.0, block, 44100);
    line.beginBlock (44100);
    // Taken before the longer bar is asked for, as the limit the loop must keep to until then.
    const int capacity = line.getLoopStorage().getCapacity();

    // until the larger loop arrives the block uses what there is
    line.beginBlock (400000);
    EXPECT_EQ (line.getLoopLength(), capacity);
    // 400000 / 16 = 25000 is the length wanted; staying below it shows that beginBlock did not
    // enlarge the loop itself.
    EXPECT_LT (line.getLoopLength(), 25000);

    // Builds the larger buffers at once on this thread instead of waiting for them. The lengths
    // change only at the next beginBlock, so it has to be called again.
    line.getLoopStorage().serviceNow();
    line.getRingStorage().serviceNow();
    line.beginBlock (400000);
    EXPECT_EQ (line.getLoopLength(), 25000);
    EXPECT_EQ (line.getRingLength(), 400000);

    // the flanger's never shrink; the vibrato's follow the bar back
    line.beginBlock (44100);
    EXPECT_EQ (line.getLoopLength(), 25000);

    FeedbackDelayLine both (FeedbackDelayLine::Follow::bothWays);
    // Prepared for the longer bar, so going back to the shorter one needs no new storage and no
    // servicing.
    both.prepare (44100.0, block, 88200);
    both.beginBlock (88200);
    EXPECT_EQ (both.getRingLength(), 88200);
    EXPECT_EQ (both.getLoopLength(), 5512);
    both.beginBlock (44100);
    EXPECT_EQ (both.getRingLength(), 44100);
    EXPECT_EQ (both.getLoopLength(), 2756);
}

TEST (FeedbackDelayLine, BlocksLongerThanTheLoopAndTheRingStayInside)
{
    // a loop of 32 samples and blocks of 512: every write wraps many times
    FeedbackDelayLine line (FeedbackDelayLine::Follow::bothWays);
    line.prepare (44100.0, block, 16 * 32);
    line.beginBlock (16 * 32);
    ASSERT_EQ (line.getLoopLength(), 32);
    ASSERT_EQ (line.getRingLength(), 512);

    // A fixed seed gives the same noise on every run.
    juce::Random random (3);

    for (int k = 0; k < 20; ++k)
    {
        juce::AudioBuffer<float> in (2, block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                in.setSample (c, i, random.nextFloat() - 0.5f);

        const auto wet = runBlock (line, in, 20.0, 0.5);
        ASSERT_TRUE (std::isfinite (wet.getMagnitude (0, block)));
    }

    // The ring is exactly one block long, so each block brings the write position back to 0. The
    // loop has moved on 10240 samples, 320 whole turns of 32, and ends at 0 as well.
    EXPECT_EQ (line.getWritePosition(), 0);
    EXPECT_EQ (line.getFeedbackPosition(), (20 * block) % 32);
}
