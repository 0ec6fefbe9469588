#pragma once

#include "Biquad.h"

namespace Dsp
{
    //==============================================================================
    /**
        The sections of one run of a glide, at most `capacity` samples: either one written per
        sample, or for each coefficient a parabola through three designs at t = 0, 1/2 and 1 of a
        span. A curved run's sample j lies at place origin + j of the span (t = place / span) and
        is worked out as the samples are filtered, by differences from place 0: two additions a
        coefficient per sample, the same values however the span is cut into runs.
    */
    struct GlideRun
    {
        static constexpr int capacity = 64;

        /** The five coefficients (b0 b1 b2 a1 a2) at one place and their next steps. */
        struct Curve
        {
            double value[5], step[5];
        };

        /** The parabolas through a, m and b at t = 0, 1/2 and 1 of a span of `span` places;
            sample j of the run lies at place origin + j. The run is curved from here on. */
        void follow (const Biquad& a, const Biquad& m, const Biquad& b, int origin, int span) noexcept;

        /** The parabolas' section at t, worked out directly (what a check compares). */
        Biquad curveAt (double t) const noexcept;

        /** The curve at place p (p >= 0), by differences from place 0. */
        Curve curveAtPlace (int p) const noexcept;

        /** Moves a curve on by one place. */
        void advance (Curve& curve) const noexcept
        {
            for (int i = 0; i < 5; ++i)
            {
                curve.value[i] += curve.step[i];
                curve.step[i] += stepChange[i];
            }
        }

        static Biquad sectionOf (const Curve& c) noexcept
        {
            return { c.value[0], c.value[1], c.value[2], c.value[3], c.value[4] };
        }

        /** Sample j's section: sections[j], or the curve at its place. */
        Biquad at (int j) const noexcept        { return curved ? sectionOf (curveAtPlace (origin + j)) : sections[j]; }

        bool curved = false;
        int origin = 0;
        double c0[5] {}, c1[5] {}, c2[5] {};    // each coefficient is c0 + t (c1 + t c2)
        double firstStep[5] {}, stepChange[5] {};
        Biquad sections[capacity] {};           // when not curved
    };
} // namespace Dsp
