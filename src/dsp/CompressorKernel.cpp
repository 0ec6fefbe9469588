#include "CompressorKernel.h"

#include "core/FloatCompare.h"
#include "core/ScopedFlushToZero.h"
#include "dsp/SoftClip.h"
#include "dsp/SumOfSquares.h"
#include "dsp/filters/SteadyPair.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
#endif

#if defined (__SSE2__)
 #include <emmintrin.h>

namespace
{
    // The two channels of the detector's loops in lanes 0 and 1 of one register.
    inline __m128 loadLanes (const float* a, const float* b, int i) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (a + i), _mm_load_ss (b + i));
    }

    inline __m128 secondLane (__m128 v) noexcept
    {
        return _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1));
    }

    inline void storeLanes (__m128 v, float* a, float* b, int i) noexcept
    {
        _mm_store_ss (a + i, v);
        _mm_store_ss (b + i, secondLane (v));
    }

    inline __m128 magnitudeLanes (const float* a, const float* b, int i) noexcept
    {
        return _mm_and_ps (loadLanes (a, b, i), _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    }

    /** A steady detector filter run in the detector's loop, in place on the detector's floats. */
    struct LoopFilter
    {
        explicit LoopFilter (const Dsp::SteadySection* s) noexcept
            : pair (s != nullptr ? Dsp::SteadyPair (*s) : Dsp::SteadyPair()) {}

        /** Sample i of both channels through the section in double, written back in place as
            floats; gives their magnitudes. */
        __m128 magnitudes (float* a, float* b, int i) noexcept
        {
            const __m128 y = _mm_cvtpd_ps (pair.process (_mm_cvtps_pd (loadLanes (a, b, i))));
            storeLanes (y, a, b, i);
            return _mm_and_ps (y, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        }

        void finish (const Dsp::SteadySection& s) const noexcept    { pair.finish (s); }

        Dsp::SteadyPair pair;
    };

    /** A pair of per-channel values in lanes 0 and 1. */
    inline __m128 pairLanes (const std::array<float, 2>& v) noexcept
    {
        return _mm_setr_ps (v[0], v[1], 0.0f, 0.0f);
    }
} // namespace
#endif

namespace
{
   #if ! defined (__SSE2__)
    /** Sample i of both channels through a steady detector filter, in place (the cascade's arithmetic). */
    inline void filterSample (const Dsp::SteadySection& s, float* a, float* b, int i) noexcept
    {
        a[i] = (float) s.left->process ((double) a[i], s.section);
        b[i] = (float) s.right->process ((double) b[i], s.section);
    }

    inline void finishFilter (const Dsp::SteadySection& s) noexcept
    {
        s.left->flushDenormals();
        s.right->flushDenormals();
    }
   #endif

    constexpr float decibelsPerNeper = 8.6858896380650365f;   // 20 / ln 10

    float gainFromDecibels (float dB) noexcept
    {
        return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
    }

    /** The envelope's one-pole: the attack while the level moves the way the mode acts on (up for
        downward compression and upward expansion, down for upward compression and the gate). */
    inline float envelopeStep (float env, float level, float attack, float release, bool attackWhenRising, bool knownMode) noexcept
    {
        const float towards = attackWhenRising ? (level > env ? attack : release) : (level < env ? attack : release);
        return (env - level) * (knownMode ? towards : 0.0f) + level;
    }

    const float maxLinearGain = std::pow (10.0f, CompressorKernel::maxGainDb / 20.0f);

    double sumOfSquaresBaseline (const float* d, int n) noexcept    { return sumOfSquares (d, n); }

   #if defined (__x86_64__) || defined (__i386__)
    [[gnu::target ("avx2")]] double sumOfSquaresAvx2 (const float* d, int n) noexcept    { return sumOfSquares (d, n); }
   #endif

    /** RMS of channel k over n samples; 0 when there is none. */
    float channelRms (const juce::AudioBuffer<float>& b, int k, int n, CompressorKernel::Lanes lanes) noexcept
    {
        if (k >= b.getNumChannels() || n < 1 || b.hasBeenCleared())
            return 0.0f;

        const float* d = b.getReadPointer (k);
       #if defined (__x86_64__) || defined (__i386__)
        const double total = lanes == CompressorKernel::Lanes::avx2 ? sumOfSquaresAvx2 (d, n) : sumOfSquaresBaseline (d, n);
       #else
        juce::ignoreUnused (lanes);
        const double total = sumOfSquaresBaseline (d, n);
       #endif
        return (float) std::sqrt (total / n);
    }

    float meanRms01 (const juce::AudioBuffer<float>& b, int n, CompressorKernel::Lanes lanes) noexcept
    {
        return 0.5f * channelRms (b, 0, n, lanes) + 0.5f * channelRms (b, 1, n, lanes);
    }

    /** Natural log of a positive normal float to a few ulps, without branches or calls so that
        block loops vectorise: x = m 2^e with m in [sqrt 1/2, sqrt 2), then the atanh series,
        summed in pairs (Estrin) so that its chain of dependent steps stays short. */
    inline float logApprox (float x) noexcept
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        const std::int32_t e = (bits - 0x3f3504f3) >> 23;
        const std::int32_t mantissaBits = bits - (std::int32_t) ((std::uint32_t) e << 23);   // shifted unsigned: e may be negative
        float m;
        std::memcpy (&m, &mantissaBits, sizeof (m));

        const float f = m - 1.0f, s = f / (2.0f + f), s2 = s * s, s4 = s2 * s2;
        const float series = s2 * ((1.0f / 3.0f + s2 * (1.0f / 5.0f)) + s4 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)));
        return (float) e * 0.6931471806f + 2.0f * s * (1.0f + series);
    }

    /** e^x for x within -80..80 to a few ulps, branch-free: 2^k e^r with |r| <= ln 2 / 2, the
        series summed in pairs (Estrin). */
    inline float expApprox (float x) noexcept
    {
        // Held inside the range (a level of silence asks for e^-inf): 2^k must stay a float. A NaN
        // reads as -80, as with fmax; written as selects, since GCC vectorises no loop that calls
        // fmin or fmax without -ffinite-math-only.
        x = x > -80.0f ? x : -80.0f;
        x = x < 80.0f ? x : 80.0f;
        const float k = x * 1.4426950409f;
        const std::int32_t ki = (std::int32_t) (k + 128.5f) - 128;   // rounded, for k above -128
        const float kf = (float) ki;
        const float r = x - kf * 0.693145751953125f - kf * 1.428606820309417e-6f;
        const float r2 = r * r, r4 = r2 * r2;
        const float p = (1.0f + r) + r2 * (0.5f + r * (1.0f / 6.0f)) + r4 * ((1.0f / 24.0f + r * (1.0f / 120.0f)) + r2 * (1.0f / 720.0f));
        const std::int32_t scaleBits = (std::int32_t) ((std::uint32_t) (ki + 127) << 23);
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return p * scale;
    }

   #if defined (__SSE2__)
    inline __m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
    }

    /** One sample of both channels' peak followers and RMS windows (their squares interleaved,
        the next to replace at pos) for magnitudes m, the plain loop's steps lane for lane. */
    inline void stepPeakAndWindow (__m128 m, __m128 decays, float* squares, int& pos, int length, __m128& peak, __m128& sum) noexcept
    {
        peak = select (_mm_cmplt_ps (peak, m), m, _mm_mul_ps (peak, decays));

        auto* slot = reinterpret_cast<__m128i*> (squares + 2 * pos);
        const __m128 square = _mm_mul_ps (m, m);
        sum = _mm_add_ps (_mm_sub_ps (sum, _mm_castsi128_ps (_mm_loadl_epi64 (slot))), square);
        _mm_storel_epi64 (slot, _mm_castps_si128 (square));
        sum = _mm_max_ps (_mm_setzero_ps(), sum);   // below 0 reads 0, a NaN stays

        if (++pos == length)
            pos = 0;
    }
   #endif
} // namespace

