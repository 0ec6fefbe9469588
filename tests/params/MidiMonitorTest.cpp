/*
 * Checks a list of recent MIDI messages, newest at the top, in which a clicked message lights up
 * the rows that match it. The rules are tested first without a component: pixel to row, row to
 * slot in a circular history, and whether two messages match. Clicks and snapshots then take the
 * same path through a real component with a private history. The last test lets a host on another
 * thread write the shared history while the view reads it.
 */
#include "core/MidiHistory.h"
#include "params/MidiMonitor.h"
#include "ui/Style.h"

#include "support/Artefacts.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using MidiMonitorView = gktest::ParamTestFixture;

    juce::MidiMessage cc (int channel, int number, int value = 64)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    juce::MidiMessage noteOn (int channel, int note)
    {
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100);
    }
} // namespace

//==============================================================================
TEST (MidiMonitorRules, RowsCountBackFromTheNewestEntry)
{
    struct Case { int row, writeIndex, entry; };

    // The figures fit (writeIndex - 1 - row + 20) % 20: row 2 with index 1 gives 18. Row 45 with
    // index 0 gives -26 % 20 = -6, as a C++ remainder keeps the sign, so callers must check for a
    // negative entry before using it.
    for (auto c : { Case { 0, 0, 19 }, Case { 0, 5, 4 }, Case { 2, 1, 18 }, Case { 9, 19, 9 }, Case { 45, 0, -6 } })
        EXPECT_EQ (MidiMonitor::entryForRow (c.row, c.writeIndex, 20), c.entry) << c.row << " " << c.writeIndex;

    // Rows are 20 pixels high, so 45 falls in row 2.
    EXPECT_EQ (MidiMonitor::rowAt (45.0f), 2);
    EXPECT_EQ (MidiMonitor::rowAt (19.0f), 0);
    EXPECT_EQ (MidiMonitor::rowAt (19.6f), 1) << "rounded to a pixel first";
}

TEST (MidiMonitorRules, HighlightsTheSelectedKindChannelAndNumber)
{
    struct Case { juce::MidiMessage row, selected; bool lit; };

    // The value plays no part: 64 and 3 on the same controller still match. JUCE treats a note-on
    // with velocity 0 as a note-off, and both light up with their note. Identical pitch wheel
    // messages do not match, and a default message, as before the first click, lights nothing.
    for (const auto& c : { Case { cc (1, 7), cc (1, 7, 3), true },
                           Case { cc (2, 7), cc (1, 7), false },
                           Case { cc (1, 8), cc (1, 7), false },
                           Case { juce::MidiMessage::noteOff (1, 60), noteOn (1, 60), true },
                           Case { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), noteOn (1, 60), true },
                           Case { noteOn (1, 61), noteOn (1, 60), false },
                           Case { noteOn (1, 7), cc (1, 7), false },
                           Case { juce::MidiMessage::pitchWheel (1, 7), juce::MidiMessage::pitchWheel (1, 7), false },
                           Case { cc (1, 0), juce::MidiMessage(), false } })
        EXPECT_EQ (MidiMonitor::isHighlighted (c.row, c.selected), c.lit) << c.row.getDescription() << " / " << c.selected.getDescription();
}

TEST_F (MidiMonitorView, AClickSelectsTheMessageOfItsRow)
{
    // The note-on is the placeholder that rows show until real messages have replaced it.
    MidiHistory history (20, noteOn (1, 1));

    for (const int number : { 1, 2, 3 }) // A, B, C
        history.add (cc (1, number));

    MidiMonitor monitor (history);
    monitor.setSize (200, 204);

    monitor.mouseDown (gktest::mouseAt (monitor, { 10, 45 }));
    EXPECT_EQ (monitor.selectedMessage.getControllerNumber(), 1) << "row 2: the third most recent, A";

    monitor.mouseDown (gktest::mouseAt (monitor, { 10, 19 }));
    EXPECT_EQ (monitor.selectedMessage.getControllerNumber(), 3) << "row 0: C";

    // This is row 30, beyond the 20 entries, so the click must not read the history and falls back
    // to a default message, which JUCE builds as an empty sysex.
    monitor.mouseDown (gktest::mouseAt (monitor, { 10, 30 * 20 }));
    EXPECT_TRUE (monitor.selectedMessage.isSysEx()) << "far below the rows: the default message";

    MidiHistory none (0);
    MidiMonitor empty (none);
    empty.setSize (200, 204);
    // Set beforehand so that a selection left alone can be told from one replaced by a default
    // message. With no entries there is also no size to wrap a row by.
    empty.selectedMessage = cc (1, 9);
    empty.mouseDown (gktest::mouseAt (empty, { 10, 5 }));
    EXPECT_EQ (empty.selectedMessage.getControllerNumber(), 9) << "an empty history selects nothing";
}

