/*
 * Holds the parts of an analog design that depend on the response but not on its order limit: the
 * display name and the list of parameter ids.
 */
#include "AnalogDesign.h"

namespace Dsp
{
    const char* getResponseName (Response r) noexcept
    {
        switch (r)
        {
            case Response::lowPass:     return "Low Pass";
            case Response::highPass:    return "High Pass";
            case Response::bandPass:    return "Band Pass";
            case Response::bandStop:    return "Band Stop";
            case Response::lowShelf:    return "Low Shelf";
            case Response::highShelf:   return "High Shelf";
            case Response::bandShelf:   break;
        }

        // Band shelf leaves the switch by break, so the function ends in a return for whatever
        // value it is given.
        return "Band Shelf";
    }

    LayoutIds getStandardLayout (Response r, std::initializer_list<ParamID> familyIds) noexcept
    {
        // An id's place here becomes its parameter index, so gain sits at 3 for a low shelf but at
        // 4 for a band shelf, behind the width.
        LayoutIds layout { idSampleRate, idOrder, idFrequency };

        if (isBandResponse (r))
            layout.add (idBandwidthHz);

        if (r == Response::lowShelf || r == Response::highShelf || r == Response::bandShelf)
            layout.add (idGain);

        for (auto id : familyIds)
            layout.add (id);

        return layout;
    }
} // namespace Dsp
