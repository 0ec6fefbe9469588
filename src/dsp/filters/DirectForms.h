#pragma once

#include "Biquad.h"

#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace Dsp
{
    //==============================================================================
    /** The state of one section run in direct form I: two past inputs and two past outputs.
        Robust to coefficient changes while running (what a smoothed design does every sample),
        which is why smoothed designs use it. */
    class DirectFormI
    {
    public:
        void reset() noexcept                                   { x1 = x2 = y1 = y2 = 0.0; }

        /** The older output goes in first: the newest then waits on one product and one
            subtraction, and a run of samples is bound by that wait. */
        double process (double x, const Biquad& s) noexcept
        {
            const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a2 * y2 - s.a1 * y1;
            x2 = x1; x1 = x;
            y2 = y1; y1 = y;
            return y;
        }

        /** Drops a decayed tail before it runs on as denormals. */
        void flushDenormals() noexcept
        {
            if (std::abs (y1) < 1.0e-20) y1 = 0.0;
            if (std::abs (y2) < 1.0e-20) y2 = 0.0;
        }

        /** Every past input and output within +-limit (false for a NaN). */
        bool isWithin (double limit) const noexcept
        {
            return std::abs (x1) <= limit && std::abs (x2) <= limit && std::abs (y1) <= limit && std::abs (y2) <= limit;
        }

       #if defined (__SSE2__)
        /** Two channels' states in the two lanes of SSE2 registers (left in the low lane). Each
            lane does process()'s double arithmetic in its order, so both give the same samples. */
        class Pair
        {
        public:
            Pair (const DirectFormI& l, const DirectFormI& r) noexcept
                : x1 (_mm_set_pd (r.x1, l.x1)), x2 (_mm_set_pd (r.x2, l.x2)),
                  y1 (_mm_set_pd (r.y1, l.y1)), y2 (_mm_set_pd (r.y2, l.y2)) {}

            __m128d process (__m128d x, const __m128d (&q)[5]) noexcept
            {
                __m128d y = _mm_add_pd (_mm_mul_pd (q[0], x), _mm_mul_pd (q[1], x1));
                y = _mm_add_pd (y, _mm_mul_pd (q[2], x2));
                y = _mm_sub_pd (y, _mm_mul_pd (q[4], y2));
                y = _mm_sub_pd (y, _mm_mul_pd (q[3], y1));
                x2 = x1; x1 = x;
                y2 = y1; y1 = y;
                return y;
            }

            void store (DirectFormI& l, DirectFormI& r) const noexcept
            {
                _mm_storel_pd (&l.x1, x1); _mm_storeh_pd (&r.x1, x1);
                _mm_storel_pd (&l.x2, x2); _mm_storeh_pd (&r.x2, x2);
                _mm_storel_pd (&l.y1, y1); _mm_storeh_pd (&r.y1, y1);
                _mm_storel_pd (&l.y2, y2); _mm_storeh_pd (&r.y2, y2);
            }

        private:
            __m128d x1, x2, y1, y2;
        };
       #endif

    private:
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    //==============================================================================
    /** The state of one section run in direct form II: two delayed intermediate values, half the
        memory of form I. Fine for designs whose coefficients stay put between blocks. */
    class DirectFormII
    {
    public:
        void reset() noexcept                                   { v1 = v2 = 0.0; }

        double process (double x, const Biquad& s) noexcept
        {
            const double w = x - s.a1 * v1 - s.a2 * v2;
            const double y = s.b0 * w + s.b1 * v1 + s.b2 * v2;
            v2 = v1; v1 = w;
            return y;
        }

        void flushDenormals() noexcept
        {
            if (std::abs (v1) < 1.0e-20) v1 = 0.0;
            if (std::abs (v2) < 1.0e-20) v2 = 0.0;
        }

       #if defined (__SSE2__)
        /** Two channels in two lanes, as DirectFormI::Pair. */
        class Pair
        {
        public:
            Pair (const DirectFormII& l, const DirectFormII& r) noexcept
                : v1 (_mm_set_pd (r.v1, l.v1)), v2 (_mm_set_pd (r.v2, l.v2)) {}

            __m128d process (__m128d x, const __m128d (&q)[5]) noexcept
            {
                __m128d w = _mm_sub_pd (x, _mm_mul_pd (q[3], v1));
                w = _mm_sub_pd (w, _mm_mul_pd (q[4], v2));
                __m128d y = _mm_add_pd (_mm_mul_pd (q[0], w), _mm_mul_pd (q[1], v1));
                y = _mm_add_pd (y, _mm_mul_pd (q[2], v2));
                v2 = v1; v1 = w;
                return y;
            }

            void store (DirectFormII& l, DirectFormII& r) const noexcept
            {
                _mm_storel_pd (&l.v1, v1); _mm_storeh_pd (&r.v1, v1);
                _mm_storel_pd (&l.v2, v2); _mm_storeh_pd (&r.v2, v2);
            }

        private:
            __m128d v1, v2;
        };
       #endif

    private:
        double v1 = 0.0, v2 = 0.0;
    };
} // namespace Dsp
