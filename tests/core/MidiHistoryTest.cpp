/*
 * Checks that MIDI messages survive packing into the entries of a ring, and that the ring can be
 * read while other threads add to it. The write index names the entry filled next, so the newest
 * message sits just before it and ages count backwards, wrapping at entry 0. Long messages don't
 * fit an entry and come back as an empty SysEx.
 */
#include "core/MidiHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

TEST (MidiHistory, KeepsShortMessagesWholeAndLongOnesAsAnEmptySysEx)
{
    const juce::uint8 sysexData[] = { 0x7e, 0x01, 0x02, 0x03 };

    // These cover messages of one, two and three bytes and values at the ends of their ranges,
    // such as channel 16, note 127 and pitch 16383.
    for (const auto& m : { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (16, 127),
                           juce::MidiMessage::controllerEvent (1, 7, 0), juce::MidiMessage::pitchWheel (2, 16383),
                           juce::MidiMessage::programChange (5, 12), juce::MidiMessage::midiClock() })
    {
        const auto back = MidiHistory::unpack (MidiHistory::pack (m));
        // The sizes must agree before memcmp reads that many bytes from both.
        ASSERT_EQ (back.getRawDataSize(), m.getRawDataSize()) << m.getDescription();
        EXPECT_EQ (std::memcmp (back.getRawData(), m.getRawData(), (size_t) m.getRawDataSize()), 0) << m.getDescription();
    }

    const auto sysex = MidiHistory::unpack (MidiHistory::pack (juce::MidiMessage::createSysExMessage (sysexData, 4)));
    ASSERT_EQ (sysex.getRawDataSize(), 2);
    EXPECT_EQ (sysex.getRawData()[0], 0xf0);
    EXPECT_EQ (sysex.getRawData()[1], 0xf7);
}

TEST (MidiHistory, IsARingWhoseNewestEntryIsBeforeTheWriteIndex)
{
    MidiHistory history (20, juce::MidiMessage::noteOn (1, 1, (juce::uint8) 127));
    EXPECT_EQ (history.size(), 20);
    EXPECT_TRUE (history[19].isNoteOn());
    EXPECT_EQ (MidiHistory::entryFor (0, 0, 20), 19) << "write index 0: the newest is entry 19";

    // Starting at 18, the three adds fill entries 18, 19 and 0 and leave the index at 1.
    history.setWriteIndex (18);

    for (const int cc : { 1, 2, 3 }) // A, B, C
        history.add (juce::MidiMessage::controllerEvent (1, cc, 0));

    EXPECT_EQ (history.getWriteIndex(), 1);
    EXPECT_EQ (history.getMostRecent (0).getControllerNumber(), 3);
    EXPECT_EQ (history.getMostRecent (1).getControllerNumber(), 2);
    EXPECT_EQ (history.getMostRecent (2).getControllerNumber(), 1);
    EXPECT_EQ (history[0].getControllerNumber(), 3);

    // A ring without entries accepts add() but stores nothing, and entryFor() answers -1 for "no
    // entry".
    MidiHistory empty (0);
    empty.add (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1));
    EXPECT_EQ (empty.size(), 0);
    EXPECT_EQ (MidiHistory::entryFor (0, 0, 0), -1);
}

// Two processors' audio threads add while a view reads: every entry read is one of the messages
// written, whole (run under ThreadSanitizer, the entries must be atomic).
TEST (MidiHistory, WritersAndAReaderShareItWithoutTornEntries)
{
    // The initial fill passes the same check as the written messages, so reads made before a
    // writer starts don't count as torn.
    MidiHistory history (20, juce::MidiMessage::controllerEvent (1, 1, 1));
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;

    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&history, &stop, w]
        {
            // Channel, controller and value are equal within a message but differ between the
            // writers, so a mix of two messages shows up as a mismatch.
            while (! stop.load())
                history.add (juce::MidiMessage::controllerEvent (1 + w, 1 + w, 1 + w));
        });

    int torn = 0;

    for (int i = 0; i < 20000; ++i)
    {
        const auto m = history.getMostRecent (i % 20);
        const int c = m.getChannel();
        torn += (m.isController() && m.getControllerNumber() == c && m.getControllerValue() == c) ? 0 : 1;
    }

    // The writers loop until this is set, so it has to come before the joins.
    stop = true;

    for (auto& t : writers)
        t.join();

    EXPECT_EQ (torn, 0);
}