//==============================================================================
CompressorKernel::GainComputer::GainComputer (float thresholdDb, float r, float kneeDb, int mode) noexcept
    : threshold (thresholdDb)
{
    // Every mode is a slope on one side of the threshold: downward compression and upward
    // expansion act above it, upward compression and the gate below it.
    side = mode == downward || mode == upwardExpansion ? 1.0f : -1.0f;
    slope = mode == downward || mode == upward ? r : (mode == gate || mode == upwardExpansion ? -r : 0.0f);

    kneeLo = juce::jmax (threshold - kneeDb, -200.0f);
    kneeHi = threshold + kneeDb;
    edgeLo = kneeLo + plain (kneeLo);
    edgeHi = kneeHi + plain (kneeHi);
    inverseWidth = kneeDb != 0.0f ? 1.0f / (2.0f * kneeDb) : 0.0f;
    bezierLinear = 2.0f * (threshold - edgeLo);
    bezierSquare = edgeLo - 2.0f * threshold + edgeHi;
    kneeReach = kneeDb != 0.0f ? kneeDb - 0.1f : -1.0f;
}

float CompressorKernel::GainComputer::plain (float L) const noexcept
{
    // Both sides are worked out before one is picked, so block loops stay free of branches.
    const float d = L - threshold, g = slope * d;
    return d * side > 0.0f ? g : 0.0f;
}

float CompressorKernel::GainComputer::forDecibels (float L) const noexcept
{
    // A quadratic Bezier through the knee's edges with its control point at the threshold, as a
    // polynomial in t.
    const float t = juce::jmin (1.0f, juce::jmax (0.0f, (L - kneeLo) * inverseWidth));
    const float B = edgeLo + t * (bezierLinear + t * bezierSquare);
    const float inKnee = B - L, outside = plain (L);
    return std::abs (L - threshold) < kneeReach ? inKnee : outside;
}

float CompressorKernel::GainComputer::operator() (float level) const noexcept
{
    return forDecibels (level > 0.0f ? juce::jmax (decibelsPerNeper * std::log (level), -200.0f) : -200.0f);
}

namespace
{
    /** One level's gain. */
    [[gnu::always_inline]] inline float gainOf (const CompressorKernel::GainComputer& computer, float level) noexcept
    {
        constexpr float silence = 1.0e-10f;   // -200 dB
        const float maxNepers = CompressorKernel::maxGainDb / decibelsPerNeper;
        level = juce::jmax (silence, level);   // NaN reads as silence
        const float g = computer.forDecibels (juce::jmax (decibelsPerNeper * logApprox (level), -200.0f));
        const float gain = juce::jmin (expApprox (juce::jmin (g * (-1.0f / decibelsPerNeper), maxNepers)), maxLinearGain);
        return g < 100.0f ? gain : 0.0f;   // no change (g = 0) gives exactly 1
    }

    /** The gain loop, inlined into one function per instruction set. */
    [[gnu::always_inline]] inline void computeGains (const CompressorKernel::GainComputer& shared, const float* levels, float* gains, int n) noexcept
    {
        const auto computer = shared;         // a local copy: gains cannot alias its settings

        for (int i = 0; i < n; ++i)
            gains[i] = gainOf (computer, levels[i]);
    }

    void computeGainsBaseline (const CompressorKernel::GainComputer& c, const float* levels, float* gains, int n) noexcept
    {
        computeGains (c, levels, gains, n);
    }
} // namespace

#if defined (__x86_64__) || defined (__i386__)
namespace
{
    /** logApprox in lanes: y = log x. */
    template <std::size_t k>
    [[gnu::target ("avx2"), gnu::always_inline]] inline void logLanes (const __m256 (&x)[k], __m256 (&y)[k]) noexcept
    {
        __m256 e[k], s[k], s2[k];

        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256i bits = _mm256_castps_si256 (x[j]);
            const __m256i exponent = _mm256_srai_epi32 (_mm256_sub_epi32 (bits, _mm256_set1_epi32 (0x3f3504f3)), 23);
            const __m256 m = _mm256_castsi256_ps (_mm256_sub_epi32 (bits, _mm256_slli_epi32 (exponent, 23)));
            const __m256 f = _mm256_sub_ps (m, _mm256_set1_ps (1.0f));
            e[j] = _mm256_cvtepi32_ps (exponent);
            s[j] = _mm256_div_ps (f, _mm256_add_ps (_mm256_set1_ps (2.0f), f));
        }

