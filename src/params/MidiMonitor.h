#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MidiHistory;
class MySharedData;

//==============================================================================
/**
    A small view of the MIDI messages the plug-in received most recently, newest first, so the
    user can see what a controller sends and pick a message for a mapping.

    Below 26 pixels of height it shows the newest message on one line; taller, it lists the ten
    newest, one every 20 pixels. A click selects the message of its row; listed messages of the
    same kind, channel and number as the selected one are drawn in the accent colour. Its host
    starts the timer (100 ms), which repaints it.

    It reads the process-wide history (MySharedData::midiHistory) that the audio thread writes;
    each entry is read atomically, so a message being replaced shows in its old or new form.

    Message thread only.
*/
class MidiMonitor : public juce::Component,
                    public juce::Timer
{
public:
    /** Shows the shared object's history. */
    MidiMonitor();

    /** Shows history, which must outlive the monitor. */
    explicit MidiMonitor (const MidiHistory& history);

    ~MidiMonitor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The message the user clicked (the default F0 F7 until then). */
    juce::MidiMessage selectedMessage;

    //==============================================================================
    static constexpr int rowHeight = 20;
    static constexpr int numRows = 10;

    /** Views lower than this show only the newest message. */
    static constexpr int listHeight = 26;

    /** What an empty history shows. */
    static constexpr const char* emptyCaption = "last message received";

    /** The row a click at height y falls in: y rounded to a pixel over the row height. Pure. */
    static int rowAt (float y) noexcept;

    /** The entry a row's message is in for a write index in a ring of n: (w - 1 - row + n)
        remainder n, negative far below the rows. Pure. */
    static int entryForRow (int row, int writeIndex, int n) noexcept;

    /** True when row is drawn highlighted for selected: both controllers on one channel with one
        controller number, or both note messages (on or off) on one channel with one note. Pure. */
    static bool isHighlighted (const juce::MidiMessage& row, const juce::MidiMessage& selected) noexcept;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    const MidiHistory& history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
