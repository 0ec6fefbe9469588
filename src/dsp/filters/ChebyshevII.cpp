#include "ChebyshevII.h"

#include "ChebyshevI.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    void ChebyshevIIFamily::addPoles (AnalogPrototype::RootSet& roots, int order, double epsilon) noexcept
    {
        AnalogPrototype::RootSet direct;
        ChebyshevIFamily::addPoles (direct, order, epsilon);

        // A reciprocal keeps the sign of the real part, so left-half-plane roots stay there.
        for (int i = 0; i < direct.getNumPairs(); ++i)
            roots.addPair (1.0 / direct.getPair (i));

        for (int i = 0; i < direct.getNumReals(); ++i)
            roots.addReal (1.0 / direct.getReal (i));
    }

    void ChebyshevIIFamily::makePrototype (AnalogPrototype& p, Response r, int order, const Filter::ValuesById& v) noexcept
    {
        p.poles.clear();
        p.zeros.clear();
        // The floor keeps the square root's argument below positive, and d below g for shelves.
        const double stopDb = std::max (v[idStopDb], 0.1);
        p.normalAtInfinity = false;

        if (r != Response::lowShelf && r != Response::highShelf && r != Response::bandShelf)
        {
            // |H|^2 = e^2 T^2 (1/w) / (1 + e^2 T^2 (1/w)): at most 1 / (1 + 1/e^2) beyond 1 rad/s.
            addPoles (p.poles, order, 1.0 / std::sqrt (std::pow (10.0, stopDb / 10.0) - 1.0));

            // For odd orders the middle zero lies at infinity (cos = 0), so it is left out. Order
            // 3 has one pair, at 1.155 rad/s.
            for (int k = 0; k < order / 2; ++k)
                p.zeros.addPair ({ 0.0, 1.0 / std::cos ((2 * k + 1) * pi / (2.0 * order)) });

            p.normalGain = 1.0;
            return;
        }

        // |H|^2 = (1 + K^2 G^2 T^2) / (1 + K^2 T^2), T = T_n (1/w): G^2 at low frequencies, within
        // d^2 = (1 + (G - 1) 10^(-Stop/20))^2 of 1 above; scaled so |H|^2 = G at 1 rad/s.
        const double gainDb = std::abs (v[idGain]);
        const double g = std::pow (10.0, gainDb / 20.0);
        p.normalGain = g;

        // At 0 dB k would be 0/0, so matching roots cancel.
        if (gainDb < 1.0e-9)
        {
            addPoles (p.poles, order, 1.0);
            p.zeros = p.poles;
            p.normalGain = 1.0;
            return;
        }

        const double d = 1.0 + (g - 1.0) * std::pow (10.0, -stopDb / 20.0);
        const double k = std::sqrt ((d * d - 1.0) / (g * g - d * d));
        addPoles (p.poles, order, k);
        addPoles (p.zeros, order, k * g);

        // Solves T_n(1/w) = x for |H|^2 = G. Unlike Chebyshev I, x really falls below 1 here, when
        // a small Stop makes d * d exceed g.
        const double x = 1.0 / (k * std::sqrt (g));
        const double t = x >= 1.0 ? std::cosh (std::acosh (x) / order) : std::cos (std::acos (x) / order);
        // t is 1/w at the midpoint, so multiplying by it, not dividing, moves the midpoint to 1
        // rad/s.
        p.poles.scale (t);
        p.zeros.scale (t);

        if (v[idGain] < 0.0)
            p.invert();
    }

    template class AnalogDesign<ChebyshevIIFamily, Response::lowPass, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::highPass, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::bandPass, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::bandStop, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::lowShelf, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::highShelf, 50>;
    template class AnalogDesign<ChebyshevIIFamily, Response::bandShelf, 50>;
} // namespace Dsp
