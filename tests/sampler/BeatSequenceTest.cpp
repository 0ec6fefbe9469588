/*
 * Checks how a row of timed notes takes in new notes and turns them into MIDI. The tests add notes
 * by start, length and velocity, then read them back as stored events or as a MIDI sequence. The
 * order of the adds matters, because a new note can move the end of one already there and reorder
 * the stored events. Every test builds its own rows, so no state is shared.
 */
#include "sampler/BeatSequence.h"

#include <gtest/gtest.h>

namespace
{
    struct Note { float start, end; };

    // Keeps the stored order and does not sort, so the comparison covers the order of the events
    // too.
    std::vector<Note> notesOf (const BeatSequence& row)
    {
        std::vector<Note> notes;
        for (int i = 0; i < row.getNumEvents(); ++i)
            notes.push_back ({ row.getEvent (i)->start, row.getEvent (i)->end });
        return notes;
    }
} // namespace

//==============================================================================
TEST (BeatSequence, RowWithoutANoteIgnoresNewNotes)
{
    BeatSequence row;
    row.addNoteOn (0.5f, 0.125f, 1.0f);
    EXPECT_EQ (row.getNumEvents(), 0);
}

TEST (BeatSequence, NewNoteTrimsTheNoteItCutsInto)
{
    struct Case
    {
        const char* what;
        std::vector<float> starts;   // added in this order, each 0.125 long
        std::vector<Note> expected;  // in the row's order afterwards
    };

    // A cut note ends 0.01 before the new start: 0.9 to 1.025 becomes 0.9 to 0.99 once a note
    // starts at 1.0. Adding sorts the notes already there, then appends the new one, so 0.9, 0.5,
    // 0.2 reads back as 0.5, 0.9, 0.2.
    const Case cases[] = {
        { "cuts the note it starts in", { 0.5f, 0.9f, 1.0f }, { { 0.5f, 0.625f }, { 0.9f, 0.99f }, { 1.0f, 1.125f } } },
        { "a start on an end still cuts", { 0.5f, 0.625f }, { { 0.5f, 0.615f }, { 0.625f, 0.75f } } },
        { "a note 0.01 before is the one cut", { 0.2f, 0.5f, 0.505f }, { { 0.2f, 0.495f }, { 0.5f, 0.625f }, { 0.505f, 0.63f } } },
        { "no note spans the start", { 0.5f, 0.7f }, { { 0.5f, 0.625f }, { 0.7f, 0.825f } } },
        { "the newest stands last until the next add", { 0.9f, 0.5f, 0.2f }, { { 0.5f, 0.625f }, { 0.9f, 1.025f }, { 0.2f, 0.325f } } },
    };

    for (const auto& c : cases)
    {
        BeatSequence row (64);
        for (float start : c.starts)
            row.addNoteOn (start, 0.125f, 1.0f);

        const auto notes = notesOf (row);
        // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ (notes.size(), c.expected.size()) << c.what;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_FLOAT_EQ (notes[i].start, c.expected[i].start) << c.what << " note " << i;
            EXPECT_FLOAT_EQ (notes[i].end, c.expected[i].end) << c.what << " note " << i;
        }
    }
}

TEST (BeatSequence, VelocityIsStoredIn14BitsAndSentIn7)
{
    struct Case { float velocity; int velocity14; juce::uint8 midi; };

    // The 7-bit value is scaled and rounded, not shifted: 65 * 127 / 16383 is about 0.504 and
    // gives 1, while 64 gives about 0.496 and so 0.
    for (auto c : { Case { 1.0f, 16383, 127 }, Case { 0.5f, 8192, 64 }, Case { 0.0f, 0, 0 },
                    Case { 64.0f / 16383.0f, 64, 0 }, Case { 65.0f / 16383.0f, 65, 1 } })
    {
        BeatSequence row (66);
        row.addNoteOn (1.0f, 0.25f, c.velocity);
        auto* event = row.getEvent (0).get();

        EXPECT_EQ (event->note.noteOnVelocity.as14BitInt(), c.velocity14) << c.velocity;
        EXPECT_EQ (event->getMidiVelocity(), c.midi) << c.velocity;

        const auto sequence = row.getMidiSequence();
        ASSERT_EQ (sequence.getNumEvents(), 2);
        // At velocity 0 a note-on counts as a note-off in JUCE, so isNoteOn() would fail for that
        // case.
        EXPECT_TRUE (sequence.getEventPointer (0)->message.isNoteOnOrOff());
        EXPECT_EQ (sequence.getEventPointer (0)->message.getVelocity(), c.midi);
        EXPECT_EQ (sequence.getEventPointer (1)->message.getVelocity(), c.midi);
    }
}

TEST (BeatSequence, NoteCarriesTheRowsNoteAndColour)
{
    BeatSequence row (67);
    row.setColour (juce::Colours::red);
    row.addNoteOn (2.0f, 0.125f, 0.75f);

    const auto& e = *row.getEvent (0);
    EXPECT_FLOAT_EQ (e.start, 2.0f);
    EXPECT_FLOAT_EQ (e.end, 2.125f);
    EXPECT_EQ (e.colour, juce::Colours::red);
    EXPECT_EQ (e.note.midiChannel, 1);
    EXPECT_EQ (e.note.initialNote, 67);
    // An MPE note ID is the channel times 128 plus the note number, here 195.
    EXPECT_EQ (e.note.noteID, 128 + 67);
    EXPECT_EQ (e.note.pitchbend.as14BitInt(), 8192);
    EXPECT_EQ (e.note.pressure.as14BitInt(), 16383);
    EXPECT_EQ (e.note.timbre.as14BitInt(), 16383);
    EXPECT_EQ (e.note.initialTimbre.as14BitInt(), 16383);
    EXPECT_EQ (e.note.noteOffVelocity.as14BitInt(), 0);
    EXPECT_EQ (e.note.keyState, juce::MPENote::keyDown);

    EXPECT_EQ (BeatSequence().getColour(), juce::Colours::lightblue);
}

TEST (BeatSequence, SequenceHasMatchedPairsInPatternTime)
{
    BeatSequence row (64);
    // Added latest first, so the ascending times below show that the sequence is ordered by time.
    row.addNoteOn (1.0f, 0.125f, 1.0f);
    row.addNoteOn (0.5f, 0.125f, 1.0f);

    const auto sequence = row.getMidiSequence();
    ASSERT_EQ (sequence.getNumEvents(), 4);

    // These are exact binary fractions, so widening from float to double loses nothing.
    const double times[] = { 0.5, 0.625, 1.0, 1.125 };
    for (int i = 0; i < 4; ++i)
    {
        const auto& m = sequence.getEventPointer (i)->message;
        EXPECT_DOUBLE_EQ (m.getTimeStamp(), times[i]);
        EXPECT_EQ (m.getNoteNumber(), 64);
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.isNoteOn(), i % 2 == 0) << i;
    }

    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (0), 1);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (2), 3);
}
