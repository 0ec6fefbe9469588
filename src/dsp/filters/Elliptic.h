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
        getStopBandAttenuation), e.g. for "Ripple" 0.01 dB (the default):

            order    W = -4     W = 0      W = 2
              2      0.04 dB    1.6 dB     13.6 dB
              4      1.7 dB     31.4 dB    65.3 dB
              8      31.8 dB    101.2 dB   169.0 dB
             12      66.9 dB    171.0 dB   272.8 dB

        and 20.5 dB more for "Ripple" 1 dB (order 4, W = 0: 51.9 dB). The low-pass is at
        least that far down from the pre-warped (1 + 2^W) x cutoff on (digitally
        atan ((1 + 2^W) tan (pi fc / fs)) fs / pi); for the band designs the analog band's edges
        are stretched by the same ratio.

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
