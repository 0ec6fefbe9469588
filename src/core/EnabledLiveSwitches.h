#pragma once

class MidiParam;

//==============================================================================
/**
    The look of the on/off switch and the momentary "Live" switch that every processor and every
    effect slot carries: one place for their icons, colours and button modes, so the slot's pair
    and the effect's own pair (which the slot links to) always look alike.

    Message thread, or whoever owns the parameters at the time (construction).
*/
class EnabledLiveSwitches
{
public:
    /** The on/off switch: a toggle with the power icon, gold at half opacity. */
    static void styleEnabled (MidiParam& enabled);

    /** The momentary switch: a toggle with the Live icon, light blue. */
    static void styleLive (MidiParam& live);

    /** Whose switch it is: out of Live mode a processor's own switch is full gold, a slot's keeps
        the half-opacity gold it was built with. */
    enum class Owner
    {
        processor,
        slot
    };

    /** In Live mode the on/off switch becomes a light-blue momentary button, otherwise the gold
        toggle again; its controls are told to redraw. */
    static void showLiveMode (MidiParam& enabled, bool isLive, Owner owner);

private:
    EnabledLiveSwitches() = delete;
};
