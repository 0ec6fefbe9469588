#include "dsp/LinkwitzRileyCrossover.h"

#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    using Filter = juce::dsp::IIR::Filter<float>;
    using JuceCoefficients = juce::dsp::IIR::Coefficients<float>;
    using Complex = std::complex<double>;

    constexpr int impulseLength = 1 << 15;

    double decibels (double magnitude)     { return 20.0 * std::log10 (magnitude); }

    /** The low and high outputs of one channel. */
    struct Split
    {
        std::vector<float> low, high;
    };

    /** Runs x through the crossover in runs of `run` samples, one channel (or two, the second a
        copy of the first). */
    Split split (LinkwitzRileyCrossover& crossover, const std::vector<float>& x, int numChannels, int run)
    {
        Split s { std::vector<float> (x.size()), std::vector<float> (x.size()) };
        std::vector<float> lowR (x.size()), highR (x.size());

        for (int pos = 0; pos < (int) x.size(); pos += run)
        {
            const int n = juce::jmin (run, (int) x.size() - pos);
            const float* in[] = { x.data() + pos, x.data() + pos };
            float* low[] = { s.low.data() + pos, lowR.data() + pos };
            float* high[] = { s.high.data() + pos, highR.data() + pos };
            crossover.process (in, low, high, numChannels, n);
        }

        return s;
    }

    std::vector<float> impulse()
    {
        std::vector<float> x ((size_t) impulseLength, 0.0f);
        x[0] = 1.0f;
        return x;
    }

    std::vector<float> noise (int length, int seed)
    {
        std::vector<float> x ((size_t) length);
        juce::Random random (seed);

        for (auto& v : x)
            v = random.nextFloat() - 0.5f;

        return x;
    }

    /** Frequencies from 20 Hz to 20 kHz, a twelfth of an octave apart. */
    std::vector<double> audioBand()
    {
        std::vector<double> f;

        for (double v = 20.0; v <= 20000.0; v *= std::pow (2.0, 1.0 / 12.0))
            f.push_back (v);

        return f;
    }

    /** A chain of JUCE filters over the same runs. */
    std::vector<float> juceChain (const std::vector<LinkwitzRileyCrossover::Coefficients>& sections,
                                  const std::vector<float>& x, int run)
    {
        std::vector<Filter> filters;

        for (const auto& c : sections)
            filters.emplace_back (new JuceCoefficients (c[0], c[1], c[2], 1.0f, c[3], c[4]));

        auto y = x;

        for (int pos = 0; pos < (int) y.size(); pos += run)
        {
            float* channels[] = { y.data() + pos };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) juce::jmin (run, (int) y.size() - pos));

            for (auto& f : filters)
                f.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        return y;
    }
} // namespace

//==============================================================================
// The two outputs sum to an all-pass: flat within a hundredth of a dB everywhere, each output
// 6 dB down at the cutoff, the two in phase there, and each falling 24 dB an octave beyond.
TEST (LinkwitzRileyCrossover, OutputsSumFlatAndMeetInPhaseAtTheCutoff)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const float cutoff : { 150.0f, 300.0f, 2200.0f, 12000.0f })
        {
            SCOPED_TRACE (juce::String (cutoff) + " Hz at " + juce::String (rate));
            LinkwitzRileyCrossover crossover;
            crossover.prepare (rate, cutoff);
            const auto h = split (crossover, impulse(), 1, 512);

            std::vector<float> sum (h.low.size());

            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = h.low[i] + h.high[i];

            for (const double f : audioBand())
                ASSERT_NEAR (decibels (std::abs (gktest::spectrumAt (sum.data(), impulseLength, f, rate))), 0.0, 0.01) << f << " Hz";

            const auto lowAtCutoff = crossover.getLowResponse (cutoff);
            const auto highAtCutoff = crossover.getHighResponse (cutoff);
            // Float coefficients move the cutoff's Q by up to 1e-3 at the lowest cutoff and rate.
            EXPECT_NEAR (decibels (std::abs (lowAtCutoff)), -6.02, 0.02);
            EXPECT_NEAR (decibels (std::abs (highAtCutoff)), -6.02, 0.02);
            EXPECT_LT (std::abs (std::arg (lowAtCutoff / highAtCutoff)), 1.0e-3);

            // The outputs measured are the analytic ones (less the float arithmetic's noise).
            EXPECT_LT (std::abs (gktest::spectrumAt (h.low.data(), impulseLength, cutoff, rate) - lowAtCutoff), 1.0e-3);
            EXPECT_LT (std::abs (gktest::spectrumAt (h.high.data(), impulseLength, cutoff, rate) - highAtCutoff), 1.0e-3);

            // Away from the top, where the bilinear transform steepens the slopes.
            if (cutoff * 4.0 < rate / 10.0)
            {
                EXPECT_NEAR (decibels (std::abs (crossover.getLowResponse (cutoff * 2.0)))
                           - decibels (std::abs (crossover.getLowResponse (cutoff * 4.0))), 24.0, 1.5);
                EXPECT_NEAR (decibels (std::abs (crossover.getHighResponse (cutoff / 2.0)))
                           - decibels (std::abs (crossover.getHighResponse (cutoff / 4.0))), 24.0, 1.5);
            }
        }
    }
}

