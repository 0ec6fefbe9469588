#pragma once

#include "Biquad.h"

#include <cmath>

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

        double process (double x, const Biquad& s) noexcept
        {
            const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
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

    private:
        double v1 = 0.0, v2 = 0.0;
    };
} // namespace Dsp
