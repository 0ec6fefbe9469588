#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
} // namespace VectorOps
