/*
 * Holds one learned mapping, compares it with incoming messages and converts it to and from its
 * settings entry. Matching looks at what identifies a message, not at its value, so a mapping
 * keeps answering as a controller moves. toMapEntry takes the message apart into type, channel and
 * number, and fromMapEntry limits those numbers and rebuilds a message from them.
 */
#include "MidiMessageParsed.h"

// Written out because std::atomic cannot be copied, which rules out a default copy. A new field
// has to be added here and in operator=, or copies made for a new mapping list lose it.
MidiMessageParsed::MidiMessageParsed (const MidiMessageParsed& other)
    : deviceName (other.deviceName),
      message (other.message),
      deviceMode (other.deviceMode),
      midiValueNormalized (other.midiValueNormalized),
      lastValue (other.lastValue.load (std::memory_order_relaxed)),
      fine (other.fine)
{
}

MidiMessageParsed& MidiMessageParsed::operator= (const MidiMessageParsed& other)
{
    deviceName = other.deviceName;
    message = other.message;
    deviceMode = other.deviceMode;
    midiValueNormalized = other.midiValueNormalized;
    lastValue.store (other.lastValue.load (std::memory_order_relaxed), std::memory_order_relaxed);
    fine = other.fine;
    return *this;
}

//==============================================================================
bool MidiMessageParsed::isEqualTo (const juce::MidiMessage& msg, bool) const noexcept
{
    const int size = message.getRawDataSize();

    if (size != msg.getRawDataSize())
        return false;

    // Compared by channel and note, so on and off count as the same: a mapping learned from 90 3C
    // 64 also answers to 80 3C 00.
    if (message.isNoteOnOrOff() && msg.isNoteOnOrOff())
        return message.getChannel() == msg.getChannel() && message.getNoteNumber() == msg.getNoteNumber();

    const auto* a = message.getRawData();
    const auto* b = msg.getRawData();

    // The status byte carries both the kind and the channel, so this one test covers both.
    if (size < 1 || a[0] != b[0])
        return false;

    // The value byte is left out on purpose of the match: B0 07 10 and B0 07 7F are the same
    // controller. One-byte messages are equal on status alone.
    return size < 2 || a[1] == b[1];
}

//==============================================================================
juce::String MidiMessageParsed::getTypeName (const juce::MidiMessage& msg)
{
    const int status = msg.getRawDataSize() > 0 ? msg.getRawData()[0] : 0;

    if (status < 0xa0)      return "NoteOn";
    if (status >= 0xe0 && status <= 0xef) return "PitchWheel";
    if (status >= 0xc0 && status <= 0xcf) return "Program";
    if (status >= 0xb0 && status <= 0xbf) return "Control";
    // Reached by polyphonic pressure, channel pressure and system messages, which have no name in
    // this format.
    return {};
}

juce::ValueTree MidiMessageParsed::toMapEntry() const
{
    const int size = message.getRawDataSize();
    const auto* data = message.getRawData();
    const int status = size > 0 ? data[0] : 0;

    juce::ValueTree entry ("mapEntry");
    entry.setProperty ("device", deviceName, nullptr);
    entry.setProperty ("type", getTypeName (message), nullptr);
    // The low four bits count channels from 0, so status 0x93 is stored as channel 4. System
    // messages, 0xf0 and up, have no channel and store 0.
    entry.setProperty ("channel", status >= 0xf0 ? 0 : (status & 0x0f) + 1, nullptr);
    entry.setProperty ("number", size > 1 ? (int) data[1] : 0, nullptr);
    entry.setProperty ("midiValueNormalized", (double) midiValueNormalized, nullptr);
    entry.setProperty ("deviceMode", deviceMode, nullptr);
    entry.setProperty ("fine", fine, nullptr);

    if (message.isController())
    {
        entry.setProperty ("controllerNumber", message.getControllerNumber(), nullptr);
        entry.setProperty ("controllerValue", message.getControllerValue(), nullptr);
    }

    return entry;
}

MidiMessageParsed MidiMessageParsed::fromMapEntry (const juce::ValueTree& entry)
{
    MidiMessageParsed m;
    m.deviceName = entry.getProperty ("device").toString();
    m.midiValueNormalized = (float) (double) entry.getProperty ("midiValueNormalized", 0.0);

    // A NaN or infinity from the tree would make the rounding below meaningless, so it becomes 0.
    if (! std::isfinite (m.midiValueNormalized))
        m.midiValueNormalized = 0.0f;

    m.deviceMode = (int) entry.getProperty ("deviceMode", 0);
    m.fine = (bool) entry.getProperty ("fine", false);

    const auto type = entry.getProperty ("type").toString();
    const int channel = juce::jlimit (1, 16, (int) entry.getProperty ("channel", 0));
    // Masking wraps instead of clamping: 200 becomes 72. It keeps the number a valid MIDI data
    // byte.
    const int number = (int) entry.getProperty ("number", 0) & 0x7f;

    if (type == "NoteOn")
    {
        // A stored level of 0.8 gives 101.6, rounded to 102. A level of 0 gives a note-on with
        // velocity 0, which isEqualTo still treats as a note.
        const auto velocity = juce::jlimit (0, 127, juce::roundToInt (m.midiValueNormalized * 127.0f));
        m.message = juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity);
    }
    else if (type == "Control")
    {
        // The value comes from its own property, since midiValueNormalized holds a learned
        // controller's raw value rather than a fraction.
        m.message = juce::MidiMessage::controllerEvent (channel, number, (int) entry.getProperty ("controllerValue", 0) & 0x7f);
    }
    else if (type == "Program")
    {
        m.message = juce::MidiMessage::programChange (channel, number);
    }
    else if (type == "PitchWheel")
    {
        // Never written by learning; rebuilt from the stored level on the same 0..16383 scale
        // as the meters. It never matches, since only notes and controllers are matched.
        const auto position = juce::jlimit (0, 16383, juce::roundToInt (m.midiValueNormalized * 16383.0f));
        m.message = juce::MidiMessage::pitchWheel (channel, position);
    }

    return m;
}

//==============================================================================
float MidiMessageParsed::getMeterLevel (const juce::MidiMessage& msg) noexcept
{
    if (msg.isNoteOn())
        return msg.getVelocity() / 127.0f;

    if (msg.isAftertouch())
        return (float) msg.getAfterTouchValue() / 127.0f;

    if (msg.isController())
        return (float) msg.getControllerValue() / 127.0f;

    if (msg.isPitchWheel())
        return (float) msg.getPitchWheelValue() / 16383.0f;

    // Note-offs end here too, including note-ons with velocity 0, so releasing a key does not pull
    // the meter to 0. The negative result cannot be confused with a real level.
    return -1.0f;
}
