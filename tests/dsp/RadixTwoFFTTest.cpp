#include "dsp/RadixTwoFFT.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The transform against the direct sum of its definition, and back, at the smallest size, a small
// one and the sizes the pitch shifter uses; a size that is not a power of two is rounded up.
TEST (RadixTwoFFT, MatchesTheDirectTransformAndInvertsIt)
{
    for (const int size : { 2, 8, 512, 4096 })
    {
        SCOPED_TRACE (size);
        RadixTwoFFT fft;
        fft.prepare (size);
        ASSERT_EQ (fft.getSize(), size);

        juce::Random random (size);
        std::vector<std::complex<float>> x ((size_t) size);

        for (auto& v : x)
            v = { random.nextFloat() - 0.5f, random.nextFloat() - 0.5f };

        auto y = x;
        fft.forward (y.data());

        // A few bins of the direct sum (all of them for the small sizes).
        for (int k = 0; k < size; k += juce::jmax (1, size / 16))
        {
            std::complex<double> sum;

            for (int i = 0; i < size; ++i)
                sum += std::complex<double> (x[(size_t) i]) * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * i / size);

            EXPECT_NEAR (y[(size_t) k].real(), sum.real(), 2.0e-4 * std::sqrt ((double) size)) << k;
            EXPECT_NEAR (y[(size_t) k].imag(), sum.imag(), 2.0e-4 * std::sqrt ((double) size)) << k;
        }

        fft.inverse (y.data());

        for (int i = 0; i < size; ++i)
            EXPECT_NEAR (std::abs (y[(size_t) i] - x[(size_t) i]), 0.0f, 1.0e-5f) << i;
    }

    RadixTwoFFT rounded;
    rounded.prepare (600);
    EXPECT_EQ (rounded.getSize(), 1024);
}
