#pragma once

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Chebyshev type I designs of order 1..50: equal ripple of "Ripple" dB in the pass band up
        to the cutoff (the band's edges), monotonic beyond. The shelves keep the ripple on the
        "Gain" side (never more than half the gain) and have their dB midpoint at the cutoff.
    */
    struct ChebyshevIFamily
    {
        static constexpr int maxOrder = 50;

        static constexpr const char* name = "Chebyshev I";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, { idRippleDb }); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** Adds the left-half-plane roots of 1 + eps^2 T_n(w)^2 (T_n the Chebyshev polynomial). */
        static void addPoles (AnalogPrototype::RootSet&, int order, double epsilon) noexcept;
    };

    namespace ChebyshevI::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<ChebyshevIFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<ChebyshevIFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<ChebyshevIFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<ChebyshevIFamily, Response::bandStop, MaxOrder>;
        template <int MaxOrder> using LowShelf   = AnalogDesign<ChebyshevIFamily, Response::lowShelf, MaxOrder>;
        template <int MaxOrder> using HighShelf  = AnalogDesign<ChebyshevIFamily, Response::highShelf, MaxOrder>;
        template <int MaxOrder> using BandShelf  = AnalogDesign<ChebyshevIFamily, Response::bandShelf, MaxOrder>;
    } // namespace ChebyshevI::Design

    extern template class AnalogDesign<ChebyshevIFamily, Response::lowPass, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::highPass, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::bandPass, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::bandStop, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::lowShelf, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::highShelf, 50>;
    extern template class AnalogDesign<ChebyshevIFamily, Response::bandShelf, 50>;
} // namespace Dsp
