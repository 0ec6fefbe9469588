#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace gktest
{
    /** Power spectrum of the first 2^order samples under a Blackman-Harris window (sidelobes
        below -92 dB, main lobe four bins wide each side), bins 0 .. N/2. */
    inline std::vector<double> powerSpectrum (const float* samples, int order)
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 * n), 0.0f);

        for (int i = 0; i < n; ++i)
        {
            const double x = juce::MathConstants<double>::twoPi * i / (n - 1);
            const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
            data[(size_t) i] = (float) (samples[i] * w);
        }

        fft.performFrequencyOnlyForwardTransform (data.data());

        std::vector<double> power ((size_t) (n / 2 + 1));

        for (size_t k = 0; k < power.size(); ++k)
            power[k] = (double) data[k] * (double) data[k];

        return power;
    }

    /** The transform of n samples at one frequency: a filter's response at f Hz, when the samples
        are its impulse response and have decayed by the end. */
    inline std::complex<double> spectrumAt (const float* samples, int n, double f, double rate)
    {
        std::complex<double> sum;
        const double w = juce::MathConstants<double>::twoPi * f / rate;

        for (int i = 0; i < n; ++i)
            sum += (double) samples[i] * std::polar (1.0, -w * i);

        return sum;
    }

    /** Index of the largest bin above DC. */
    inline int peakBin (const std::vector<double>& power)
    {
        int best = 1;

        for (int k = 1; k < (int) power.size(); ++k)
            if (power[(size_t) k] > power[(size_t) best])
                best = k;

        return best;
    }

    /** Energy of the bins the predicate calls wanted, against all others, in dB (others / wanted).
        DC and the two bins next to it are left out of both. */
    inline double unwantedToWantedDb (const std::vector<double>& power, const std::function<bool (int)>& isWanted)
    {
        double wanted = 0.0, unwanted = 0.0;

        for (int k = 3; k < (int) power.size(); ++k)
            (isWanted (k) ? wanted : unwanted) += power[(size_t) k];

        return 10.0 * std::log10 ((unwanted + 1.0e-30) / (wanted + 1.0e-30));
    }

    /** True when bin k lies within `width` bins of a multiple of the frequency f0 (in bins). */
    inline bool nearHarmonic (int k, double f0Bins, double width)
    {
        const double h = std::round (k / f0Bins);
        return h >= 1.0 && std::abs (k - h * f0Bins) <= width;
    }
} // namespace gktest
