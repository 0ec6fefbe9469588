#include "FourBandSplit.h"

#include <algorithm>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if GK_FOUR_BAND_FUSED
 #include <immintrin.h>
#endif

namespace
{
    using Coefficients = LinkwitzRileyCrossover::Coefficients;

    /** As juce::dsp::util::snapToZero: every value within ±1e-8 becomes 0. */
    void snap (float* values, int lane) noexcept
    {
        juce::dsp::util::snapToZero (values[lane]);
    }

   #if defined (__SSE2__)
    /** One section's four lanes held in registers. */
    struct SectionLanes
    {
        __m128 b0, b1, b2, a1, a2, s1, s2;

        template <typename Section>
        static SectionLanes of (const Section& st) noexcept
        {
            return { _mm_load_ps (st.b0), _mm_load_ps (st.b1), _mm_load_ps (st.b2), _mm_load_ps (st.a1),
                     _mm_load_ps (st.a2), _mm_load_ps (st.s1), _mm_load_ps (st.s2) };
        }

        template <typename Section>
        void storeState (Section& st) const noexcept
        {
            _mm_store_ps (st.s1, s1);
            _mm_store_ps (st.s2, s2);
        }

        /** As juce::dsp::IIR::Filter's second-order case, term for term, in each lane. Inlined
            into the AVX pass too, whose target includes this one's. */
        __attribute__ ((always_inline)) __m128 step (__m128 x) noexcept
        {
            const auto y = _mm_add_ps (_mm_mul_ps (x, b0), s1);
            s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (x, b1), _mm_mul_ps (y, a1)), s2);
            s2 = _mm_sub_ps (_mm_mul_ps (x, b2), _mm_mul_ps (y, a2));
            return y;
        }
    };

    /** Both channels' sample i in lanes 0, 1 and again in 2, 3. */
    __attribute__ ((always_inline)) inline __m128 stereoPair (const float* left, const float* right, int i) noexcept
    {
        const auto pair = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        return _mm_movelh_ps (pair, pair);
    }
   #endif
} // namespace

//==============================================================================
void FourBandSplit::setPair (Section* pair, int count, const Coefficients* lowChain, const Coefficients* highChain) noexcept
{
    for (int s = 0; s < count; ++s)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto& c = lane < 2 ? lowChain[s] : highChain[s];
            pair[s].b0[lane] = c[0];
            pair[s].b1[lane] = c[1];
            pair[s].b2[lane] = c[2];
            pair[s].a1[lane] = c[3];
            pair[s].a2[lane] = c[4];
        }
    }
}

void FourBandSplit::prepare (double sampleRate, float lowerHz, float middleHz, float upperHz) noexcept
{
    using X = LinkwitzRileyCrossover;
    rate = sampleRate;

    const auto middleLp = X::makeLowPass (sampleRate, middleHz), middleHp = X::makeHighPass (sampleRate, middleHz);
    const auto lowerLp = X::makeLowPass (sampleRate, lowerHz), lowerHp = X::makeHighPass (sampleRate, lowerHz);
    const auto upperLp = X::makeLowPass (sampleRate, upperHz), upperHp = X::makeHighPass (sampleRate, upperHz);

    // The all-pass runs first on each middle side: a low cutoff's section amplifies its own
    // rounding noise near DC, and the pair's sections after it take that out.
    const Coefficients middleLow[] = { X::makeAllPass (sampleRate, upperHz), middleLp, middleLp };
    const Coefficients middleHigh[] = { X::makeAllPass (sampleRate, lowerHz), middleHp, middleHp };
    const Coefficients lowerLow[] = { lowerLp, lowerLp }, lowerHigh[] = { lowerHp, lowerHp };
    const Coefficients upperLow[] = { upperLp, upperLp }, upperHigh[] = { upperHp, upperHp };

    setPair (sections.data(), numMiddleSections, middleLow, middleHigh);
    setPair (sections.data() + numMiddleSections, numOuterSections, lowerLow, lowerHigh);
    setPair (sections.data() + numMiddleSections + numOuterSections, numOuterSections, upperLow, upperHigh);

    bandChains[0] = { middleLow[0], middleLow[1], middleLow[2], lowerLp, lowerLp };
    bandChains[1] = { middleLow[0], middleLow[1], middleLow[2], lowerHp, lowerHp };
    bandChains[2] = { middleHigh[0], middleHigh[1], middleHigh[2], upperLp, upperLp };
    bandChains[3] = { middleHigh[0], middleHigh[1], middleHigh[2], upperHp, upperHp };

   #if GK_FOUR_BAND_FUSED
    fused = __builtin_cpu_supports ("avx");
   #endif

    reset();
}

