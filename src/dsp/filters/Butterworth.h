// Filter.h brings this header with it, so it is included ahead of the guard.
#include "Filter.h"

#ifndef GK_DSP_BUTTERWORTH_H
#define GK_DSP_BUTTERWORTH_H

#include "AnalogDesign.h"

namespace Dsp
{
    /**
        Butterworth designs of order 1..50: maximally flat, 3.01 dB down at the cutoff (or at the
        band's edges), falling 6 dB per octave per order. The shelves are flat at "Gain" on one
        side and 0 dB on the other, with the dB midpoint at the cutoff (the band shelf peaks at
        "Gain" at its centre, its edges at "BW" apart).
    */
    struct ButterworthFamily
    {
        static constexpr int maxOrder = 50;

        static constexpr const char* name = "Butterworth";

        static LayoutIds getLayout (Response r) noexcept    { return getStandardLayout (r, {}); }
        static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&) noexcept;

        /** The order-n low-pass: poles on the unit circle. */
        static void makeLowPass (AnalogPrototype&, int order) noexcept;

        /** Turns an all-pole low-pass prototype into the low shelf of `gain` (linear): zeros and
            poles are its poles scaled by gain^(1/2n) and gain^(-1/2n), so the shelf is `gain` at
            s = 0, 1 at infinity, and for Butterworth exactly the dB midpoint at 1 rad/s. */
        static void makeScaledShelf (AnalogPrototype& lowPass, double gain) noexcept;
    };

    namespace Butterworth::Design
    {
        template <int MaxOrder> using LowPass    = AnalogDesign<ButterworthFamily, Response::lowPass, MaxOrder>;
        template <int MaxOrder> using HighPass   = AnalogDesign<ButterworthFamily, Response::highPass, MaxOrder>;
        template <int MaxOrder> using BandPass   = AnalogDesign<ButterworthFamily, Response::bandPass, MaxOrder>;
        template <int MaxOrder> using BandStop   = AnalogDesign<ButterworthFamily, Response::bandStop, MaxOrder>;
        template <int MaxOrder> using LowShelf   = AnalogDesign<ButterworthFamily, Response::lowShelf, MaxOrder>;
        template <int MaxOrder> using HighShelf  = AnalogDesign<ButterworthFamily, Response::highShelf, MaxOrder>;
        template <int MaxOrder> using BandShelf  = AnalogDesign<ButterworthFamily, Response::bandShelf, MaxOrder>;

        /** The low- or high-pass, by a flag. */
        template <int MaxOrder, bool IsLowPass>
        using PassFilter = AnalogDesign<ButterworthFamily, IsLowPass ? Response::lowPass : Response::highPass, MaxOrder>;
    } // namespace Butterworth::Design

    extern template class AnalogDesign<ButterworthFamily, Response::lowPass, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::highPass, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::bandPass, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::bandStop, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::lowShelf, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::highShelf, 50>;
    extern template class AnalogDesign<ButterworthFamily, Response::bandShelf, 50>;
} // namespace Dsp

#endif
