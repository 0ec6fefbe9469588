#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

//==============================================================================
/**
    Four independent chains of second-order sections run side by side, sample by sample.

    A single section is bound by its own recursion: each output waits for the previous one. Four
    chains in one loop keep the processor busy while each waits, and the compiler can pack the
    lanes into one vector register. Each lane computes exactly what a chain of
    juce::dsp::IIR::Filter<float> sections computes over the same runs: the transposed direct form
    II with the same order of operations, and every state value snapped to zero at the end of a
    run.

    Every lane has the same number of sections (1 to 3); a lane's input is the input of its first
    section and its output the output of its last. No allocation, no virtual calls: audio thread.
*/
class BiquadLanes
{
public:
    static constexpr int numLanes = 4;
    static constexpr int maxSections = 3;

    /** A section's coefficients in JUCE's normalised order: b0, b1, b2, a1, a2. */
    using Coefficients = std::array<float, 5>;

    /** Sections per lane, 1 to 3; the state is cleared. */
    void setNumSections (int newNumSections) noexcept;
    int getNumSections() const noexcept     { return numSections; }

    /** Sets section `section` of `lane`; the state is kept. */
    void setCoefficients (int lane, int section, const Coefficients& c) noexcept;

    /** Copies the coefficients of a prepared JUCE section (which must be second order). */
    void setCoefficients (int lane, int section, const juce::dsp::IIR::Coefficients<float>& c) noexcept;

    /** Clears every section's state. */
    void reset() noexcept;

    /** Runs n samples: lane k reads inputs[k] and writes outputs[k] (which may be the same
        buffer, or the input of another lane that has already been read at that sample: each
        sample is read for all lanes before any is written). Outputs are written in lane order, so
        where two lanes share an output the higher lane's sample is the one that stays. Lanes whose
        bit in laneMask is clear keep their state, as though they had not run; their outputs are
        still written. */
    void process (const std::array<const float*, numLanes>& inputs, const std::array<float*, numLanes>& outputs,
                  int n, unsigned int laneMask = 0xfu) noexcept;

private:
    struct alignas (16) Section
    {
        // Each array is 16 bytes, so each stays aligned for a vector load.
        float b0[numLanes] {}, b1[numLanes] {}, b2[numLanes] {}, a1[numLanes] {}, a2[numLanes] {};
        float s1[numLanes] {}, s2[numLanes] {};
    };

    template <size_t sections>
    void run (const std::array<const float*, numLanes>& inputs, const std::array<float*, numLanes>& outputs,
              int n, unsigned int laneMask) noexcept;

    template <size_t sections>
    static void runVector (std::array<Section, sections>& local, const std::array<const float*, numLanes>& inputs,
                           const std::array<float*, numLanes>& outputs, int n) noexcept;

    template <size_t sections>
    static void runScalar (std::array<Section, sections>& local, const std::array<const float*, numLanes>& inputs,
                           const std::array<float*, numLanes>& outputs, int n) noexcept;

    std::array<Section, maxSections> stages;
    int numSections = 1;
};
