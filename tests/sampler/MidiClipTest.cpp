/*
 * Builds small note patterns in a MidiClip and compares the messages read back over a time range
 * with hand-computed ones. Notes go in through the row that getBeatSequence() finds or creates;
 * they come out either as a sequence from getMidiWithin() or through a callback from the
 * forEachMessage functions, which skip locked rows and report that. The loop in these tests is 4
 * long, and ranges include their start and exclude their end. Locks exist at two levels, one for
 * the clip and one per row, and the later tests hold them or write from a second thread to
 * exercise both.
 */
#include "sampler/MidiClip.h"
#include "support/LockHolder.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
    /** One message as (time, note, note-on). */
    using Message = std::tuple<double, int, bool>;

    // Flattens a sequence into tuples that compare with ==, so times must match exactly. Expected
    // values therefore repeat the clip's float arithmetic: 3.95f widened to double is not the
    // double 3.95.
    std::vector<Message> messagesOf (const juce::MidiMessageSequence& sequence)
    {
        std::vector<Message> out;
        for (auto* holder : sequence)
            out.emplace_back (holder->message.getTimeStamp(), holder->message.getNoteNumber(), holder->message.isNoteOn());
        return out;
    }

    // Checks that rows are contiguous and ascending, row i holding the low note plus i. An empty
    // clip passes without checking anything, so callers also test the row count.
    void expectRowsNumbered (const MidiClip& clip)
    {
        for (int i = 0; i < clip.getNumRows(); ++i)
            EXPECT_EQ (clip.getRow (i)->getNoteNumber(), clip.getLoNote() + i) << "row " << i;
    }

    /** The product's pattern: six rows, notes 64 to 69. */
    class ProductClip : public ::testing::Test
    {
    protected:
        ProductClip()
        {
            // The high note is exclusive: 64 and 70 leave 70 - 64 = 6 rows, the last one being
            // note 69.
            clip.setLoNote (64);
            clip.setHiNote (70);
        }

        void add (int note, float start, float length = 0.125f)
        {
            // The lookup creates missing rows, so a note outside 64 to 69 would also change the
            // row count of the clip under test.
            clip.getBeatSequence (note)->addNoteOn (start, length, 1.0f);
        }

        MidiClip clip;
    };
} // namespace

//==============================================================================
TEST (MidiClip, StartsWithTwelveRowsFrom60)
{
    MidiClip clip;
    EXPECT_EQ (clip.getLoNote(), 60);
    EXPECT_EQ (clip.getNumRows(), 12);
    EXPECT_FLOAT_EQ (clip.getQuantize(), 0.0f);
    EXPECT_FALSE (clip.getRecMidi());
    expectRowsNumbered (clip);
    EXPECT_EQ (clip.getRow (clip.getNumRows() - 1)->getNoteNumber(), 71);
}

TEST_F (ProductClip, KeepsSixRowsFrom64)
{
    EXPECT_EQ (clip.getNumRows(), 6);
    expectRowsNumbered (clip);
    // Note 69 sits at index 69 - 64 = 5, and looking up an existing note adds no row.
    EXPECT_EQ (clip.getBeatSequence (69), clip.getRow (5));
}

TEST_F (ProductClip, GrowsRowsBelowAndAbove)
{
    add (64, 1.0f);

    // Asking for a note just below the clip is what adds the row. It goes in at index 0, so
    // existing rows move up by one index.
    auto* below = clip.getBeatSequence (63);
    ASSERT_NE (below, nullptr);
    EXPECT_EQ (clip.getLoNote(), 63);
    EXPECT_EQ (clip.getNumRows(), 7);
    EXPECT_EQ (below, clip.getRow (0));
    EXPECT_EQ (below->getNoteNumber(), 63);
    EXPECT_EQ (clip.getRow (1)->getNumEvents(), 1); // the notes stay with their row
    expectRowsNumbered (clip);

    auto* above = clip.getBeatSequence (70);
    EXPECT_EQ (above, clip.getRow (clip.getNumRows() - 1));
    EXPECT_EQ (above->getNoteNumber(), 70);
    EXPECT_EQ (clip.getNumRows(), 8);

    // A lookup further up fills the gap too: 71 to 75 are five new rows, 8 + 5 = 13.
    EXPECT_EQ (clip.getBeatSequence (75)->getNoteNumber(), 75);
    EXPECT_EQ (clip.getNumRows(), 13);
    expectRowsNumbered (clip);

    // A negative note gives null and no growth, so callers with unchecked notes must test the
    // result.
    EXPECT_EQ (clip.getBeatSequence (-1), nullptr);
}