        for (std::size_t j = 0; j < k; ++j)
        {
            s2[j] = _mm256_mul_ps (s[j], s[j]);
            const __m256 s4 = _mm256_mul_ps (s2[j], s2[j]);
            const __m256 low = _mm256_add_ps (_mm256_set1_ps (1.0f / 3.0f), _mm256_mul_ps (s2[j], _mm256_set1_ps (1.0f / 5.0f)));
            const __m256 high = _mm256_add_ps (_mm256_set1_ps (1.0f / 7.0f), _mm256_mul_ps (s2[j], _mm256_set1_ps (1.0f / 9.0f)));
            const __m256 series = _mm256_mul_ps (s2[j], _mm256_add_ps (low, _mm256_mul_ps (s4, high)));
            const __m256 twoS = _mm256_mul_ps (_mm256_set1_ps (2.0f), s[j]);
            y[j] = _mm256_add_ps (_mm256_mul_ps (e[j], _mm256_set1_ps (0.6931471806f)),
                                  _mm256_mul_ps (twoS, _mm256_add_ps (_mm256_set1_ps (1.0f), series)));
        }
    }

    /** expApprox in lanes, in place. */
    template <std::size_t k>
    [[gnu::target ("avx2"), gnu::always_inline]] inline void expLanes (__m256 (&v)[k]) noexcept
    {
        __m256i ki[k];
        __m256 r[k];

        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256 x = _mm256_min_ps (_mm256_max_ps (v[j], _mm256_set1_ps (-80.0f)), _mm256_set1_ps (80.0f));   // a NaN reads as -80
            const __m256 scaled = _mm256_mul_ps (x, _mm256_set1_ps (1.4426950409f));
            ki[j] = _mm256_sub_epi32 (_mm256_cvttps_epi32 (_mm256_add_ps (scaled, _mm256_set1_ps (128.5f))), _mm256_set1_epi32 (128));
            const __m256 kf = _mm256_cvtepi32_ps (ki[j]);
            r[j] = _mm256_sub_ps (_mm256_sub_ps (x, _mm256_mul_ps (kf, _mm256_set1_ps (0.693145751953125f))),
                                  _mm256_mul_ps (kf, _mm256_set1_ps (1.428606820309417e-6f)));
        }

        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256 r2 = _mm256_mul_ps (r[j], r[j]), r4 = _mm256_mul_ps (r2, r2);
            const __m256 low = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (1.0f), r[j]),
                                              _mm256_mul_ps (r2, _mm256_add_ps (_mm256_set1_ps (0.5f), _mm256_mul_ps (r[j], _mm256_set1_ps (1.0f / 6.0f)))));
            const __m256 high = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (1.0f / 24.0f), _mm256_mul_ps (r[j], _mm256_set1_ps (1.0f / 120.0f))),
                                               _mm256_mul_ps (r2, _mm256_set1_ps (1.0f / 720.0f)));
            const __m256 p = _mm256_add_ps (low, _mm256_mul_ps (r4, high));
            const __m256 scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (ki[j], _mm256_set1_epi32 (127)), 23));
            v[j] = _mm256_mul_ps (p, scale);
        }
    }
} // namespace

/** computeGains in AVX2 registers, step for step: the same operations in the same order, so the
    same gains to the bit. GCC's own vectorisation of the loop makes each select a compare, two
    masks and a blend; here a select that is a minimum or maximum (the same for every value
    the loop can meet) is one instruction, and the loop has a third fewer. */
struct CompressorKernel::GainComputer::Avx2Loop
{
    /** Vectors of eight levels worked side by side: a level's log, curve and exponential are one
        long chain of dependent steps, and with the chains' steps interleaved the processor
        runs one while another waits. */
    static constexpr std::size_t chains = 4;

    [[gnu::target ("avx2")]] static void process (const GainComputer& c, const float* levels, float* gains, int n) noexcept
    {
        int i = 0;

        for (; i + 8 * (int) chains <= n; i += 8 * (int) chains)
            gainsOf<chains> (c, levels + i, gains + i);

        for (; i + 8 <= n; i += 8)
            gainsOf<1> (c, levels + i, gains + i);

        for (; i < n; ++i)
            gains[i] = gainOf (c, levels[i]);
    }

    /** 8 k gains; each statement runs for every chain before the next. */
    template <std::size_t k>
    [[gnu::target ("avx2"), gnu::always_inline]] static inline void gainsOf (const GainComputer& c, const float* levels, float* gains) noexcept
    {
        const __m256 zero = _mm256_setzero_ps(), magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 level[k], L[k], g[k], gain[k];

        // Inputs below silence (and NaN) read as silence: maxps gives its second operand then.
        for (std::size_t j = 0; j < k; ++j)
            level[j] = _mm256_max_ps (_mm256_loadu_ps (levels + 8 * j), _mm256_set1_ps (1.0e-10f));

        logLanes<k> (level, L);

        for (std::size_t j = 0; j < k; ++j)
            L[j] = _mm256_max_ps (_mm256_mul_ps (_mm256_set1_ps (decibelsPerNeper), L[j]), _mm256_set1_ps (-200.0f));

        // forDecibels.
        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256 x = _mm256_mul_ps (_mm256_sub_ps (L[j], _mm256_set1_ps (c.kneeLo)), _mm256_set1_ps (c.inverseWidth));
            const __m256 t = _mm256_min_ps (_mm256_max_ps (x, zero), _mm256_set1_ps (1.0f));
            const __m256 B = _mm256_add_ps (_mm256_set1_ps (c.edgeLo),
                                            _mm256_mul_ps (t, _mm256_add_ps (_mm256_set1_ps (c.bezierLinear), _mm256_mul_ps (t, _mm256_set1_ps (c.bezierSquare)))));
            const __m256 inKnee = _mm256_sub_ps (B, L[j]);
            const __m256 d = _mm256_sub_ps (L[j], _mm256_set1_ps (c.threshold));
            const __m256 onSide = _mm256_cmp_ps (_mm256_mul_ps (d, _mm256_set1_ps (c.side)), zero, _CMP_GT_OQ);
            const __m256 outside = _mm256_and_ps (onSide, _mm256_mul_ps (_mm256_set1_ps (c.slope), d));
            const __m256 nearThreshold = _mm256_cmp_ps (_mm256_and_ps (d, magnitude), _mm256_set1_ps (c.kneeReach), _CMP_LT_OQ);
            g[j] = _mm256_blendv_ps (outside, inKnee, nearThreshold);
            gain[j] = _mm256_min_ps (_mm256_mul_ps (g[j], _mm256_set1_ps (-1.0f / decibelsPerNeper)),
                                     _mm256_set1_ps (CompressorKernel::maxGainDb / decibelsPerNeper));
        }

        expLanes<k> (gain);

        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256 limited = _mm256_min_ps (gain[j], _mm256_set1_ps (maxLinearGain));
            _mm256_storeu_ps (gains + 8 * j, _mm256_and_ps (_mm256_cmp_ps (g[j], _mm256_set1_ps (100.0f), _CMP_LT_OQ), limited));
        }
    }
};
#endif

