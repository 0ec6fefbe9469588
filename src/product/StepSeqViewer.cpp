/*
 * Shows a clip as a stack of lanes beside a keyboard and turns mouse gestures on them into edits
 * of the focused notes. A press sets the focus and, through the pressed box's cursor, the kind of
 * drag; each drag step then applies the total distance since the press to a snapshot of the notes,
 * so rounding does not build up. The focus list and the snapshot share one order and are matched
 * by index, so a change of focus has to be followed by rebuildSnapshot(). A timer brings lanes,
 * snap button and play line up to date every 50 ms.
 */
#include "StepSeqViewer.h"

#include "ui/Style.h"

StepSeqViewer::StepSeqViewer (juce::MidiKeyboardState& keyboardState, MidiClip& clipToShow)
    : clip (clipToShow),
      keyboard (keyboardState, ZS_MidiKeyboardComponent::verticalKeyboardFacingRight),
      velocityRow (clipToShow)
{
    addAndMakeVisible (snapButton);

    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        snapButton.setImages (&style->gridIcon);

    snapButton.setClickingTogglesState (true);
    snapButton.setToggleState (clip.getQuantize() != 0.0f, juce::dontSendNotification);
    snapButton.onClick = [this] { setSnap (snapButton.getToggleState()); };

    addAndMakeVisible (keyboard);
    addAndMakeVisible (velocityRow);

    startTimer (50);
    setOpaque (true);
    // With nested events on, presses on boxes, lanes and the velocity strip arrive here too; the
    // handlers tell them apart by originalComponent.
    addMouseListener (this, true);
    addKeyListener (this);
    refreshUI();
}

StepSeqViewer::~StepSeqViewer()
{
    removeKeyListener (this);
    removeMouseListener (this);
}

//==============================================================================
float StepSeqViewer::barPhaseOf (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    // A reported tempo of 0 parks the line at the bar's start; a missing tempo does not.
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0f;

    double beats = 2.0;

    if (auto sig = position.getTimeSignature())
        beats = (double) juce::jlimit (2, 20, sig->numerator);

    const double p = position.getPpqPosition().orFallback (0.0);
    // With 3 beats, position 7.5 gives 1.5 / 3 = 0.5. A negative position makes fmod negative and
    // is clamped to 0.
    auto phase = (float) juce::jlimit (0.0, 1.0, std::fmod (p, beats) / beats);
    // The conversion to float can round a phase just under 1 up to 1, which belongs to the next
    // bar's start.
    return phase >= 1.0f ? 0.0f : phase;
}

float StepSeqViewer::snapped (float f, float q) noexcept
{
    // f and q are fractions of the bar, and the cast rounds towards zero: 0.3 with q = 0.0625 is
    // 4.8 steps, so 4, giving 0.25. A q of 0 means no snapping.
    return q != 0.0f ? (float) (int) (f / q) * q : f;
}

void StepSeqViewer::setSnap (bool on)
{
    // 0.0625 of a bar is one of the sixteen cells a lane paints.
    clip.setQuantize (on ? 0.0625f : 0.0f);
    snapButton.setToggleState (on, juce::dontSendNotification);

    if (onSnapChanged)
        onSnapChanged();
}

//==============================================================================
void StepSeqViewer::refreshUI()
{
    // hiNote is one past the top note: 16 rows from 36 give 52, with 51 as the last lane.
    loNote = (float) clip.getLoNote();
    hiNote = loNote + (float) clip.getNumRows();

    // This deletes the boxes as well. The focus survives, since it refers to the notes and not to
    // their boxes.
    lanes.clear();

    for (int n = (int) loNote; (float) n < hiNote; ++n)
    {
        auto* row = clip.getBeatSequence (n);
        auto* lane = lanes.add (new StepSeqRow (row));

        if (row != nullptr)
            row->setNoteNumber (n);

        lane->noteNumber = n;
        // The lane has no size yet, so its boxes are empty until resized() below sizes it and they
        // place themselves again.
        lane->refreshRow();
        addAndMakeVisible (lane);
    }

    resized();
    repaint();
}

