#pragma once

#include "dsp/LinkwitzRileyCrossover.h"

#include <array>
#include <complex>

#if defined (__SSE2__) && defined (__GNUC__)
 #define GK_FOUR_BAND_FUSED 1
#else
 #define GK_FOUR_BAND_FUSED 0
#endif

//==============================================================================
/**
    Three Linkwitz-Riley crossovers in a tree that split a stereo signal into four bands, and the
    sum of the bands with a gain each: the multi-band EQ's whole path in one pass over the samples.

    The middle cutoff divides the signal, its low side followed by the all-pass of the upper cutoff
    and its high side by that of the lower one; then the lower cutoff divides the low side into
    bands 0 and 1, the upper cutoff the high side into bands 2 and 3. So every band passes every
    crossover's all-pass once and the bands sum flat.

    Each section is a recursion, so a chain of them is bound by its own latency. Here the block
    runs in short runs of three passes: the middle pair's sections (low and high of both channels
    in one vector register), then the two outer pairs side by side (one register each), then the
    gains and the sum; each pass keeps its sections' state in registers and overlaps their
    recursions, and the bands stay in a small cache-resident scratch. Each section computes exactly
    what juce::dsp::IIR::Filter<float> computes, term for term, and each band's gain and the sum
    are the very float operations of a band-by-band sum, so the output is that of the three
    crossovers run one after another over the block.

    Threads: prepare and reset where the owner prepares; process on the audio thread, no
    allocation, no lock.
*/
class FourBandSplit
{
public:
    static constexpr int numBands = 4;

    /** A band's gain over a run: target − step × (remaining − i) at sample i while i < remaining,
        the target from there on. */
    struct Gain
    {
        float target = 0.0f, step = 0.0f;
        int remaining = 0;
    };

    /** Designs the tree for the rate at the lower, middle and upper cutoffs (each below half the
        rate) and clears the state. */
    void prepare (double sampleRate, float lowerHz, float middleHz, float upperHz) noexcept;

    /** Clears the state of every section. */
    void reset() noexcept;

    /** Runs n samples of input channels left and right (right null: one channel) into the
        outputs (right null with it), which may be the inputs. Every state value is snapped to zero
        at the end, as a JUCE section does after each run; with one channel the second channel's
        state is kept. Audio thread. */
    void process (const float* left, const float* right, float* outLeft, float* outRight, int n,
                  const std::array<Gain, numBands>& gains) noexcept;

    /** Band 0..3's complex response at frequencyHz, every section of its path included (1 before
        the first prepare). */
    std::complex<double> getBandResponse (int band, double frequencyHz) const noexcept;

private:
    // One section of a pair, its four lanes side by side. Lanes: in the middle pair low of
    // channel 0, low of channel 1, high of channel 0, high of channel 1; in each outer pair its
    // lower band for channels 0 and 1, then its upper band for channels 0 and 1.
    struct alignas (16) Section
    {
        float b0[4] {}, b1[4] {}, b2[4] {}, a1[4] {}, a2[4] {};
        float s1[4] {}, s2[4] {};
    };

    static constexpr int numMiddleSections = 3, numOuterSections = 2;
    static constexpr int numSections = numMiddleSections + 2 * numOuterSections;

    // The middle pair's sections first, then the lower pair's, then the upper pair's.
    static void setPair (Section* sections, int count, const LinkwitzRileyCrossover::Coefficients* lowChain,
                         const LinkwitzRileyCrossover::Coefficients* highChain) noexcept;

    /** Every section's state is zero. */
    bool isAtRest() const noexcept;

    /** All n samples are zero (of either sign). */
    static bool isSilent (const float* samples, int n) noexcept;

    void runScalar (const float* left, const float* right, float* outLeft, float* outRight, int n,
                    const std::array<Gain, numBands>& gains) noexcept;
    void runVector (const float* left, const float* right, float* outLeft, float* outRight, int n,
                    const std::array<Gain, numBands>& gains) noexcept;

   #if GK_FOUR_BAND_FUSED
    /** All seven sections in one pass in AVX lanes, where the processor has them. */
    void runFused (const float* left, const float* right, float* outLeft, float* outRight, int n,
                   const std::array<Gain, numBands>& gains) noexcept;

    bool fused = false;
   #endif

    std::array<Section, numSections> sections;
    std::array<std::array<LinkwitzRileyCrossover::Coefficients, numMiddleSections + numOuterSections>, numBands> bandChains {};
    double rate = 0.0;
};
