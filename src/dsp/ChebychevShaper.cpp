/*
 * Shapes audio with a polynomial at a raised rate, so that the harmonics it adds have room below
 * the raised Nyquist frequency. setOrder picks the polynomial and redesigns the low-pass under the
 * lock; processStage then runs both channels through the steps, carrying filter and interpolator
 * state between blocks. setOrder must have run first, since it allocates the filter state.
 */
#include "ChebychevShaper.h"

#include <cmath>

void ChebyshevWaveShaper::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);

    order = newOrder;

    // getCoefficients takes no lock, so a reader may see zeros or a partly stored set until the
    // exchanges below finish; lowPass reads under the lock and gets a whole design.
    for (auto* c : { &b0, &b1, &b2, &a0, &a1, &a2 })
        c->exchange (0.0);

    const int channels = juce::jmax (0, numChannels);
    const auto stateLength = (size_t) (channels * stateSize);

    if (channels != allocatedChannels)
    {
        filterState.calloc (stateLength);
        allocatedChannels = channels;
    }

    // Cut-off as a fraction of the (oversampled) rate: 1 / (4n) for n >= 1. Order 0 divides by
    // zero into an infinite x and a cut-off of 0, negative orders give a negative one: both
    // end at the floor.
    const float x = 1.0f / (2.0f * (float) newOrder);
    // Order 2 gives x = 0.25 and a cut-off of 0.125. Only order 0 takes the first branch.
    float cutoff = x > 1.0f ? 0.5f / x : 0.5f * x;
    cutoff = juce::jmax (cutoff, 0.001f);

    // Second-order Butterworth low-pass (Q = 1/sqrt 2) by the bilinear transform.
    const double k = 1.0 / std::tan (juce::MathConstants<double>::pi * (double) cutoff);
    const double c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * k + k * k);

    // The gain at 0 Hz is 4 c1 / (1 + a1 + a2) = 1, so the pass band keeps its level.
    b0.exchange (c1);
    b1.exchange (2.0 * c1);
    b2.exchange (c1);
    a0.exchange (1.0);
    a1.exchange (2.0 * c1 * (1.0 - k * k));
    a2.exchange (c1 * (1.0 - juce::MathConstants<double>::sqrt2 * k + k * k));

    filterState.clear (stateLength);
}

ChebyshevWaveShaper::Coefficients ChebyshevWaveShaper::getCoefficients() const noexcept
{
    return { b0.load(), b1.load(), b2.load(), a0.load(), a1.load(), a2.load() };
}

float ChebyshevWaveShaper::shapeSample (float x) const noexcept
{
    const float x2 = x * x;

    // The results are not held within 1: at x = 1, orders 2 to 5 give 2, 4, 0 and -4.
    switch (order.load())
    {
        case 2:  return 2.0f * x2;
        case 3:  return 4.0f * x2 * x;
        case 4:  return 8.0f * x2 * x2 - 8.0f * x2;
        case 5:  return 16.0f * x2 * x2 * x - 20.0f * x2 * x;
        default: return 0.0f;
    }
}

bool ChebyshevWaveShaper::lowPass (float* samples, int numSamples, int channel)
{
    const juce::ScopedTryLock sl (lock);

    // The lock is tested first because allocatedChannels may only be read while it is held.
    if (! sl.isLocked() || samples == nullptr || channel < 0 || channel >= allocatedChannels)
        return false;

    const auto c = getCoefficients();

    double* s = filterState + channel * stateSize;
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

        // Zeroed before it enters the history, so a decaying tail ends instead of lingering as
        // denormals.
        if (y >= -1.0e-8 && y <= 1.0e-8)
            y = 0.0;

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = (float) y;
    }

    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
    return true;
}

void ChebyshevWaveShaper::processStage (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const int m = order.load();
    const int raised = 2 * m * n;

    if (m <= 0 || n <= 0 || buffer.getNumChannels() < 2 || buffer.getNumSamples() < n
        || oversampledBuffer.getNumChannels() < 2 || oversampledBuffer.getNumSamples() < raised)
        return;

    for (int c = 0; c < 2; ++c)
    {
        float* os = oversampledBuffer.getWritePointer (c);
        float* d = buffer.getWritePointer (c);

        // The ratio is input samples per output sample: order 3 with n = 64 makes 384 samples at
        // 1/6, using up 64.
        upsamplers[(size_t) c].process (1.0 / (2.0 * m), d, os, raised);
        lowPass (os, raised, c);

        for (int i = 0; i < raised; ++i)
            os[i] = shapeSample (os[i]);

        downsamplers[(size_t) c].process (2.0 * m, os, d, n);
    }
}

void ChebyshevWaveShaper::resetState()
{
    {
        // The lock covers the filter state only; the interpolators below are reset without it.
        const juce::ScopedLock sl (lock);
        filterState.clear ((size_t) (allocatedChannels * stateSize));
    }

    for (auto& l : upsamplers)
        l.reset();

    for (auto& l : downsamplers)
        l.reset();
}
