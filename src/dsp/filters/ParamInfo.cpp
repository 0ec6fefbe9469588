/*
 * Holds the table of parameter descriptions and converts between control positions and native
 * values. forId, centreFrequency and order hand out descriptions; toNativeValue and toControlValue
 * pick the conversion by the description's mapping. clampValue gets its limits by sending both
 * ends of the control range through toNativeValue, so a change to a mapping moves the clamp as
 * well. Nothing here is modified after initialisation.
 */
#include "ParamInfo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
        using M = ParamInfo::Mapping;

        // Rows must stand in the order of the ParamID enum, because forId indexes by the id's
        // number and does not look at the id stored in the row. In pow2 rows the limits are
        // exponents but the default is native: Q defaults to 1.0, the middle of its travel.
        const std::array<ParamInfo, (size_t) numParamIDs> kinds {{
            { idSampleRate,      "Fs",     "Sample Rate",         11025.0, 192000.0, 44100.0, M::real },
            { idFrequency,       "Fc",     "Cutoff Frequency",    10.0,    22040.0,  2000.0,  M::log },
            { idQ,               "Q",      "Resonance",           -4.0,    4.0,      1.0,     M::pow2 },
            { idBandwidth,       "BW",     "Bandwidth (Octaves)", -4.0,    4.0,      1.0,     M::pow2 },
            { idBandwidthHz,     "BW",     "Bandwidth (Hz)",      10.0,    22040.0,  1720.0,  M::log },
            { idGain,            "Gain",   "Gain",                -24.0,   24.0,     -6.0,    M::real },
            { idSlope,           "Slope",  "Slope",               -2.0,    2.0,      1.0,     M::pow2 },
            { idOrder,           "Order",  "Order",               1.0,     50.0,     2.0,     M::integer },
            { idRippleDb,        "Ripple", "Ripple dB",           0.001,   12.0,     0.01,    M::real },
            { idStopDb,          "Stop",   "Stopband dB",         3.0,     60.0,     48.0,    M::real },
            { idTransitionWidth, "W",      "Transition Width",    -16.0,   4.0,      0.0,     M::real },
            { idPoleRho,         "Pd",     "Pole Distance",       0.0,     1.0,      0.5,     M::real },
            { idPoleTheta,       "Pa",     "Pole Angle",          0.0,     pi,       pi / 2,  M::real },
            { idZeroRho,         "Pd",     "Zero Distance",       0.0,     1.0,      0.5,     M::real },
            { idZeroTheta,       "Pa",     "Zero Angle",          0.0,     pi,       pi / 2,  M::real },
            { idPoleReal,        "A1",     "Pole Real",           -1.0,    1.0,      0.25,    M::real },
            { idZeroReal,        "B1",     "Zero Real",           -1.0,    1.0,      -0.25,   M::real },
        }};

        // Shares its id with the cutoff row, so matching by id treats both as the same parameter;
        // only the long name differs.
        const ParamInfo centre { idFrequency, "Fc", "Center Frequency", 10.0, 22040.0, 2000.0, M::log };
    } // namespace

    const ParamInfo& ParamInfo::forId (ParamID paramId) noexcept
    {
        // An id outside the enum gets the nearest end row instead of reading past the table. The
        // reference stays valid for the whole program.
        return kinds[(size_t) std::clamp ((int) paramId, 0, (int) numParamIDs - 1)];
    }

    const ParamInfo& ParamInfo::centreFrequency() noexcept
    {
        return centre;
    }

    ParamInfo ParamInfo::order (int maxOrder) noexcept
    {
        // Returned by value, since the upper limit depends on the caller; the default stays 2
        // whatever maxOrder is.
        return { idOrder, "Order", "Order", 1.0, (double) maxOrder, 2.0, M::integer };
    }

    //==============================================================================
    double ParamInfo::toNativeValue (double controlValue) const noexcept
    {
        switch (mapping)
        {
            case M::log:        return Log_toNativeValue (controlValue);
            case M::pow2:       return Pow2_toNativeValue (controlValue);
            case M::integer:    return Int_toNativeValue (controlValue);
            case M::real:       break;
        }

        return Real_toNativeValue (controlValue);
    }

    double ParamInfo::toControlValue (double nativeValue) const noexcept
    {
        switch (mapping)
        {
            case M::log:        return Log_toControlValue (nativeValue);
            case M::pow2:       return Pow2_toControlValue (nativeValue);
            // Integers go back linearly without rounding. Order 2 of 1..50 becomes 1/49, and the
            // rounding on the way forward brings it back to exactly 2.
            case M::integer:
            case M::real:       break;
        }

        return Real_toControlValue (nativeValue);
    }

    double ParamInfo::clampValue (double nativeValue) const noexcept
    {
        // Limits are compared in native units: for Q they are 1/16 and 16, so 20 becomes 16.
        // Taking min and max keeps std::clamp's bounds in order even for a range given high to
        // low.
        const double a = toNativeValue (0.0), b = toNativeValue (1.0);

        // NaN passes through std::clamp unchanged, so it is caught first; infinities also give the
        // default, not the nearer limit.
        if (! std::isfinite (nativeValue))
            return defaultValue;

        // Integer parameters are limited but not rounded here: an order of 2.6 stays 2.6.
        return std::clamp (nativeValue, std::min (a, b), std::max (a, b));
    }

    //==============================================================================
    double ParamInfo::Log_toNativeValue (double p) const noexcept     { return lo * std::pow (hi / lo, p); }
    // Zero and negative values have no logarithm and map to position 0. For 10..22040 Hz, about
    // 469.5 Hz, the geometric mean, lies at 0.5.
    double ParamInfo::Log_toControlValue (double v) const noexcept    { return v > 0.0 ? std::log (v / lo) / std::log (hi / lo) : 0.0; }
    double ParamInfo::Pow2_toNativeValue (double p) const noexcept    { return std::pow (2.0, lo + p * (hi - lo)); }
    // A Q of 1 gives (0 + 4) / 8 = 0.5; values beyond the range give positions outside 0..1.
    double ParamInfo::Pow2_toControlValue (double v) const noexcept   { return v > 0.0 ? (std::log2 (v) - lo) / (hi - lo) : 0.0; }
    double ParamInfo::Real_toNativeValue (double p) const noexcept    { return lo + p * (hi - lo); }
    double ParamInfo::Real_toControlValue (double v) const noexcept   { return (v - lo) / (hi - lo); }
    // Halves round away from zero: position 0.5 of 1..50 is 25.5, which becomes 26.
    double ParamInfo::Int_toNativeValue (double p) const noexcept     { return std::round (Real_toNativeValue (p)); }
} // namespace Dsp
