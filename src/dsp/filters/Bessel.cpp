/*
 * Makes Bessel prototypes from a table of poles that is built once for the orders 1 to maxOrder.
 * For an order, getPoles builds the polynomial's coefficients, has PolynomialRoots find the roots,
 * and passes them to fileRoots, which rescales them to the half-power point found by bisection on
 * powerAt. makePrototype copies the finished poles and, for a low shelf, lets the Butterworth
 * family derive the zeros.
 */
#include "Bessel.h"

#include "Butterworth.h"
#include "PolynomialRoots.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        /** |H (j w)|^2 of the all-pole prototype with these poles, 1 at DC. */
        long double powerAt (const PolynomialRoots::Complex* roots, int n, long double w) noexcept
        {
            long double power = 1.0L;

            for (int i = 0; i < n; ++i)
                power *= std::norm (roots[i]) / std::norm (PolynomialRoots::Complex (0.0L, w) - roots[i]);

            return power;
        }

        /** Scales the left-half-plane roots so the response is 3.01 dB down at 1 rad/s, and files them. */
        void fileRoots (PolynomialRoots::Complex* roots, int n, AnalogPrototype::RootSet& out) noexcept
        {
            long double lo = 1.0e-3L, hi = 1.0e3L;

            // Bisects on a logarithmic scale, relying on the power falling steadily as w rises.
            // For order 2 the roots -1.5 +/- 0.866j give w3 = 1.362 and a scaled pole pair at
            // -1.102 +/- 0.636j.
            for (int i = 0; i < 200; ++i)
            {
                const long double mid = std::sqrt (lo * hi);
                (powerAt (roots, n, mid) > 0.5L ? lo : hi) = mid;
            }

            const long double w3 = std::sqrt (lo * hi);
            out.clear();

            for (int i = 0; i < n; ++i)
            {
                const std::complex<double> r ((double) (roots[i].real() / w3), (double) (roots[i].imag() / w3));

                // A real root may come back with a tiny imaginary residue, hence the relative
                // tolerance. Roots in the lower half plane are skipped because addPair already
                // stands for both members.
                if (std::abs (r.imag()) <= 1.0e-9 * std::abs (r))
                    out.addReal (r.real());
                else if (r.imag() > 0.0)
                    out.addPair (r);
            }
        }
    } // namespace

    const AnalogPrototype::RootSet& BesselFamily::getPoles (int order) noexcept
    {
        static const auto table = []
        {
            std::array<AnalogPrototype::RootSet, (size_t) maxOrder + 1> t {};

            for (int n = 1; n <= maxOrder; ++n)
            {
                // Reverse Bessel polynomial: a_k = (2n - k)! / (2^(n - k) k! (n - k)!), so a_n = 1 and
                // a_k = a_(k+1) (2n - k) (k + 1) / (2 (n - k)).
                std::array<long double, (size_t) maxOrder + 1> c {};
                c[(size_t) n] = 1.0L;

                // Runs downwards because a coefficient needs the one above it. For n = 2 it gives
                // 1, then 3, then 3: s^2 + 3s + 3.
                for (int k = n - 1; k >= 0; --k)
                    c[(size_t) k] = c[(size_t) k + 1] * (long double) ((2 * n - k) * (k + 1)) / (long double) (2 * (n - k));

                std::array<PolynomialRoots::Complex, (size_t) maxOrder> roots {};
                PolynomialRoots::find (c.data(), n, roots.data());
                fileRoots (roots.data(), n, t[(size_t) n]);
            }

            return t;
        }();

        // Entry 0 stays empty and is never returned, as the order is held to at least 1.
        return table[(size_t) std::clamp (order, 1, maxOrder)];
    }

    void BesselFamily::makePrototype (AnalogPrototype& p, Response r, int order, const Filter::ValuesById& v) noexcept
    {
        p.poles = getPoles (order);
        p.zeros.clear();
        p.normalGain = 1.0;
        p.normalAtInfinity = false;

        // Must follow the pole assignment, since the shelf is made from those poles; it also
        // replaces the unit gain set above.
        if (r == Response::lowShelf)
            ButterworthFamily::makeScaledShelf (p, std::pow (10.0, v[idGain] / 20.0));
    }

    template class AnalogDesign<BesselFamily, Response::lowPass, 25>;
    template class AnalogDesign<BesselFamily, Response::highPass, 25>;
    template class AnalogDesign<BesselFamily, Response::bandPass, 25>;
    template class AnalogDesign<BesselFamily, Response::bandStop, 25>;
    template class AnalogDesign<BesselFamily, Response::lowShelf, 25>;
} // namespace Dsp
