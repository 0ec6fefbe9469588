#pragma once

#include "Filter.h"

#if defined (__SSE2__)

namespace Dsp
{
    //==============================================================================
    /**
        A steady section on two channels in direct form I, a sample at a time: both channels'
        states in two lanes and the section's coefficients in both, as the cascade's own pair loop
        holds them, so the samples are the cascade's. For an owner that runs a handed-over section
        inside a loop of its own; finish() hands the states back as a pass of the cascade leaves
        them.
    */
    class SteadyPair
    {
    public:
        /** A section that passes nothing, from rest (for a loop that may run without a filter). */
        SteadyPair() noexcept : f (DirectFormI {}, DirectFormI {}) {}

        explicit SteadyPair (const SteadySection& s) noexcept
            : f (*s.left, *s.right),
              q { _mm_set1_pd (s.section.b0), _mm_set1_pd (s.section.b1), _mm_set1_pd (s.section.b2),
                  _mm_set1_pd (s.section.a1), _mm_set1_pd (s.section.a2) } {}

        /** The next sample of both channels (left in the low lane). */
        __m128d process (__m128d x) noexcept        { return f.process (x, q); }

        /** The same as process: a steady section has no last sample of its own (a glide's has). */
        __m128d processLast (__m128d x) noexcept    { return f.process (x, q); }

        /** Hands the states back to the section's channels, the tail flushed as after a pass of the cascade. */
        void finish (const SteadySection& s) const noexcept
        {
            f.store (*s.left, *s.right);
            s.left->flushDenormals();
            s.right->flushDenormals();
        }

    private:
        DirectFormI::Pair f;
        __m128d q[5] {};
    };
} // namespace Dsp

#endif
