#pragma once

#include <complex>

namespace Dsp
{
    /**
        The roots of a polynomial with real coefficients, by the Aberth-Ehrlich iteration in
        extended precision, polished by Newton steps. Used once per order when the Bessel and
        Legendre prototypes are tabled, never on the audio thread.
    */
    class PolynomialRoots
    {
    public:
        using Complex = std::complex<long double>;
        static constexpr int maxDegree = 64;

        /** Finds the `degree` roots of sum coefficients[i] x^i (coefficients[degree] != 0).
            Returns false when the iteration did not settle (the roots are then the last estimates). */
        static bool find (const long double* coefficients, int degree, Complex* roots) noexcept;

        /** The polynomial's value at x. */
        static Complex evaluate (const long double* coefficients, int degree, Complex x) noexcept;
    };
} // namespace Dsp