namespace
{
    /** A release of 20 x peak / rms milliseconds (within 0.005 .. 5000) is a rate of 50 x rms /
        peak per second (within 0.2 .. 200000): one division. A peak of 0 gives the fastest rate,
        as the shortest release did. -1 where the RMS is 0 (the last coefficient stays). */
    [[gnu::always_inline]] inline float releaseOf (float rms, float peak, float perSample) noexcept
    {
        float u = rms * 50.0f / peak;
        u = u < 200000.0f ? u : 200000.0f;
        u = u > 0.2f ? u : 0.2f;
        const float r = expApprox (u * perSample);
        return rms > 0.0f ? r : -1.0f;
    }

    /** The window sums become the RMS; with the auto release, each sample also gets its release
        coefficient (releaseOf). */
    template <bool releaseFollowsLevel>
    [[gnu::always_inline]] inline void levelsAndReleases (float* rms, const float* peaks, float* releases, int n, float fLength, float perSample) noexcept
    {
        for (int i = 0; i < n; ++i)
            rms[i] = std::sqrt (rms[i] / fLength);

        if constexpr (releaseFollowsLevel)
        {
            for (int i = 0; i < n; ++i)
                releases[i] = releaseOf (rms[i], peaks[i], perSample);
        }
        else
        {
            juce::ignoreUnused (peaks, releases, perSample);
        }
    }

    template <bool releaseFollowsLevel>
    void levelsAndReleasesBaseline (float* rms, const float* peaks, float* releases, int n, float fLength, float perSample) noexcept
    {
        levelsAndReleases<releaseFollowsLevel> (rms, peaks, releases, n, fLength, perSample);
    }

   #if defined (__x86_64__) || defined (__i386__)
    /** 8 k releaseOf in AVX2 registers, the chains' steps interleaved as in the gain curve's loop;
        the same operations, so the same coefficients to the bit. */
    template <std::size_t k>
    [[gnu::target ("avx2"), gnu::always_inline]] inline void releasesOf (const float* rms, const float* peaks, float* releases, float perSample) noexcept
    {
        __m256 level[k], u[k];

        for (std::size_t j = 0; j < k; ++j)
        {
            level[j] = _mm256_loadu_ps (rms + 8 * j);
            const __m256 rate = _mm256_div_ps (_mm256_mul_ps (level[j], _mm256_set1_ps (50.0f)), _mm256_loadu_ps (peaks + 8 * j));
            const __m256 limited = _mm256_max_ps (_mm256_min_ps (rate, _mm256_set1_ps (200000.0f)), _mm256_set1_ps (0.2f));   // a NaN reads as the top
            u[j] = _mm256_mul_ps (limited, _mm256_set1_ps (perSample));
        }

        expLanes<k> (u);

        for (std::size_t j = 0; j < k; ++j)
        {
            const __m256 measured = _mm256_cmp_ps (level[j], _mm256_setzero_ps(), _CMP_GT_OQ);
            _mm256_storeu_ps (releases + 8 * j, _mm256_blendv_ps (_mm256_set1_ps (-1.0f), u[j], measured));
        }
    }

    template <bool releaseFollowsLevel>
    [[gnu::target ("avx2")]] void levelsAndReleasesAvx2 (float* rms, const float* peaks, float* releases, int n, float fLength, float perSample) noexcept
    {
        levelsAndReleases<false> (rms, peaks, releases, n, fLength, perSample);

        if constexpr (releaseFollowsLevel)
        {
            constexpr std::size_t chains = 4;
            int i = 0;

            for (; i + 8 * (int) chains <= n; i += 8 * (int) chains)
                releasesOf<chains> (rms + i, peaks + i, releases + i, perSample);

            for (; i + 8 <= n; i += 8)
                releasesOf<1> (rms + i, peaks + i, releases + i, perSample);

            for (; i < n; ++i)
                releases[i] = releaseOf (rms[i], peaks[i], perSample);
        }
    }
   #endif
} // namespace

CompressorKernel::Lanes CompressorKernel::widestLanes() noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    static const Lanes widest = __builtin_cpu_supports ("avx2") ? Lanes::avx2 : Lanes::baseline;
    return widest;
   #else
    return Lanes::baseline;
   #endif
}

void CompressorKernel::GainComputer::process (const float* levels, float* gains, int n, Lanes lanes) const noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    if (lanes == Lanes::avx2)
        return Avx2Loop::process (*this, levels, gains, n);
   #endif

    juce::ignoreUnused (lanes);
    computeGainsBaseline (*this, levels, gains, n);
}

//==============================================================================
void CompressorKernel::LinearRamp::setTarget (float newTarget) noexcept
{
    if (approximatelyEqualRelative (newTarget, target))
        return;

    target = newTarget;
    remaining = length;

    if (length == 0)
        current = target;
    else
        step = (target - current) / (float) length;
}

float CompressorKernel::LinearRamp::advance (int n) noexcept
{
    if (n >= remaining)
    {
        current = target;
        remaining = 0;
    }
    else
    {
        current += step * (float) n;
        remaining -= n;
    }

    return current;
}

//==============================================================================
float CompressorKernel::CachedGain::of (float newDecibels) noexcept
{
    if (! (newDecibels == decibels))
    {
        decibels = newDecibels;
        gain = gainFromDecibels (newDecibels);
    }

    return gain;
}

float CompressorKernel::CachedCoefficient::of (float newMilliseconds, double newRate) noexcept
{
    if (! (newMilliseconds == milliseconds && newRate == rate))
    {
        milliseconds = newMilliseconds;
        rate = newRate;
        value = (float) std::exp ((double) (1000.0f / newMilliseconds) * (-1.0 / newRate));
    }

    return value;
}

//==============================================================================
CompressorKernel::CompressorKernel()
{
    lookaheadBuffer.clear();
}

void CompressorKernel::setMidSide (bool on, int midTakesGainOf, int sideTakesGainOf) noexcept
{
    midSide = on;
    midTakes = midTakesGainOf;
    sideTakes = sideTakesGainOf;
}

void CompressorKernel::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    // The ring holds half a second, at least one sample; a new ring starts writing at 0.
    if (const int ringLength = juce::jmax (1, (int) (sampleRate * 0.5)); lookaheadBuffer.getNumSamples() != ringLength)
    {
        lookaheadBuffer.setSize (2, ringLength);
        lookaheadBuffer.clear();
        lookaheadWritePos = 0;
    }

    chunkSize = juce::jlimit (1, lookaheadBuffer.getNumSamples(), maximumBlockSize);

    for (auto* b : { &detectorBuffer, &rmsLevels, &envelopeBuffer, &gainBuffers, &peakScratch, &releaseScratch })
        b->setSize (2, chunkSize);

    shaperBuffer.setSize (4, chunkSize);

    for (auto& g : makeupGains)
        g.setLength ((int) std::floor (sampleRate * 0.5));

    rmsSums.fill (0.0f);
    peakLevels.fill (0.0f);
}