TEST (MidiClip, LoweringTheTopDeletesRowsWithTheirNotes)
{
    MidiClip clip;
    clip.setLoNote (64);
    expectRowsNumbered (clip);

    clip.getBeatSequence (75)->addNoteOn (1.0f, 0.125f, 1.0f);
    // The reference is taken while the row still exists, because lowering the top to 70 deletes
    // row 75.
    BeatSequence::NoteEvent::Ptr kept = clip.getBeatSequence (75)->getEvent (0);

    clip.setHiNote (70);
    EXPECT_EQ (clip.getNumRows(), 6);
    EXPECT_EQ (clip.getRow (clip.getNumRows() - 1)->getNoteNumber(), 69);
    EXPECT_FLOAT_EQ (kept->start, 1.0f); // a holder keeps the note alive

    // A high note equal to the low note is allowed and leaves no rows; raising it again makes new
    // ones, 66 - 64 = 2.
    clip.setHiNote (64);
    EXPECT_EQ (clip.getNumRows(), 0);

    clip.setHiNote (66);
    EXPECT_EQ (clip.getNumRows(), 2);
    expectRowsNumbered (clip);
}

//==============================================================================
TEST_F (ProductClip, WholeLoopGivesEveryMessageBeforeTheEnd)
{
    add (64, 0.0f);
    add (66, 1.5f);
    add (69, 3.95f); // ends past the loop end

    // The last note ends at 3.95 + 0.125 = 4.075, so its note-off is missing and its note-on has
    // no matching key-up (-1).
    const auto sequence = clip.getMidiWithin ({ 0.0f, 4.0f });
    const std::vector<Message> expected = { { 0.0, 64, true }, { 0.125, 64, false }, { 1.5, 66, true },
                                            { 1.625, 66, false }, { 3.95f, 69, true } };
    EXPECT_EQ (messagesOf (sequence), expected);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (0), 1);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (2), 3);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (4), -1);
}

TEST_F (ProductClip, RangeGivesOnlyItsOwnMessages)
{
    add (64, 0.9f);   // on before, off inside
    add (65, 1.0f);   // both inside
    add (66, 1.95f);  // on inside, off after
    add (67, 2.0f);   // after

    // Note 64 ends at 0.9 + 0.125 = 1.025 and so gives a lone note-off. Note 65 at exactly 1.0 is
    // in, note 67 at exactly 2.0 is out.
    const auto sequence = clip.getMidiWithin ({ 1.0f, 2.0f });
    const std::vector<Message> expected = { { 1.0, 65, true }, { 0.9f + 0.125f, 64, false }, { 1.125, 65, false },
                                            { 1.95f, 66, true } };
    EXPECT_EQ (messagesOf (sequence), expected);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (0), 2);
    EXPECT_EQ (sequence.getIndexOfMatchingKeyUp (3), -1);
}

TEST_F (ProductClip, EqualTimesComeLowerRowFirst)
{
    // Added out of order, so the result can't simply follow insertion. The range stops at 2.1,
    // before the note-offs at 2.125, which leaves three messages.
    add (68, 2.0f);
    add (64, 2.0f);
    add (66, 2.0f);

    const auto messages = messagesOf (clip.getMidiWithin ({ 2.0f, 2.1f }));
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (std::get<1> (messages[0]), 64);
    EXPECT_EQ (std::get<1> (messages[1]), 66);
    EXPECT_EQ (std::get<1> (messages[2]), 68);
}

