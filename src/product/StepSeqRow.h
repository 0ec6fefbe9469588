#pragma once

#include "StepBox.h"

//==============================================================================
/**
    One lane of the step grid: the boxes of one pattern row over sixteen cells, the brightest on
    each quarter of the bar, white-key lanes lighter than black-key ones.

    Message thread only; walks the row's notes under the row lock.
*/
class StepSeqRow : public ColorShiftingComponent
{
public:
    explicit StepSeqRow (BeatSequence* rowToShow);

    /** Makes the boxes match the row: deletes the boxes of notes that left it (except one under
        the mouse or being dragged), adds one for every note overlapping the bar and places them.
        Allocates nothing while the notes stay the same. */
    void refreshRow();

    /** Deletes the boxes showing event. */
    void removeBoxesOf (const BeatSequence::NoteEvent* event);

    /** Whether an event from start to end gets a box: it overlaps the bar 0..4. Pure. */
    static bool showsEvent (float start, float end) noexcept    { return start < 4.0f && end > 0.0f; }

    /** The lane's colour for a note: the panel colour lighter for white keys, darker for black. */
    static juce::Colour laneColourFor (juce::Colour panel, int note) noexcept;

    /** The brightness factor of sixteenth cell i: 0.8, 0.75, 0.7, 0.65 repeating. Pure. */
    static float cellBrightness (int i) noexcept;

    BeatSequence* getRow() const noexcept                   { return row; }
    int getNumBoxes() const noexcept                        { return boxes.size(); }
    StepBox* getBox (int i) const noexcept                  { return boxes[i]; }

    /** The box showing event, or null. */
    StepBox* findBox (const BeatSequence::NoteEvent* event) const noexcept;

    void mouseDown (const juce::MouseEvent&) override       {}
    void paint (juce::Graphics&) override;

    int noteNumber = -1;

private:
    BeatSequence* row;
    juce::OwnedArray<StepBox> boxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSeqRow)
};
