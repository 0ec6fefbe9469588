#pragma once

#include "dsp/filters/Dsp.h"

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

/** Measurements of Dsp filter designs shared by the filter layer's tests. */
namespace FilterMeasures
{
    constexpr double pi = 3.14159265358979323846;

    inline double magnitudeDb (const Dsp::Filter& f, double hz)
    {
        return 20.0 * std::log10 (std::abs (f.getResponse (hz)));
    }

    /** Whether every section's poles lie strictly inside the unit circle (Jury's conditions for
        z^2 + a1 z + a2, and |a1| < 1 for a first-order section). */
    inline bool polesInsideUnitCircle (const Dsp::Filter& f)
    {
        for (int s = 0; s < f.getNumStages(); ++s)
        {
            const auto& q = f.getStage (s);

            if (! std::isfinite (q.a1) || ! std::isfinite (q.a2) || ! std::isfinite (q.b0)
                || ! std::isfinite (q.b1) || ! std::isfinite (q.b2))
                return false;

            if (q.a2 == 0.0 ? std::abs (q.a1) >= 1.0 : (std::abs (q.a2) >= 1.0 || std::abs (q.a1) >= 1.0 + q.a2))
                return false;
        }

        return true;
    }

    /** numSamples of the design's impulse response on channel 0 (the design's state is reset first). */
    inline std::vector<float> impulseResponse (Dsp::Filter& f, int numSamples)
    {
        std::vector<std::vector<float>> data ((size_t) f.getNumChannels(), std::vector<float> ((size_t) numSamples, 0.0f));
        std::vector<float*> channels;

        for (auto& c : data)
        {
            c[0] = 1.0f;
            channels.push_back (c.data());
        }

        f.reset();
        f.process (numSamples, channels.data());
        return data[0];
    }

    /** The designs of the catalogue, by (family, type), each built for one channel in direct form II. */
    struct CatalogueEntry
    {
        int family, type;
    };

    inline std::vector<CatalogueEntry> everyCatalogueEntry()
    {
        std::vector<CatalogueEntry> entries;

        for (int family = 1; family <= Dsp::Catalogue::numFamilies; ++family)
            for (int type = 1; type <= 9; ++type)
                if (Dsp::Catalogue::hasDesign (family, type))
                    entries.push_back ({ family, type });

        return entries;
    }
} // namespace FilterMeasures