void CompressorKernel::reset() noexcept
{
    lookaheadBuffer.clear();
    rmsWindowLength.fill (0);   // rebuilt, with cleared sums, by the next block
    rmsSums.fill (0.0f);
    peakLevels.fill (0.0f);
    envelopes.fill (0.0f);
}

void CompressorKernel::process (juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples(), channels = block.getNumChannels();

    if (chunkSize == 0 || channels < 1 || n < 1)
        return;

    for (int start = 0; start < n; start += chunkSize)
    {
        const int length = juce::jmin (chunkSize, n - start);
        juce::AudioBuffer<float> chunk (block.getArrayOfWritePointers(), channels, start, length);
        processChunk (chunk, length);
    }
}

void CompressorKernel::processChunk (juce::AudioBuffer<float>& chunk, int n) noexcept
{
    const int channels = chunk.getNumChannels();
    const int c0 = channels > 2 && sidechain ? 2 : 0;
    const int c1 = c0 + 1;

    // Pre-gain, on every channel (the sidechain included), ramped from the last block's. With
    // none to apply, the detector's mix reads the input as it came and measures it on the way.
    const float gPre = preGain.of (preGainDb);
    const bool inputMeasuredInMix = c1 < channels && preGainLast == 1.0f && gPre == 1.0f && ! chunk.hasBeenCleared();

    if (inputMeasuredInMix)
    {
        std::array<EightSquareSums, 2> squares;
        mixDetector (chunk, n, c0, c1, squares.data());

        for (size_t k = 0; k < 2; ++k)
            inputRms[k] = (float) std::sqrt (squares[k].total() / n);
    }
    else
    {
        inputRms[0] = channelRms (chunk, c0, n, lanes);
        inputRms[1] = channelRms (chunk, c1, n, lanes);

        for (int c = 0; c < channels; ++c)
            chunk.applyGainRamp (c, 0, n, preGainLast, gPre);

        mixDetector (chunk, n, c0, c1, nullptr);
    }

    preGainLast = gPre;

    // A steady filter runs inside the auto release's first loop, which its chain of dependent
    // steps overlaps. The fused detector's one loop has no lanes to spare for it: there (and in
    // the feedback detector) it takes its own pass.
    Dsp::SteadySection steady;
    bool filterInLoop = false;

    if (detectorFilter != nullptr)
    {
        juce::AudioBuffer<float> detector (detectorBuffer.getArrayOfWritePointers(), 2, n);

        if (autoRelease && ! feedback)
            filterInLoop = detectorFilter->filterDetectorOrHandOver (detector, steady);
        else
            detectorFilter->filterDetector (detector);
    }

    {
        const ScopedFlushToZero noDenormals;
        runDetector (n, filterInLoop ? &steady : nullptr);
    }

    applyLookahead (chunk, n, channels);
    const auto [reduced0, reduced1] = applyGains (chunk, n, channels);
    reducedRms = 0.5f * reduced0 + 0.5f * reduced1;
    const bool madeUp = applyMakeup (chunk, n, channels, c0);
    const bool shaped = applyShapers (chunk, n, channels);

    if (audition)
        for (int c = 0; c < juce::jmin (2, channels); ++c)
            chunk.copyFrom (c, 0, detectorBuffer, c, 0, n);

    // A chunk that nothing changed since the gains has the RMS measured then.
    if (c0 == 0 && ! madeUp && ! shaped && ! audition)
    {
        outputRms = { reduced0, reduced1 };
    }
    else
    {
        outputRms[0] = channelRms (chunk, c0, n, lanes);
        outputRms[1] = channelRms (chunk, c1, n, lanes);
    }

    if (std::isnan (outputRms[0]))
    {
        chunk.clear();
        reset();
    }
}

void CompressorKernel::mixDetector (const juce::AudioBuffer<float>& chunk, int n, int c0, int c1, EightSquareSums* squares) noexcept
{
    // Linked stereo (each channel leaning to the mid by the link), or mid and side.
    const int channels = chunk.getNumChannels();
    const float spread = 1.0f - stereoLink;
    const float* a = chunk.getReadPointer (juce::jmin (c0, channels - 1));
    const float* b = chunk.getReadPointer (juce::jmin (c1, channels - 1));
    float* d0 = detectorBuffer.getWritePointer (0);
    float* d1 = detectorBuffer.getWritePointer (1);

    const auto mix = [&] (int i)
    {
        const float mid = (b[i] + a[i]) * 0.5f, side = (b[i] - a[i]) * 0.5f;
        d0[i] = midSide ? mid : mid - spread * side;
        d1[i] = midSide ? side : mid + spread * side;
    };

    if (squares == nullptr)
    {
        for (int i = 0; i < n; ++i)
            mix (i);

        return;
    }

    // In sumOfSquares's order, so the RMS is channelRms's.
    auto sa = squares[0], sb = squares[1];
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
        {
            mix (i + j);
            sa.add (j, a[i + j]);
            sb.add (j, b[i + j]);
        }

    for (; i < n; ++i)
    {
        mix (i);
        sa.add (0, a[i]);
        sb.add (0, b[i]);
    }

    squares[0] = sa;
    squares[1] = sb;
}

void CompressorKernel::runDetector (int n, const Dsp::SteadySection* filter) noexcept
{
    const float attack = attackCoefficient.of (attackMs, sampleRate);
    const float release = releaseCoefficient.of (releaseMs, sampleRate);

    // Both windows are rebuilt together: a sum cleared while its window keeps its squares would
    // stay short of the window's content for good.
    if (rmsWindowLength[0] != (int) window || rmsWindowLength[1] != (int) window)
    {
        rmsWindowLength.fill ((int) window);
        rmsWindowPos.fill (0);
        rmsSums.fill (0.0f);

        rmsWindows.fill (0.0f);
    }

    if (feedback)
    {
        for (int ch = 0; ch < 2; ++ch)
            runFeedbackDetector (ch, n, attack, release);
    }
    else if (filter != nullptr)
    {
        runFeedForward<true> (n, attack, release, filter);
    }
    else
    {
        runFeedForward<false> (n, attack, release, nullptr);
    }

    const auto computeGain = getGainComputer();

    for (int ch = 0; ch < 2; ++ch)
        computeGain.process (envelopeBuffer.getReadPointer (ch), gainBuffers.getWritePointer (ch), n, lanes);
}

