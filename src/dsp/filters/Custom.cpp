/*
 * Builds a single biquad section straight from pole and zero positions in the z plane, with no
 * analog prototype. Each class names its parameters in a static layout, and doSetParams limits the
 * values and writes the section's coefficients.
 */
#include "Custom.h"

#include <cmath>

namespace Dsp::Custom::Design
{
    namespace
    {
        // At this radius a tail still takes about 10,000 samples to fall to 1/e.
        constexpr double maxPoleRadius = 0.9999;

        // Static because the base class is handed a raw pointer to it; the count passed in the
        // constructor must match the array's size.
        const std::array<ParamInfo, 6>& twoPoleLayout() noexcept
        {
            static const std::array<ParamInfo, 6> layout { ParamInfo::forId (idSampleRate), ParamInfo::forId (idGain),
                                                           ParamInfo::forId (idPoleRho), ParamInfo::forId (idPoleTheta),
                                                           ParamInfo::forId (idZeroRho), ParamInfo::forId (idZeroTheta) };
            return layout;
        }

        const std::array<ParamInfo, 4>& onePoleLayout() noexcept
        {
            static const std::array<ParamInfo, 4> layout { ParamInfo::forId (idSampleRate), ParamInfo::forId (idGain),
                                                           ParamInfo::forId (idPoleReal), ParamInfo::forId (idZeroReal) };
            return layout;
        }

        // The clamp bounds the factor to 1e-10..1e10.
        double gainOf (double dB) noexcept      { return std::pow (10.0, std::clamp (dB, -200.0, 200.0) / 20.0); }
    } // namespace

    TwoPole::TwoPole() noexcept : DesignBase<1> (twoPoleLayout().data(), 6)
    {
        designFrom (params);
    }

    void TwoPole::doSetParams (const Params& values) noexcept
    {
        const auto v = valuesById (values);
        const double pr = std::clamp (v[idPoleRho], 0.0, maxPoleRadius);
        const double zr = std::max (v[idZeroRho], 0.0);
        const double g = gainOf (v[idGain]);

        // A pair at radius r and angle t expands to 1 - 2r cos(t) z^-1 + r^2 z^-2. A pole at 0.5
        // and pi/2 gives a1 = 0, a2 = 0.25. Gain scales the numerator only.
        getStageStorage()[0] = { g, -2.0 * zr * std::cos (v[idZeroTheta]) * g, zr * zr * g,
                                 -2.0 * pr * std::cos (v[idPoleTheta]), pr * pr };
        setNumStages (1);
    }

    OnePole::OnePole() noexcept : DesignBase<1> (onePoleLayout().data(), 4)
    {
        designFrom (params);
    }

    void OnePole::doSetParams (const Params& values) noexcept
    {
        const auto v = valuesById (values);
        const double g = gainOf (v[idGain]);

        // Zero second-order terms leave a first-order section. Pole 0.5, zero -1 and 0 dB give {1,
        // 1, 0, -0.5, 0}, whose level at DC is 4, so "Gain" is not the DC gain.
        getStageStorage()[0] = { g, -v[idZeroReal] * g, 0.0, -std::clamp (v[idPoleReal], -maxPoleRadius, maxPoleRadius), 0.0 };
        setNumStages (1);
    }
} // namespace Dsp::Custom::Design
