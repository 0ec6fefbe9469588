#pragma once

#include "DirectForms.h"
#include "GlideRun.h"

#if defined (__SSE2__)

namespace Dsp
{
    //==============================================================================
    /**
        One curved run of a glide on two channels in direct form I, a sample at a time: the
        coefficients move on by their differences as the scalar curve does, two of them in the
        lanes of one register (b0 b1, b2 a1, and a2 in both), each lane the scalar's additions;
        each is spread over both lanes for the two channels. The cascade's pair loop runs its
        glides with it, and an owner that filters inside a loop of its own runs a handed-over run
        with it, to the same samples.
    */
    class GlidingPair
    {
    public:
        /** From the curve at the run's first sample, with the run's step changes. */
        GlidingPair (const GlideRun::Curve& start, const double (&stepChange)[5], const DirectFormI& left, const DirectFormI& right) noexcept
            : f (left, right),
              q01 (_mm_set_pd (start.value[1], start.value[0])), q23 (_mm_set_pd (start.value[3], start.value[2])),
              q44 (_mm_set1_pd (start.value[4])),
              s01 (_mm_set_pd (start.step[1], start.step[0])), s23 (_mm_set_pd (start.step[3], start.step[2])),
              s44 (_mm_set1_pd (start.step[4])),
              c01 (_mm_set_pd (stepChange[1], stepChange[0])), c23 (_mm_set_pd (stepChange[3], stepChange[2])),
              c44 (_mm_set1_pd (stepChange[4])) {}

        /** The next sample of both channels (left in the low lane), the curve moved on after it. */
        __m128d process (__m128d x) noexcept
        {
            const __m128d y = processLast (x);
            q01 = _mm_add_pd (q01, s01); s01 = _mm_add_pd (s01, c01);
            q23 = _mm_add_pd (q23, s23); s23 = _mm_add_pd (s23, c23);
            q44 = _mm_add_pd (q44, s44); s44 = _mm_add_pd (s44, c44);
            return y;
        }

        /** The run's last sample: the curve stays at the section it ran with. */
        __m128d processLast (__m128d x) noexcept
        {
            const __m128d q[5] { _mm_unpacklo_pd (q01, q01), _mm_unpackhi_pd (q01, q01),
                                 _mm_unpacklo_pd (q23, q23), _mm_unpackhi_pd (q23, q23), q44 };
            return f.process (x, q);
        }

        /** Hands the states back. */
        void store (DirectFormI& left, DirectFormI& right) const noexcept   { f.store (left, right); }

        /** The section the last sample ran with, once it ran through processLast. */
        Biquad lastSection() const noexcept
        {
            double v[5];
            _mm_storeu_pd (v, q01);
            _mm_storeu_pd (v + 2, q23);
            _mm_storel_pd (v + 4, q44);
            return { v[0], v[1], v[2], v[3], v[4] };
        }

    private:
        DirectFormI::Pair f;
        __m128d q01, q23, q44, s01, s23, s44;
        const __m128d c01, c23, c44;
    };
} // namespace Dsp

#endif