TEST_F (ProductClip, RangeAcrossTheLoopEndTakesTheOtherSide)
{
    add (64, 0.0f);
    add (65, 0.05f);
    add (69, 3.95f);

    // A block that starts before the loop end and runs into the next loop.
    const std::vector<Message> late = { { 3.95f, 69, true }, { 4.0, 64, true }, { 0.05f + 4.0, 65, true },
                                        { 3.95f + 0.125f, 69, false } };
    // The part beyond 4.0 reads 0.0 to 0.1 of the loop with 4 added to its times. The note-off of
    // 69 falls there at 4.075, while that of 64, at 4.125, is too late.
    EXPECT_EQ (messagesOf (clip.getMidiWithin ({ 3.9f, 4.1f })), late);

    // A block whose span is counted from before the loop start.
    const std::vector<Message> early = { { 3.95f - 4.0, 69, true }, { 0.0, 64, true } };
    // Here the tail of the loop is read with 4 subtracted, 3.95 becoming -0.05. Note 65 starts at
    // 0.05, the excluded end.
    EXPECT_EQ (messagesOf (clip.getMidiWithin ({ -0.1f, 0.05f })), early);
}

TEST_F (ProductClip, AudioThreadFormGivesTheSameMessages)
{
    add (64, 0.0f);
    add (65, 0.05f);
    add (66, 2.5f, 0.25f);
    add (69, 3.95f);

    for (auto range : { juce::Range<float> (0.0f, 4.0f), juce::Range<float> (1.0f, 2.6f),
                        juce::Range<float> (3.9f, 4.1f), juce::Range<float> (-0.1f, 0.05f) })
    {
        std::vector<Message> visited;
        clip.forEachMessageWithin (range, [&] (const juce::MidiMessage& m)
        {
            visited.emplace_back (m.getTimeStamp(), m.getNoteNumber(), m.isNoteOn());
        });

        auto expected = messagesOf (clip.getMidiWithin (range));
        // Both sides are sorted because the visiting order is not part of this check, just the set
        // of messages.
        std::sort (visited.begin(), visited.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (visited, expected) << range.getStart() << ".." << range.getEnd();
    }
}

TEST_F (ProductClip, AudioThreadFormSkipsWhatAnotherThreadHoldsInsteadOfWaiting)
{
    add (64, 1.0f);
    add (65, 1.0f);
    const juce::Range<float> bar (0.0f, 4.0f);

    // Returns the notes that started and passes back through `complete` whether the whole range
    // could be read.
    auto notesRead = [&] (bool& complete)
    {
        std::vector<int> notes;
        complete = clip.forEachMessageWithin (bar, [&] (const juce::MidiMessage& m)
        {
            if (m.isNoteOn())
                notes.push_back (m.getNoteNumber());
        });
        return notes;
    };

    bool complete = false;

    {
        // The worker rewriting the pattern holds the clip: this block reads nothing.
        gktest::LockHolder<juce::CriticalSection> worker ({ const_cast<juce::CriticalSection*> (&clip.getLock()) });
        // juce::CriticalSection is re-entrant, so the lock has to be held by another thread; one
        // taken by this thread would not keep the reader out.
        EXPECT_TRUE (notesRead (complete).empty());
        EXPECT_FALSE (complete);
        worker.release();
        EXPECT_FALSE (worker.timedOut());
    }

    {
        // The interface editing one row: the other rows still play.
        auto* row = clip.getBeatSequence (64);
        gktest::LockHolder<juce::CriticalSection> editor ({ const_cast<juce::CriticalSection*> (&row->getLock()) });
        EXPECT_EQ (notesRead (complete), std::vector<int> { 65 });
        EXPECT_FALSE (complete);
        editor.release();
        EXPECT_FALSE (editor.timedOut());
    }

    // Free again: the next block reads every row.
    EXPECT_EQ (notesRead (complete), (std::vector<int> { 64, 65 }));
    EXPECT_TRUE (complete);
}

TEST_F (ProductClip, AudioThreadReadsWithoutAllocatingOrWaitingWhileTheWorkerWrites)
{
    // Two threads (also a ThreadSanitizer case): the analysis worker rewrites spans of the pattern,
    // growing a row below, while the audio thread reads every block's span.
    std::thread worker ([&]
    {
        for (int i = 0; i < 400; ++i)
        {
            // Steps through 32 slots of 0.125, from 0 to 3.875. These values are exact in float,
            // so clearing one slot leaves the note at the start of the next alone.
            const float q = (float) (i % 32) / 8.0f;
            clip.clearNotesWithin ({ q, q + 0.125f });
            // The clear covers all rows, so a slot ends up with one note whichever row it lands
            // in. After the first 32 rounds the slots are full, hence the 32 note-ons counted at
            // the end.
            clip.getBeatSequence (64 + i % 6)->addNoteOn (q, 0.125f, 0.8f);

            if (i == 200)
                clip.getBeatSequence (63);
        }
    });

    // Reset before the guarded scope, so the counts read at the end leave out the setup.
    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audio;

        for (int block = 0; block < 4000; ++block)
        {
            // 64 spans of 0.0625 cover the loop once; 4000 blocks go round it 62.5 times.
            const float start = (float) (block % 64) / 16.0f;
            clip.forEachMessageWithin ({ start, start + 0.0625f }, [] (const juce::MidiMessage& m)
            {
                // A failing ASSERT leaves just this lambda, so the block loop carries on. Row 63
                // is allowed since the worker adds it midway.
                ASSERT_TRUE (m.getNoteNumber() >= 63 && m.getNoteNumber() <= 69);
            });
        }
    }

    worker.join();

    // Once the worker is done, a block reads the whole pattern it left.
    int noteOns = 0;
    EXPECT_TRUE (clip.forEachMessageWithin ({ 0.0f, 4.0f }, [&] (const juce::MidiMessage& m) { noteOns += m.isNoteOn() ? 1 : 0; }));
    EXPECT_EQ (noteOns, 32);

    if (gktest::RealtimeGuard::isActive())
    {
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    }
}

