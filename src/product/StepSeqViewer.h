#pragma once

#include "StepSeqRow.h"
#include "VelocityRow.h"
#include "core/MySharedData.h"
#include "ui/ZS_MidiKeyboardComponent.h"

#include <functional>

//==============================================================================
/**
    The step grid of the one-bar beat pattern: one lane per pattern row (the lowest note at the
    bottom), a box per note, a velocity strip below and the transport's bar position as a line.

    The grid itself receives every gesture on its lanes, boxes and strip: a press focuses a note
    (Shift or Ctrl adds to the focus), a drag moves, stretches (by the cursor the pressed box
    showed), changes lanes or velocities, a double-click on a lane adds a sixteenth at full
    velocity, Backspace or Delete removes the focused notes. Moves stay within the bar and within
    the grid's lanes. The focus and the drag state belong to this grid only.

    Message thread only. The pattern is shared with the audio thread and the analysis worker:
    notes are added, removed and changed under their row's lock.
*/
class StepSeqViewer : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::ChangeListener,
                      public juce::Button::Listener,
                      public juce::KeyListener
{
public:
    StepSeqViewer (juce::MidiKeyboardState& keyboardState, MidiClip& clipToShow);
    ~StepSeqViewer() override;

    /** Rebuilds the lanes from the clip's rows, lays them out and repaints. */
    void refreshUI();

    /** Focuses event, adding it to the focus while Shift or Ctrl is held. */
    void focusedMidiEvent (BeatSequence::NoteEvent::Ptr event);

    /** Whether event is focused. */
    bool isFocused (const BeatSequence::NoteEvent* event) const;
    int getNumFocused() const;
    void clearFocus();

    /** The bar phase 0..1 of a transport position (0 when it reports a tempo of 0). Pure. */
    static float barPhaseOf (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** snap (f) of the drags: truncated to the grid q (0: unchanged). Pure. */
    static float snapped (float f, float q) noexcept;

    /** The shortest note a resize leaves: max (4 q, 0.125). Pure. */
    static float minimumLength (float q) noexcept           { return juce::jmax (4.0f * q, 0.125f); }

    /** Sets the clip's grid from the snap button and shows it. */
    void setSnap (bool on);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override       {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override             {}
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    using juce::Component::keyPressed;

    bool isInterestedInDragSource (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override             { return true; }
    void itemDropped (const SourceDetails&) override        {}
    void itemDragEnter (const SourceDetails&) override      { repaint(); }
    void itemDragExit (const SourceDetails&) override       { repaint(); }
    void fileDragEnter (const juce::StringArray&, int, int) override { repaint(); }
    void fileDragExit (const juce::StringArray&) override   { repaint(); }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    //==============================================================================
    int getNumLanes() const noexcept                        { return lanes.size(); }
    StepSeqRow* getLane (int i) const noexcept              { return lanes[i]; }
    VelocityRow& getVelocityRow() noexcept                  { return velocityRow; }
    juce::DrawableButton& getSnapButton() noexcept          { return snapButton; }
    MidiClip& getClip() noexcept                            { return clip; }

    /** The modifier keys held now; the desktop's real-time state unless a test puts its own. */
    std::function<juce::ModifierKeys()> currentModifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };

    /** Called after the snap button changed the clip's grid (the editor's own snap button follows). */
    std::function<void()> onSnapChanged;

    bool showKeyboard = true;
    bool showVelocityRow = true;

private:
    /** A copy of a focused note as it was when the focus changed: every drag computes from it. */
    struct EventCopy
    {
        float start = 0.0f, end = 0.0f;
        int note = 0;
        int velocity = 0;
        juce::Colour colour;
    };

    void refreshLanes();
    void rebuildSnapshot();
    BeatSequence* rowOf (const BeatSequence::NoteEvent& event) const;
    bool dragTime (int dx);
    bool dragLanes (int dy);
    void dragVelocity (int dy);
    bool isLane (const juce::Component* c) const;
    int laneIndexOf (const juce::Component* c) const;

    MidiClip& clip;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::OwnedArray<StepSeqRow> lanes;
    ZS_MidiKeyboardComponent keyboard;
    juce::DrawableButton snapButton { "snap to grid", juce::DrawableButton::ImageOnButtonBackground };
    juce::Array<EventCopy> focusSnapshot;
    VelocityRow velocityRow;

    // The focus and the drag state of this grid (message thread only, so the focus needs no lock:
    // it is looked up while row locks are held, which the worker takes after the clip lock).
    juce::ReferenceCountedArray<BeatSequence::NoteEvent> focusedEvents;
    juce::MouseCursor dragMode;
    juce::Point<float> pressPosition;   ///< where the last press was, in the grid
    juce::Component::SafePointer<StepBox> pressedBox;   ///< kept by refreshes until the release
    float lastXShift = 0.0f;
    int lastYShift = 0;
    float loNote = 60.0f, hiNote = 72.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSeqViewer)
};
