/*
 * Keeps a stack of note rows that grows at either end on demand, and reads it out as MIDI over a
 * time span. Row 0 and loNote move together, so a note's row is found by subtraction. For reading,
 * the span is split into up to three windows with a time shift each, which makes the pattern
 * repeat.
 */
#include "MidiClip.h"

namespace
{
    constexpr double loopLength = 4.0;
} // namespace

//==============================================================================
MidiClip::MidiClip()
{
    // loNote already holds 60 here, so this builds 72 - 60 = 12 rows.
    setHiNote (72);
}

void MidiClip::renumberRows() noexcept
{
    const juce::ScopedLock sl (rows.getLock());

    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setNoteNumber (loNote.load() + i);
}

void MidiClip::setLoNote (int newLoNote)
{
    const juce::ScopedLock sl (rows.getLock());
    loNote = newLoNote;
    renumberRows();
}

BeatSequence* MidiClip::getBeatSequence (int note)
{
    const juce::ScopedLock sl (rows.getLock());

    // With row 0 at 60, asking for 58 inserts two rows at the front. loNote drops by one with each
    // insert, so existing rows keep their notes; the new ones start at -1 until renumberRows.
    if (note >= 0 && note < loNote.load())
    {
        while (loNote.load() > note)
        {
            rows.insert (0, new BeatSequence());
            --loNote;
        }

        renumberRows();
    }

    while (loNote.load() + rows.size() <= note)
        rows.add (new BeatSequence (loNote.load() + rows.size()));

    return rows[note - loNote.load()];
}

void MidiClip::setHiNote (int hiNote)
{
    const juce::ScopedLock sl (rows.getLock());
    const int wanted = hiNote - loNote.load();

    while (rows.size() < wanted)
        rows.add (new BeatSequence (loNote.load() + rows.size()));

    // Without the floor of 0, a hiNote below loNote would keep this loop running on an empty
    // array.
    while (rows.size() > juce::jmax (0, wanted))
    {
        if (rows.size() == 1)
            rows.clear (true);
        else
            rows.removeLast();
    }
}

//==============================================================================
int MidiClip::getLoopWindows (juce::Range<float> range, LoopWindow* windows) noexcept
{
    const double start = range.getStart();
    const double end = range.getEnd();
    int count = 0;

    // Not clipped to the loop, so that note-offs past 4 are found at their own time.
    windows[count++] = { 0.0, start, end };

    if (start < 0.0)
        windows[count++] = { -loopLength, juce::jmax (start, -loopLength), juce::jmin (end, 0.0) };

    // For 3.5 to 4.5 this window is 4 to 4.5 with shift 4: a note at 0.25 comes out at 4.25.
    if (end > loopLength)
        windows[count++] = { loopLength, juce::jmax (start, loopLength), juce::jmin (end, 2.0 * loopLength) };

    return count;
}

juce::MidiMessageSequence MidiClip::getMidiWithin (juce::Range<float> range) const
{
    LoopWindow windows[3];
    const int numWindows = getLoopWindows (range, windows);

    juce::MidiMessageSequence result;
    const juce::ScopedLock sl (rows.getLock());

    for (auto* row : rows)
    {
        // Each note-on is paired with its own note's off, never with the next off of its pitch:
        // two notes of one row that overlap keep their own ends. The row gives each note's on,
        // then its off; equal times keep the order they are added in (lower row first).
        juce::MidiMessageSequence::MidiEventHolder* noteOn[3] = {};
        bool isOff = false;

        row->forEachMessage ([&] (const juce::MidiMessage& message)
        {
            // A range longer than the loop can take one note twice (0 to 5 takes a start of 0.5 at
            // 0.5 and at 4.5), so each window remembers its own note-on.
            for (int w = 0; w < numWindows; ++w)
            {
                const double t = message.getTimeStamp() + windows[w].shift;
                auto* added = t >= windows[w].start && t < windows[w].end ? result.addEvent (message.withTimeStamp (t))
                                                                          : nullptr;

                if (isOff && noteOn[w] != nullptr)
                    noteOn[w]->noteOffObject = added;

                noteOn[w] = isOff ? nullptr : added;
            }

            isOff = ! isOff;
        });
    }

    return result;
}

// The range is not wrapped round the loop: 3.5 to 4.5 leaves a note starting at 0.25. The clip
// lock is held throughout, so the audio thread cannot read a half-cleared pattern.
void MidiClip::clearNotesWithin (juce::Range<float> range)
{
    const juce::ScopedLock sl (rows.getLock());

    for (auto* row : rows)
        row->removeNotesStartingWithin (range);
}

int MidiClip::getNumRows() const
{
    return rows.size();
}

BeatSequence* MidiClip::getRow (int index) const
{
    return rows[index];
}