void StepSeqViewer::refreshLanes()
{
    for (auto* lane : lanes)
        lane->refreshRow();
}

void StepSeqViewer::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    float h = H;

    if (showVelocityRow)
        h = juce::jmax (h - 50.0f, 0.0f);

    // Both strips come off the height: with H = 400 and both shown, h is 400 - 50 - 24 = 326 and
    // the lanes lie between 12 and 338.
    float top = 0.0f;

    if (showKeyboard)
    {
        h -= 24.0f;
        top = 12.0f;
    }

    const float range = hiNote - loNote;
    const float r = range > 0.0f ? juce::jmax (0.0f, h) / range : 0.0f;
    // Seven white keys cover twelve lanes, so a white key is 12/7 of a lane high: 24 for lanes of
    // 14.
    keyboard.keyWidth = juce::jmax (1.0f, r * 12.0f / 7.0f);
    keyboard.setVisible (showKeyboard);
    keyboard.setBounds (0, 0, 100, (int) H);
    keyboard.setLowestVisibleKeyFloat ((float) (int) loNote);

    velocityRow.setVisible (showVelocityRow);
    velocityRow.setBounds (0, (int) (top + h + 4.0f), (int) W, (int) (H - (top + h) - 4.0f));

    const float x0 = showKeyboard ? (float) keyboard.getRight() : 0.0f;

    // Lanes stack upwards from the bottom, lowest note first: with top + h = 338 and r = 20.375,
    // lane 0 starts at 317 and is 20 high.
    for (int i = 0; i < lanes.size(); ++i)
        lanes.getUnchecked (i)->setBounds ((int) x0, (int) (top + h - (float) (i + 1) * r), (int) (W - x0), (int) r);

    snapButton.setBounds (0, 0, 25, 25);
    // The button overlaps the keyboard's corner and was added before it, so it would otherwise be
    // covered.
    snapButton.toFront (false);
}

//==============================================================================
void StepSeqViewer::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (W < 70 || H < 10)
        return;

    refreshColors();
    g.fillAll (findColour (baseColourId));

    for (int k = 0; k < 4; ++k)
    {
        const float x = (float) (W - 8) * (float) k / 4.0f + 4.0f;
        g.setColour (findColour (k == 0 ? accentColourId : raisedColourId));
        g.drawLine (x, 0.0f, x, 10.0f, 1.0f);
    }
}

void StepSeqViewer::paintOverChildren (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float phase = barPhaseOf (shared->playHead.getPositionInfo());
    const auto colour = clip.getRecMidi() ? juce::Colours::red : findColour (accentColourId);

    const float x0 = showKeyboard ? (float) keyboard.getRight() : 4.0f;
    const float x = phase * (W - x0) + x0;
    // The glow points from the line towards the middle of the view and shrinks on the way: in a
    // view 800 wide it is 14 long at x = 100, 2 at x = 380 and absent at 400.
    const float tail = juce::jlimit (-14.0f, 14.0f, ((float) (getWidth() / 2) - x) / 10.0f);

    if (tail != 0.0f)
    {
        juce::ColourGradient glow (colour.withAlpha (0.0f), x, 0.0f,
                                   colour.withRotatedHue (0.1f).withAlpha (0.0f), x + tail, 0.0f, false);
        glow.addColour (0.01, colour.withAlpha ((juce::uint8) 0xB2));
        g.setGradientFill (glow);
        g.fillRect (juce::Rectangle<float> (juce::jmin (x, x + tail), 2.0f, std::abs (tail), juce::jmax (0.0f, H - 4.0f)));
    }

    g.setColour (colour);
    g.drawLine (x, 2.0f, x, H - 2.0f, 1.7f);
}

void StepSeqViewer::timerCallback()
{
    refreshLanes();
    // Follows a quantize value that was changed in the clip by other means than this button.
    snapButton.setToggleState (clip.getQuantize() != 0.0f, juce::dontSendNotification);
    velocityRow.repaint();
    repaint();
}

//==============================================================================
bool StepSeqViewer::isFocused (const BeatSequence::NoteEvent* event) const
{
    return focusedEvents.contains (event);
}

