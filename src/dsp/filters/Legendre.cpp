/*
 * Builds the optimum-L polynomial L_n for an order and turns it into left-half-plane poles for the
 * analog designs. getCharacteristic sums weighted Legendre polynomials, squares, integrates and
 * changes variable to y. getPoles does this for orders 1 to maxOrder on its first call, solves 1 +
 * L_n (y) = 0 and keeps the poles in a static table. makePrototype then only copies an entry from
 * that table, so later designs cost no root finding.
 */
#include "Legendre.h"

#include "PolynomialRoots.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        // Terms are stored lowest power first. The largest product formed here has degree 26, in
        // the last update of power for order 25, so 54 terms leave room to spare.
        constexpr int maxTerms = 2 * LegendreFamily::maxOrder + 4;
        using Poly = std::array<long double, (size_t) maxTerms>;

        Poly multiply (const Poly& a, const Poly& b) noexcept
        {
            Poly r {};

            // A product term of degree maxTerms or above would be dropped silently, so raising the
            // degrees used below means checking maxTerms again.
            for (int i = 0; i < maxTerms; ++i)
                for (int j = 0; i + j < maxTerms; ++j)
                    r[(size_t) (i + j)] += a[(size_t) i] * b[(size_t) j];

            return r;
        }

        /** Legendre polynomial P_i (x), by P_(m+1) = ((2m + 1) x P_m - m P_(m-1)) / (m + 1). */
        Poly legendre (int i) noexcept
        {
            // previous may start at zero because the first pass multiplies it by m = 0. For i = 2
            // the second pass gives (3x * x - 1) / 2.
            Poly previous {}, current {};
            current[0] = 1.0L;

            for (int m = 0; m < i; ++m)
            {
                Poly next {};

                for (int k = 0; k + 1 < maxTerms; ++k)
                    next[(size_t) k + 1] += (2.0L * m + 1.0L) * current[(size_t) k];

                // Subtraction and division wait until the shifted x P_m terms are all in place,
                // since this loop scales every term of next in one go.
                for (int k = 0; k < maxTerms; ++k)
                    next[(size_t) k] = (next[(size_t) k] - (long double) m * previous[(size_t) k]) / (long double) (m + 1);

                previous = current;
                current = next;
            }

            return current;
        }
    } // namespace

    void LegendreFamily::getCharacteristic (int order, long double* out) noexcept
    {
        // Odd n = 2k + 1: L_n = integral from -1 to 2y - 1 of (sum a_i P_i (x))^2 dx, a_i = (2i + 1) / (sqrt 2 (k + 1)).
        // Even n = 2k + 2: the integrand has a factor (x + 1); a_i = (2i + 1) / sqrt ((k + 1)(k + 2)) for the i of
        // k's parity, 0 for the others.
        const int n = std::clamp (order, 1, maxOrder);
        const bool odd = n % 2 == 1;
        // Orders 3 and 4 both give k = 1: odd orders use every P_0..P_k, even ones every other.
        const int k = odd ? (n - 1) / 2 : (n - 2) / 2;

        Poly sum {};

        for (int i = 0; i <= k; ++i)
        {
            long double a = 0.0L;

            if (odd)
                a = (2.0L * i + 1.0L) / (std::sqrt (2.0L) * (k + 1));
            else if (i % 2 == k % 2)
                a = (2.0L * i + 1.0L) / std::sqrt ((long double) ((k + 1) * (k + 2)));

            if (a != 0.0L)
            {
                const Poly p = legendre (i);

                for (int j = 0; j < maxTerms; ++j)
                    sum[(size_t) j] += a * p[(size_t) j];
            }
        }

        Poly integrand = multiply (sum, sum);

        if (! odd)
        {
            Poly xPlusOne {};
            xPlusOne[0] = xPlusOne[1] = 1.0L;
            integrand = multiply (integrand, xPlusOne);
        }

        // Antiderivative F with F (-1) = 0, as a polynomial in x.
        Poly antiderivative {};

        // Order 3 has the sum (1 + 3x) / (2 sqrt 2), whose square (1 + 6x + 9x^2) / 8 integrates
        // to (x + 3x^2 + 3x^3) / 8.
        for (int j = 0; j + 1 < maxTerms; ++j)
            antiderivative[(size_t) j + 1] = integrand[(size_t) j] / (long double) (j + 1);

        long double atMinusOne = 0.0L;

        // Horner's scheme at x = -1. Taking the result off the constant term makes L_n (0) = 0,
        // which is unity gain at zero frequency. For order 3 the value is -1/8, so the constant
        // becomes 1/8.
        for (int j = maxTerms - 1; j >= 0; --j)
            atMinusOne = atMinusOne * -1.0L + antiderivative[(size_t) j];

        antiderivative[0] -= atMinusOne;

        // x = 2y - 1.
        Poly inY {}, power {};
        power[0] = 1.0L;
        Poly twoYMinusOne {};
        twoYMinusOne[0] = -1.0L;
        twoYMinusOne[1] = 2.0L;

        // At the top of pass j, power holds (2y - 1)^j. The antiderivative has degree n, so no
        // later term is lost. Order 3 ends as y - 3y^2 + 3y^3, which is 1 at y = 1, the cutoff.
        for (int j = 0; j <= n; ++j)
        {
            for (int i = 0; i < maxTerms; ++i)
                inY[(size_t) i] += antiderivative[(size_t) j] * power[(size_t) i];

            power = multiply (power, twoYMinusOne);
        }

        // out needs room for n + 1 values, with n the clamped order and not the one passed in.
        for (int i = 0; i <= n; ++i)
            out[i] = inY[(size_t) i];
    }

    const AnalogPrototype::RootSet& LegendreFamily::getPoles (int order) noexcept
    {
        // A function-local static is initialised once even if several threads arrive together; the
        // others wait while every order is solved. Entry 0 stays empty and the clamp below never
        // selects it.
        static const auto table = []
        {
            std::array<AnalogPrototype::RootSet, (size_t) maxOrder + 1> t {};

            for (int n = 1; n <= maxOrder; ++n)
            {
                // 1 + L_n (y) = 0 in y = w^2 = -s^2; each root gives the s with a negative real part.
                std::array<long double, (size_t) maxOrder + 1> c {};
                getCharacteristic (n, c.data());
                c[0] += 1.0L;

                std::array<PolynomialRoots::Complex, (size_t) maxOrder> roots {};
                PolynomialRoots::find (c.data(), n, roots.data());

                for (int i = 0; i < n; ++i)
                {
                    // The complex square root has a real part of zero or more, so the sign flip
                    // below picks the stable one of the two solutions. For order 1 the root y = -1
                    // gives s = 1, then -1.
                    PolynomialRoots::Complex s = std::sqrt (-roots[(size_t) i]);

                    if (s.real() > 0.0L)
                        s = -s;

                    const std::complex<double> r ((double) s.real(), (double) s.imag());

                    // Rounding can leave a real pole with a tiny imaginary part, hence the
                    // tolerance relative to its size. Of a conjugate pair only the upper member is
                    // added, as addPair stands for both; the lower one matches neither branch.
                    if (std::abs (r.imag()) <= 1.0e-9 * std::abs (r))
                        t[(size_t) n].addReal (r.real());
                    else if (r.imag() > 0.0)
                        t[(size_t) n].addPair (r);
                }
            }

            return t;
        }();

        return table[(size_t) std::clamp (order, 1, maxOrder)];
    }

    void LegendreFamily::makePrototype (AnalogPrototype& p, Response, int order, const Filter::ValuesById&) noexcept
    {
        // An all-pole prototype: the zeros are cleared in case p held another design. The response
        // kind and the other parameter values play no part here.
        p.poles = getPoles (order);
        p.zeros.clear();
        p.normalGain = 1.0;
        p.normalAtInfinity = false;
    }

    // These match the extern template declarations in the header, so order 25 is compiled here
    // once; another MaxOrder is instantiated where it is used.
    template class AnalogDesign<LegendreFamily, Response::lowPass, 25>;
    template class AnalogDesign<LegendreFamily, Response::highPass, 25>;
    template class AnalogDesign<LegendreFamily, Response::bandPass, 25>;
    template class AnalogDesign<LegendreFamily, Response::bandStop, 25>;
} // namespace Dsp