template <bool filtered>
void CompressorKernel::runFeedForward (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept
{
    if (usePeak)
        autoRelease ? runFeedForwardDetector<true, true, filtered> (n, attack, release, filter)
                    : runFusedDetector<true, filtered> (n, attack, release, filter);
    else
        autoRelease ? runFeedForwardDetector<false, true, filtered> (n, attack, release, filter)
                    : runFusedDetector<false, filtered> (n, attack, release, filter);
}

template <bool levelIsPeak, bool releaseFollowsLevel, bool filtered>
void CompressorKernel::runFeedForwardDetector (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept
{
    // The windows are rebuilt and advanced together, so they share one position.
    float* squares = rmsWindows.data();
    const int length = rmsWindowLength[0];
    int pos = rmsWindowPos[0];
    const float decay = 1.0f - 1.0f / window;
    float* x0 = detectorBuffer.getWritePointer (0);   // filtered in place when the filter runs here
    float* x1 = detectorBuffer.getWritePointer (1);
    float* peaks0 = peakScratch.getWritePointer (0);
    float* peaks1 = peakScratch.getWritePointer (1);
    float* sums0 = rmsLevels.getWritePointer (0);    // the window sums, then the RMS
    float* sums1 = rmsLevels.getWritePointer (1);
    constexpr bool peaksUsed = levelIsPeak || releaseFollowsLevel;

    // What carries state from sample to sample runs in two short sequential loops; the square
    // roots and the auto release's exponentials run between them in loops that vectorise.
   #if defined (__SSE2__)
    // Both channels in the two low lanes of one register, each lane doing the plain loop's
    // steps in its order, so the sums and peaks are those of the plain loop.
    const __m128 decays = _mm_set1_ps (decay), zero = _mm_setzero_ps();
    __m128 peak = pairLanes (peakLevels);
    __m128 sum = pairLanes (rmsSums);
    LoopFilter loopFilter (filter);

    for (int i = 0; i < n; ++i)
    {
        const __m128 m = filtered ? loopFilter.magnitudes (x0, x1, i) : magnitudeLanes (x0, x1, i);
        stepPeakAndWindow (m, decays, squares, pos, length, peak, sum);
        storeLanes (sum, sums0, sums1, i);

        if constexpr (peaksUsed)
            storeLanes (peak, peaks0, peaks1, i);
    }

    if constexpr (filtered)
        loopFilter.finish (*filter);

    const float sum0 = _mm_cvtss_f32 (sum), sum1 = _mm_cvtss_f32 (secondLane (sum));
    const float peak0 = _mm_cvtss_f32 (peak), peak1 = _mm_cvtss_f32 (secondLane (peak));
   #else
    float sum0 = rmsSums[0], sum1 = rmsSums[1], peak0 = peakLevels[0], peak1 = peakLevels[1];

    for (int i = 0; i < n; ++i)
    {
        if constexpr (filtered)
            filterSample (*filter, x0, x1, i);

        const float m0 = std::abs (x0[i]), m1 = std::abs (x1[i]);
        peak0 = m0 > peak0 ? m0 : peak0 * decay;
        peak1 = m1 > peak1 ? m1 : peak1 * decay;
        sum0 = sum0 - squares[2 * pos] + m0 * m0;
        sum1 = sum1 - squares[2 * pos + 1] + m1 * m1;
        squares[2 * pos] = m0 * m0;
        squares[2 * pos + 1] = m1 * m1;

        if (++pos == length)
            pos = 0;

        sum0 = sum0 < 0.0f ? 0.0f : sum0;
        sum1 = sum1 < 0.0f ? 0.0f : sum1;
        sums0[i] = sum0;
        sums1[i] = sum1;

        if constexpr (peaksUsed)
        {
            peaks0[i] = peak0;
            peaks1[i] = peak1;
        }
    }

    if constexpr (filtered)
        finishFilter (*filter);
   #endif

    const float fLength = (float) length;
    const auto perSample = (float) (-1.0 / sampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        float* rms = rmsLevels.getWritePointer (ch);
        const float* peaks = peakScratch.getReadPointer (ch);
        float* releases = releaseScratch.getWritePointer (ch);

       #if defined (__x86_64__) || defined (__i386__)
        if (lanes == Lanes::avx2)
        {
            levelsAndReleasesAvx2<releaseFollowsLevel> (rms, peaks, releases, n, fLength, perSample);
            continue;
        }
       #endif

        levelsAndReleasesBaseline<releaseFollowsLevel> (rms, peaks, releases, n, fLength, perSample);
    }

    const float* levels0 = levelIsPeak ? peaks0 : sums0;
    const float* levels1 = levelIsPeak ? peaks1 : sums1;
    const float* releases0 = releaseScratch.getReadPointer (0);
    const float* releases1 = releaseScratch.getReadPointer (1);
    float* envelope0 = envelopeBuffer.getWritePointer (0);
    float* envelope1 = envelopeBuffer.getWritePointer (1);
    const bool attackWhenRising = mode == downward || mode == upwardExpansion;
    const bool knownMode = juce::isPositiveAndBelow (mode, 4);

   #if defined (__SSE2__)
    // The envelopes in two lanes as well: envelopeStep's arithmetic, its selects as masks.
    const __m128 attacks = _mm_set1_ps (attack);
    const __m128 known = knownMode ? _mm_castsi128_ps (_mm_set1_epi32 (-1)) : zero;
    __m128 env = pairLanes (envelopes);
    __m128 releases = _mm_set1_ps (release);

    for (int i = 0; i < n; ++i)
    {
        if constexpr (releaseFollowsLevel)
        {
            const __m128 r = loadLanes (releases0, releases1, i);
            const __m128 fresh = _mm_cmpge_ps (r, zero);
            releases = _mm_or_ps (_mm_and_ps (fresh, r), _mm_andnot_ps (fresh, releases));
        }

        const __m128 level = loadLanes (levels0, levels1, i);
        const __m128 useAttack = attackWhenRising ? _mm_cmpgt_ps (level, env) : _mm_cmplt_ps (level, env);
        const __m128 towards = _mm_and_ps (known, _mm_or_ps (_mm_and_ps (useAttack, attacks), _mm_andnot_ps (useAttack, releases)));
        env = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (env, level), towards), level);
        storeLanes (env, envelope0, envelope1, i);
    }

    const float env0 = _mm_cvtss_f32 (env), env1 = _mm_cvtss_f32 (secondLane (env));
   #else
    float env0 = envelopes[0], env1 = envelopes[1], release0 = release, release1 = release;

    for (int i = 0; i < n; ++i)
    {
        if constexpr (releaseFollowsLevel)
        {
            release0 = releases0[i] >= 0.0f ? releases0[i] : release0;
            release1 = releases1[i] >= 0.0f ? releases1[i] : release1;
        }

        env0 = envelopeStep (env0, levels0[i], attack, release0, attackWhenRising, knownMode);
        env1 = envelopeStep (env1, levels1[i], attack, release1, attackWhenRising, knownMode);
        envelope0[i] = env0;
        envelope1[i] = env1;
    }
   #endif

    rmsWindowPos.fill (pos);
    rmsSums = { sum0, sum1 };
    peakLevels = { peak0, peak1 };
    envelopes = { env0, env1 };
}