int StepSeqViewer::getNumFocused() const
{
    return focusedEvents.size();
}

void StepSeqViewer::clearFocus()
{
    {
        focusedEvents.clear();
    }

    rebuildSnapshot();
}

void StepSeqViewer::focusedMidiEvent (BeatSequence::NoteEvent::Ptr event)
{
    if (event == nullptr)
        return;

    {

        // A plain press reduces the focus to the pressed note, even if that one was already
        // focused. To drag several notes, Shift or Ctrl has to be down at the press.
        if (! currentModifiers().isShiftDown() && ! currentModifiers().isCtrlDown())
            focusedEvents.clear();

        focusedEvents.addIfNotAlreadyThere (event.get());
    }

    rebuildSnapshot();
}

BeatSequence* StepSeqViewer::rowOf (const BeatSequence::NoteEvent& event) const
{
    return clip.getRow (event.note.initialNote - clip.getLoNote());
}

void StepSeqViewer::rebuildSnapshot()
{
    // Entry i describes focusedEvents[i]; the drag methods rely on this.
    focusSnapshot.clearQuick();


    for (auto* event : focusedEvents)
    {
        EventCopy copy;

        if (auto* row = rowOf (*event))
        {
            const juce::ScopedLock rl (row->getLock());
            copy = { event->start, event->end, event->note.initialNote, event->note.noteOnVelocity.as14BitInt(), event->colour };
        }
        else
        {
            // A note outside the clip's rows has no row lock to take.
            copy = { event->start, event->end, event->note.initialNote, event->note.noteOnVelocity.as14BitInt(), event->colour };
        }

        focusSnapshot.add (copy);
    }
}

bool StepSeqViewer::isLane (const juce::Component* c) const
{
    return laneIndexOf (c) >= 0;
}

int StepSeqViewer::laneIndexOf (const juce::Component* c) const
{
    for (int i = 0; i < lanes.size(); ++i)
        if (lanes.getUnchecked (i) == c)
            return i;

    return -1;
}

//==============================================================================
void StepSeqViewer::mouseDown (const juce::MouseEvent& e)
{
    lastXShift = 0.0f;
    pressPosition = e.getEventRelativeTo (this).position;

    if (lanes.isEmpty())
        return;

    auto* pressed = e.originalComponent;

    // If the last press got no mouseUp, its box would still count as held and refreshLanes() would
    // keep it for good.
    if (pressedBox != nullptr)
        pressedBox->setPressed (false);

    pressedBox = dynamic_cast<StepBox*> (pressed);

    if (pressedBox != nullptr)
    {
        pressedBox->setPressed (true);
        focusedMidiEvent (pressedBox->getEvent());
    }

    // The strip needs no drag mode, since mouseDrag() handles it by its component.
    if (pressed == &velocityRow)
    {
        if (auto hit = velocityRow.findEventAt (e.getEventRelativeTo (&velocityRow).position))
            focusedMidiEvent (hit);

        return;
    }

    // The cursor is read before the refresh, which may remove a lane's other boxes.
    if (pressed != nullptr)
        dragMode = pressed->getMouseCursor();

    refreshLanes();
}

void StepSeqViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (lanes.isEmpty())
        return;

    // Measured on the grid, which stays put: the pressed box itself moves with the drag.
    const auto distance = (e.getEventRelativeTo (this).position - pressPosition).roundToInt();

    if (e.originalComponent == &velocityRow)
    {
        dragVelocity (distance.y);
        return;
    }

    // Two separate calls, because joining them with || would skip the lane change whenever the
    // time had moved.
    const bool moved = dragTime (distance.x);
    const bool changedLanes = dragLanes (distance.y);

    if (moved || changedLanes)
        refreshLanes();
}