void FourBandSplit::reset() noexcept
{
    for (auto& s : sections)
    {
        std::fill (std::begin (s.s1), std::end (s.s1), 0.0f);
        std::fill (std::begin (s.s2), std::end (s.s2), 0.0f);
    }
}

std::complex<double> FourBandSplit::getBandResponse (int band, double frequencyHz) const noexcept
{
    std::complex<double> h (1.0, 0.0);

    if (rate <= 0.0 || ! juce::isPositiveAndBelow (band, numBands))
        return h;

    for (const auto& section : bandChains[(size_t) band])
        h *= LinkwitzRileyCrossover::getResponse (section, frequencyHz, rate);

    return h;
}

bool FourBandSplit::isAtRest() const noexcept
{
    for (const auto& s : sections)
        for (int lane = 0; lane < 4; ++lane)
            if (s.s1[lane] != 0.0f || s.s2[lane] != 0.0f)
                return false;

    return true;
}

bool FourBandSplit::isSilent (const float* samples, int n) noexcept
{
    // Or-ing the bits with the sign masked off: one branch for the whole run.
    juce::uint32 bits = 0;

    for (int i = 0; i < n; ++i)
    {
        juce::uint32 b;
        std::memcpy (&b, samples + i, sizeof (b));
        bits |= b & 0x7fffffffu;
    }

    return bits == 0;
}

//==============================================================================
void FourBandSplit::process (const float* left, const float* right, float* outLeft, float* outRight, int n,
                             const std::array<Gain, numBands>& gains) noexcept
{
    if (n <= 0 || left == nullptr || outLeft == nullptr)
        return;

    const bool mono = right == nullptr || outRight == nullptr;

    // Silence into sections at rest stays silence, whatever the gains: every section's output
    // and state stay zero, so the run is skipped (a layer with nothing playing costs nothing).
    if (isAtRest() && isSilent (left, n) && (mono || isSilent (right, n)))
    {
        std::fill (outLeft, outLeft + n, 0.0f);

        if (! mono)
            std::fill (outRight, outRight + n, 0.0f);

        return;
    }

    // With one channel the second channel's lanes run on the first channel's input and write to
    // scratch; their state is put back afterwards.
    std::array<Section, numSections> kept;

    if (mono)
        kept = sections;

    constexpr int chunk = 256;
    float scratch[chunk];

    for (int start = 0; start < n; start += (mono ? chunk : n))
    {
        const int m = mono ? juce::jmin (chunk, n - start) : n;
        std::array<Gain, numBands> from = gains;

        for (auto& g : from)
            g.remaining -= start;

        const float* r = mono ? left + start : right;
        float* outR = mono ? scratch : outRight;

       #if GK_FOUR_BAND_FUSED
        if (fused)
            runFused (left + start, r, outLeft + start, outR, m, from);
        else
       #endif
            runVector (left + start, r, outLeft + start, outR, m, from);
    }

    for (auto& s : sections)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            snap (s.s1, lane);
            snap (s.s2, lane);
        }
    }

    if (mono)
    {
        for (size_t k = 0; k < sections.size(); ++k)
        {
            for (int lane : { 1, 3 })
            {
                sections[k].s1[lane] = kept[k].s1[lane];
                sections[k].s2[lane] = kept[k].s2[lane];
            }
        }
    }
}

