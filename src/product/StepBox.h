#pragma once

#include "sampler/BeatSequence.h"
#include "ui/ColorShiftingComponent.h"

class StepSeqViewer;

//==============================================================================
/**
    One note of the step grid: a rounded box spanning the note's start to its end within its lane,
    coloured by the note's colour and velocity, focused notes in the accent colour. Its cursor
    (resize at either edge, hand in the middle) is the gesture a drag from it performs.

    Message thread only. The note's fields are read under the lock of the row that holds it.
*/
class StepBox : public ColorShiftingComponent
{
public:
    explicit StepBox (BeatSequence::NoteEvent::Ptr eventToShow);

    BeatSequence::NoteEvent* getEvent() const noexcept      { return event.get(); }

    /** The cursor for a pointer at x in a box w pixels wide: left edge below 5, right edge beyond
        w - 5, else the hand. Pure. */
    static juce::MouseCursor::StandardCursorType cursorFor (int x, int w) noexcept;

    /** The box's colour for a note of colour c and velocity v (0..1), focused, hovered, held. */
    static juce::Colour colourFor (juce::Colour c, float v, bool focused, bool hovered, bool held,
                                   juce::Colour accent) noexcept;

    /** Places the box in its lane: x = start x W / 4, width (end - start) x W / 4, full height. */
    void resized() override;
    void parentSizeChanged() override                       { resized(); }
    void paint (juce::Graphics&) override;

    /** The pointer's place and presence as its events give them: the display's live pointer
        need not be where the events were (a remote or virtual display). */
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Whether the pointer's events have it over the box, or a press on the box is held. */
    bool isHoveredOrHeld() const;

    /** Set by the grid from its press on the box to the release: a refresh keeps a pressed box,
        however the press reached the grid. */
    void setPressed (bool isPressed) noexcept               { pressed = isPressed; }

private:
    StepSeqViewer* findViewer() const;
    void updateCursor();

    BeatSequence::NoteEvent::Ptr event;
    int hoverX = 0;         ///< the pointer's x in the box at its last event
    bool hovered = false;   ///< between the pointer's enter and exit events
    bool pressed = false;   ///< between the grid's press and release on the box

    JUCE_DECLARE_WEAK_REFERENCEABLE (StepBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepBox)
};
