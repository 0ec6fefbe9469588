/*
 * Fits a parabola to each of a section's five coefficients and walks it place by place with
 * forward differences; follow has to run first, since it fills the tables that curveAt and
 * curveAtPlace read.
 */
#include "GlideRun.h"

namespace Dsp
{
    void GlideRun::follow (const Biquad& a, const Biquad& m, const Biquad& b, int originToUse, int span) noexcept
    {
        const double av[] { a.b0, a.b1, a.b2, a.a1, a.a2 }, mv[] { m.b0, m.b1, m.b2, m.a1, m.a2 },
                     bv[] { b.b0, b.b1, b.b2, b.a1, b.a2 };
        const double h = 1.0 / span;

        for (int i = 0; i < 5; ++i)
        {
            c0[i] = av[i];
            // Designs giving 1, 2 and 5 make c1 = 8 - 3 - 5 = 0 and c2 = 12 - 8 = 4, so t = 1/2
            // gives 1 + 4/4 = 2 again.
            c1[i] = 4.0 * mv[i] - 3.0 * av[i] - bv[i];
            c2[i] = 2.0 * (av[i] + bv[i]) - 4.0 * mv[i];

            // From place p to p + 1 the value grows by h (c1 + h c2 (2 p + 1)).
            firstStep[i] = h * (c1[i] + h * c2[i]);
            stepChange[i] = 2.0 * h * h * c2[i];
        }

        curved = true;
        origin = originToUse;
    }

    Biquad GlideRun::curveAt (double t) const noexcept
    {
        double v[5];

        for (int i = 0; i < 5; ++i)
            v[i] = c0[i] + t * (c1[i] + t * c2[i]);

        return { v[0], v[1], v[2], v[3], v[4] };
    }

    GlideRun::Curve GlideRun::curveAtPlace (int p) const noexcept
    {
        Curve c;

        for (int i = 0; i < 5; ++i)
        {
            c.value[i] = c0[i];
            c.step[i] = firstStep[i];
        }

        // Repeats the additions of a sample-by-sample walk, so rounding matches too; the cost
        // grows with p.
        for (int k = 0; k < p; ++k)
            advance (c);

        return c;
    }
} // namespace Dsp
