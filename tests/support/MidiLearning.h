#pragma once

#include "params/ParameterReferencer.h"

namespace gktest
{
    /** Maps controller number controller on MIDI channel 1 to p, as learning it would. */
    inline void learnController (MidiParam& p, int controller)
    {
        MidiMessageParsed mapping;
        mapping.message = juce::MidiMessage::controllerEvent (1, controller, 0);
        p.mapMidiCommand (mapping);
    }
} // namespace gktest
