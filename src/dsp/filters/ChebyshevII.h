#pragma once

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Chebyshev type II (inverse Chebyshev) designs of order 1..50: flat in the pass band,
        at least "Stop" dB down from the cutoff (the start of the stop band; the band's edges)
        on, with equal ripple there. The shelves are exact at "Gain" at low frequencies (at the
        band shelf's centre); on the 0 dB side they stay within the gain reduced by "Stop" dB;
        their dB midpoint is at the cutoff.
    */
    struct ChebyshevIIFamily
    {
        static constexpr int maxOrder = 50;

        static constexpr const char* name = "Chebyshev II";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, { idStopDb }); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** Adds the left-half-plane roots of 1 + eps^2 T_n(1/w)^2: the reciprocals of the
            Chebyshev I poles for eps. */
        static void addPoles (AnalogPrototype::RootSet&, int order, double epsilon) noexcept;
    };

    namespace ChebyshevII::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<ChebyshevIIFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<ChebyshevIIFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<ChebyshevIIFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<ChebyshevIIFamily, Response::bandStop, MaxOrder>;
        template <int MaxOrder> using LowShelf   = AnalogDesign<ChebyshevIIFamily, Response::lowShelf, MaxOrder>;
        template <int MaxOrder> using HighShelf  = AnalogDesign<ChebyshevIIFamily, Response::highShelf, MaxOrder>;
        template <int MaxOrder> using BandShelf  = AnalogDesign<ChebyshevIIFamily, Response::bandShelf, MaxOrder>;
    } // namespace ChebyshevII::Design

    extern template class AnalogDesign<ChebyshevIIFamily, Response::lowPass, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::highPass, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::bandPass, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::bandStop, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::lowShelf, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::highShelf, 50>;
    extern template class AnalogDesign<ChebyshevIIFamily, Response::bandShelf, 50>;
} // namespace Dsp
