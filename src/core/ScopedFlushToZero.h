#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

//==============================================================================
/**
    Flushes denormals to zero (and reads them as zero) while it lives, as juce::ScopedNoDenormals
    does, but touches the control register only when the flags are not set already: nested
    blocks and kernels run inside a frame that has set them, and a write of the register costs
    more than the read. Inline, so a block pays no call for it. The project's blocks use it in
    place of juce::ScopedNoDenormals, for that reason.
*/
class ScopedFlushToZero
{
public:
   #if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
    ScopedFlushToZero() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flags) != flags)
            _mm_setcsr (previous | flags);
    }

    ~ScopedFlushToZero() noexcept
    {
        if ((previous & flags) != flags)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flags = 0x8040;   // flush to zero, denormals are zero
    const unsigned int previous;
   #else
private:
    const juce::ScopedNoDenormals noDenormals;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushToZero)
};
