#pragma once

#include <array>
#include <complex>

//==============================================================================
/**
    The auto filter's nine second-order designs (the RBJ cookbook biquads), with a smoothed
    transition: after the first parameter set, a new set glides there linearly, sample by sample,
    over 1024 samples from wherever the last glide had got to, redesigning the section at every
    step. Two channels in direct form I.

    The types are the auto filter's numbering: 1 low-pass, 2 high-pass, 3 band-pass with the
    skirt rising with Q, 4 band-pass peaking at 0 dB, 5 band-stop, 6 low shelf, 7 high shelf,
    8 band shelf, 9 all-pass. Each type lists its parameters by index with the filter layer's ids,
    ranges, defaults and control-to-native conversions: index 0 is the sample rate, 1 the
    frequency ("Fc"), 2 and 3 what the type has (Q, bandwidth in octaves, gain, slope).

    The shared filter layer (src/dsp/filters) is meant to take these designs over; until it has
    the RBJ family they live here, with the same parameter set, so the switch changes no sound.

    Nothing allocates. A design belongs to one thread at a time: the auto filter's audio thread
    runs its own, the message thread keeps a twin for the chart and for carrying settings over a
    type change.
*/
class AutoFilterDesign
{
public:
    /** The filter layer's parameter ids the RBJ designs use. */
    enum ParamId
    {
        idSampleRate = 0,
        idFrequency = 1,
        idQ = 2,
        idBandwidth = 3,    ///< octaves
        idGain = 5,         ///< dB
        idSlope = 6
    };

    /** What one parameter is: its id, label, range and how a control position 0..1 maps to it. */
    struct ParamInfo
    {
        enum Conversion { linear, logarithmic, powerOfTwo };

        int id;
        const char* label;
        const char* name;
        double minValue, maxValue, defaultValue;   ///< powerOfTwo: the exponent's range; the default is native
        Conversion conversion;

        /** The native value of a control position 0..1. */
        double toNative (double position) const noexcept;

        /** v limited to the native values of positions 0 and 1. */
        double clampNative (double v) const noexcept;
    };

    static constexpr int maxParams = 4;
    static constexpr int transitionSamples = 1024;
    static constexpr int numChannels = 2;

    using Params = std::array<double, maxParams>;

    /** A normalised section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        /** The section's response at normalisedFrequency (f / fs). */
        std::complex<double> response (double normalisedFrequency) const noexcept;
    };

    /** A design of type (1..9; anything else gives 1) at its defaults, not yet set: its first
        parameter set applies without a glide. */
    explicit AutoFilterDesign (int type = 1) noexcept;

    static bool isValidType (int type) noexcept     { return type >= 1 && type <= 9; }

    int getType() const noexcept                    { return type; }
    int getNumParams() const noexcept               { return numParams; }
    const ParamInfo& getParamInfo (int index) const noexcept;

    /** The index of the parameter with this id, or -1. */
    int findParam (int id) const noexcept;

    /** The index of the parameter with this label ("Fc", "Q", ...), or -1. */
    int findParamByLabel (const char* label) const noexcept;

    /** Where the design is heading (the values last set). */
    const Params& getParams() const noexcept        { return target; }
    double getParam (int index) const noexcept      { return target[(size_t) index]; }

    /** The type's defaults, then every parameter of the same id from other, limited to this
        design's range; applied as a parameter set. */
    void copyParamsFrom (const AutoFilterDesign& other) noexcept;

    /** A new parameter set (indices beyond getNumParams are ignored). */
    void setParams (const Params& values) noexcept;
    void setParam (int index, double value) noexcept;

    /** The sample rate (index 0) at once, without a glide. */
    void setSampleRate (double rate) noexcept;

    /** Clears the state of both channels. */
    void reset() noexcept;

    /** Filters numChannels (up to 2) channels of numSamples in place, gliding while a transition runs. */
    void process (int numSamples, float* const* channels, int numChannels) noexcept;

    bool isGliding() const noexcept                 { return remaining > 0; }

    /** The section for the values the design is heading to, and the one it runs now. */
    Coefficients getTargetCoefficients() const noexcept     { return makeCoefficients (type, target); }
    const Coefficients& getCurrentCoefficients() const noexcept { return coefficients; }

    /** The response of the design it is heading to at normalisedFrequency (f / fs). */
    std::complex<double> response (double normalisedFrequency) const noexcept;

    /** The cookbook section of a type for a parameter set (frequency kept below 0.49 fs). */
    static Coefficients makeCoefficients (int type, const Params& values) noexcept;

private:
    void stepGlide() noexcept;

    struct State { double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0; };

    int type = 1;
    int numParams = 3;
    const ParamInfo* infos = nullptr;
    Params current {}, target {};
    Coefficients coefficients;
    int remaining = 0;
    bool hasBeenSet = false;
    std::array<State, numChannels> state {};
};
