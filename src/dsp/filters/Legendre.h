#pragma once

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Legendre (optimum-L, A. Papoulis 1958) designs of order 1..25: the steepest fall at the
        cutoff for a monotonic pass band, 3.01 dB down at the cutoff: |H (j w)|^2 = 1 / (1 + L_n (w^2))
        with L_n built from Legendre polynomials. The poles are found once for every order on
        the first construction of a Legendre design.
    */
    struct LegendreFamily
    {
        static constexpr int maxOrder = 25;

        static constexpr const char* name = "Legendre";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, {}); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** The coefficients of L_n (y), y = w^2, lowest power first (n + 1 of them). */
        static void getCharacteristic (int order, long double* coefficients) noexcept;

        /** The order's poles, 3.01 dB down at 1 rad/s. Builds the table on the first call. */
        static const AnalogPrototype::RootSet& getPoles (int order) noexcept;
    };

    namespace Legendre::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<LegendreFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<LegendreFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<LegendreFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<LegendreFamily, Response::bandStop, MaxOrder>;
    } // namespace Legendre::Design

    extern template class AnalogDesign<LegendreFamily, Response::lowPass, 25>;
    extern template class AnalogDesign<LegendreFamily, Response::highPass, 25>;
    extern template class AnalogDesign<LegendreFamily, Response::bandPass, 25>;
    extern template class AnalogDesign<LegendreFamily, Response::bandStop, 25>;
} // namespace Dsp
