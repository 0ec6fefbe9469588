/*
 * Holds a design's parameter values and turns each change into a redesign of its sections. Setters
 * and copies build a full parameter set and pass it to the virtual setParams, whose base version
 * stores it and calls designFrom; that runs the derived class's doSetParams and has the state of
 * added sections cleared. The response functions read the sections as they stand after the last
 * design.
 */
#include "Filter.h"

#include <cmath>

namespace Dsp
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    // Keeps the layout and storage pointers without owning them, so both must outlive the filter.
    // No sections are designed here: doSetParams belongs to the derived class, which is not yet
    // constructed.
    Filter::Filter (const ParamInfo* layoutToUse, int numParamsInLayout, Biquad* stageStorage, int stageCapacity) noexcept
        : layout (layoutToUse), numParams (std::clamp (numParamsInLayout, 0, maxParameters)),
          stages (stageStorage), capacity (stageCapacity)
    {
        params = getDefaultParams();
    }

    //==============================================================================
    int Filter::findParamId (int paramId) const noexcept
    {
        for (int i = 0; i < numParams; ++i)
            if ((int) layout[i].getId() == paramId)
                return i;

        return -1;
    }

    Params Filter::getDefaultParams() const noexcept
    {
        Params p;

        for (int i = 0; i < numParams; ++i)
            p[i] = layout[i].getDefaultValue();

        return p;
    }

    double Filter::getParam (ParamID id) const noexcept
    {
        const int index = findParamId (id);
        return index >= 0 ? params[index] : 0.0;
    }

    void Filter::setParams (const Params& newParams) noexcept
    {
        params = newParams;
        designFrom (params);
    }

    void Filter::setParam (int index, double nativeValue) noexcept
    {
        if (index < 0 || index >= numParams || ! std::isfinite (nativeValue))
            return;

        // Works on a copy of the whole set, so the other values stay and an overriding setParams
        // sees the change too.
        Params p = getParams();
        p[index] = nativeValue;
        setParams (p);
    }

    void Filter::setParam (ParamID id, double nativeValue) noexcept
    {
        // The negated comparison also rejects NaN. An id the design lacks becomes index -1, which
        // the index overload ignores.
        if ((id == idSampleRate || id == idFrequency) && ! (nativeValue > 0.0))
            return;

        setParam (findParamId (id), nativeValue);
    }

    void Filter::copyParamsFrom (const Filter* other) noexcept
    {
        Params p = getDefaultParams();

        if (other != nullptr)
        {
            for (int i = 0; i < numParams; ++i)
            {
                const int j = other->findParamId (layout[i].getId());

                if (j >= 0)
                    p[i] = layout[i].clampValue (other->getParam (j));
            }
        }

        setParams (p);
    }

    void Filter::copyParamsFrom (const Filter& other) noexcept
    {
        Params p = getParams();

        for (int i = 0; i < numParams; ++i)
        {
            const int j = other.findParamId (layout[i].getId());

            if (j >= 0)
                p[i] = layout[i].clampValue (other.getParam (j));
        }

        setParams (p);
    }

    Filter::ValuesById Filter::valuesById (const Params& values) const noexcept
    {
        ValuesById v;

        // Fills every id first, so a design can read ones its layout lacks and find a default
        // there.
        for (int id = 0; id < numParamIDs; ++id)
            v[(size_t) id] = ParamInfo::forId ((ParamID) id).getDefaultValue();

        for (int i = 0; i < numParams; ++i)
            v[(size_t) layout[i].getId()] = values[i];

        return v;
    }

    bool Filter::designGlide (const Params&, const Params&, int, int, GlideRun&) const noexcept
    {
        return false;
    }

    //==============================================================================
    void Filter::designFrom (const Params& values) noexcept
    {
        const int before = numStages;
        doSetParams (values);

        // Going from 2 to 4 sections clears sections 2 and 3, which may hold state from an
        // earlier, longer cascade; 0 and 1 run on undisturbed.
        if (numStages > before)
            stagesAdded (before);
    }

    std::complex<double> Filter::response (double normalisedFrequency) const noexcept
    {
        const double w = 2.0 * pi * normalisedFrequency;
        // Sections in series multiply, so an empty cascade answers 1.
        std::complex<double> h (1.0, 0.0);

        for (int s = 0; s < numStages; ++s)
            h *= stages[s].response (w);

        return h;
    }

    std::complex<double> Filter::getResponse (double frequencyHz) const noexcept
    {
        const double rate = getParam (idSampleRate);
        // getParam gives 0 when the design has no sample rate; the fallback avoids dividing by it,
        // so 11025 Hz then maps to 0.25.
        return response (frequencyHz / (rate > 0.0 ? rate : 44100.0));
    }
} // namespace Dsp
