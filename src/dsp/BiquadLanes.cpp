/*
 * Filters four signals side by side through one to three second-order sections each. process picks
 * the run instantiation for the section count; run works on a stack copy of the sections, passes
 * it to the vector or scalar loop, then writes the state back for the lanes in the mask.
 * Coefficients and state share the stages array, so new coefficients take over with the old state
 * still in place.
 */
#include "BiquadLanes.h"

void BiquadLanes::setNumSections (int newNumSections) noexcept
{
    // Clamping to 1..3 is what lets the default case in process stand for three sections.
    numSections = juce::jlimit (1, maxSections, newNumSections);
    reset();
}

void BiquadLanes::setCoefficients (int lane, int section, const Coefficients& c) noexcept
{
    // Bad indices are ignored. The section is checked against maxSections, not numSections, so
    // sections beyond the present count can be filled in too.
    if (! juce::isPositiveAndBelow (lane, numLanes) || ! juce::isPositiveAndBelow (section, maxSections))
        return;

    auto& s = stages[(size_t) section];
    s.b0[lane] = c[0];
    s.b1[lane] = c[1];
    s.b2[lane] = c[2];
    s.a1[lane] = c[3];
    s.a2[lane] = c[4];
}

void BiquadLanes::setCoefficients (int lane, int section, const juce::dsp::IIR::Coefficients<float>& c) noexcept
{
    // All five raw values exist only for a second-order filter; JUCE stores them with a0 already
    // divided out. A first-order one holds three.
    jassert (c.getFilterOrder() == 2);
    const auto* raw = c.getRawCoefficients();
    setCoefficients (lane, section, Coefficients { raw[0], raw[1], raw[2], raw[3], raw[4] });
}

void BiquadLanes::reset() noexcept
{
    for (auto& s : stages)
    {
        std::fill (std::begin (s.s1), std::end (s.s1), 0.0f);
        std::fill (std::begin (s.s2), std::end (s.s2), 0.0f);
    }
}

void BiquadLanes::process (const std::array<const float*, numLanes>& inputs, const std::array<float*, numLanes>& outputs,
                           int n, unsigned int laneMask) noexcept
{
    if (n <= 0)
        return;

    switch (numSections)
    {
        case 1:  run<1> (inputs, outputs, n, laneMask); break;
        case 2:  run<2> (inputs, outputs, n, laneMask); break;
        default: run<3> (inputs, outputs, n, laneMask); break;
    }
}

// The section count is a template argument so that the loops over sections have a length fixed at
// compile time.
template <size_t sections>
void BiquadLanes::run (const std::array<const float*, numLanes>& inputs, const std::array<float*, numLanes>& outputs,
                       int n, unsigned int laneMask) noexcept
{
    // Local copies: the output pointers could alias the members, which would otherwise send
    // every state value through memory on every sample.
    std::array<Section, sections> local;

    for (size_t s = 0; s < sections; ++s)
        local[s] = stages[s];

   #if JUCE_USE_SIMD
    // Taken only when a register holds exactly four floats; a build whose registers hold eight
    // uses the scalar loop.
    if constexpr (juce::dsp::SIMDRegister<float>::size() == (size_t) numLanes)
        runVector (local, inputs, outputs, n);
    else
   #endif
        runScalar (local, inputs, outputs, n);

    // Only the state goes back, since the loops never change the coefficients. A mask of 0x5
    // stores lanes 0 and 2 and drops what lanes 1 and 3 computed.
    for (size_t s = 0; s < sections; ++s)
    {
        for (size_t k = 0; k < (size_t) numLanes; ++k)
        {
            if ((laneMask & (1u << k)) == 0)
                continue;

            float s1 = local[s].s1[k], s2 = local[s].s2[k];
            juce::dsp::util::snapToZero (s1);
            juce::dsp::util::snapToZero (s2);
            stages[s].s1[k] = s1;
            stages[s].s2[k] = s2;
        }
    }
}

#if JUCE_USE_SIMD
template <size_t sections>
void BiquadLanes::runVector (std::array<Section, sections>& local, const std::array<const float*, numLanes>& inputs,
                             const std::array<float*, numLanes>& outputs, int n) noexcept
{
    // One register holds the four lanes; its arithmetic is the scalar arithmetic lane by lane.
    using Vec = juce::dsp::SIMDRegister<float>;
    Vec b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], s1[sections], s2[sections];

    for (size_t s = 0; s < sections; ++s)
    {
        b0[s] = Vec::fromRawArray (local[s].b0);
        b1[s] = Vec::fromRawArray (local[s].b1);
        b2[s] = Vec::fromRawArray (local[s].b2);
        a1[s] = Vec::fromRawArray (local[s].a1);
        a2[s] = Vec::fromRawArray (local[s].a2);
        s1[s] = Vec::fromRawArray (local[s].s1);
        s2[s] = Vec::fromRawArray (local[s].s2);
    }

    for (int i = 0; i < n; ++i)
    {
        // Aligned because the register's raw-array load and store require it.
        alignas (16) float lanes[numLanes];

        for (size_t k = 0; k < (size_t) numLanes; ++k)
            lanes[k] = inputs[k][i];

        auto x = Vec::fromRawArray (lanes);

        for (size_t s = 0; s < sections; ++s)
        {
            // As juce::dsp::IIR::Filter's second-order case, term for term.
            const auto y = (x * b0[s]) + s1[s];
            // s1 must be updated first: it needs s2 from the previous sample, which the next line
            // overwrites.
            s1[s] = (x * b1[s]) - (y * a1[s]) + s2[s];
            s2[s] = (x * b2[s]) - (y * a2[s]);
            x = y;
        }

        x.copyToRawArray (lanes);

        for (size_t k = 0; k < (size_t) numLanes; ++k)
            outputs[k][i] = lanes[k];
    }

    // Returns the state to the stack copy, from which run picks the masked lanes.
    for (size_t s = 0; s < sections; ++s)
    {
        s1[s].copyToRawArray (local[s].s1);
        s2[s].copyToRawArray (local[s].s2);
    }
}
#endif

template <size_t sections>
void BiquadLanes::runScalar (std::array<Section, sections>& local, const std::array<const float*, numLanes>& inputs,
                             const std::array<float*, numLanes>& outputs, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float x[numLanes];

        for (size_t k = 0; k < (size_t) numLanes; ++k)
            x[k] = inputs[k][i];

        // Sections run in order because x carries each one's output into the next; the lanes are
        // independent, so their loop sits inside.
        for (auto& st : local)
        {
            for (size_t k = 0; k < (size_t) numLanes; ++k)
            {
                const float input = x[k];
                const float output = (input * st.b0[k]) + st.s1[k];
                st.s1[k] = (input * st.b1[k]) - (output * st.a1[k]) + st.s2[k];
                st.s2[k] = (input * st.b2[k]) - (output * st.a2[k]);
                x[k] = output;
            }
        }

        for (size_t k = 0; k < (size_t) numLanes; ++k)
            outputs[k][i] = x[k];
    }
}
