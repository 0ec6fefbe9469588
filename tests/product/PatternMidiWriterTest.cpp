#include "product/PatternMidiWriter.h"

#include "support/ShortWrites.h"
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

// The drag-out's file is replaced only once the new one is whole: on a full disk (a file-size
// limit) the last pattern's file stays as it was and the write says it failed.
TEST (PatternMidiWriter, AFullDiskKeepsTheOldFileAndFails)
{
    MidiClip clip;

    for (int i = 0; i < 16; ++i)
        clip.getBeatSequence (64 + i % 6)->addNoteOn ((float) i * 0.25f, 0.125f, 1.0f);

    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("pattern.mid");
    ASSERT_TRUE (file.replaceWithText ("the last pattern"));

    EXPECT_FALSE (gktest::runWithFileSizeLimit (60, [&] { return writePatternMidiFile (clip, file); }));
    EXPECT_EQ (file.loadFileAsString(), "the last pattern");
    EXPECT_EQ (root.getRoot().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    EXPECT_TRUE (gktest::runWithFileSizeLimit (1 << 20, [&] { return writePatternMidiFile (clip, file); }));
    juce::FileInputStream in (file);
    juce::MidiFile read;
    ASSERT_TRUE (read.readFrom (in, false));
    EXPECT_EQ (notesOf (*read.getTrack (0)).size(), 32u);
}
