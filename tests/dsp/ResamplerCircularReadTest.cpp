#include "dsp/Resampler.h"

#include <gtest/gtest.h>

#include <vector>

// The modulated read of the chorus, flanger and vibrato, on a ring of 8 samples holding 0..7.
TEST (LiveResampler, ReadsTheRingByItsLaw)
{
    struct Row
    {
        const char* what;
        float start;
        std::vector<float> speeds;
        std::vector<float> expected;
    };

    const Row rows[] = {
        { "whole steps wrap at the end", 5.0f, { 1, 1, 1, 1 }, { 5, 6, 7, 0 } },
        { "half steps interpolate with the neighbour ahead", 1.0f, { 0.5f, 0.5f, 0.5f, 0.5f }, { 1, 1.5f, 2, 2.5f } },
        { "the ring's end interpolates towards its start", 7.0f, { 0.5f, 0.5f, 0.5f }, { 7, 3.5f, 0 } },
        { "backwards the neighbour lies behind the sample under the head", 3.0f, { -0.5f, -0.5f, -0.5f }, { 3, 1.5f, 2 } },
        // the fraction of a position below 0 keeps its sign, as the unwrapped position has it
        { "backwards across the start", 0.0f, { -0.5f, -0.5f }, { 0, 5.5f } },
        { "a start more than a ring outside abandons the channel", 17.0f, { 1, 1 }, { -1, -1 } },
    };

    for (const auto& row : rows)
    {
        juce::AudioBuffer<float> ring (1, 8), out (1, (int) row.expected.size()), speeds (1, (int) row.speeds.size());

        for (int i = 0; i < 8; ++i)
            ring.setSample (0, i, (float) i);

        out.clear();
        juce::FloatVectorOperations::fill (out.getWritePointer (0), -1.0f, out.getNumSamples());

        for (int i = 0; i < speeds.getNumSamples(); ++i)
            speeds.setSample (0, i, row.speeds[(size_t) i]);

        LiveResampler r;
        r.resampleFromCircularBuffer (ring, out, speeds, &row.start, speeds.getNumSamples());

        for (int i = 0; i < out.getNumSamples(); ++i)
            EXPECT_FLOAT_EQ (out.getSample (0, i), row.expected[(size_t) i]) << row.what << " at " << i;

        // the speed ratio is the mean |speed| over the destination
        float mean = 0.0f;

        for (auto s : row.speeds)
            mean += std::abs (s);

        EXPECT_FLOAT_EQ (r.speedRatio, mean / (float) out.getNumSamples()) << row.what;
    }
}

// A start a hair below 0 wraps to the ring's start, never to the sample past its end (in a buffer
// of two channels that is the next channel's first sample).
TEST (LiveResampler, APositionJustBelowZeroWrapsToTheRingsStart)
{
    juce::AudioBuffer<float> ring (2, 8), out (2, 2), speeds (2, 2);

    for (int i = 0; i < 8; ++i)
    {
        ring.setSample (0, i, (float) (i + 1));
        ring.setSample (1, i, (float) (100 + i));
    }

    juce::FloatVectorOperations::fill (speeds.getWritePointer (0), 1.0f, 2);
    juce::FloatVectorOperations::fill (speeds.getWritePointer (1), 1.0f, 2);
    const float starts[] { -1.0e-30f, -1.0e-30f };

    LiveResampler r;
    r.resampleFromCircularBuffer (ring, out, speeds, starts, 2);

    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, 1), 2.0f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 0), 100.0f, 1.0e-6f);
}
