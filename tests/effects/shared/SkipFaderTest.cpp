/*
 * Checks the fading tails that addFade renders from a source into a circular store and that
 * processFades later mixes into output blocks. A tail is placed at the current read position plus
 * an offset; mixing moves that position on by the block length, wraps it at the store's end and
 * leaves the used part silent. The tests therefore add tails first and mix afterwards, and some
 * mix blocks just to move the position. The last tests cover a free function that copies out of a
 * circular buffer under a gain ramp.
 */
#include "effects/shared/SkipFader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    // 50 ms at 44100 Hz: 0.05 * 44100 = 2205 samples. The store holds ten such spans, 22050
    // samples.
    constexpr int fade = 2205;
    constexpr int storeLength = 10 * fade;

    /** A stereo ramp: left sample i = i, right = -i (so interpolation is easy to predict). */
    juce::AudioBuffer<float> ramp (int length)
    {
        juce::AudioBuffer<float> b (2, length);

        for (int i = 0; i < length; ++i)
        {
            b.setSample (0, i, (float) i);
            b.setSample (1, i, (float) -i);
        }

        return b;
    }

    juce::AudioBuffer<float> silence (int channels, int length)
    {
        // JUCE leaves new sample memory uninitialised, and tails are mixed into what the block
        // already holds, so it must start at zero.
        juce::AudioBuffer<float> b (channels, length);
        b.clear();
        return b;
    }

    /** The gain a tail starting at linear gain g has at step i of a full span. */
    float expectedGain (float g, int i, float span = (float) fade)
    {
        // Gain 0 has a logarithm of minus infinity; the floor turns it into a usable start of -100
        // dB.
        const float startDb = juce::jmax (20.0f * std::log10 (g), -100.0f);
        // From gain 1 the level falls by 100 dB over the span: step 441 of 2205 is at -20 dB, a
        // gain of 0.1.
        const float db = startDb + ((float) i / span) * (-100.0f - startDb);
        // Exactly -100 dB counts as silence and not as 0.00001, so the end of a span and a start
        // gain of 0 both give a true zero.
        return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }

    struct SkipFaderTest : public ::testing::Test
    {
        // GoogleTest builds a new fixture for each test, so each one begins with a fresh fader at
        // position 0.
        SkipFaderTest()     { fader.prepare (rate); }

        /** Mixes the next n samples of the store into a fresh stereo block. */
        juce::AudioBuffer<float> mix (int n, int channels = 2)
        {
            auto out = silence (channels, n);
            fader.processFades (out);
            return out;
        }

        SkipFader fader;
    };
} // namespace

//==============================================================================
TEST_F (SkipFaderTest, PrepareSizesTheStoreAndKeepsThePosition)
{
    EXPECT_EQ (fader.getFadeLength(), fade);
    EXPECT_EQ (fader.getStore().getNumChannels(), 2);
    EXPECT_EQ (fader.getStore().getNumSamples(), storeLength);

    mix (1000);
    fader.prepare (rate);
    EXPECT_EQ (fader.getReadPosition(), 1000);

    // A store shrunk below the position brings the position back into range.
    mix (storeLength - 1000 - 1);
    fader.prepare (8000.0);
    EXPECT_EQ (fader.getFadeLength(), 400);
    // The store now has 10 * 400 = 4000 samples, so position 22049 becomes 22049 - 5 * 4000 =
    // 2049.
    EXPECT_EQ (fader.getReadPosition(), (storeLength - 1) % 4000);
}

TEST_F (SkipFaderTest, PositionsOutsideTheSourceGiveNoTail)
{
    auto source = ramp (10000);

    // Both 0 and the source's length count as outside: a tail needs a position strictly between
    // them.
    for (double position : { 0.0, -5.0, 10000.0, 20000.0 })
    {
        fader.addFade (position, source, 1.0f, 1.0f, 0);
        // JUCE drops this flag as soon as the buffer is opened for writing, so it shows that
        // nothing was written, not even zeros.
        EXPECT_TRUE (fader.getStore().hasBeenCleared()) << position;
    }
}

TEST_F (SkipFaderTest, TailReadsFromOneStepOnAndFallsLinearlyInDecibels)
{
    auto source = ramp (10000);
    // The half-sample position puts each read midway between two ramp values: step 0 reads at
    // 101.5 and must give 101.5 times the gain.
    fader.addFade (100.5, source, 0.5f, 1.0f, 0);
    const auto out = mix (fade + 10);

    for (int i : { 0, 1, 500, 1500, fade - 1 })
    {
        const float value = (float) (100.5 + 1.0 + i);
        EXPECT_NEAR (out.getSample (0, i), value * expectedGain (0.5f, i), 1.0e-3f * value) << i;
        EXPECT_NEAR (out.getSample (1, i), -value * expectedGain (0.5f, i), 1.0e-3f * value) << i;
    }

    EXPECT_EQ (out.getSample (0, fade), 0.0f);

    // Speed 2 reads at double rate, speed -1 backwards.
    for (float speed : { 2.0f, -1.0f })
    {
        // The second pass adds its tail over the unread rest of the first one and replaces it. At
        // step 10, speed 2 reads at 3000 + 22 = 3022 and speed -1 at 3000 - 11 = 2989.
        fader.addFade (3000.0, source, 1.0f, speed, 0);
        const auto tail = mix (100);
        EXPECT_NEAR (tail.getSample (0, 10), (3000.0f + 11.0f * speed) * expectedGain (1.0f, 10), 0.05f) << speed;
    }
}

