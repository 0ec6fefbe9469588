/*
 * Estimates of all the roots are refined together in sweeps until one full sweep moves none of
 * them noticeably, and each is then polished alone. Both phases call evaluate, on the caller's
 * coefficients and on a derivative table built once per call. No state outlives a call.
 */
#include "PolynomialRoots.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Dsp
{
    PolynomialRoots::Complex PolynomialRoots::evaluate (const long double* c, int degree, Complex x) noexcept
    {
        Complex y = c[degree];

        // Horner's rule: for c = {6, -5, 1} at x = 2, y goes 1, -3, 0, so 2 is a root.
        for (int i = degree - 1; i >= 0; --i)
            y = y * x + c[i];

        return y;
    }

    bool PolynomialRoots::find (const long double* c, int degree, Complex* roots) noexcept
    {
        // A refused degree leaves roots unwritten, unlike an unsettled run.
        if (degree < 1 || degree > maxDegree)
            return false;

        std::array<long double, (size_t) maxDegree + 1> derivative {};

        for (int i = 1; i <= degree; ++i)
            derivative[(size_t) i - 1] = c[i] * (long double) i;

        // Start on a circle of the roots' geometric mean radius, slightly turned off the axes.
        const long double radius = std::pow (std::abs (c[0] / c[degree]), 1.0L / degree);
        const long double pi = 3.141592653589793238462643383279502884L;

        for (int i = 0; i < degree; ++i)
            roots[i] = std::polar (radius, 2.0L * pi * i / degree + 0.4L);

        bool settled = false;

        for (int iteration = 0; iteration < 500 && ! settled; ++iteration)
        {
            settled = true;

            for (int i = 0; i < degree; ++i)
            {
                const Complex p = evaluate (c, degree, roots[i]);
                const Complex dp = evaluate (derivative.data(), degree - 1, roots[i]);

                // An exact hit must not reach the division: at a repeated root dp is zero too.
                if (p == Complex (0.0L))
                    continue;

                const Complex ratio = p / dp;
                Complex sum (0.0L);

                for (int j = 0; j < degree; ++j)
                    if (j != i)
                        sum += 1.0L / (roots[i] - roots[j]);

                const Complex step = ratio / (1.0L - ratio * sum);
                // Updated in place, so later roots in this sweep already see the new position.
                roots[i] -= step;

                // The tolerance is relative above magnitude 1 and absolute below it.
                if (std::abs (step) > 1.0e-17L * std::max (1.0L, std::abs (roots[i])))
                    settled = false;
            }
        }

        for (int i = 0; i < degree; ++i)
        {
            for (int polish = 0; polish < 3; ++polish)
            {
                const Complex dp = evaluate (derivative.data(), degree - 1, roots[i]);

                // Where the slope vanishes, the estimate stays as it is.
                if (dp != Complex (0.0L))
                    roots[i] -= evaluate (c, degree, roots[i]) / dp;
            }
        }

        return settled;
    }
} // namespace Dsp