TEST_F (ProductClip, ClearsTheNotesStartingInARange)
{
    add (64, 0.0f);
    add (64, 0.5f);
    add (67, 0.25f);
    add (67, 3.0f);

    // A note is judged by its start, in whichever row it lies: 0.0 and 0.25 go, 0.5 is the
    // excluded end and stays.
    clip.clearNotesWithin ({ 0.0f, 0.5f });

    ASSERT_EQ (clip.getBeatSequence (64)->getNumEvents(), 1);
    EXPECT_FLOAT_EQ (clip.getBeatSequence (64)->getEvent (0)->start, 0.5f);
    ASSERT_EQ (clip.getBeatSequence (67)->getNumEvents(), 1);
    EXPECT_FLOAT_EQ (clip.getBeatSequence (67)->getEvent (0)->start, 3.0f);
}

// The audio thread's form names the rows it had to skip, and reads only the rows it is asked for.
TEST_F (ProductClip, AudioThreadFormNamesTheRowsItSkipped)
{
    add (64, 1.0f);
    add (66, 1.5f);
    const juce::Range<float> bar (0.0f, 4.0f);
    std::vector<int> notes;
    const auto collect = [&notes] (const juce::MidiMessage& m) { if (m.isNoteOn()) notes.push_back (m.getNoteNumber()); };

    {
        auto* row = clip.getBeatSequence (66);
        gktest::LockHolder<juce::CriticalSection> editor ({ const_cast<juce::CriticalSection*> (&row->getLock()) });
        // Bits stand for row indices, not notes: 66 - 64 = 2. A row added below shifts the
        // indices, so a mask kept across that would name other rows.
        EXPECT_EQ (clip.forEachMessageOfRowsWithin (bar, MidiClip::allRows, collect), MidiClip::rowBit (2));
        EXPECT_EQ (notes, std::vector<int> { 64 });
    }

    notes.clear();
    // Passing the skipped mask back reads just the missing row, without repeating note 64; 0 means
    // nothing was skipped this time.
    EXPECT_EQ (clip.forEachMessageOfRowsWithin (bar, MidiClip::rowBit (2), collect), 0u);
    EXPECT_EQ (notes, std::vector<int> { 66 });

    {
        gktest::LockHolder<juce::CriticalSection> worker ({ const_cast<juce::CriticalSection*> (&clip.getLock()) });
        // With the clip itself locked no row can be read, and the result is the requested mask,
        // not allRows.
        EXPECT_EQ (clip.forEachMessageOfRowsWithin (bar, MidiClip::rowBit (0) | MidiClip::rowBit (2), collect),
                   MidiClip::rowBit (0) | MidiClip::rowBit (2));
    }
}
