/*
 * Computes equal-ripple analog prototypes normalised to 1 rad/s. Pass and stop responses need only
 * poles, while shelves call addPoles once for the poles and once for the zeros, then rescale both
 * sets together. The root sets are cleared first, so a prototype can be reused.
 */
#include "ChebyshevI.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    void ChebyshevIFamily::addPoles (AnalogPrototype::RootSet& roots, int order, double epsilon) noexcept
    {
        // Sets the ellipse the poles lie on; epsilon must be above 0. Order 3 gives one pair at
        // theta = pi/6 plus the real pole.
        const double v = std::asinh (1.0 / epsilon) / order;

        for (int k = 0; k < order / 2; ++k)
        {
            const double theta = (2 * k + 1) * pi / (2.0 * order);
            roots.addPair ({ -std::sinh (v) * std::sin (theta), std::cosh (v) * std::cos (theta) });
        }

        if (order % 2 == 1)
            roots.addReal (-std::sinh (v));
    }

    void ChebyshevIFamily::makePrototype (AnalogPrototype& p, Response r, int order, const Filter::ValuesById& v) noexcept
    {
        p.poles.clear();
        p.zeros.clear();
        // The floor keeps eps above 0, as addPoles divides by it.
        const double rippleDb = std::max (v[idRippleDb], 1.0e-6);

        if (r != Response::lowShelf && r != Response::highShelf && r != Response::bandShelf)
        {
            const double eps = std::sqrt (std::pow (10.0, rippleDb / 10.0) - 1.0);
            addPoles (p.poles, order, eps);
            // Even orders sit at the bottom of the ripple at s = 0: 1 dB gives 0.891.
            p.normalGain = order % 2 == 1 ? 1.0 : 1.0 / std::sqrt (1.0 + eps * eps);
            p.normalAtInfinity = false;
            return;
        }

        // |H|^2 = (G^2 + K^2 T^2) / (1 + K^2 T^2): G^2 at low frequencies with the ripple, 1 above.
        // K is chosen so the ripple is as asked (at most half the gain), and the frequency is
        // scaled so |H|^2 = G at 1 rad/s.
        const double gainDb = std::abs (v[idGain]);
        const double g = std::pow (10.0, gainDb / 20.0);
        p.normalGain = 1.0;
        p.normalAtInfinity = true;

        // At 0 dB the formula for k becomes 0/0, so identical poles and zeros cancel instead.
        if (gainDb < 1.0e-9)
        {
            addPoles (p.poles, order, 1.0);
            p.zeros = p.poles;
            return;
        }

        // The cap keeps r2 at or below g, so the divisor g * g - r2 stays positive. A 6 dB gain
        // with 1 dB ripple gives k = 0.615.
        const double r2 = std::pow (10.0, std::min (rippleDb, 0.5 * gainDb) / 10.0);
        const double k = std::sqrt (g * g * (r2 - 1.0) / (g * g - r2));
        addPoles (p.poles, order, k);
        addPoles (p.zeros, order, k / g);

        // Solves T_n(w) = x, the point where |H|^2 = G. The ripple cap puts x at 1 or above; the
        // cos branch catches rounding just below 1, where acosh gives NaN.
        const double x = std::sqrt (g) / k;
        const double midpoint = x >= 1.0 ? std::cosh (std::acosh (x) / order) : std::cos (std::acos (x) / order);
        p.poles.scale (1.0 / midpoint);
        p.zeros.scale (1.0 / midpoint);

        if (v[idGain] < 0.0)
            p.invert();
    }

    template class AnalogDesign<ChebyshevIFamily, Response::lowPass, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::highPass, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::bandPass, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::bandStop, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::lowShelf, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::highShelf, 50>;
    template class AnalogDesign<ChebyshevIFamily, Response::bandShelf, 50>;
} // namespace Dsp
