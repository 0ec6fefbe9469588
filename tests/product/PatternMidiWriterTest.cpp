#include "product/PatternMidiWriter.h"

#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
    /** One note message as (tick, note-on). */
    using Note = std::tuple<double, bool>;

    std::vector<Note> notesOf (const juce::MidiMessageSequence& track)
    {
        std::vector<Note> out;

        for (auto* holder : track)
            if (holder->message.isNoteOnOrOff())
                out.emplace_back (holder->message.getTimeStamp(), holder->message.isNoteOn());

        return out;
    }
} // namespace

//==============================================================================
// Two notes of one row that overlap (1.0-2.0 and 1.5-2.5, as the step grid may leave them) are
// written as exactly their own ons and offs, each on paired with its own note's off.
TEST (PatternMidiWriter, OverlappingNotesOfOneRowKeepTheirOwnEnds)
{
    MidiClip clip;
    auto* row = clip.getBeatSequence (64);
    row->addNoteOn (1.5f, 1.0f, 1.0f);
    row->addNoteOn (1.0f, 1.0f, 1.0f);   // starts before the other: nothing is trimmed

    const auto track = PatternMidiWriter::createTrack (clip);
    const std::vector<Note> expected { { 96.0, true }, { 144.0, true }, { 192.0, false }, { 240.0, false } };
    ASSERT_EQ (notesOf (track), expected);
    EXPECT_EQ (track.getIndexOfMatchingKeyUp (0), 2);
    EXPECT_EQ (track.getIndexOfMatchingKeyUp (1), 3);

    // The file holds the same messages (read back without matching them again).
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("pattern.mid");
    ASSERT_TRUE (writePatternMidiFile (clip, file));

    juce::FileInputStream in (file);
    juce::MidiFile read;
    ASSERT_TRUE (read.readFrom (in, false));
    ASSERT_EQ (read.getNumTracks(), 1);
    EXPECT_EQ (notesOf (*read.getTrack (0)), expected);
}
