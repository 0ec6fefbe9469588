#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

//==============================================================================
/**
    The loop-roll strip: cells of note lengths from "1/64" to "16" measures between two arrows
    that shift the range. Holding a cell rolls that length of the clip ("Slice Trigger" on,
    "Slice Length" the cell's value); dragging picks another length; the release ends the roll.
    Message thread only.
*/
class TrackLoopControl : public juce::Component,
                         public juce::ChangeListener
{
public:
    TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam);
    ~TrackLoopControl() override;

    /** The number of cells of a strip w wide: min ((w - 20) / 30, 11), never negative. Pure. */
    static int numCellsFor (int w) noexcept;

    /** The label of a cell value ("1/64" .. "16"), empty for other values. Pure. */
    static juce::String labelFor (float value);

    /** The cell index under x for a strip w wide (truncated toward zero, not limited to the
        cells); 0 without cells. Pure. */
    static int cellAt (float x, int w) noexcept;

    void mouseMove (const juce::MouseEvent&) override   { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    float baseLength = 1.0f / 64.0f;

private:
    MidiParam* lengthParam;
    MidiParam* triggerParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};
