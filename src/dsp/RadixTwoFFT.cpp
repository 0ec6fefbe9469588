/*
 * Tables made once by prepare drive a single in-place transform for both directions; the inverse
 * conjugates the twiddles and then divides by n. Until prepare has run, n is 0 and a transform
 * leaves the data as it is.
 */
#include "RadixTwoFFT.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <utility>

void RadixTwoFFT::prepare (int size)
{
    n = juce::nextPowerOfTwo (juce::jmax (2, size));
    twiddles.resize ((size_t) n / 2);
    reversed.resize ((size_t) n);

    for (int k = 0; k < n / 2; ++k)
    {
        const double a = -juce::MathConstants<double>::twoPi * k / n;
        twiddles[(size_t) k] = { (float) std::cos (a), (float) std::sin (a) };
    }

    int bits = 0;

    while ((1 << bits) < n)
        ++bits;

    for (int i = 0; i < n; ++i)
    {
        int r = 0;

        // Mirrors the low bits of i: with n = 8 there are three, so 3 (011) becomes 6 (110).
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);

        reversed[(size_t) i] = r;
    }
}

void RadixTwoFFT::inverse (std::complex<float>* data) const noexcept
{
    transform (data, true);
    const float scale = 1.0f / (float) n;

    for (int i = 0; i < n; ++i)
        data[i] *= scale;
}

void RadixTwoFFT::transform (std::complex<float>* data, bool inverseDirection) const noexcept
{
    if (n < 2 || data == nullptr)
        return;

    // A pair is met twice, at i and at r; swapping just where r > i keeps the second visit from
    // undoing the first.
    for (int i = 0; i < n; ++i)
        if (const int r = reversed[(size_t) i]; r > i)
            std::swap (data[i], data[r]);

    for (int length = 2; length <= n; length <<= 1)
    {
        // The table is made for n, so shorter stages skip through it: with n = 8 and length = 4, j
        // = 1 takes entry 2, a quarter turn.
        const int halfLength = length / 2, stride = n / length;

        for (int start = 0; start < n; start += length)
            for (int j = 0; j < halfLength; ++j)
            {
                const auto w = twiddles[(size_t) (j * stride)];
                const float wr = w.real(), wi = inverseDirection ? -w.imag() : w.imag();
                const auto x = data[start + j + halfLength];
                const std::complex<float> odd { wr * x.real() - wi * x.imag(), wr * x.imag() + wi * x.real() };
                data[start + j + halfLength] = data[start + j] - odd;
                data[start + j] += odd;
            }
    }
}
