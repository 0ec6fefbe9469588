#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>

//==============================================================================
/**
    One learned MIDI mapping of a control: the message it answers to, the device it came from and
    the value it was learned with.

    Only note-on, note-off and controller messages are learned or matched; the "midiMap" format
    also names program changes and pitch wheels, which are stored and read back but never match.
*/
struct MidiMessageParsed
{
    MidiMessageParsed() = default;
    MidiMessageParsed (const MidiMessageParsed& other);
    MidiMessageParsed& operator= (const MidiMessageParsed& other);

    //==============================================================================
    /** True when msg is the message this mapping answers to: same byte size, and either both are
        note messages on the same channel with the same note (a note-on mapping also matches the
        note-off of its note), or the status bytes and first data bytes are equal. Any thread;
        allocates nothing. The flag is not read. */
    bool isEqualTo (const juce::MidiMessage& msg, bool unused = false) const noexcept;

    /** The "mapEntry" node of this mapping, with its properties in the order of the format. */
    juce::ValueTree toMapEntry() const;

    /** The mapping a "mapEntry" node describes (any node type is read). The channel is limited to
        1..16, numbers to their low 7 bits; an unknown "type" keeps the default message, which
        never matches. */
    static MidiMessageParsed fromMapEntry (const juce::ValueTree& entry);

    /** The "type" text of a message: "NoteOn" (note-on and note-off), "Control", "Program",
        "PitchWheel", or empty. */
    static juce::String getTypeName (const juce::MidiMessage& msg);

    /** The level a MIDI meter shows for msg, 0..1: note-on velocity, polyphonic pressure or
        controller value over 127, the 14-bit pitch-wheel position over 16383; -1 for messages that
        leave the meter alone. Any thread. */
    static float getMeterLevel (const juce::MidiMessage& msg) noexcept;

    //==============================================================================
    juce::String deviceName;          ///< device the message came from; empty matches every device
    juce::MidiMessage message;        ///< the learned message (the default F0 F7 matches nothing)
    int deviceMode = 0;               ///< stored and restored; not used in matching
    float midiValueNormalized = 0.0f; ///< note-on velocity / 127, or the raw controller value 0..127
    std::atomic<float> lastValue { -1.0f }; ///< normalised value of the last message matched (audio thread)
    bool fine = false;                ///< refines the current value in sub-steps of 1/127
};
