#pragma once

#include "Resampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

//==============================================================================
/**
    The per-order state of a Chebyshev-polynomial wave shaper.

    The distortion effect that owns it (four of them, orders 2 to 5) runs the shaping inline in its
    own processing, oversampled by twice the order: it raises the rate, low-passes at the Nyquist
    frequency of the normal rate, shapes with the order's polynomial and lowers the rate again.
    This class holds that stage's state and designs its low-pass (setOrder); lowPass() and
    shapeSample() are the two per-sample steps, so that every owner runs them the same way.

    `lock` guards the order, the coefficients and the filter state: setOrder holds it, and the
    owner holds it around its whole stage. The owner sets `numChannels` before setOrder.
*/
class ChebyshevWaveShaper
{
public:
    /** Order 0, two filter channels, no coefficients. */
    ChebyshevWaveShaper() = default;
    ~ChebyshevWaveShaper() = default;

    //==============================================================================
    /** Records the polynomial order and designs the matching anti-alias low-pass: a second-order
        Butterworth at 1 / (4 order) of the rate (the oversampled rate's fraction that is the
        normal rate's Nyquist frequency), never below 0.001. Clears the filter state of every
        channel. Any thread; holds `lock`. */
    void setOrder (int newOrder);

    /** The order's polynomial at x, the Chebyshev polynomial T2 .. T5 without its lowest-degree
        term: 2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3. Other orders give 0. */
    float shapeSample (float x) const noexcept;

    /** Runs one channel through the low-pass in place, in double precision, keeping the state
        for the next block; outputs within +-1e-8 become 0. Holds `lock`. */
    void lowPass (float* samples, int numSamples, int channel);

    //==============================================================================
    /** The stage's signal at the raised rate, channels x (2 x order x block length). Owner's. */
    juce::AudioBuffer<float> oversampledBuffer;

    /** Four linear ramps for the owner's processing, at rest. */
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 4> ramps;

    /** Two resamplers for the owner's processing. */
    std::array<LiveResampler, 2> resamplers;

    /** Raise and lower the rate, left and right; their state carries across blocks. Owner's. */
    std::array<juce::LagrangeInterpolator, 2> upsamplers, downsamplers;

    /** Free for the owner's processing. */
    bool ownerFlag = true;

    /** The low-pass biquad (a0 = 1), each stored by atomic exchange. */
    struct Coefficients
    {
        std::atomic<double> b0 { 0.0 }, b1 { 0.0 }, b2 { 0.0 }, a0 { 0.0 }, a1 { 0.0 }, a2 { 0.0 };
    };

    Coefficients coefficients;

    /** Per channel: x1, x2 (past inputs), y1, y2 (past outputs). numChannels x 4 values. */
    juce::HeapBlock<double> filterState;

    /** Polynomial order n; the owner oversamples by 2n. */
    int order = 0;

    /** Channels of filterState. */
    int numChannels = 2;

    /** Free for the owner's processing. */
    float ownerValue = 1.0f;

    /** Guards coefficients and filterState (recursive). */
    juce::CriticalSection lock;

    /** Values per channel in filterState. */
    static constexpr int stateSize = 4;

private:
    int allocatedChannels = 0; // channels filterState was sized for by the last setOrder

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChebyshevWaveShaper)
};