void FourBandSplit::runScalar (const float* left, const float* right, float* outLeft, float* outRight, int n,
                               const std::array<Gain, numBands>& gains) noexcept
{
    auto gainAt = [&gains] (int band, int i)
    {
        const auto& g = gains[(size_t) band];
        return i < g.remaining ? g.target - g.step * (float) (g.remaining - i) : g.target;
    };

    for (int i = 0; i < n; ++i)
    {
        float x[4] = { left[i], right[i], left[i], right[i] };

        auto runSections = [this, &x] (int first, int count)
        {
            for (int s = first; s < first + count; ++s)
            {
                auto& st = sections[(size_t) s];

                for (int k = 0; k < 4; ++k)
                {
                    // As juce::dsp::IIR::Filter's second-order case, term for term.
                    const float input = x[k];
                    const float output = (input * st.b0[k]) + st.s1[k];
                    st.s1[k] = (input * st.b1[k]) - (output * st.a1[k]) + st.s2[k];
                    st.s2[k] = (input * st.b2[k]) - (output * st.a2[k]);
                    x[k] = output;
                }
            }
        };

        runSections (0, numMiddleSections);
        const float middle[4] = { x[0], x[1], x[2], x[3] };

        float bands[numBands][2];

        for (int side = 0; side < 2; ++side)
        {
            x[0] = x[2] = middle[2 * side];
            x[1] = x[3] = middle[2 * side + 1];
            runSections (numMiddleSections + side * numOuterSections, numOuterSections);

            for (int c = 0; c < 2; ++c)
            {
                bands[2 * side][c] = x[c];
                bands[2 * side + 1][c] = x[2 + c];
            }
        }

        // In band order, as a band-by-band sum into a cleared buffer adds them.
        float sum[2];

        for (int c = 0; c < 2; ++c)
        {
            sum[c] = bands[0][c] * gainAt (0, i);

            for (int band = 1; band < numBands; ++band)
                sum[c] += bands[band][c] * gainAt (band, i);
        }

        outLeft[i] = sum[0];
        outRight[i] = sum[1];
    }
}