void StepSeqViewer::dragVelocity (int dy)
{
    // Nine tenths of the strip's height cover the full velocity range. In a strip 50 high,
    // dragging up by 9 adds 9 / 45 = 0.2, so 8192 becomes 11469.
    const float stripHeight = (float) velocityRow.getHeight() * 0.9f;

    if (stripHeight <= 0.0f)
        return;


    for (int i = 0; i < focusedEvents.size() && i < focusSnapshot.size(); ++i)
    {
        auto* event = focusedEvents.getObjectPointerUnchecked (i);
        const float v = juce::jlimit (0.0f, 1.0f, (float) focusSnapshot.getReference (i).velocity / 16383.0f - (float) dy / stripHeight);
        const auto value = juce::MPEValue::from14BitInt (juce::roundToInt (v * 16383.0f));

        if (auto* row = rowOf (*event))
        {
            const juce::ScopedLock rl (row->getLock());
            event->note.noteOnVelocity = value;
        }
        else
        {
            event->note.noteOnVelocity = value;
        }
    }
}

bool StepSeqViewer::dragTime (int dx)
{
    // A purely vertical step ends here and causes no refresh on its own.
    if ((float) dx == lastXShift)
        return false;

    lastXShift = (float) dx;

    const float laneWidth = (float) lanes.getFirst()->getWidth();

    if (laneWidth <= 0.0f)
        return true;

    // This comes down to dx / laneWidth, a fraction of the bar: 100 pixels in a lane of 800 give
    // 0.125, or 0.5 in note units.
    const float shift = (float) dx / (laneWidth / 4.0f) / 4.0f;
    const float q = clip.getQuantize();
    const float m = minimumLength (q);
    const auto mode = dragMode;


    for (int i = 0; i < focusedEvents.size() && i < focusSnapshot.size(); ++i)
    {
        auto* event = focusedEvents.getObjectPointerUnchecked (i);
        const auto& copy = focusSnapshot.getReference (i);
        const float s = copy.start, e = copy.end;
        // The current values are the fallback: a resize that would make the note shorter than m
        // leaves it as the last step did.
        float newStart = event->start, newEnd = event->end;

        if (mode == juce::MouseCursor (juce::MouseCursor::RightEdgeResizeCursor))
        {
            // The new end itself is snapped, not the distance. An end at 1.1 moved by 0.0625 of a
            // bar gives 0.3375, which snaps to 0.3125 and so to 1.25.
            const float E = juce::jmin (4.0f, snapped (e / 4.0f + shift, q) * 4.0f);

            if (E - s >= m)
                newEnd = E;
        }
        else if (mode == juce::MouseCursor (juce::MouseCursor::LeftEdgeResizeCursor))
        {
            const float S = juce::jmax (0.0f, snapped (s / 4.0f + shift, q) * 4.0f);

            if (e - S >= m)
                newStart = S;
        }
        else if (mode == juce::MouseCursor (juce::MouseCursor::DraggingHandCursor))
        {
            const float length = e - s;
            // The start is limited so that the note keeps its length inside the bar: 3.0 to 3.5
            // dragged right by a quarter bar stops at 3.5 to 4.0. A note longer than the bar
            // starts at 0.
            const float S = juce::jlimit (0.0f, juce::jmax (0.0f, 4.0f - length), snapped (s / 4.0f + shift, q) * 4.0f);
            newStart = S;
            newEnd = S + length;
        }
        else
        {
            // With any other cursor, the focused notes stay where they are.
            continue;
        }

        // Start and end change together, under the lock the audio thread reads them with.
        if (auto* row = rowOf (*event))
        {
            const juce::ScopedLock rl (row->getLock());
            event->start = newStart;
            event->end = newEnd;
        }
        else
        {
            event->start = newStart;
            event->end = newEnd;
        }
    }

    return true;
}

