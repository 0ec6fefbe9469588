#include "dsp/BiquadLanes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Filter = juce::dsp::IIR::Filter<float>;
    constexpr int numLanes = BiquadLanes::numLanes;
    constexpr double rate = 48000.0;

    /** Each lane's sections, as JUCE filters that run one after another. */
    struct ReferenceChains
    {
        std::array<std::vector<Filter>, numLanes> chains;

        void process (int lane, float* samples, int n)
        {
            float* channels[] = { samples };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);

            for (auto& f : chains[(size_t) lane])
                f.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    };

    /** Different designs per lane and section, so a mixed-up lane shows. */
    Coefficients::Ptr designFor (int lane, int section)
    {
        const float f = 150.0f * (float) (1 + lane) * (float) (1 + 3 * section);
        const float q = 0.5f + 0.3f * (float) lane;

        switch ((lane + section) % 3)
        {
            case 0:  return Coefficients::makeLowPass (rate, f, q);
            case 1:  return Coefficients::makeHighPass (rate, f, q);
            default: return Coefficients::makePeakFilter (rate, f, q, 2.5f);
        }
    }

    void setUp (BiquadLanes& lanes, ReferenceChains& reference, int sections)
    {
        lanes.setNumSections (sections);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            for (int s = 0; s < sections; ++s)
            {
                const auto c = designFor (lane, s);
                lanes.setCoefficients (lane, s, *c);
                reference.chains[(size_t) lane].emplace_back (c);
            }
        }
    }

    /** Noise that falls silent halfway, so the states decay through the snapping threshold. */
    std::vector<float> signalFor (int lane, int length)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        juce::Random random (17 + lane);

        for (int i = 0; i < length / 2; ++i)
            x[(size_t) i] = random.nextFloat() - 0.5f;

        return x;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
} // namespace

// Each lane is exactly a chain of JUCE sections run over the same runs, including the state
// snapped to zero at the end of each run, and with one lane filtering in place.
TEST (BiquadLanes, EachLaneIsExactlyItsChainOfJuceSections)
{
    const std::vector<int> runs { 1, 7, 64, 0, 513, 300, 2048, 5000, 1 };
    int total = 0;

    for (const int r : runs)
        total += r;

    for (const int sections : { 1, 2, 3 })
    {
        SCOPED_TRACE (sections);
        BiquadLanes lanes;
        ReferenceChains reference;
        setUp (lanes, reference, sections);

        std::array<std::vector<float>, numLanes> in, out, expected;

        for (size_t k = 0; k < (size_t) numLanes; ++k)
        {
            in[k] = signalFor ((int) k, total);
            out[k].assign ((size_t) total, 0.0f);
            expected[k] = in[k];
        }

        out[0] = in[0]; // lane 0 filters in place
        int pos = 0;

        for (const int r : runs)
        {
            std::array<const float*, numLanes> src {};
            std::array<float*, numLanes> dst {};

            for (size_t k = 0; k < (size_t) numLanes; ++k)
            {
                src[k] = (k == 0 ? out[k] : in[k]).data() + pos;
                dst[k] = out[k].data() + pos;
                reference.process ((int) k, expected[k].data() + pos, r);
            }

            lanes.process (src, dst, r);
            pos += r;
        }

        for (size_t k = 0; k < (size_t) numLanes; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_TRUE (sameBits (out[k], expected[k]));
            EXPECT_EQ (out[k].back(), 0.0f); // the silent half has been snapped to rest
        }
    }
}

// A lane left out of the mask goes on afterwards as though it had not run; the others advance.
TEST (BiquadLanes, MaskedLanesKeepTheirState)
{
    constexpr int n = 256;
    BiquadLanes lanes;
    ReferenceChains reference;
    setUp (lanes, reference, 2);

    std::array<std::vector<float>, numLanes> in;
    std::array<const float*, numLanes> src {};
    std::array<float*, numLanes> dst {};

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        in[k] = signalFor ((int) k, 4 * n);
        src[k] = in[k].data();
    }

    // A first run with lanes 1 and 3 left out; the reference runs only lanes 0 and 2.
    std::array<std::vector<float>, numLanes> scratch;

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        scratch[k].assign ((size_t) n, 0.0f);
        dst[k] = scratch[k].data();
    }

    lanes.process (src, dst, n, 0x5u);

    for (const int k : { 0, 2 })
    {
        auto first = std::vector<float> (in[(size_t) k].begin(), in[(size_t) k].begin() + n);
        reference.process (k, first.data(), n);
    }

    // Then all lanes on the next stretch.
    std::array<std::vector<float>, numLanes> out, expected;

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        src[k] = in[k].data() + n;
        out[k].assign ((size_t) n, 0.0f);
        dst[k] = out[k].data();
        expected[k] = std::vector<float> (in[k].begin() + n, in[k].begin() + 2 * n);
        reference.process ((int) k, expected[k].data(), n);
    }

    lanes.process (src, dst, n);

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_TRUE (sameBits (out[k], expected[k]));
    }
}
