/*
 * Places Butterworth poles on the unit circle and, for the shelves, derives matching zeros by
 * scaling the poles apart; high and band responses start from the same low prototype.
 */
#include "Butterworth.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    void ButterworthFamily::makeLowPass (AnalogPrototype& p, int order) noexcept
    {
        p.poles.clear();
        p.zeros.clear();

        // The angles lie in the upper left quadrant: order 2 gives 135 degrees, order 3 gives 120
        // degrees plus the real pole below.
        for (int k = 0; k < order / 2; ++k)
            p.poles.addPair (std::polar (1.0, pi / 2.0 + (2 * k + 1) * pi / (2.0 * order)));

        if (order % 2 == 1)
            p.poles.addReal (-1.0);

        p.normalGain = 1.0;
        p.normalAtInfinity = false;
    }

    void ButterworthFamily::makeScaledShelf (AnalogPrototype& p, double gain) noexcept
    {
        const int order = std::max (1, p.poles.getDegree());
        const double k = std::pow (gain, 1.0 / (2.0 * order));

        // The copy comes before the scaling, so zeros and poles move apart from the same radius.
        // The gain at s = 0 is then k^(2 order), and it is 1 at infinity. For order 2 and gain 16,
        // k is 2, the radii are 2 and 0.5, and (2 / 0.5)^2 = 16.
        p.zeros = p.poles;
        p.poles.scale (1.0 / k);
        p.zeros.scale (k);
        p.normalGain = gain;
        p.normalAtInfinity = false;
    }

    void ButterworthFamily::makePrototype (AnalogPrototype& p, Response r, int order, const Filter::ValuesById& v) noexcept
    {
        makeLowPass (p, order);

        if (r == Response::lowShelf || r == Response::highShelf || r == Response::bandShelf)
            makeScaledShelf (p, std::pow (10.0, v[idGain] / 20.0));
    }

    template class AnalogDesign<ButterworthFamily, Response::lowPass, 50>;
    template class AnalogDesign<ButterworthFamily, Response::highPass, 50>;
    template class AnalogDesign<ButterworthFamily, Response::bandPass, 50>;
    template class AnalogDesign<ButterworthFamily, Response::bandStop, 50>;
    template class AnalogDesign<ButterworthFamily, Response::lowShelf, 50>;
    template class AnalogDesign<ButterworthFamily, Response::highShelf, 50>;
    template class AnalogDesign<ButterworthFamily, Response::bandShelf, 50>;
} // namespace Dsp