TEST_F (MidiMonitorView, DrawsMatchingRowsInTheAccentColour)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto accent = lf.findColour (accentColourId);
    MidiHistory history (20, noteOn (1, 1));

    for (const auto& m : { cc (1, 7), cc (2, 7), cc (1, 7) })
        history.add (m);

    MidiMonitor monitor (history);
    monitor.setSize (260, 204);
    // The value differs from the 64 in the rows, so the drawing is shown to ignore it too. Rows 0
    // and 2 match; row 1 is on channel 2.
    monitor.selectedMessage = cc (1, 7, 0);

    const auto image = monitor.createComponentSnapshot (monitor.getLocalBounds());
    EXPECT_TRUE (gktest::saveArtefact (image, "midi-monitor.png").existsAsFile());

    // The area is inset within its 20 pixel row, which keeps the frame and the neighbouring rows
    // out of the colour count.
    const auto row = [] (int k) { return juce::Rectangle<int> (4, 20 * k + 3, 250, 16); };
    EXPECT_GT (gktest::countNear (image, row (0), accent, 40), 10);
    EXPECT_EQ (gktest::countNear (image, row (1), accent, 40), 0);
    EXPECT_GT (gktest::countNear (image, row (2), accent, 40), 10);
    EXPECT_EQ (gktest::countNear (image, row (3), accent, 40), 0) << "the placeholder note-on";

    EXPECT_GT (gktest::countNear (image, { 0, 0, 260, 2 }, lf.findColour (raisedColourId), 2), 200) << "the frame";

    // An empty history shows its caption, centred.
    MidiHistory none (0);
    MidiMonitor empty (none);
    empty.setSize (260, 60);
    const auto caption = empty.createComponentSnapshot (empty.getLocalBounds());
    EXPECT_GT (gktest::countNear (caption, { 40, 20, 180, 20 }, lf.findColour (textColourId), 60), 20);
}

// The audio thread writes the shared history while the monitor paints and takes clicks on the
// message thread: under ThreadSanitizer this shows the two share nothing but atomic entries.
TEST_F (MidiMonitorView, ReadsTheSharedHistoryWhileTheAudioThreadWritesIt)
{
    gktest::ProcessorTestHost::Options options;
    options.loadSettings = false;
    gktest::ProcessorTestHost host (std::make_unique<gktest::TestProcessor>(), options);
    host.prepare (44100.0, 64);

    MidiMonitor monitor;
    monitor.setSize (200, 204);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (int i = 0; ! stop.load(); ++i)
        {
            buffer.clear();
            midi.clear();
            midi.addEvent (cc (1 + i % 3, 7, i % 128), 0);
            // Placed after the controller in each block, so the newest entry is a note-on however
            // many blocks have run. The final check relies on this.
            midi.addEvent (noteOn (1, 60 + i % 12), 10);
            host.process (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Clicks go through rows 0 to 9, 5 pixels below the top of each, and the snapshot forces a
        // paint every time.
        monitor.mouseDown (gktest::mouseAt (monitor, { 10, (float) (i % 10) * 20.0f + 5.0f }));
        (void) monitor.createComponentSnapshot (monitor.getLocalBounds());
    }

    // The thread loops until this flag is set, so it has to come before the join. The newest entry
    // is read after the join, when nothing is being written.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    const auto newest = shared->midiHistory.getMostRecent (0);
    EXPECT_TRUE (newest.isNoteOn()) << newest.getDescription();
}
