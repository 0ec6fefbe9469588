#pragma once

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Bessel (Thomson) designs of order 1..25: maximally flat group delay, scaled so the
        low-pass is 3.01 dB down at the cutoff. The poles are the roots of the reverse Bessel
        polynomial, found once for every order on the first construction of a Bessel design.
        The low shelf scales the poles as the Butterworth shelf does: "Gain" at low
        frequencies, 0 dB at high.
    */
    struct BesselFamily
    {
        static constexpr int maxOrder = 25;

        static constexpr const char* name = "Bessel";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, {}); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** The order's poles, 3.01 dB down at 1 rad/s. Builds the table on the first call. */
        static const AnalogPrototype::RootSet& getPoles (int order) noexcept;
    };

    namespace Bessel::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<BesselFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<BesselFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<BesselFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<BesselFamily, Response::bandStop, MaxOrder>;
        template <int MaxOrder> using LowShelf   = AnalogDesign<BesselFamily, Response::lowShelf, MaxOrder>;
    } // namespace Bessel::Design

    extern template class AnalogDesign<BesselFamily, Response::lowPass, 25>;
    extern template class AnalogDesign<BesselFamily, Response::highPass, 25>;
    extern template class AnalogDesign<BesselFamily, Response::bandPass, 25>;
    extern template class AnalogDesign<BesselFamily, Response::bandStop, 25>;
    extern template class AnalogDesign<BesselFamily, Response::lowShelf, 25>;
} // namespace Dsp
