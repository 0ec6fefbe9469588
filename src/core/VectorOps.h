#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

//==============================================================================
/**
    The vector operations the audio code uses on float buffers, in one place.

    On macOS these were Accelerate's vDSP calls; here they sit on JUCE's FloatVectorOperations,
    which vectorise with SSE/NEON. All of them are real-time safe: no allocation, no locks.
    The count n may be 0.
*/
namespace VectorOps
{
    /** dst[i] = 0 */
    inline void clear (float* dst, int n) noexcept                              { juce::FloatVectorOperations::clear (dst, n); }

    /** dst[i] = src[i] */
    inline void copy (float* dst, const float* src, int n) noexcept             { juce::FloatVectorOperations::copy (dst, src, n); }

    /** dst[i] += src[i] */
    inline void add (float* dst, const float* src, int n) noexcept              { juce::FloatVectorOperations::add (dst, src, n); }

    /** dst[i] *= src[i] */
    inline void multiply (float* dst, const float* src, int n) noexcept         { juce::FloatVectorOperations::multiply (dst, src, n); }

    /** dst[i] = a[i] * b[i] */
    inline void multiply (float* dst, const float* a, const float* b, int n) noexcept { juce::FloatVectorOperations::multiply (dst, a, b, n); }

    /** dst[i] *= scalar */
    inline void scale (float* dst, float scalar, int n) noexcept                { juce::FloatVectorOperations::multiply (dst, scalar, n); }

    /** dst[i] = src[i] * scalar */
    inline void scale (float* dst, const float* src, float scalar, int n) noexcept { juce::FloatVectorOperations::multiply (dst, src, scalar, n); }

    /** dst[i] += src[i] * scalar */
    inline void scaleAdd (float* dst, const float* src, float scalar, int n) noexcept { juce::FloatVectorOperations::addWithMultiply (dst, src, scalar, n); }

    /** Whether every |src[i]| <= limit, in one pass: a NaN is within no limit. */
    inline bool allWithin (const float* src, int n, float limit) noexcept
    {
        int i = 0;

       #if defined (__SSE2__)
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto bound = _mm_set1_ps (limit);
        auto outside = _mm_setzero_ps();

        // "Not below or equal" holds for a NaN too, where "above" would not.
        for (; i + 8 <= n; i += 8)
        {
            const auto a = _mm_and_ps (_mm_loadu_ps (src + i), absMask);
            const auto b = _mm_and_ps (_mm_loadu_ps (src + i + 4), absMask);
            outside = _mm_or_ps (outside, _mm_or_ps (_mm_cmpnle_ps (a, bound), _mm_cmpnle_ps (b, bound)));
        }

        if (_mm_movemask_ps (outside) != 0)
            return false;
       #endif

        for (; i < n; ++i)
            if (! (std::abs (src[i]) <= limit))
                return false;

        return true;
    }
} // namespace VectorOps
