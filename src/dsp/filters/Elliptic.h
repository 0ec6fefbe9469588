#pragma once

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Elliptic (Cauer) low-, high-, band-pass and band-stop designs of order 1..50: equal
        ripple of "Ripple" dB in the pass band up to the cutoff (the band's edges), equal ripple
        in the stop band.

        "W" (-16..4) sets the transition: the stop band starts at (1 + 2^W) times the cutoff of
        the analog prototype (W = 0: one octave; W = -16: 1.000015 times; W = 4: 17 times). With
        the order it fixes the stop-band attenuation (the degree equation, see
        getStopBandAttenuation), e.g. for "Ripple" 0.01 dB: order 2, W 0: 7.9 dB; order 4, W 0:
        39 dB; order 8, W 0: 101 dB; order 4, W -4: 13 dB; order 8, W -4: 44 dB. The low-pass is at
        most that far down from (1 + 2^W) x cutoff on; for the band designs the edges of the
        analog band are stretched by the same ratio.

        Pole and zero positions follow S. J. Orfanidis, "Lecture Notes on Elliptic Filter Design"
        (Landen transformations of the Jacobi elliptic functions).
    */
    struct EllipticFamily
    {
        static constexpr int maxOrder = 50;

        static constexpr const char* name = "Elliptic";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, { idRippleDb, idTransitionWidth }); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** The stop-band edge of the prototype for a "W", in multiples of the cutoff. */
        static double getStopBandEdge (double transitionWidth) noexcept;

        /** The attenuation in dB the stop band reaches for an order, a ripple and a "W". */
        static double getStopBandAttenuation (int order, double rippleDb, double transitionWidth) noexcept;
    };

    namespace Elliptic::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<EllipticFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<EllipticFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<EllipticFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<EllipticFamily, Response::bandStop, MaxOrder>;
    } // namespace Elliptic::Design

    extern template class AnalogDesign<EllipticFamily, Response::lowPass, 50>;
    extern template class AnalogDesign<EllipticFamily, Response::highPass, 50>;
    extern template class AnalogDesign<EllipticFamily, Response::bandPass, 50>;
    extern template class AnalogDesign<EllipticFamily, Response::bandStop, 50>;
} // namespace Dsp