TEST_F (SkipFaderTest, TailIsCutAtTheSourceEndOrWhereReadingEndsButKeepsItsPlaces)
{
    // Behind the readable samples of a longer source something else writes meanwhile: they
    // hold garbage here, which the tail must not read.
    struct Case { const char* what; int length, readable; };
    const Case cases[] = {
        { "the source's end", 1000, std::numeric_limits<int>::max() },
        { "the readable end", 5000, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto source = ramp (c.length);

        // The length test in the loop condition skips the 1000-sample source, which has nothing
        // behind sample 1000 to spoil.
        for (int ch = 0; ch < 2 && c.length > 1000; ++ch)
            juce::FloatVectorOperations::fill (source.getWritePointer (ch, 1000), 1.0e6f, c.length - 1000);

        fader.addFade (900.0, source, 1.0f, 1.0f, 0, c.readable);
        const auto out = mix (200);

        // Span 100 samples; reads at or beyond 1000 - 2 = 998 are skipped.
        EXPECT_NEAR (out.getSample (0, 0), 901.0f, 0.01f);
        // Step 96 reads at 901 + 96 = 997, the last position allowed. The fade is squeezed into
        // the 100 samples left, so it is already at -96 dB here; over a full span it would be at
        // about -4 dB.
        EXPECT_NEAR (out.getSample (0, 96), 997.0f * expectedGain (1.0f, 96, 100.0f), 0.01f);
        EXPECT_EQ (out.getSample (0, 97), 0.0f);
        EXPECT_EQ (out.getSample (0, 150), 0.0f);
        EXPECT_LT (out.getMagnitude (0, 200), 1000.0f);
    }

    // From the readable end on no tail is made.
    fader.prepare (rate);
    auto source = ramp (5000);
    fader.addFade (1000.0, source, 1.0f, 1.0f, 0, 1000);
    EXPECT_TRUE (fader.getStore().hasBeenCleared());
}

TEST_F (SkipFaderTest, LaterTailOverwritesTheEarlierOneWhereTheyOverlap)
{
    auto first = ramp (20000);
    juce::AudioBuffer<float> second (2, 20000);

    // With a source of ones, the second tail's output is its gain itself.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (second.getWritePointer (c), 1.0f, 20000);

    const int tenMs = 441;
    fader.addFade (5000.0, first, 1.0f, 1.0f, 0);
    fader.addFade (5000.0, second, 1.0f, 1.0f, tenMs);
    const auto out = mix (fade + tenMs);

    EXPECT_NEAR (out.getSample (0, tenMs - 1), (5001.0f + (float) (tenMs - 1)) * expectedGain (1.0f, tenMs - 1), 0.05f);
    // The first tail would still give 5442 * 0.1 = 544 here, so a value of 1 shows that it was
    // replaced and not added to.
    EXPECT_NEAR (out.getSample (0, tenMs), 1.0f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, tenMs + 1000), expectedGain (1.0f, 1000), 1.0e-5f);

    // Gain 0 writes silence over the span.
    fader.addFade (5000.0, first, 1.0f, 1.0f, 0);
    // Nothing is mixed between the two calls, so both tails start at the same place and the second
    // covers the first completely.
    fader.addFade (5000.0, first, 0.0f, 1.0f, 0);
    const auto erased = mix (fade);
    EXPECT_EQ (erased.getMagnitude (0, fade), 0.0f);
}

TEST_F (SkipFaderTest, OffsetCarriesTheTailIntoFollowingBlocks)
{
    auto source = ramp (20000);
    fader.addFade (1000.0, source, 1.0f, 1.0f, 100);

    const auto block1 = mix (512);
    EXPECT_EQ (block1.getSample (0, 99), 0.0f);
    EXPECT_NEAR (block1.getSample (0, 100), 1001.0f, 0.01f);

    int seen = 512;
    juce::AudioBuffer<float> block;

    // The loop ends with seen at 3072. Its last block covers samples 2560 to 3071, wholly behind
    // the tail's end at 100 + 2205 = 2305.
    while (seen < 100 + fade + 512)
    {
        block = mix (512);
        seen += 512;
    }

    // The tail ends 50 ms after it began; everything it left is consumed.
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    // A store silenced piece by piece may not carry JUCE's cleared flag, so its samples are
    // accepted as proof as well.
    EXPECT_TRUE (fader.getStore().hasBeenCleared() || fader.getStore().getMagnitude (0, storeLength) == 0.0f);
}

