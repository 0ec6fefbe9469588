/*
 * Evaluates a section's transfer function on the unit circle, with z1 standing for z^-1.
 */
#include "Biquad.h"

namespace Dsp
{
    std::complex<double> Biquad::response (double w) const noexcept
    {
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
} // namespace Dsp