bool StepSeqViewer::dragLanes (int dy)
{
    const int laneHeight = lanes.getFirst()->getHeight();

    if (laneHeight <= 0 || dragMode != juce::MouseCursor (juce::MouseCursor::DraggingHandCursor))
        return false;

    // lastYShift counts the lanes already moved, downwards positive, while d is in notes, upwards
    // positive. With lanes 20 high, dy = -45 gives k = -2 and d = 2; the next event at the same
    // height gives d = 0.
    const int k = dy / laneHeight;
    int d = lastYShift - k;

    if (d == 0)
        return false;


    if (focusedEvents.isEmpty())
        return false;

    // The whole focus moves by the same number of lanes and stays within this grid's lanes.
    int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();

    for (auto* event : focusedEvents)
    {
        lowest = juce::jmin (lowest, (int) event->note.initialNote);
        highest = juce::jmax (highest, (int) event->note.initialNote);
    }

    // With lanes 36 to 51 and notes 40 and 50 in focus, d is limited to -4..1.
    d = juce::jlimit ((int) loNote - lowest, (int) hiNote - 1 - highest, d);

    if (d == 0)
        return false;

    // Records just the part that was applied. After a move cut short at the edge, the notes wait
    // until the pointer is back level with them before they follow it again.
    lastYShift -= d;

    for (auto* event : focusedEvents)
    {
        const int n = event->note.initialNote;
        BeatSequence::NoteEvent::Ptr held (event);

        // The old row has to be looked up before initialNote changes, because rowOf() goes by that
        // number. Its lock is released before the new row's is taken, so the two are not held
        // together.
        if (auto* from = rowOf (*event))
        {
            const juce::ScopedLock rl (from->getLock());
            const int index = from->indexOf (event);

            if (index >= 0)
                from->removeEvent (index);
        }

        if (auto* to = clip.getRow (n + d - clip.getLoNote()))
        {
            const juce::ScopedLock rl (to->getLock());
            // Number and colour are set before the note joins the new row, so a reader holding
            // that row's lock finds it complete.
            event->note.initialNote = n + d;
            event->colour = to->getColour();
            to->addEvent (held);
        }
    }

    return true;
}

void StepSeqViewer::mouseUp (const juce::MouseEvent& e)
{
    lastXShift = 0.0f;
    lastYShift = 0;

    if (pressedBox != nullptr)
        pressedBox->setPressed (false);

    // Cleared before the refresh below, which may delete the box.
    pressedBox = nullptr;

    // Releasing a press that began on empty lane drops the focus; after a press on a box it stays
    // for the next gesture.
    if (isLane (e.originalComponent))
    {
        clearFocus();
        refreshLanes();
    }
}

void StepSeqViewer::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int index = laneIndexOf (e.originalComponent);

    if (index < 0)
        return;

    auto* lane = lanes.getUnchecked (index);

    const auto at = e.getEventRelativeTo (lane).position;

    if (! lane->getLocalBounds().toFloat().contains (at) || e.getDistanceFromDragStartX() > 20 || lane->getWidth() <= 0)
        return;

    // The note starts at the cell under the pointer: x = 130 in a lane of 400 is 0.325, snapped to
    // 0.3125, so it starts at 1.25.
    const float x = snapped (at.x / (float) lane->getWidth(), clip.getQuantize());

    // Lanes are built from the lowest note up, so a lane's index is also its row's index. The box
    // appears with the next lane refresh.
    if (auto* row = clip.getRow (index))
        row->addNoteOn (x * 4.0f, 0.25f, 1.0f);
}

bool StepSeqViewer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const bool deleteKey = key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey;
    const auto mods = key.getModifiers();

    // Returning false leaves the key to other handlers, as does an empty focus below.
    if (! deleteKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    {

        if (focusedEvents.isEmpty())
            return false;

        for (auto* event : focusedEvents)
        {
            for (auto* lane : lanes)
            {
                if (auto* row = lane->getRow())
                {
                    const juce::ScopedLock rl (row->getLock());
                    const int i = row->indexOf (event);

                    if (i >= 0)
                        row->removeEvent (i);
                }

                // refreshRow() alone would keep the box if the pointer is over it, so it is
                // removed explicitly, after the row lock is released.
                lane->removeBoxesOf (event);
                lane->refreshRow();
            }
        }
    }

    // Comes after the loop, which walks the list that this empties.
    clearFocus();
    return true;
}

bool StepSeqViewer::isInterestedInDragSource (const SourceDetails& details)
{
    // The description text alone decides: a path from / or ~, a web address or one of three fixed
    // names.
    const auto text = details.description.toString();
    return text == "File Tree" || text.startsWith ("/") || text.startsWith ("~")
        || juce::URL::isProbablyAWebsiteURL (text) || text == "Sample" || text == "drum";
}
