#pragma once

namespace Dsp
{
    //==============================================================================
    /** What a design parameter stands for. The numbers are stable: designs are told apart by the
        ids in their layout, copyParamsFrom matches by id and editors search knobs by id. */
    enum ParamID
    {
        idSampleRate = 0,   ///< "Fs", Hz
        idFrequency,        ///< "Fc", cutoff or centre, Hz
        idQ,                ///< "Q", resonance
        idBandwidth,        ///< "BW", octaves
        idBandwidthHz,      ///< "BW", Hz
        idGain,             ///< "Gain", dB
        idSlope,            ///< "Slope" of a cookbook shelf
        idOrder,            ///< "Order" of an analog prototype
        idRippleDb,         ///< "Ripple", pass-band ripple in dB
        idStopDb,           ///< "Stop", stop-band attenuation in dB
        idTransitionWidth,  ///< "W", elliptic transition width (see Elliptic.h)
        idPoleRho,          ///< "Pd", pole distance from the origin
        idPoleTheta,        ///< "Pa", pole angle, radians
        idZeroRho,          ///< "Pd", zero distance from the origin
        idZeroTheta,        ///< "Pa", zero angle, radians
        idPoleReal,         ///< "A1", real pole
        idZeroReal,         ///< "B1", real zero
        numParamIDs
    };

    //==============================================================================
    /**
        The description of one design parameter: id, short label, name, range, default and the
        law that maps a control position 0..1 to the native value and back.

        The range is given in control units: for a power-of-two parameter (Q, octave bandwidth,
        slope) min and max are exponents, so Q spans 2^-4..2^4; for the others they are the native
        limits. The default is always native. Immutable; safe to read from any thread.
    */
    class ParamInfo
    {
    public:
        enum class Mapping { real, log, pow2, integer };

        constexpr ParamInfo() noexcept : ParamInfo (idSampleRate, "", "", 0.0, 1.0, 0.0, Mapping::real) {}

        constexpr ParamInfo (ParamID paramId, const char* shortLabel, const char* longName,
                             double minValue, double maxValue, double defaultNativeValue, Mapping law) noexcept
            : id (paramId), label (shortLabel), name (longName), lo (minValue), hi (maxValue),
              defaultValue (defaultNativeValue), mapping (law) {}

        /** The description of a parameter kind as every design reports it. Frequencies of band
            designs and orders of Bessel and Legendre designs have their own (below). */
        static const ParamInfo& forId (ParamID id) noexcept;

        /** "Fc" named "Center Frequency", as band designs report it. */
        static const ParamInfo& centreFrequency() noexcept;

        /** "Order" limited to 1..maxOrder. */
        static ParamInfo order (int maxOrder) noexcept;

        ParamID getId() const noexcept              { return id; }
        const char* getLabel() const noexcept       { return label; }
        const char* getName() const noexcept        { return name; }
        double getMin() const noexcept              { return lo; }
        double getMax() const noexcept              { return hi; }
        double getDefaultValue() const noexcept     { return defaultValue; }
        Mapping getMapping() const noexcept         { return mapping; }

        /** The native value of a control position 0..1, by this parameter's law. */
        double toNativeValue (double controlValue) const noexcept;

        /** The control position 0..1 (unclamped) of a native value. */
        double toControlValue (double nativeValue) const noexcept;

        /** A native value limited to what control positions 0 and 1 give. */
        double clampValue (double nativeValue) const noexcept;

        //==============================================================================
        double Log_toNativeValue (double controlValue) const noexcept;
        double Log_toControlValue (double nativeValue) const noexcept;
        double Pow2_toNativeValue (double controlValue) const noexcept;
        double Pow2_toControlValue (double nativeValue) const noexcept;
        double Real_toNativeValue (double controlValue) const noexcept;
        double Real_toControlValue (double nativeValue) const noexcept;
        double Int_toNativeValue (double controlValue) const noexcept;

    private:
        ParamID id;
        const char* label;
        const char* name;
        double lo, hi, defaultValue;
        Mapping mapping;
    };
} // namespace Dsp
