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

    Threads: setOrder may come from any thread but the audio thread; it holds the shaper's private
    lock while it redesigns. The audio side only try-locks it (lowPass): while a redesign holds it,
    that block passes unfiltered rather than wait. The owner-side members belong to the owner's
    audio thread.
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
        channel. Message thread or the owner's constructor; waits for the lock (allocates when the
        channel count changed). */
    void setOrder (int newOrder);

    /** The order's polynomial at x, the Chebyshev polynomial T2 .. T5 without its lowest-degree
        term: 2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3. Other orders give 0. Any thread. */
    float shapeSample (float x) const noexcept;

    /** Runs one channel through the low-pass in place, in double precision, keeping the state
        for the next block; outputs within +-1e-8 become 0. Owner's audio thread: try-locks, and
        returns false, leaving the samples as they are, while setOrder holds the lock or when the
        channel has no filter state. */
    bool lowPass (float* samples, int numSamples, int channel);

    /** The whole oversampled stage on channels 0 and 1 of buffer, in place, over n samples: each
        channel is raised to 2 x order x n samples (5-point Lagrange), low-passed, shaped and
        lowered back. oversampledBuffer must hold 2 channels of 2 x order x n (the owner sizes it
        when it prepares). Owner's audio thread; no allocation. */
    void processStage (juce::AudioBuffer<float>& buffer, int n) noexcept;

    /** Clears the interpolators' and the low-pass' state. Owner's audio thread, or while it runs
        no block (waits for the lock). */
    void resetState();

    //==============================================================================
    /** Polynomial order n; the owner oversamples by 2n. Any thread. */
    int getOrder() const noexcept                   { return order.load(); }

    /** Channels the next setOrder sizes the filter state for (2 at construction). Set by the owner
        before setOrder, on the thread that calls it. */
    void setNumChannels (int channels) noexcept     { numChannels = channels; }
    int getNumChannels() const noexcept             { return numChannels; }

    /** The low-pass biquad (a0 = 1). */
    struct Coefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The present design. Any thread. */
    Coefficients getCoefficients() const noexcept;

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

    /** Free for the owner's processing. */
    float ownerValue = 1.0f;

    /** Values per channel in the filter state: x1, x2 (past inputs), y1, y2 (past outputs). */
    static constexpr int stateSize = 4;

private:
    // The design, stored by atomic exchange under the lock; readable from any thread.
    std::atomic<double> b0 { 0.0 }, b1 { 0.0 }, b2 { 0.0 }, a0 { 0.0 }, a1 { 0.0 }, a2 { 0.0 };

    std::atomic<int> order { 0 };
    int numChannels = 2;             // the owner's setting for the next setOrder
    juce::HeapBlock<double> filterState; // allocatedChannels x stateSize, under lock
    int allocatedChannels = 0;       // channels filterState was sized for, under lock
    juce::CriticalSection lock;      // setOrder waits for it, lowPass try-locks it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChebyshevWaveShaper)
};
