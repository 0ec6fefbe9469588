#pragma once

#include <complex>

namespace Dsp
{
    //==============================================================================
    /** The coefficients of one normalised second-order section,
        y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2; a first-order section has b2 = a2 = 0. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        /** The section's response at w radians per sample. */
        std::complex<double> response (double w) const noexcept;

        /** The section with its numerator scaled by gain. */
        Biquad scaled (double gain) const noexcept  { return { b0 * gain, b1 * gain, b2 * gain, a1, a2 }; }
    };
} // namespace Dsp