#if defined (__SSE2__)
void FourBandSplit::runVector (const float* left, const float* right, float* outLeft, float* outRight, int n,
                               const std::array<Gain, numBands>& gains) noexcept
{
    // Three passes over runs of the block that stay in the first level cache: the middle pair,
    // the outer pairs side by side, then the gains and the sum. Each pass holds its sections'
    // state in registers; all seven at once would not fit.
    constexpr int run = 128;
    alignas (16) float middle[run * 4], outer[run * 8];

    // The gains of bands 0 and 1 (lanes 0, 1 and 2, 3), and of bands 2 and 3; "ahead" holds
    // remaining − i, exact in float for any glide of under 2^24 samples.
    auto pairOf = [&gains] (int band, auto field)
    {
        const float a = field (gains[(size_t) band]), b = field (gains[(size_t) band + 1]);
        return _mm_setr_ps (a, a, b, b);
    };

    const auto target01 = pairOf (0, [] (const Gain& g) { return g.target; });
    const auto target23 = pairOf (2, [] (const Gain& g) { return g.target; });
    const auto step01 = pairOf (0, [] (const Gain& g) { return g.step; });
    const auto step23 = pairOf (2, [] (const Gain& g) { return g.step; });
    auto ahead01 = pairOf (0, [] (const Gain& g) { return (float) g.remaining; });
    auto ahead23 = pairOf (2, [] (const Gain& g) { return (float) g.remaining; });
    const auto one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();

    for (int start = 0; start < n; start += run)
    {
        const int m = juce::jmin (run, n - start);

        {
            SectionLanes mid[numMiddleSections];

            for (int s = 0; s < numMiddleSections; ++s)
                mid[s] = SectionLanes::of (sections[(size_t) s]);

            for (int i = 0; i < m; ++i)
            {
                auto x = stereoPair (left + start, right + start, i);

                for (auto& section : mid)
                    x = section.step (x);

                _mm_store_ps (middle + 4 * i, x);
            }

            for (int s = 0; s < numMiddleSections; ++s)
                mid[s].storeState (sections[(size_t) s]);
        }

        {
            constexpr int outerSections = 2 * numOuterSections;
            SectionLanes out[outerSections];

            for (int s = 0; s < outerSections; ++s)
                out[s] = SectionLanes::of (sections[(size_t) (numMiddleSections + s)]);

            for (int i = 0; i < m; ++i)
            {
                const auto y = _mm_load_ps (middle + 4 * i);
                __m128 x[2] = { _mm_movelh_ps (y, y), _mm_movehl_ps (y, y) };

                for (int k = 0; k < numOuterSections; ++k)
                    for (int side = 0; side < 2; ++side)
                        x[side] = out[side * numOuterSections + k].step (x[side]);

                _mm_store_ps (outer + 8 * i, x[0]);
                _mm_store_ps (outer + 8 * i + 4, x[1]);
            }

            for (int s = 0; s < outerSections; ++s)
                out[s].storeState (sections[(size_t) (numMiddleSections + s)]);
        }

        for (int i = 0; i < m; ++i)
        {
            // While a glide runs: target − step × (remaining − i); after it, target − step × 0.
            const auto g01 = _mm_sub_ps (target01, _mm_mul_ps (step01, _mm_max_ps (ahead01, zero)));
            const auto g23 = _mm_sub_ps (target23, _mm_mul_ps (step23, _mm_max_ps (ahead23, zero)));
            ahead01 = _mm_sub_ps (ahead01, one);
            ahead23 = _mm_sub_ps (ahead23, one);

            // ((band 0 + band 1) + band 2) + band 3, channels in lanes 0 and 1.
            const auto p = _mm_mul_ps (_mm_load_ps (outer + 8 * i), g01), q = _mm_mul_ps (_mm_load_ps (outer + 8 * i + 4), g23);
            const auto sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (p, _mm_movehl_ps (p, p)), q), _mm_movehl_ps (q, q));

            _mm_store_ss (outLeft + start + i, sum);
            _mm_store_ss (outRight + start + i, _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    }
}
#endif

