#pragma once

#include "BeatSequence.h"

#include <atomic>
#include <cstdint>

//==============================================================================
/**
    The one-bar beat pattern: one note row per MIDI note, row i standing for note getLoNote() + i.

    Pattern time runs from 0 (inclusive) to 4 (exclusive) over the loop, whatever the time
    signature; note-offs may lie past 4. Every read or change of the rows holds the clip lock (the
    recursive lock of rows); the lock order is clip lock, then row lock. The audio thread only
    try-locks both, so a worker or the interface holding them never makes it wait.

    Threads: the audio thread reads the notes of each block (forEachMessageWithin), the analysis
    worker writes notes (getBeatSequence, BeatSequence::addNoteOn, clearNotesWithin), the message
    thread edits and drags out the pattern.
*/
class MidiClip
{
public:
    /** Twelve empty rows, notes 60 to 71; no quantisation; MIDI recording off. */
    MidiClip();

    //==============================================================================
    /** The row for note, adding rows below or above as needed; null for a negative note. The clip
        keeps ownership. Any thread. */
    BeatSequence* getBeatSequence (int note);

    /** Keeps hiNote - getLoNote() rows (hiNote itself gets none): adds empty rows at the top or deletes
        the top rows with their notes. Any thread. */
    void setHiNote (int hiNote);

    /** The note of row 0. Any thread. */
    int getLoNote() const noexcept                  { return loNote.load(); }

    /** Makes row 0 stand for newLoNote and renumbers every row after it. */
    void setLoNote (int newLoNote);

    //==============================================================================
    /** The note-ons and note-offs of every row whose time t lies in range.start <= t < range.end,
        ordered by time (equal times lower row first), each note-on matched to its own note's off
        where both lie in the range (notes of one row that overlap keep their own ends).

        The pattern repeats every 4: a range reaching below 0 also takes the end of the loop, a
        range reaching past 4 the start of the loop, each stamped one loop earlier or later so that
        every stamp lies in the range (at most one loop on either side is looked at).
        Allocates: for the message thread and the worker. */
    juce::MidiMessageSequence getMidiWithin (juce::Range<float> range) const;

    /** The audio thread's form of getMidiWithin: calls callback (const juce::MidiMessage&) for each of
        the same messages, row by row (lowest note first) and in each row's order, not sorted by
        time and not paired. Allocates nothing and never waits: it only try-locks the clip lock and
        each row lock. While the worker or the interface holds the clip, nothing is read; a row
        they hold is skipped. Returns true when every row was read, false when something was
        skipped (a caller may then ask again for the same span in its next block). */
    template <typename Callback>
    bool forEachMessageWithin (juce::Range<float> range, Callback&& callback) const
    {
        return forEachMessageOfRowsWithin (range, allRows, callback) == 0;
    }

    /** A set of rows: bit r for row r, the rows from 63 on sharing bit 63 (asked and skipped
        together). */
    using RowSet = std::uint64_t;
    static constexpr RowSet allRows = ~(RowSet) 0;

    static constexpr RowSet rowBit (int row) noexcept   { return (RowSet) 1 << (row < 63 ? row : 63); }

    /** forEachMessageWithin for the rows of a set only; returns the set of those it had to skip
        (all of them while the clip lock is held elsewhere), so that a caller can ask those rows
        again for the span they missed. Audio thread; allocates nothing and never waits. */
    template <typename Callback>
    RowSet forEachMessageOfRowsWithin (juce::Range<float> range, RowSet wanted, Callback&& callback) const
    {
        if (wanted == 0)
            return 0;

        LoopWindow windows[3];
        const int numWindows = getLoopWindows (range, windows);

        const juce::ScopedTryLock sl (rows.getLock());

        if (! sl.isLocked())
            return wanted;

        RowSet skipped = 0;
        int index = 0;

        for (auto* row : rows)
        {
            const auto bit = rowBit (index++);

            if ((wanted & bit) == 0)
                continue;

            const bool read = row->tryForEachMessage ([&] (const juce::MidiMessage& message)
            {
                for (int w = 0; w < numWindows; ++w)
                {
                    const double t = message.getTimeStamp() + windows[w].shift;

                    if (t >= windows[w].start && t < windows[w].end)
                    {
                        auto shifted = message;
                        shifted.setTimeStamp (t);
                        callback (static_cast<const juce::MidiMessage&> (shifted));
                    }
                }
            });

            if (! read)
                skipped |= bit;
        }

        return skipped;
    }

    /** Removes from every row the notes whose start lies in range.start <= start < range.end.
        Any thread but the audio thread. */
    void clearNotesWithin (juce::Range<float> range);

    //==============================================================================
    /** Number of rows. Takes the clip lock. */
    int getNumRows() const;

    /** Row index (lowest note first), or null outside the rows; the clip keeps ownership. Takes the
        clip lock. */
    BeatSequence* getRow (int index) const;

    /** The clip lock (recursive), for a caller that works on several rows as one step. */
    const juce::CriticalSection& getLock() const noexcept   { return rows.getLock(); }

    //==============================================================================
    /** The grid (a fraction of the loop) new notes are snapped to; 0 for none. Any thread. */
    float getQuantize() const noexcept              { return quantize.load(); }
    void setQuantize (float grid) noexcept          { quantize.store (grid); }

    /** MIDI recording on: the analysis writes notes and plays its own output. Saved with the session
        as "recMidi". Any thread. */
    bool getRecMidi() const noexcept                { return recMidi.load(); }
    void setRecMidi (bool on) noexcept              { recMidi.store (on); }

private:
    //==============================================================================
    /** Messages whose time plus shift lies in start..end (end excluded). */
    struct LoopWindow
    {
        double shift = 0.0, start = 0.0, end = 0.0;
    };

    static int getLoopWindows (juce::Range<float> range, LoopWindow* windows) noexcept;

    void renumberRows() noexcept;

    // The rows, lowest note first; the clip owns them. The array's recursive lock is the clip lock.
    juce::OwnedArray<BeatSequence, juce::CriticalSection> rows;

    std::atomic<int> loNote { 60 };
    std::atomic<float> quantize { 0.0f };
    std::atomic<bool> recMidi { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiClip)
};