// Three bands, each passing through the all-pass of the crossover that does not divide it, sum
// flat; without the all-pass the low band is out of phase around the upper cutoff and they do not.
TEST (LinkwitzRileyCrossover, AllPassKeepsAThreeBandSplitFlat)
{
    constexpr double rate = 48000.0;
    const auto band = audioBand();

    auto worstDeviation = [&] (bool compensated)
    {
        LinkwitzRileyCrossover first, second;
        first.prepare (rate, 500.0f, compensated ? 1000.0f : 0.0f);
        second.prepare (rate, 1000.0f);

        auto bands = split (first, impulse(), 1, 300);
        const auto upper = split (second, bands.high, 1, 300);

        std::vector<float> sum (bands.low.size());

        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = bands.low[i] + upper.low[i] + upper.high[i];

        double worst = 0.0;

        for (const double f : band)
            worst = juce::jmax (worst, std::abs (decibels (std::abs (gktest::spectrumAt (sum.data(), impulseLength, f, rate)))));

        return worst;
    };

    EXPECT_LT (worstDeviation (true), 0.01);
    EXPECT_GT (worstDeviation (false), 1.0);
}

// Each output is, bit for bit, the chain of JUCE sections it is designed as, over any runs; with
// one channel the first channel's outputs are the same and the idle sections keep their state.
TEST (LinkwitzRileyCrossover, OutputsAreExactlyTheirJuceSections)
{
    constexpr double rate = 44100.0;
    const auto x = noise (20000, 4);
    const auto lp = LinkwitzRileyCrossover::makeLowPass (rate, 1200.0f);
    const auto hp = LinkwitzRileyCrossover::makeHighPass (rate, 1200.0f);
    const auto ap2200 = LinkwitzRileyCrossover::makeAllPass (rate, 2200.0f);

    // The designs are JUCE's Butterworth sections to float precision, with one shared denominator.
    const float q = 1.0f / juce::MathConstants<float>::sqrt2;
    const auto juceLp = JuceCoefficients::makeLowPass (rate, 1200.0f, q);
    const auto juceHp = JuceCoefficients::makeHighPass (rate, 1200.0f, q);

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (lp[i], juceLp->getRawCoefficients()[i], 1.0e-6f) << i;
        EXPECT_NEAR (hp[i], juceHp->getRawCoefficients()[i], 1.0e-6f) << i;
    }

    EXPECT_EQ (lp[3], hp[3]);
    EXPECT_EQ (lp[4], hp[4]);

    const auto expectedLow = juceChain ({ ap2200, lp, lp }, x, 700);
    const auto expectedHigh = juceChain ({ hp, hp }, x, 700);

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        LinkwitzRileyCrossover crossover;
        crossover.prepare (rate, 1200.0f, 2200.0f);
        const auto out = split (crossover, x, channels, 700);

        EXPECT_EQ (std::memcmp (out.low.data(), expectedLow.data(), x.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (out.high.data(), expectedHigh.data(), x.size() * sizeof (float)), 0);
    }

    // Filtering in place.
    LinkwitzRileyCrossover crossover;
    crossover.prepare (rate, 1200.0f, 2200.0f);
    auto low = x;
    std::vector<float> high (x.size());
    const float* in[] = { low.data() };
    float* lows[] = { low.data() };
    float* highs[] = { high.data() };
    crossover.process (in, lows, highs, 1, (int) x.size());
    EXPECT_EQ (std::memcmp (low.data(), juceChain ({ ap2200, lp, lp }, x, (int) x.size()).data(), x.size() * sizeof (float)), 0);
}