#if GK_FOUR_BAND_FUSED
__attribute__ ((target ("avx")))
void FourBandSplit::runFused (const float* left, const float* right, float* outLeft, float* outRight, int n,
                              const std::array<Gain, numBands>& gains) noexcept
{
    // All seven sections in one pass, sample by sample: the middle pair in four lanes, the two
    // outer pairs side by side in eight, so that their recursions overlap. The same operations on
    // the same lanes as runVector, so the same output bit for bit; only without FMA, which would
    // round differently (this function enables AVX alone).
    SectionLanes mid[numMiddleSections];

    for (int s = 0; s < numMiddleSections; ++s)
        mid[s] = SectionLanes::of (sections[(size_t) s]);

    // Lanes 0..3 the lower pair's section k, lanes 4..7 the upper pair's.
    __m256 ob0[numOuterSections], ob1[numOuterSections], ob2[numOuterSections], oa1[numOuterSections], oa2[numOuterSections];
    __m256 os1[numOuterSections], os2[numOuterSections];

    for (int k = 0; k < numOuterSections; ++k)
    {
        const auto& lo = sections[(size_t) (numMiddleSections + k)];
        const auto& hi = sections[(size_t) (numMiddleSections + numOuterSections + k)];
        // (Lambdas would not inherit this function's target: the loads are spelt out.)
        ob0[k] = _mm256_set_m128 (_mm_load_ps (hi.b0), _mm_load_ps (lo.b0));
        ob1[k] = _mm256_set_m128 (_mm_load_ps (hi.b1), _mm_load_ps (lo.b1));
        ob2[k] = _mm256_set_m128 (_mm_load_ps (hi.b2), _mm_load_ps (lo.b2));
        oa1[k] = _mm256_set_m128 (_mm_load_ps (hi.a1), _mm_load_ps (lo.a1));
        oa2[k] = _mm256_set_m128 (_mm_load_ps (hi.a2), _mm_load_ps (lo.a2));
        os1[k] = _mm256_set_m128 (_mm_load_ps (hi.s1), _mm_load_ps (lo.s1));
        os2[k] = _mm256_set_m128 (_mm_load_ps (hi.s2), _mm_load_ps (lo.s2));
    }

    // Bands 0, 0, 1, 1, 2, 2, 3, 3: each band's gain in the lanes of its two channels.
    alignas (32) float targets[8], steps[8], remaining[8];

    for (int lane = 0; lane < 8; ++lane)
    {
        const auto& g = gains[(size_t) (lane / 2)];
        targets[lane] = g.target;
        steps[lane] = g.step;
        remaining[lane] = (float) g.remaining;
    }

    const auto target = _mm256_load_ps (targets), step = _mm256_load_ps (steps);
    auto ahead = _mm256_load_ps (remaining);
    const auto one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps();

    for (int i = 0; i < n; ++i)
    {
        auto x = stereoPair (left, right, i);

        for (auto& section : mid)
            x = section.step (x);

        auto z = _mm256_set_m128 (_mm_movehl_ps (x, x), _mm_movelh_ps (x, x));

        for (int k = 0; k < numOuterSections; ++k)
        {
            const auto y = _mm256_add_ps (_mm256_mul_ps (z, ob0[k]), os1[k]);
            os1[k] = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (z, ob1[k]), _mm256_mul_ps (y, oa1[k])), os2[k]);
            os2[k] = _mm256_sub_ps (_mm256_mul_ps (z, ob2[k]), _mm256_mul_ps (y, oa2[k]));
            z = y;
        }

        // While a glide runs: target − step × (remaining − i); after it, target − step × 0.
        const auto g = _mm256_sub_ps (target, _mm256_mul_ps (step, _mm256_max_ps (ahead, zero)));
        ahead = _mm256_sub_ps (ahead, one);

        // ((band 0 + band 1) + band 2) + band 3, channels in lanes 0 and 1.
        const auto weighted = _mm256_mul_ps (z, g);
        const auto p = _mm256_castps256_ps128 (weighted), q = _mm256_extractf128_ps (weighted, 1);
        const auto sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (p, _mm_movehl_ps (p, p)), q), _mm_movehl_ps (q, q));

        _mm_store_ss (outLeft + i, sum);
        _mm_store_ss (outRight + i, _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (int s = 0; s < numMiddleSections; ++s)
        mid[s].storeState (sections[(size_t) s]);

    for (int k = 0; k < numOuterSections; ++k)
    {
        auto& lo = sections[(size_t) (numMiddleSections + k)];
        auto& hi = sections[(size_t) (numMiddleSections + numOuterSections + k)];
        _mm_store_ps (lo.s1, _mm256_castps256_ps128 (os1[k]));
        _mm_store_ps (lo.s2, _mm256_castps256_ps128 (os2[k]));
        _mm_store_ps (hi.s1, _mm256_extractf128_ps (os1[k], 1));
        _mm_store_ps (hi.s2, _mm256_extractf128_ps (os2[k], 1));
    }
}
#endif

#if ! defined (__SSE2__)
void FourBandSplit::runVector (const float* left, const float* right, float* outLeft, float* outRight, int n,
                               const std::array<Gain, numBands>& gains) noexcept
{
    runScalar (left, right, outLeft, outRight, n, gains);
}
#endif
