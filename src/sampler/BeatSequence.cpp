/*
 * Keeps the notes of one pitch row and turns them into MIDI messages. A new note first cuts an
 * earlier one if it lands on a sounding note, then the row is sorted and the note appended, all
 * under the row lock. Velocity stays at 14 bits in the note and is scaled to 7 when a message is
 * built.
 */
#include "BeatSequence.h"

#include <cmath>

namespace
{
    // Compares by start alone; notes with equal starts may change places, as the sort is told not
    // to retain their order.
    struct StartOrder
    {
        static int compareElements (BeatSequence::NoteEvent* a, BeatSequence::NoteEvent* b) noexcept
        {
            return a->start < b->start ? -1 : (b->start < a->start ? 1 : 0);
        }
    };
} // namespace

//==============================================================================
juce::uint8 BeatSequence::NoteEvent::getMidiVelocity() const noexcept
{
    // A velocity of 0.5 is stored as 8192, which scales to about 63.504 and gives 64.
    const float scaled = (float) note.noteOnVelocity.as14BitInt() / 16383.0f * 127.0f;
    return (juce::uint8) juce::jlimit (0.0f, 127.0f, std::nearbyint (scaled));
}

juce::MidiMessage BeatSequence::NoteEvent::getNoteOn() const noexcept
{
    // The pitch is the one stored in the note, so renumbering the row leaves it unchanged. The
    // mask keeps seven bits: 130 would become 2.
    auto message = juce::MidiMessage::noteOn (1, note.initialNote & 0x7f, getMidiVelocity());
    message.setTimeStamp (start);
    return message;
}

juce::MidiMessage BeatSequence::NoteEvent::getNoteOff() const noexcept
{
    auto message = juce::MidiMessage::noteOff (1, note.initialNote & 0x7f, getMidiVelocity());
    message.setTimeStamp (end);
    return message;
}

//==============================================================================
void BeatSequence::addNoteOn (float start, float length, float velocity)
{
    const juce::ScopedLock sl (events.getLock());

    const int rowNote = getNoteNumber();

    if (rowNote == -1)
        return;

    bool spanned = false;

    for (auto* event : events)
        spanned = spanned || (event->start <= start && start <= event->end);

    if (spanned)
    {
        // The 0.01 gap puts the earlier note's off before the new note's on: a note from 0 to 1
        // ends at 0.99 when a new one starts at 1.
        const auto cut = (float) ((double) start - 0.01);

        for (int i = events.size(); --i >= 0;)
        {
            auto* event = events.getObjectPointerUnchecked (i);

            if (event->start <= cut)
            {
                event->end = cut;
                break;
            }
        }
    }

    StartOrder order;
    events.sort (order, false);

    const auto velocity14 = (int) std::nearbyint (velocity * 16383.0f);
    const juce::MPENote mpeNote (1,
                                 rowNote,
                                 juce::MPEValue::from14BitInt (velocity14),
                                 juce::MPEValue::centreValue(),
                                 juce::MPEValue::maxValue(),
                                 juce::MPEValue::maxValue(),
                                 juce::MPENote::keyDown);

    events.add (new NoteEvent (start, start + length, mpeNote, getColour()));
}

juce::MidiMessageSequence BeatSequence::getMidiSequence() const
{
    juce::MidiMessageSequence sequence;
    forEachMessage ([&sequence] (const juce::MidiMessage& message) { sequence.addEvent (message); });
    sequence.updateMatchedPairs();
    return sequence;
}

void BeatSequence::removeNotesStartingWithin (juce::Range<float> range)
{
    const juce::ScopedLock sl (events.getLock());

    // Runs backwards because a removal shifts only the notes behind it, which have been checked
    // already.
    for (int i = events.size(); --i >= 0;)
        if (range.contains (events.getObjectPointerUnchecked (i)->start))
            events.remove (i);
}

int BeatSequence::getNumEvents() const
{
    return events.size();
}

BeatSequence::NoteEvent::Ptr BeatSequence::getEvent (int index) const
{
    return events[index];
}

void BeatSequence::removeEvent (int index)
{
    events.remove (index);
}

int BeatSequence::indexOf (const NoteEvent* event) const
{
    return events.indexOf (event);
}

void BeatSequence::addEvent (NoteEvent::Ptr event)
{
    const juce::ScopedLock sl (events.getLock());

    // One lock covers the check and the append, so two threads cannot both add the same note.
    if (event != nullptr && ! events.contains (event.get()))
        events.add (event);
}