template <bool levelIsPeak, bool filtered>
void CompressorKernel::runFusedDetector (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept
{
    // The windows are rebuilt and advanced together, so they share one position.
    float* squares = rmsWindows.data();
    const int length = rmsWindowLength[0];
    int pos = rmsWindowPos[0];
    const float decay = 1.0f - 1.0f / window;
    const float fLength = (float) length;
    float* x0 = detectorBuffer.getWritePointer (0);   // filtered in place when the filter runs here
    float* x1 = detectorBuffer.getWritePointer (1);
    float* rms0 = rmsLevels.getWritePointer (0);
    float* rms1 = rmsLevels.getWritePointer (1);
    float* envelope0 = envelopeBuffer.getWritePointer (0);
    float* envelope1 = envelopeBuffer.getWritePointer (1);
    const bool attackWhenRising = mode == downward || mode == upwardExpansion;
    const bool knownMode = juce::isPositiveAndBelow (mode, 4);

    // runFeedForwardDetector's steps in one pass a sample: the window's running sum and the
    // envelope are two chains of dependent steps, and in one loop each runs while the other
    // waits. (Its auto release, with a division and an exponential a sample, is faster in passes
    // that vectorise.)
   #if defined (__SSE2__)
    // Both channels in the two low lanes of one register, each lane doing the plain loop's
    // steps in its order, so the samples are those of the plain loop.
    const __m128 decays = _mm_set1_ps (decay), zero = _mm_setzero_ps(), lengths = _mm_set1_ps (fLength);
    const __m128 attacks = _mm_set1_ps (attack), releases = _mm_set1_ps (release);
    const __m128 known = knownMode ? _mm_castsi128_ps (_mm_set1_epi32 (-1)) : zero;
    __m128 peak = pairLanes (peakLevels);
    __m128 sum = pairLanes (rmsSums);
    __m128 env = pairLanes (envelopes);
    LoopFilter loopFilter (filter);

    for (int i = 0; i < n; ++i)
    {
        const __m128 m = filtered ? loopFilter.magnitudes (x0, x1, i) : magnitudeLanes (x0, x1, i);
        stepPeakAndWindow (m, decays, squares, pos, length, peak, sum);
        const __m128 rms = _mm_sqrt_ps (_mm_div_ps (sum, lengths));
        storeLanes (rms, rms0, rms1, i);

        const __m128 level = levelIsPeak ? peak : rms;
        const __m128 useAttack = attackWhenRising ? _mm_cmpgt_ps (level, env) : _mm_cmplt_ps (level, env);
        const __m128 towards = _mm_and_ps (known, select (useAttack, attacks, releases));
        env = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (env, level), towards), level);
        storeLanes (env, envelope0, envelope1, i);
    }

    if constexpr (filtered)
        loopFilter.finish (*filter);

    rmsSums = { _mm_cvtss_f32 (sum), _mm_cvtss_f32 (secondLane (sum)) };
    peakLevels = { _mm_cvtss_f32 (peak), _mm_cvtss_f32 (secondLane (peak)) };
    envelopes = { _mm_cvtss_f32 (env), _mm_cvtss_f32 (secondLane (env)) };
   #else
    float* rmsOut[] = { rms0, rms1 };
    float* envelopeOut[] = { envelope0, envelope1 };
    const float* in[] = { x0, x1 };

    for (int i = 0; i < n; ++i)
    {
        if constexpr (filtered)
            filterSample (*filter, x0, x1, i);

        for (size_t c = 0; c < 2; ++c)
        {
            const float m = std::abs (in[c][i]);
            float& peak = peakLevels[c];
            float& sum = rmsSums[c];
            peak = m > peak ? m : peak * decay;
            sum = sum - squares[2 * pos + c] + m * m;
            squares[2 * pos + c] = m * m;
            sum = sum < 0.0f ? 0.0f : sum;

            const float rms = std::sqrt (sum / fLength);
            rmsOut[c][i] = rms;

            envelopes[c] = envelopeStep (envelopes[c], levelIsPeak ? peak : rms, attack, release, attackWhenRising, knownMode);
            envelopeOut[c][i] = envelopes[c];
        }

        if (++pos == length)
            pos = 0;
    }

    if constexpr (filtered)
        finishFilter (*filter);
   #endif

    rmsWindowPos.fill (pos);
}

void CompressorKernel::runFeedbackDetector (int ch, int n, float attack, float release) noexcept
{
    float* squares = rmsWindows.data() + ch;   // every other entry
    const int length = rmsWindowLength[(size_t) ch];
    int pos = rmsWindowPos[(size_t) ch];
    float sum = rmsSums[(size_t) ch], peak = peakLevels[(size_t) ch];
    float env = envelopes[(size_t) ch];
    const float decay = 1.0f - 1.0f / window;
    const float* x = detectorBuffer.getReadPointer (ch);
    float* envelope = envelopeBuffer.getWritePointer (ch);
    float* rmsOut = rmsLevels.getWritePointer (ch);
    const bool attackWhenRising = mode == downward || mode == upwardExpansion;
    const bool knownMode = juce::isPositiveAndBelow (mode, 4);
    const double perSample = -1.0 / sampleRate;

    // The window takes the input times the envelope, so everything runs sample by sample.
    for (int i = 0; i < n; ++i)
    {
        const float magnitude = std::abs (x[i]);
        peak = magnitude > peak ? magnitude : peak * decay;

        const float s = magnitude * env;
        sum = sum - squares[2 * pos] + s * s;
        squares[2 * pos] = s * s;

        if (++pos == length)
            pos = 0;

        if (sum < 0.0f)
            sum = 0.0f;

        const float rms = std::sqrt (sum / (float) length);

        if (autoRelease && rms > 0.0f)
        {
            const float q = (peak * 10.0f / rms) * 2.0f;
            const float u = q < 0.005f ? 200000.0f : 1000.0f / juce::jmin (q, 5000.0f);
            release = expApprox ((float) ((double) u * perSample));
        }

        env = envelopeStep (env, usePeak ? peak : rms, attack, release, attackWhenRising, knownMode);
        envelope[i] = env;
        rmsOut[i] = rms;
    }

    rmsWindowPos[(size_t) ch] = pos;
    rmsSums[(size_t) ch] = sum;
    peakLevels[(size_t) ch] = peak;
    envelopes[(size_t) ch] = env;
}