TEST_F (SkipFaderTest, BlocksAcrossTheStoreEndMixBothPiecesInOrder)
{
    auto source = ramp (20000);
    // This leaves 50 samples before the store's end, so the tail and the next block both cross it:
    // output samples 0 to 49 come from the end of the store, 50 to 99 from its start.
    mix (storeLength - 50);
    EXPECT_EQ (fader.getReadPosition(), storeLength - 50);

    fader.addFade (1000.0, source, 1.0f, 1.0f, 0);
    const auto out = mix (100);

    for (int i : { 0, 49, 50, 99 })
        EXPECT_NEAR (out.getSample (0, i), (1001.0f + (float) i) * expectedGain (1.0f, i), 0.05f) << i;

    EXPECT_EQ (fader.getReadPosition(), 50);
}

TEST_F (SkipFaderTest, OnlyTheFirstTwoOutputChannelsReceiveTails)
{
    auto source = ramp (20000);

    fader.addFade (1000.0, source, 1.0f, 1.0f, 0);
    const auto mono = mix (10, 1);
    EXPECT_NEAR (mono.getSample (0, 0), 1001.0f, 0.01f);

    // This tail starts 10 samples further on and replaces what is left of the first, so the next
    // block holds no sum of the two.
    fader.addFade (1000.0, source, 1.0f, 1.0f, 0);
    const auto three = mix (10, 3);
    EXPECT_NEAR (three.getSample (1, 0), -1001.0f, 0.01f);
    EXPECT_EQ (three.getSample (2, 0), 0.0f);
}

TEST_F (SkipFaderTest, BlockLongerThanTheStoreNeverReadsATailTwice)
{
    auto source = ramp (20000);
    fader.addFade (1000.0, source, 1.0f, 1.0f, 0);
    // Output sample 22050 falls on the same place in the store as sample 0, which must be silent
    // by then. The position ends at 22350 - 22050 = 300.
    const auto out = mix (storeLength + 300);

    EXPECT_NEAR (out.getSample (0, 0), 1001.0f, 0.01f);
    EXPECT_EQ (out.getSample (0, storeLength), 0.0f);
    EXPECT_EQ (fader.getReadPosition(), 300);
}

//==============================================================================
TEST (CopyFromCircularBuffer, WrapsAtTheSourceEnd)
{
    struct Case
    {
        int sourceLength, destinationLength, start;
        std::vector<int> expected;  // source indices, empty = destination untouched
    };

    // A start is valid from 0 to the source length - 1, so -1 and 4 are refused for a source of 4.
    // The first row wraps twice.
    const Case cases[] = {
        { 4, 10, 1, { 1, 2, 3, 0, 1, 2, 3, 0, 1, 2 } },
        { 4, 3, 0, { 0, 1, 2 } },
        { 4, 3, -1, {} },
        { 4, 3, 4, {} },
    };

    for (const auto& c : cases)
    {
        auto source = ramp (c.sourceLength);
        juce::AudioBuffer<float> destination (2, c.destinationLength);
        destination.clear();

        // 99 is no ramp value of these short sources, so it tells untouched samples from copied
        // ones. It would also show up if the copy were added to the old content.
        for (int i = 0; i < c.destinationLength; ++i)
            destination.setSample (0, i, 99.0f);

        CopyFromCircularBuffer (&destination, &source, c.start, 1.0f, 1.0f);

        for (int i = 0; i < c.destinationLength; ++i)
        {
            const float want = c.expected.empty() ? 99.0f : (float) c.expected[(size_t) i];
            EXPECT_EQ (destination.getSample (0, i), want) << "start " << c.start << " sample " << i;
        }
    }

    // The last 10 of 1000 samples, then the first 90.
    auto source = ramp (1000);
    juce::AudioBuffer<float> destination (2, 100);
    CopyFromCircularBuffer (&destination, &source, 990, 1.0f, 1.0f);
    EXPECT_EQ (destination.getSample (0, 0), 990.0f);
    EXPECT_EQ (destination.getSample (0, 9), 999.0f);
    EXPECT_EQ (destination.getSample (0, 10), 0.0f);
    // Sample 99 comes from 990 + 99 - 1000 = 89, which the right channel holds negated.
    EXPECT_EQ (destination.getSample (1, 99), -89.0f);
}

TEST (CopyFromCircularBuffer, GainRampIsContinuousAcrossTheWrap)
{
    juce::AudioBuffer<float> source (1, 10);

    for (int i = 0; i < 10; ++i)
        source.setSample (0, i, 1.0f);

    juce::AudioBuffer<float> destination (1, 20);
    // Starting at 5 of 10, the copy wraps before output samples 5 and 15. The ramp runs over all
    // 20 samples and does not restart with a piece: it is at 0.25 at the first wrap and ends at
    // 0.95, one step short of the end gain.
    CopyFromCircularBuffer (&destination, &source, 5, 0.0f, 1.0f);

    for (int k = 0; k < 20; ++k)
        EXPECT_NEAR (destination.getSample (0, k), (float) k / 20.0f, 1.0e-5f) << k;
}
