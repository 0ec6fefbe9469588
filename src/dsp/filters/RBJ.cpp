#include "RBJ.h"

#include <cmath>

namespace Dsp::RBJ::Design
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;

        struct Layout
        {
            std::array<ParamInfo, 4> infos;
            int size;
        };

        const Layout& layoutFor (Kind kind) noexcept
        {
            static const Layout withQ { { ParamInfo::forId (idSampleRate), ParamInfo::forId (idFrequency), ParamInfo::forId (idQ) }, 3 };
            static const Layout band { { ParamInfo::forId (idSampleRate), ParamInfo::centreFrequency(), ParamInfo::forId (idBandwidth) }, 3 };
            static const Layout shelf { { ParamInfo::forId (idSampleRate), ParamInfo::forId (idFrequency), ParamInfo::forId (idGain), ParamInfo::forId (idSlope) }, 4 };
            static const Layout bandShelf { { ParamInfo::forId (idSampleRate), ParamInfo::centreFrequency(), ParamInfo::forId (idGain), ParamInfo::forId (idBandwidth) }, 4 };

            switch (kind)
            {
                case Kind::lowPass:
                case Kind::highPass:
                case Kind::allPass:     return withQ;
                case Kind::bandPass1:
                case Kind::bandPass2:
                case Kind::bandStop:    return band;
                case Kind::lowShelf:
                case Kind::highShelf:   return shelf;
                case Kind::bandShelf:   break;
            }

            return bandShelf;
        }
    } // namespace

    Cookbook::Cookbook (Kind k) noexcept
        : DesignBase<1> (layoutFor (k).infos.data(), layoutFor (k).size), kind (k)
    {
        designFrom (params);
    }

    const char* Cookbook::getName() const noexcept
    {
        switch (kind)
        {
            case Kind::lowPass:     return "RBJ Low Pass";
            case Kind::highPass:    return "RBJ High Pass";
            case Kind::bandPass1:   return "RBJ Band Pass 1";
            case Kind::bandPass2:   return "RBJ Band Pass 2";
            case Kind::bandStop:    return "RBJ Band Stop";
            case Kind::lowShelf:    return "RBJ Low Shelf";
            case Kind::highShelf:   return "RBJ High Shelf";
            case Kind::bandShelf:   return "RBJ Band Shelf";
            case Kind::allPass:     break;
        }

        return "RBJ All Pass";
    }

    void Cookbook::doSetParams (const Params& values) noexcept
    {
        // A smoothed design calls this every sample of a glide: the values are read by index
        // (the kind's layout: 0 rate, 1 frequency, then Q / bandwidth / gain / slope) and only
        // what the kind needs is computed.
        const double rate = values[0] > 0.0 ? values[0] : 44100.0;

        // Kept clear of 0 and Nyquist, where the formulae divide by zero.
        const double w0 = 2.0 * pi * std::clamp (values[1] / rate, 1.0e-6, 0.4995);
        const double cosw = std::cos (w0), sinw = std::sin (w0);

        const auto bandAlpha = [&] (double octaves)
        {
            octaves = std::clamp (octaves, 1.0e-4, 64.0);
            return sinw * std::sinh (std::min (std::log (2.0) / 2.0 * octaves * w0 / sinw, 20.0));
        };

        const auto amplitude = [] (double gainDb) { return std::pow (10.0, std::clamp (gainDb, -200.0, 200.0) / 40.0); };

        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

        switch (kind)
        {
            case Kind::lowPass:
            case Kind::highPass:
            case Kind::allPass:
            {
                const double alpha = sinw / (2.0 * std::max (values[2], 1.0e-3));
                a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;

                if (kind == Kind::lowPass)       { b1 = 1.0 - cosw; b0 = b2 = b1 / 2.0; }
                else if (kind == Kind::highPass) { b1 = -(1.0 + cosw); b0 = b2 = -b1 / 2.0; }
                else                             { b0 = a2; b1 = a1; b2 = a0; }
                break;
            }

            case Kind::bandPass1:
            case Kind::bandPass2:
            case Kind::bandStop:
            {
                const double alpha = bandAlpha (values[2]);
                a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;

                if (kind == Kind::bandPass1)      { b0 = sinw / 2.0; b1 = 0.0; b2 = -sinw / 2.0; }
                else if (kind == Kind::bandPass2) { b0 = alpha; b1 = 0.0; b2 = -alpha; }
                else                              { b0 = 1.0; b1 = -2.0 * cosw; b2 = 1.0; }
                break;
            }

            case Kind::bandShelf:
            {
                const double A = amplitude (values[2]), alpha = bandAlpha (values[3]);
                b0 = 1.0 + alpha * A; b1 = -2.0 * cosw; b2 = 1.0 - alpha * A;
                a0 = 1.0 + alpha / A; a1 = -2.0 * cosw; a2 = 1.0 - alpha / A;
                break;
            }

            case Kind::lowShelf:
            case Kind::highShelf:
            {
                // Past the steepest slope the gain allows, the square root would turn negative;
                // it is held at a shelf Q of 10 instead, which keeps the poles inside the circle.
                const double A = amplitude (values[2]);
                const double slope = std::max (values[3], 1.0e-3);
                const double shape = std::max ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 0.01);
                const double alpha = sinw / 2.0 * std::sqrt (shape);
                const double rootA = 2.0 * std::sqrt (A) * alpha;
                const double s = kind == Kind::lowShelf ? 1.0 : -1.0;

                b0 = A * ((A + 1.0) - s * (A - 1.0) * cosw + rootA);
                b1 = s * 2.0 * A * ((A - 1.0) - s * (A + 1.0) * cosw);
                b2 = A * ((A + 1.0) - s * (A - 1.0) * cosw - rootA);
                a0 = (A + 1.0) + s * (A - 1.0) * cosw + rootA;
                a1 = -s * 2.0 * ((A - 1.0) + s * (A + 1.0) * cosw);
                a2 = (A + 1.0) + s * (A - 1.0) * cosw - rootA;
                break;
            }
        }

        Biquad& section = getStageStorage()[0];
        section = { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
        setNumStages (1);
    }
} // namespace Dsp::RBJ::Design
