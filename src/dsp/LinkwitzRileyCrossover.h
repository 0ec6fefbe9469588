#pragma once

#include "dsp/BiquadLanes.h"

#include <complex>

//==============================================================================
/**
    A fourth-order Linkwitz-Riley crossover: one cutoff splits the input into a low and a high
    output, each two cascaded second-order Butterworth sections (Q = 1/sqrt 2) at that cutoff. The
    two outputs are in phase at every frequency and sum to a second-order all-pass, so together
    they keep every frequency at its level (Linkwitz, "Active Crossover Networks for Noncoincident
    Drivers", JAES 1976).

    A split into more than two bands stays flat when every band passes through every crossover's
    all-pass, once: a band that a crossover does not divide takes that crossover's all-pass
    instead. Each output can therefore carry one further all-pass section (another crossover's
    cutoff), run in the same pass, before the pair's own sections (which filter its rounding noise). Three bands at f1 < f2, for instance: split at f1
    with the low output followed by the all-pass at f2, then split the high output at f2.

    Up to two channels run side by side in one BiquadLanes (low and high of each channel), so the
    pair costs little more than a single section. The sections run exactly as a chain of
    juce::dsp::IIR::Filter<float> with the same coefficients would.

    Threads: prepare and reset from the owner's preparation (they do not allocate, so a change of
    cutoff may also be made on the audio thread between blocks); process on the audio thread, no
    allocation, no lock. The response functions may be called on any thread that owns the object.
*/
class LinkwitzRileyCrossover
{
public:
    using Coefficients = BiquadLanes::Coefficients;

    static constexpr int maxChannels = 2;

    //==============================================================================
    /** The bilinear Butterworth low-pass section of a pair at cutoffHz (run twice for the low
        output), designed in double precision; cutoffHz below half the rate. */
    static Coefficients makeLowPass (double sampleRate, float cutoffHz) noexcept;

    /** The Butterworth high-pass section of a pair at cutoffHz (run twice for the high output). */
    static Coefficients makeHighPass (double sampleRate, float cutoffHz) noexcept;

    /** The second-order all-pass that a pair at cutoffHz sums to: the Butterworth section's own
        denominator with its numerator reversed. */
    static Coefficients makeAllPass (double sampleRate, float cutoffHz) noexcept;

    /** A section's complex response at frequencyHz. */
    static std::complex<double> getResponse (const Coefficients& section, double frequencyHz, double sampleRate) noexcept;

    //==============================================================================
    /** Designs the pair at cutoffHz for the rate; the low output also passes the all-pass at
        lowAllPassHz and the high output the all-pass at highAllPassHz (0: none). The state is
        cleared. */
    void prepare (double sampleRate, float cutoffHz, float lowAllPassHz = 0.0f, float highAllPassHz = 0.0f) noexcept;

    /** Clears the state of every section. */
    void reset() noexcept;

    /** Splits n samples of numChannels channels (1 or 2): input[c] into low[c] and high[c]. An
        output may be its channel's input (each sample is read before it is written). With one
        channel, the second channel's sections keep their state. Audio thread. */
    void process (const float* const* input, float* const* low, float* const* high, int numChannels, int n) noexcept;

    /** The response of the low or high output at frequencyHz, its all-pass included (1 before
        the first prepare). */
    std::complex<double> getLowResponse (double frequencyHz) const noexcept;
    std::complex<double> getHighResponse (double frequencyHz) const noexcept;

    float getCutoff() const noexcept        { return cutoff; }

private:
    // On each side the channel-1 lane comes before the channel-0 lane: with one channel the idle
    // channel-1 lanes share channel 0's outputs, and lanes write in order, so channel 0's stay.
    enum Lane { lowOfChannel1 = 0, lowOfChannel0, highOfChannel1, highOfChannel0 };

    std::complex<double> getChainResponse (bool high, double frequencyHz) const noexcept;

    BiquadLanes lanes;
    std::array<Coefficients, BiquadLanes::maxSections> lowChain {}, highChain {};
    double rate = 0.0;
    float cutoff = 0.0f;
    int numSections = 2;
};
