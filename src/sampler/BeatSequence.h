#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

//==============================================================================
/**
    One note row of the beat pattern: the notes played on one MIDI note, in pattern time (beats of
    the one-bar loop, 0 to 4).

    The events stand in ascending order of start, except that the note added last stands last until
    the next add sorts the row. Every read or change of the events, their fields included, holds the
    row lock (getLock); the row's own operations take it themselves, and the audio thread only
    try-locks it. Events are reference-counted, so a holder may keep one after it has been removed
    from the row.
*/
class BeatSequence
{
public:
    //==============================================================================
    /** One note of the row. Its fields are read and changed under the lock of the row that holds it. */
    class NoteEvent : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<NoteEvent>;

        NoteEvent (float startTime, float endTime, juce::MPENote mpeNote, juce::Colour noteColour)
            : start (startTime), end (endTime), note (mpeNote), colour (noteColour) {}

        float start;         ///< note-on time (pattern time)
        float end;           ///< note-off time (pattern time)
        juce::MPENote note;  ///< channel 1; its initial note and 14-bit note-on velocity are what is read
        juce::Colour colour; ///< the row's colour when the note was added

        /** The MIDI velocity (0..127) of the note's 14-bit velocity, rounded to the nearest, ties to even. */
        juce::uint8 getMidiVelocity() const noexcept;

        /** The note-on at start and the note-off (same velocity) at end, channel 1. */
        juce::MidiMessage getNoteOn() const noexcept;
        juce::MidiMessage getNoteOff() const noexcept;

    private:
        JUCE_DECLARE_NON_COPYABLE (NoteEvent)
    };

    //==============================================================================
    /** A row for noteNumber (-1: a row standing for no note, which ignores new notes). */
    explicit BeatSequence (int noteNumberToUse = -1) : noteNumber (noteNumberToUse) {}

    /** Adds a note at start (pattern time) of the given length and velocity (0..1). When an existing
        note spans start (ends included), the last note in the row's order that starts at or before
        start - 0.01 is cut to end there. Any thread; takes the row lock. */
    void addNoteOn (float start, float length, float velocity);

    /** A note-on and a note-off per event, stamped in pattern time, pairs matched. Allocates: not for
        the audio thread (see forEachMessage). Takes the row lock. */
    juce::MidiMessageSequence getMidiSequence() const;

    /** Removes the notes whose start lies in range.start <= start < range.end. Any thread but the
        audio thread; takes the row lock. */
    void removeNotesStartingWithin (juce::Range<float> range);

    //==============================================================================
    /** Number of notes. Any thread but the audio thread; takes the row lock. */
    int getNumEvents() const;

    /** The note at index in the row's order, or null beyond the notes. Takes the row lock; hold it
        (getLock) around reading or changing the note's fields. */
    NoteEvent::Ptr getEvent (int index) const;

    /** Removes the note at index (its reference released); nothing beyond the notes. Takes the row
        lock. */
    void removeEvent (int index);

    /** The index of event in the row's order, or -1 when the row does not hold it. Takes the row
        lock. */
    int indexOf (const NoteEvent* event) const;

    /** Appends an existing note (one moved here from another row) unless it is null or the row
        holds it already. Any thread but the audio thread; takes the row lock. */
    void addEvent (NoteEvent::Ptr event);

    /** The row lock (recursive), for a caller that reads or edits several notes as one step. */
    const juce::CriticalSection& getLock() const noexcept   { return events.getLock(); }

    /** Calls callback (const juce::MidiMessage&) with each event's note-on and then its note-off, in the
        row's order, stamped in pattern time. Allocates nothing; holds the row lock throughout. */
    template <typename Callback>
    void forEachMessage (Callback&& callback) const
    {
        const juce::ScopedLock sl (events.getLock());
        forEachMessageHeld (callback);
    }

    /** The audio thread's form: the same, but only when the row lock is free at once; returns false
        (and calls nothing) while another thread holds it. Never waits. */
    template <typename Callback>
    bool tryForEachMessage (Callback&& callback) const
    {
        const juce::ScopedTryLock sl (events.getLock());

        if (! sl.isLocked())
            return false;

        forEachMessageHeld (callback);
        return true;
    }

    //==============================================================================
    /** The MIDI note this row stands for; -1 for none. Inside a clip it is the clip's low note plus
        the row's index, kept so by the clip (under the clip lock). Any thread. */
    int getNoteNumber() const noexcept              { return noteNumber.load(); }
    void setNoteNumber (int note) noexcept          { noteNumber.store (note); }

    /** The colour given to new notes (light blue for a new row). Any thread; the interface sets it. */
    juce::Colour getColour() const noexcept         { return juce::Colour (colour.load()); }
    void setColour (juce::Colour newColour) noexcept { colour.store (newColour.getARGB()); }

private:
    template <typename Callback>
    void forEachMessageHeld (Callback& callback) const
    {
        for (auto* event : events)
        {
            callback (event->getNoteOn());
            callback (event->getNoteOff());
        }
    }

    // The notes; the array's recursive lock is the row lock.
    juce::ReferenceCountedArray<NoteEvent, juce::CriticalSection> events;

    std::atomic<int> noteNumber { -1 };
    std::atomic<juce::uint32> colour { juce::Colours::lightblue.getARGB() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatSequence)
};