void CompressorKernel::applyLookahead (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept
{
    const int d = getLookaheadDelay();
    const int N = lookaheadBuffer.getNumSamples();
    const int w = lookaheadWritePos;
    const int delayed = juce::jmin (channels, 2);

    // The ring is always written, so a lookahead switched on later starts from the recent input;
    // with no delay the block is its own output.
    for (int c = 0; c < delayed; ++c)
    {
        for (int done = 0; done < n;)
        {
            const int pos = (w + done) % N, len = juce::jmin (n - done, N - pos);
            lookaheadBuffer.copyFrom (c, pos, chunk, c, done, len);
            done += len;
        }

        if (d == 0)
            continue;

        const int from = ((w - d) % N + N) % N;

        for (int done = 0; done < n;)
        {
            const int pos = (from + done) % N, len = juce::jmin (n - done, N - pos);
            chunk.copyFrom (c, done, lookaheadBuffer, c, pos, len);
            done += len;
        }
    }

    lookaheadWritePos = (w + n) % N;
}

std::array<float, 2> CompressorKernel::applyGains (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept
{
    if (! midSide || channels < 2)
    {
        // Channels 0 and 1 are measured as they are scaled, in sumOfSquares's order.
        std::array<float, 2> reduced {};

        for (int c = 0; c < channels; ++c)
        {
            float* x = chunk.getWritePointer (c);
            const float* g = gainBuffers.getReadPointer (c % 2);

            if (c >= 2)
            {
                juce::FloatVectorOperations::multiply (x, g, n);
                continue;
            }

            EightSquareSums squares;
            int i = 0;

            for (; i + 8 <= n; i += 8)
                for (int j = 0; j < 8; ++j)
                {
                    x[i + j] *= g[i + j];
                    squares.add (j, x[i + j]);
                }

            for (; i < n; ++i)
            {
                x[i] *= g[i];
                squares.add (0, x[i]);
            }

            reduced[(size_t) c] = (float) std::sqrt (squares.total() / n);
        }

        return reduced;
    }

    // Mid and side of the delayed main channels, each scaled by the gain it is assigned.
    float* a = chunk.getWritePointer (0);
    float* b = chunk.getWritePointer (1);
    const float* midGain = juce::isPositiveAndBelow (midTakes, 2) ? gainBuffers.getReadPointer (midTakes) : nullptr;
    const float* sideGain = juce::isPositiveAndBelow (sideTakes, 2) ? gainBuffers.getReadPointer (sideTakes) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        float mid = (b[i] + a[i]) * 0.5f, side = (b[i] - a[i]) * 0.5f;

        if (midGain != nullptr)  mid *= midGain[i];
        if (sideGain != nullptr) side *= sideGain[i];

        a[i] = mid - side;
        b[i] = mid + side;
    }

    return { channelRms (chunk, 0, n, lanes), channelRms (chunk, 1, n, lanes) };
}

bool CompressorKernel::applyMakeup (juce::AudioBuffer<float>& chunk, int n, int channels, int c0) noexcept
{
    bool changed = false;

    for (int k = 0; k < 2; ++k)
    {
        auto& ramp = makeupGains[(size_t) k];

        if (! autoMakeup)
            ramp.setTarget (juce::jmin (postGain.of (postGainDb), maxLinearGain));
        else if (const float rk = channelRms (chunk, c0 + k, n, lanes); rk != 0.0f)
            ramp.setTarget (juce::jmin (inputRms[(size_t) k] / rk, maxLinearGain));

        const float from = ramp.getCurrent();
        const float to = ramp.advance (n);

        for (int c = k; c < channels; c += 2)
        {
            if (from == to)
            {
                if (to != 1.0f)
                    chunk.applyGain (c, 0, n, to);
            }
            else
            {
                chunk.applyGainRamp (c, 0, n, from, to);
            }
        }

        changed = changed || from != to || to != 1.0f;
    }

    return changed;
}

bool CompressorKernel::applyShapers (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept
{
    // Nothing to shape: the activity is 0 without measuring the block twice.
    if (! (shaperAmounts[softClip] > 0.0f) && ! (shaperAmounts[saturation] > 0.0f) && ! (shaperAmounts[tanhSaturation] > 0.0f))
    {
        shaperActivity = 0.0f;
        return false;
    }

    const float before = meanRms01 (chunk, n, lanes);
    const int copied = juce::jmin (channels, shaperBuffer.getNumChannels());
    const int shapedChannels = juce::jmin (channels, 2);

    for (int shaper = softClip; shaper < numShapers; ++shaper)
    {
        const float m = shaperAmounts[(size_t) shaper];

        if (! (m > 0.0f))
            continue;

        for (int c = 0; c < copied; ++c)
            shaperBuffer.copyFrom (c, 0, chunk, c, 0, n);

        for (int c = 0; c < shapedChannels; ++c)
        {
            float* s = shaperBuffer.getWritePointer (c);

            if (shaper == softClip)
                SoftClip::process (s, n);
            else if (shaper == saturation)
                for (int i = 0; i < n; ++i)
                    s[i] = std::tanh (s[i]) * 1.3130352f;
            else
                for (int i = 0; i < n; ++i)
                    s[i] = std::tanh (2.0f * s[i]);
        }

        for (int c = 0; c < channels; ++c)
            chunk.applyGain (c, 0, n, 1.0f - m);

        for (int c = 0; c < shapedChannels; ++c)
            chunk.addFrom (c, 0, shaperBuffer, c, 0, n, m);
    }

    shaperActivity = before - meanRms01 (chunk, n, lanes);
    return true;
}
