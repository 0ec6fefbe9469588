#pragma once

#include "params/ParameterReferencer.h"

#include <memory>

class SamplePlayer;

//==============================================================================
/**
    The parameter a deck button is built on: the deck's parameter at an index, or a spare of the
    holder's own when there is no deck or the deck has no such parameter, so the button always
    has one to show. A button derives from it before its ZS_Button base, so the spare outlives
    the button's use of it. Message thread.
*/
struct DeckParamHolder
{
    DeckParamHolder (SamplePlayer* deck, int index);

    /** The deck's parameter at index, or null. */
    static MidiParam* find (SamplePlayer* deck, int index);

    /** Writes a real value the way the deck's widgets do: normalised, notifying, at time 0, and
        only when it differs from the current one. Nothing for a null parameter. */
    static void setWhenDifferent (MidiParam* p, float realValue);

    /** The deck's parameter at index, or this holder's spare. */
    MidiParam* paramOrSpare (SamplePlayer* deck, int index);

    MidiParam* heldParam = nullptr;
    std::unique_ptr<MidiParam> spare;
};
