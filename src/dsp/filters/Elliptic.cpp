/*
 * Builds the analog low-pass prototype of an elliptic filter and works out the attenuation its
 * stop band reaches. The transition width becomes a modulus k, the degree equation turns k and the
 * order into k1, and elliptic functions evaluated over the Landen sequences of both moduli place
 * the poles and zeros. The attenuation query uses the same steps for k, k1 and the ripple, so the
 * two must change together.
 */
#include "Elliptic.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        using Complex = std::complex<double>;
        constexpr double pi = 3.14159265358979323846;

        /** The descending Landen sequence of moduli k1, k2, ... down to 0. */
        struct Landen
        {
            static constexpr int maxSteps = 16;
            std::array<double, maxSteps> v {};
            int n = 0;

            explicit Landen (double k) noexcept
            {
                // The modulus falls about quadratically, so few entries are needed: k = 0.5 gives
                // 0.0718, 0.00129, 4.2e-7, 4.4e-14 and one last below the limit, n = 5.
                while (n < maxSteps && k > 1.0e-15)
                {
                    // The factored form keeps its precision for k close to 1, where 1 - k * k
                    // would cancel.
                    const double kp = std::sqrt ((1.0 - k) * (1.0 + k));
                    k = (k / (1.0 + kp)) * (k / (1.0 + kp));
                    v[(size_t) n++] = k;
                }
            }

            /** cd (u K, k) from cos, going up the sequence. */
            Complex cd (Complex u) const noexcept       { return ascend (std::cos (u * (pi / 2.0))); }

            /** sn (u K, k) from sin. */
            Complex sn (Complex u) const noexcept       { return ascend (std::sin (u * (pi / 2.0))); }

            Complex ascend (Complex w) const noexcept
            {
                // Starts at the smallest modulus, where sn and cd are practically sin and cos, and
                // climbs back to the first.
                for (int i = n - 1; i >= 0; --i)
                    w = (1.0 + v[(size_t) i]) * w / (1.0 + v[(size_t) i] * w * w);

                return w;
            }

            /** u with sn (u K, k) = w (in units of K), for modulus k0 = the sequence's start. */
            Complex asn (Complex w, double k0) const noexcept
            {
                for (int i = 0; i < n; ++i)
                {
                    // Each step needs the modulus from before its descent; v starts one step down,
                    // so the first comes from k0.
                    const double kPrev = i == 0 ? k0 : v[(size_t) i - 1];
                    w = w / (1.0 + std::sqrt (1.0 - w * w * (kPrev * kPrev))) * (2.0 / (1.0 + v[(size_t) i]));
                }

                return 1.0 - std::acos (w) * (2.0 / pi);
            }
        };

        double selectivity (double transitionWidth) noexcept
        {
            return 1.0 / EllipticFamily::getStopBandEdge (transitionWidth);
        }

        /** The degree equation: the modulus k1 = eps_p / eps_s an order reaches for a selectivity k. */
        double degreeModulus (int order, double k) noexcept
        {
            const Landen landen (k);
            // Order 2 at k = 0.5: 0.25 times sn^4 = 0.287 gives k1 = 0.0718. Order 1 skips the
            // loop and keeps k1 = k.
            double k1 = std::pow (k, order);

            for (int i = 1; i <= order / 2; ++i)
            {
                const double s = landen.sn ((2.0 * i - 1.0) / order).real();
                k1 *= s * s * s * s;
            }

            return k1;
        }
    } // namespace

    double EllipticFamily::getStopBandEdge (double transitionWidth) noexcept
    {
        return 1.0 + std::pow (2.0, std::clamp (transitionWidth, -16.0, 4.0));
    }

    double EllipticFamily::getStopBandAttenuation (int order, double rippleDb, double transitionWidth) noexcept
    {
        const double epsP = std::sqrt (std::pow (10.0, std::max (rippleDb, 1.0e-6) / 10.0) - 1.0);
        const double k1 = degreeModulus (std::max (1, order), selectivity (transitionWidth));
        const double epsS = epsP / k1;
        return 10.0 * std::log10 (1.0 + epsS * epsS);
    }

    void EllipticFamily::makePrototype (AnalogPrototype& p, Response, int order, const Filter::ValuesById& v) noexcept
    {
        p.poles.clear();
        p.zeros.clear();
        p.normalAtInfinity = false;

        // The ripple floor keeps epsP above 0, as 1 / epsP is needed for v0.
        const double epsP = std::sqrt (std::pow (10.0, std::max (v[idRippleDb], 1.0e-6) / 10.0) - 1.0);
        const double k = selectivity (v[idTransitionWidth]);
        const double k1 = degreeModulus (order, k);
        const Landen landen (k), landen1 (k1);

        // v0: the imaginary shift of the pole row, from the pass-band ripple.
        const double v0 = (Complex (0.0, -1.0) * landen1.asn (Complex (0.0, 1.0 / epsP), k1)).real() / order;

        for (int i = 1; i <= order / 2; ++i)
        {
            const double u = (2.0 * i - 1.0) / order;
            const Complex zeta = landen.cd (u);
            // cd is at most 1 here, so no zero falls below the stop-band edge 1 / k: order 2 at k
            // = 0.5 gives 1 / (0.5 x 0.732) = 2.73.
            p.zeros.addPair (Complex (0.0, 1.0) / (k * zeta));

            Complex pole = Complex (0.0, 1.0) * landen.cd (Complex (u, -v0));
            // Takes the left-half-plane pole whatever sign the functions return, which a stable
            // filter needs.
            p.poles.addPair ({ -std::abs (pole.real()), pole.imag() });
        }

        if (order % 2 == 1)
        {
            const Complex pole = Complex (0.0, 1.0) * landen.sn (Complex (0.0, v0));
            p.poles.addReal (-std::abs (pole.real()));
        }

        // At zero frequency an even order sits at the bottom of the ripple (0.891 for 1 dB), an
        // odd one at the top.
        p.normalGain = order % 2 == 1 ? 1.0 : 1.0 / std::sqrt (1.0 + epsP * epsP);
    }

    template class AnalogDesign<EllipticFamily, Response::lowPass, 50>;
    template class AnalogDesign<EllipticFamily, Response::highPass, 50>;
    template class AnalogDesign<EllipticFamily, Response::bandPass, 50>;
    template class AnalogDesign<EllipticFamily, Response::bandStop, 50>;
} // namespace Dsp
