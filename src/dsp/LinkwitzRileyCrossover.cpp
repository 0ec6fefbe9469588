#include "LinkwitzRileyCrossover.h"

namespace
{
    using Coefficients = LinkwitzRileyCrossover::Coefficients;

    /** The bilinear second-order Butterworth section at the cutoff. The float denominator is
        rounded once and shared by the low-pass, the high-pass and the all-pass, and the
        numerators are derived from it (the low-pass passes DC and the high-pass the top at exactly
        0 dB through those very poles), so the pair's sum stays an all-pass also for cutoffs far
        below the rate, where a rounded denominator alone would be off by a hundredth of a dB. */
    Coefficients design (double sampleRate, float cutoffHz, int kind) noexcept
    {
        jassert (sampleRate > 0.0 && cutoffHz > 0.0f && cutoffHz < sampleRate / 2.0);

        const double k = std::tan (juce::MathConstants<double>::pi * (double) cutoffHz / sampleRate);
        const double root2 = juce::MathConstants<double>::sqrt2;
        const double norm = 1.0 / (1.0 + root2 * k + k * k);
        const auto a1 = (float) (2.0 * (k * k - 1.0) * norm);
        const auto a2 = (float) ((1.0 - root2 * k + k * k) * norm);

        switch (kind)
        {
            case 0:
            {
                // 1 + a1 + a2 = 4 k^2 norm.
                const double b = (1.0 + (double) a1 + (double) a2) / 4.0;
                return { (float) b, (float) (2.0 * b), (float) b, a1, a2 };
            }
            case 1:
            {
                // 1 - a1 + a2 = 4 norm.
                const double b = (1.0 - (double) a1 + (double) a2) / 4.0;
                return { (float) b, (float) (-2.0 * b), (float) b, a1, a2 };
            }
            default:
                // LP^2 + HP^2 is D~(z) / D(z), D~ the reversed denominator.
                return { a2, a1, 1.0f, a1, a2 };
        }
    }

    constexpr Coefficients identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
} // namespace

//==============================================================================
LinkwitzRileyCrossover::Coefficients LinkwitzRileyCrossover::makeLowPass (double sampleRate, float cutoffHz) noexcept
{
    return design (sampleRate, cutoffHz, 0);
}

LinkwitzRileyCrossover::Coefficients LinkwitzRileyCrossover::makeHighPass (double sampleRate, float cutoffHz) noexcept
{
    return design (sampleRate, cutoffHz, 1);
}

LinkwitzRileyCrossover::Coefficients LinkwitzRileyCrossover::makeAllPass (double sampleRate, float cutoffHz) noexcept
{
    return design (sampleRate, cutoffHz, 2);
}

std::complex<double> LinkwitzRileyCrossover::getResponse (const Coefficients& c, double frequencyHz, double sampleRate) noexcept
{
    if (sampleRate <= 0.0)
        return { 1.0, 0.0 };

    const std::complex<double> z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;

    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2)
         / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
}

//==============================================================================
void LinkwitzRileyCrossover::prepare (double sampleRate, float cutoffHz, float lowAllPassHz, float highAllPassHz) noexcept
{
    rate = sampleRate;
    cutoff = cutoffHz;

    const auto lp = makeLowPass (sampleRate, cutoffHz);
    const auto hp = makeHighPass (sampleRate, cutoffHz);
    const bool compensated = lowAllPassHz > 0.0f || highAllPassHz > 0.0f;

    numSections = compensated ? 3 : 2;
    // The all-pass runs first: a low cutoff's section amplifies its own rounding noise near DC
    // (at 300 Hz and 96 kHz by some 2600 times), and the pair's high-pass after it takes that out.
    const auto lowAllPass = lowAllPassHz > 0.0f ? makeAllPass (sampleRate, lowAllPassHz) : identity;
    const auto highAllPass = highAllPassHz > 0.0f ? makeAllPass (sampleRate, highAllPassHz) : identity;
    lowChain = { lowAllPass, lp, lp };
    highChain = { highAllPass, hp, hp };

    if (! compensated)
        lowChain = { lp, lp, identity }, highChain = { hp, hp, identity };

    lanes.setNumSections (numSections);

    for (int s = 0; s < numSections; ++s)
    {
        lanes.setCoefficients (lowOfChannel0, s, lowChain[(size_t) s]);
        lanes.setCoefficients (lowOfChannel1, s, lowChain[(size_t) s]);
        lanes.setCoefficients (highOfChannel0, s, highChain[(size_t) s]);
        lanes.setCoefficients (highOfChannel1, s, highChain[(size_t) s]);
    }

    lanes.reset();
}

void LinkwitzRileyCrossover::reset() noexcept
{
    lanes.reset();
}

void LinkwitzRileyCrossover::process (const float* const* input, float* const* low, float* const* high,
                                      int numChannels, int n) noexcept
{
    if (n <= 0 || numChannels <= 0)
        return;

    const int second = numChannels > 1 ? 1 : 0;

    std::array<const float*, BiquadLanes::numLanes> in {};
    std::array<float*, BiquadLanes::numLanes> out {};

    in[lowOfChannel0] = in[highOfChannel0] = input[0];
    in[lowOfChannel1] = in[highOfChannel1] = input[second];
    out[lowOfChannel0] = low[0];
    out[highOfChannel0] = high[0];
    out[lowOfChannel1] = low[second];
    out[highOfChannel1] = high[second];

    const unsigned int channel0 = (1u << lowOfChannel0) | (1u << highOfChannel0);
    const unsigned int channel1 = (1u << lowOfChannel1) | (1u << highOfChannel1);

    lanes.process (in, out, n, second > 0 ? channel0 | channel1 : channel0);
}

//==============================================================================
std::complex<double> LinkwitzRileyCrossover::getChainResponse (bool high, double frequencyHz) const noexcept
{
    std::complex<double> h (1.0, 0.0);

    if (rate <= 0.0)
        return h;

    const auto& chain = high ? highChain : lowChain;

    for (int s = 0; s < numSections; ++s)
        h *= getResponse (chain[(size_t) s], frequencyHz, rate);

    return h;
}

std::complex<double> LinkwitzRileyCrossover::getLowResponse (double frequencyHz) const noexcept
{
    return getChainResponse (false, frequencyHz);
}

std::complex<double> LinkwitzRileyCrossover::getHighResponse (double frequencyHz) const noexcept
{
    return getChainResponse (true, frequencyHz);
}
