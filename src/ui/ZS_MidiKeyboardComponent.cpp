/*
 * Draws a scrolling piano keyboard in three orientations and turns pointer and computer-key
 * presses into note-on and note-off calls on a shared juce::MidiKeyboardState. The layout
 * functions compute from their arguments alone, in a frame where x runs along the keys and y into
 * their depth; the other methods pass them a snapshot from getGeometry. resized stores the first
 * key, scroll offset and black key length that painting and hit testing read, so a new first key
 * has to go through it. A press does not paint its key as down directly: the state calls back, a
 * flag is raised, and the timer repaints the keys that differ.
 */
#include "ZS_MidiKeyboardComponent.h"

#include <juce_audio_utils/juce_audio_utils.h> // the keyboard colour ids of the look-and-feel

namespace
{
    // Place and width of each key of an octave, in key widths from the octave's C.
    constexpr float keyPlaces[12] { 0.0f, 0.58f, 1.0f, 1.72f, 2.0f, 3.0f, 3.51f, 4.0f, 4.65f, 5.0f, 5.79f, 6.0f };
    constexpr int whiteOffsets[7] { 0, 2, 4, 5, 7, 9, 11 };
    constexpr int blackOffsets[5] { 1, 3, 6, 8, 10 };
    constexpr float blackKeyWidth = 0.7f;

    constexpr int statePollMs = 50;
    constexpr int shadeDepth = 10;

    // The default computer-key mapping: two rows of a QWERTY keyboard laid out like the keys
    // from C up to the E above the next C.
    constexpr const char* defaultKeys = "awsedftgyhujkolp;";

    // Visits the notes of rangeStart..rangeEnd at the given offsets in rising order, until f
    // returns true. Counting starts at the C at or below rangeStart and the range test drops what
    // lies outside: for 21..108 the first octave starts at 12, and of its white notes only 21 and
    // 23 pass.
    template <typename Function>
    void forEachNoteInRange (int rangeStart, int rangeEnd, const int* offsets, int numOffsets, Function&& f)
    {
        for (int octaveStart = 12 * (rangeStart / 12); octaveStart <= rangeEnd; octaveStart += 12)
            for (int i = 0; i < numOffsets; ++i)
                if (const int note = octaveStart + offsets[i]; note >= rangeStart && note <= rangeEnd)
                    if (f (note))
                        return;
    }
} // namespace

//==============================================================================
ZS_MidiKeyboardUpDownButton::ZS_MidiKeyboardUpDownButton (ZS_MidiKeyboardComponent& keyboard, int step)
    : juce::Button ({}), owner (keyboard), delta (step)
{
    setOpaque (true);
}

void ZS_MidiKeyboardUpDownButton::clicked()
{
    owner.stepOctave (delta);
}

void ZS_MidiKeyboardUpDownButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    owner.drawUpDownButton (g, getWidth(), getHeight(), isMouseOverButton, isButtonDown, delta > 0);
}

//==============================================================================
ZS_MidiKeyboardComponent::ZS_MidiKeyboardComponent (juce::MidiKeyboardState& s, Orientation o)
    : state (s), orientation (o)
{
    // One slot per pointer source, -1 meaning no note; updateNoteUnderMouse ignores sources beyond
    // the last slot.
    mouseOverNotes.insertMultiple (0, -1, maxPointerSources);
    mouseDownNotes.insertMultiple (0, -1, maxPointerSources);

    addChildComponent (scrollDown);
    addChildComponent (scrollUp);

    // The index in the string is the offset from C: 'a' plays the C, 'w' the key after it and 'k',
    // at index 12, the next C.
    for (int i = 0; defaultKeys[i] != 0; ++i)
        setKeyPressForNote (juce::KeyPress (defaultKeys[i], 0, 0), i);

    state.addListener (this);
    setOpaque (true);
    setWantsKeyboardFocus (true);
    startTimer (statePollMs);
}

ZS_MidiKeyboardComponent::~ZS_MidiKeyboardComponent()
{
    // The state is held by reference and would go on calling a destroyed listener, so it has to
    // outlive this component.
    state.removeListener (this);
}

//==============================================================================
bool ZS_MidiKeyboardComponent::isBlackOffset (int offset) noexcept
{
    return offset == 1 || offset == 3 || offset == 6 || offset == 8 || offset == 10;
}

juce::Range<int> ZS_MidiKeyboardComponent::keySpan (int note, float width) noexcept
{
    // Positions count from note 0, so hit testing and drawing subtract the start of rangeStart's
    // span. With width 16, note 61 is offset 1 of octave 5: x = 560 + 9.28, rounded to 569, and w
    // = 11.2, rounded to 11.
    const int octave = note / 12;
    const int offset = note % 12;
    const int x = juce::roundToInt ((float) octave * 7.0f * width + keyPlaces[offset] * width);
    const int w = juce::roundToInt ((isBlackOffset (offset) ? blackKeyWidth : 1.0f) * width);
    return juce::Range<int>::withStartAndLength (x, w);
}

juce::Point<int> ZS_MidiKeyboardComponent::toKeyboardCoordinates (juce::Point<int> p, const Geometry& g) noexcept
{
    // Turns each orientation into one frame: x runs from low to high notes, y from the back edge
    // of the keys to their front. Facing left, the back is at the right edge, so in a component 60
    // wide the point (50, 30) becomes (30, 10) before the scroll offset is added.
    switch (g.orientation)
    {
        case verticalKeyboardFacingLeft:    p = { p.y, g.width - p.x }; break;
        case verticalKeyboardFacingRight:   p = { g.height - p.y, p.x }; break;
        case horizontalKeyboard:
        default:                            break;
    }

    return { p.x + g.xOffset, p.y };
}

int ZS_MidiKeyboardComponent::noteAtKeyboardPoint (juce::Point<int> p, const Geometry& g, float& velocity) noexcept
{
    const int origin = keySpan (g.rangeStart, g.keyWidth).getStart();
    int found = -1;

    const auto hits = [&] (int note)
    {
        return (keySpan (note, g.keyWidth) - origin).contains (p.x);
    };

    // Black keys lie on top of the white ones, so they are tried first where they reach.
    if (p.y < g.blackNoteLength)
    {
        forEachNoteInRange (g.rangeStart, g.rangeEnd, blackOffsets, 5, [&] (int note)
        {
            if (! hits (note))
                return false;

            found = note;
            velocity = (float) p.y / (float) g.blackNoteLength;
            return true;
        });

        if (found >= 0)
            return found;
    }

    forEachNoteInRange (g.rangeStart, g.rangeEnd, whiteOffsets, 7, [&] (int note)
    {
        if (! hits (note))
            return false;

        found = note;
        // Velocity is the depth within the key that was hit. With depth 100 and black keys 70
        // long, y = 35 gives 0.5 on a black key but 0.35 on a white one.
        velocity = g.getDepth() > 0 ? (float) p.y / (float) g.getDepth() : 0.0f;
        return true;
    });

    if (found < 0)
        velocity = 0.0f;

    return found;
}

juce::Rectangle<int> ZS_MidiKeyboardComponent::fullDepthStrip (int note, const Geometry& g) noexcept
{
    const auto span = keySpan (note, g.keyWidth);
    // x is the distance from the component's low-note edge, negative for a key scrolled out past
    // it. Facing right, low notes sit at the bottom, so the strip is mirrored: with height 200, x
    // = 32 and w = 16 it starts at y = 152.
    const int x = span.getStart() - keySpan (g.rangeStart, g.keyWidth).getStart() - g.xOffset;
    const int w = span.getLength();

    switch (g.orientation)
    {
        case verticalKeyboardFacingLeft:    return { 0, x, g.width, w };
        case verticalKeyboardFacingRight:   return { 0, g.height - x - w, g.width, w };
        case horizontalKeyboard:
        default:                            return { x, 0, w, g.height };
    }
}

juce::Rectangle<int> ZS_MidiKeyboardComponent::blackKeyRectangle (int note, const Geometry& g) noexcept
{
    const auto strip = fullDepthStrip (note, g);

    switch (g.orientation)
    {
        case verticalKeyboardFacingLeft:    return strip.withLeft (g.width - g.blackNoteLength);
        case verticalKeyboardFacingRight:   return strip.withWidth (g.blackNoteLength);
        case horizontalKeyboard:
        default:                            return strip.withHeight (g.blackNoteLength);
    }
}

int ZS_MidiKeyboardComponent::keyboardEnd (const Geometry& g) noexcept
{
    return keySpan (g.rangeEnd, g.keyWidth).getEnd() - keySpan (g.rangeStart, g.keyWidth).getStart();
}

int ZS_MidiKeyboardComponent::octaveStepTarget (float first, int step) noexcept
{
    const int k = (int) first;
    // Only the sign of step counts, and a C itself moves a full octave: from 60, down gives 48 and
    // up 72, while from 65 they give 60 and 72. At 0, -1 / 12 truncates to 0, so stepping down
    // from there stays at 0.
    const int octave = step < 0 ? (k - 1) / 12 : k / 12 + 1;
    return octave * 12;
}

float ZS_MidiKeyboardComponent::wheelTarget (float first, const Geometry& g, float deltaX, float deltaY) noexcept
{
    float amount;

    if (g.orientation == horizontalKeyboard && deltaX != 0.0f)
        amount = deltaX;
    else if (g.orientation == verticalKeyboardFacingLeft)
        amount = deltaY;
    else
        amount = -deltaY;

    // The result may lie outside the range; setLowestVisibleKeyFloat limits it. On a horizontal
    // keyboard with keys 16 wide, deltaY = 0.5 moves 60 to 68; facing left, where low notes are at
    // the top, it moves 60 to 52.
    return first - amount * g.keyWidth;
}

ZS_MidiKeyboardComponent::Layout ZS_MidiKeyboardComponent::layoutFor (const Geometry& g, float first, bool scrollable) noexcept
{
    Layout result;
    result.firstKey = first;
    result.xOffset = g.xOffset;
    result.blackNoteLength = g.blackNoteLength;

    if (g.width <= 0 || g.height <= 0)
        return result;

    const int length = g.getLength();
    result.blackNoteLength = juce::roundToInt (0.7f * (float) g.getDepth());

    const int end = keyboardEnd (g);

    if ((int) result.firstKey != g.rangeStart && end <= length)
        result.firstKey = (float) g.rangeStart; // the whole range fits

    // The buttons appear once the view starts past the range's first key or the keys need more
    // room. g.xOffset still holds the offset of the previous layout here; the new one is worked
    // out only after this test.
    result.showButtons = scrollable && ((int) result.firstKey > g.rangeStart || end > length + 2 * g.xOffset);
    result.xOffset = 0;

    if (result.showButtons)
    {
        result.buttonSize = juce::jmin (12, length / 2);

        auto probe = g;
        probe.blackNoteLength = result.blackNoteLength;
        probe.xOffset = 0;
        float unused = 0.0f;
        // Finds the first key from which the rest of the range still fills the space between the
        // buttons. For range 0..127, key width 16, length 424 and buttons of 12, end is 1200 and
        // the probe at 800 hits black note 85, so the last start is 86, whose span begins at 800.
        // A probe before the first key misses, and -1 + 1 = 0 is limited to rangeStart below.
        const int lastStartKey = noteAtKeyboardPoint ({ end - (length - 2 * result.buttonSize), 0 }, probe, unused) + 1;

        if (lastStartKey >= 0 && lastStartKey < (int) result.firstKey)
            result.firstKey = (float) juce::jlimit (g.rangeStart, g.rangeEnd, lastStartKey);

        // Places the first key right after the low-note button: 800 - 12 = 788 in the example
        // above, so note 86 is drawn at 12 and the last key ends at 412, where the other button
        // begins.
        result.xOffset = keySpan ((int) result.firstKey, g.keyWidth).getStart()
                       - keySpan (g.rangeStart, g.keyWidth).getStart() - result.buttonSize;
    }
    else
    {
        result.firstKey = (float) g.rangeStart;
    }

    result.firstKeyChanged = (int) result.firstKey != (int) first;
    return result;
}

int ZS_MidiKeyboardComponent::noteForMapping (int octave, int offsetFromC) noexcept
{
    const int note = 12 * octave + offsetFromC;
    return note >= 0 && note < 128 ? note : -1;
}

bool ZS_MidiKeyboardComponent::isMappingDown (const juce::KeyPress& key, bool keyCodeDown, juce::ModifierKeys current) noexcept
{
    // Only these four modifiers are compared, and they must match exactly, so a held mouse button
    // is ignored while an extra shift makes a plain mapping read as up.
    const int relevant = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                       | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

    return keyCodeDown && (current.getRawFlags() & relevant) == (key.getModifiers().getRawFlags() & relevant);
}

//==============================================================================
ZS_MidiKeyboardComponent::Geometry ZS_MidiKeyboardComponent::getGeometry() const noexcept
{
    Geometry g;
    g.orientation = orientation;
    g.keyWidth = keyWidth;
    g.rangeStart = rangeStart;
    g.rangeEnd = rangeEnd;
    g.blackNoteLength = blackNoteLength;
    g.xOffset = xOffset;
    g.width = getWidth();
    g.height = getHeight();
    return g;
}

void ZS_MidiKeyboardComponent::getKeyPosition (int midiNoteNumber, float width, int& x, int& w) const
{
    const auto span = keySpan (midiNoteNumber, width);
    x = span.getStart();
    w = span.getLength();
}

void ZS_MidiKeyboardComponent::setKeyPressForNote (const juce::KeyPress& key, int offsetFromC)
{
    // keyPressNotes and keyPresses are parallel arrays, so both lose the same index. Going
    // backwards keeps the indexes still to be visited valid.
    for (int i = keyPressNotes.size(); --i >= 0;)
    {
        if (keyPressNotes.getUnchecked (i) == offsetFromC)
        {
            keyPressNotes.remove (i);
            keyPresses.remove (i);
        }
    }

    keyPressNotes.add (offsetFromC);
    keyPresses.add (key);
}

bool ZS_MidiKeyboardComponent::updateComputerKeys (const std::function<bool (int)>& keyCodeDown, juce::ModifierKeys current)
{
    bool changed = false;

    for (int i = keyPresses.size(); --i >= 0;)
    {
        const int note = noteForMapping (keyMappingOctave, keyPressNotes.getUnchecked (i));

        if (note < 0)
            continue;

        const auto& key = keyPresses.getReference (i);
        const bool down = isMappingDown (key, keyCodeDown (key.getKeyCode()), current);

        // keysPressed remembers the notes this method started, so a key that stays down through
        // repeated calls triggers its note once, and a note is ended here only if a computer key
        // began it.
        if (down && ! keysPressed[(size_t) note])
        {
            keysPressed.set ((size_t) note);
            state.noteOn (midiChannel, note, velocity);
            changed = true;
        }
        else if (! down && keysPressed[(size_t) note])
        {
            keysPressed.reset ((size_t) note);
            state.noteOff (midiChannel, note, 0.0f);
            changed = true;
        }
    }

    return changed;
}

bool ZS_MidiKeyboardComponent::keyStateChanged (bool)
{
    return updateComputerKeys ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); },
                               juce::ModifierKeys::getCurrentModifiersRealtime());
}

void ZS_MidiKeyboardComponent::focusLost (FocusChangeType)
{
    // After focus is gone no key-up arrives here, so every note still held by a computer key is
    // ended now, or it would hang.
    for (int note = 127; note >= 0; --note)
        if (keysPressed[(size_t) note])
            state.noteOff (midiChannel, note, 0.0f);

    keysPressed.reset();

    for (int i = 0; i < maxPointerSources; ++i)
    {
        releaseHeldNote (i);

        if (const int over = mouseOverNotes.getUnchecked (i); over >= 0)
        {
            mouseOverNotes.set (i, -1);
            repaintNote (over);
        }
    }
}

//==============================================================================
int ZS_MidiKeyboardComponent::xyToNote (juce::Point<int> pos, float& mousePositionVelocity) const
{
    // A point outside counts as no key, so dragging off the component ends the held note.
    if (! getLocalBounds().contains (pos))
    {
        mousePositionVelocity = 0.0f;
        return -1;
    }

    return remappedXYToNote (toKeyboardCoordinates (pos, getGeometry()), mousePositionVelocity);
}

int ZS_MidiKeyboardComponent::remappedXYToNote (juce::Point<int> pos, float& mousePositionVelocity) const
{
    return noteAtKeyboardPoint (pos, getGeometry(), mousePositionVelocity);
}

bool ZS_MidiKeyboardComponent::isHeldByAnySource (int note) const
{
    return note >= 0 && mouseDownNotes.contains (note);
}

bool ZS_MidiKeyboardComponent::isUnderAnySource (int note) const
{
    return note >= 0 && mouseOverNotes.contains (note);
}

void ZS_MidiKeyboardComponent::releaseHeldNote (int sourceIndex)
{
    const int held = mouseDownNotes.getUnchecked (sourceIndex);

    if (held < 0)
        return;

    // The slot is cleared before the test, or this pointer would find its own entry and the note
    // would never be ended.
    mouseDownNotes.set (sourceIndex, -1);

    if (! isHeldByAnySource (held))
        state.noteOff (midiChannel, held, 0.0f);
}

void ZS_MidiKeyboardComponent::updateNoteUnderMouse (juce::Point<int> p, bool isDown, int sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= maxPointerSources)
        return;

    float positionVelocity = 0.0f;
    const int newNote = xyToNote (p, positionVelocity);
    const int oldOver = mouseOverNotes.getUnchecked (sourceIndex);

    if (newNote != oldOver)
    {
        repaintNote (oldOver);
        repaintNote (newNote);
        mouseOverNotes.set (sourceIndex, newNote);
    }

    const float v = useMousePositionForVelocity ? positionVelocity * velocity : velocity;

    if (isDown)
    {
        // Moving within one key does not strike it again. Sliding to another key lets go of the
        // old note and takes the new one; sliding off all keys, newNote = -1, only lets go.
        if (newNote == mouseDownNotes.getUnchecked (sourceIndex))
            return;

        releaseHeldNote (sourceIndex);

        // A note already held by another pointer sounds once, but this pointer holds it too, so
        // it keeps sounding until the last pointer on it lets go.
        if (newNote >= 0)
        {
            if (! isHeldByAnySource (newNote))
                state.noteOn (midiChannel, newNote, v);

            mouseDownNotes.set (sourceIndex, newNote);
        }
    }
    else
    {
        releaseHeldNote (sourceIndex);
    }
}

void ZS_MidiKeyboardComponent::repaintNote (int note)
{
    if (note >= rangeStart && note <= rangeEnd)
        repaint (fullDepthStrip (note, getGeometry()));
}

bool ZS_MidiKeyboardComponent::mouseDownOnKey (int, const juce::MouseEvent&)         { return true; }
void ZS_MidiKeyboardComponent::mouseDraggedToKey (int, const juce::MouseEvent&)      {}

void ZS_MidiKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    // Passing false also lets go of a note this pointer still holds, so a missed mouse-up cannot
    // leave it sounding past the next move.
    updateNoteUnderMouse (e.getPosition(), false, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e.getPosition(), false, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e.getPosition(), false, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e.getPosition(), false, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    float unused = 0.0f;
    const int note = xyToNote (e.getPosition(), unused);

    // mouseDownOnKey can refuse the press by returning false; then neither the note nor the hover
    // mark changes.
    if (note >= 0 && mouseDownOnKey (note, e))
        updateNoteUnderMouse (e.getPosition(), true, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    float unused = 0.0f;

    if (const int note = xyToNote (e.getPosition(), unused); note >= 0)
        mouseDraggedToKey (note, e);

    updateNoteUnderMouse (e.getPosition(), true, e.source.getIndex());
}

void ZS_MidiKeyboardComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setLowestVisibleKeyFloat (wheelTarget (firstKey, getGeometry(), wheel.deltaX, wheel.deltaY));
}

//==============================================================================
void ZS_MidiKeyboardComponent::setLowestVisibleKeyFloat (float noteNumber)
{
    noteNumber = juce::jlimit ((float) rangeStart, (float) rangeEnd, noteNumber);

    if (noteNumber == firstKey)
        return;

    // The fraction is stored even if nothing is redrawn, so small wheel steps add up: going from
    // 60 to 60.4 changes nothing on screen, and a later 61.1 triggers the layout.
    const bool integerPartChanged = (int) noteNumber != (int) firstKey;
    firstKey = noteNumber;

    if (integerPartChanged)
    {
        sendChangeMessage();
        resized();
    }
}

void ZS_MidiKeyboardComponent::stepOctave (int step)
{
    setLowestVisibleKeyFloat ((float) octaveStepTarget (firstKey, step));
}

void ZS_MidiKeyboardComponent::resized()
{
    const auto g = getGeometry();

    if (g.width <= 0 || g.height <= 0)
        return;

    const auto layout = layoutFor (g, firstKey, canScroll);
    // These three are stored before anything is painted, because getGeometry hands them to
    // painting and hit testing. layoutFor may also have pulled the first key back if too little of
    // the range would follow it.
    blackNoteLength = layout.blackNoteLength;
    firstKey = layout.firstKey;
    xOffset = layout.xOffset;

    scrollDown.setVisible (layout.showButtons);
    scrollUp.setVisible (layout.showButtons);

    if (layout.showButtons)
    {
        const int b = layout.buttonSize;
        const int w = getWidth(), h = getHeight();

        // scrollDown goes at the low-note end: top when facing left, bottom when facing right,
        // left when horizontal.
        switch (orientation)
        {
            case verticalKeyboardFacingLeft:
                scrollDown.setBounds (0, 0, w, b);
                scrollUp.setBounds (0, h - b, w, b);
                break;

            case verticalKeyboardFacingRight:
                scrollDown.setBounds (0, h - b, w, b);
                scrollUp.setBounds (0, 0, w, b);
                break;

            case horizontalKeyboard:
            default:
                scrollDown.setBounds (0, 0, b, h);
                scrollUp.setBounds (w - b, 0, b, h);
                break;
        }
    }

    if (layout.firstKeyChanged)
        sendChangeMessage();

    repaint();
}

//==============================================================================
void ZS_MidiKeyboardComponent::paintEdgeShade (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area)
{
    const int w = getWidth();
    juce::Point<float> from, to;

    switch (orientation)
    {
        case verticalKeyboardFacingLeft:    from = { (float) (w - 1), 0.0f }; to = { (float) (w - shadeDepth), 0.0f }; break;
        case verticalKeyboardFacingRight:   from = { 0.0f, 0.0f };            to = { (float) shadeDepth, 0.0f };       break;
        case horizontalKeyboard:
        default:                            from = { 0.0f, 0.0f };            to = { 0.0f, (float) shadeDepth };       break;
    }

    // The fade starts at the keys' back edge and is fully transparent from about shadeDepth pixels
    // on, so a larger area can be passed without tinting the rest.
    g.setGradientFill (juce::ColourGradient (c, from, c.withAlpha (0.0f), to, false));
    g.fillRect (area);
}

void ZS_MidiKeyboardComponent::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (juce::MidiKeyboardComponent::whiteNoteColourId));

    const auto geometry = getGeometry();
    const int w = getWidth(), h = getHeight();
    const int end = keyboardEnd (geometry) - xOffset;

    const auto lineColour = findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId);
    const auto textColour = findColour (juce::MidiKeyboardComponent::textLabelColourId);
    const auto blackColour = findColour (juce::MidiKeyboardComponent::blackNoteColourId);

    // White keys go down first because the black keys overlap them. Returning false keeps the walk
    // going, so the whole range is drawn and clipping drops what is scrolled out of view.
    forEachNoteInRange (rangeStart, rangeEnd, whiteOffsets, 7, [&] (int note)
    {
        const auto r = fullDepthStrip (note, geometry);
        drawWhiteNote (note, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                       state.isNoteOnForChannels (midiInChannelMask, note), isUnderAnySource (note),
                       lineColour, textColour);
        return false;
    });

    juce::Rectangle<int> shadeArea, separator;

    switch (orientation)
    {
        case verticalKeyboardFacingLeft:
            shadeArea = { w - shadeDepth, 0, shadeDepth, end };
            separator = { 0, 0, 1, end };
            break;

        case verticalKeyboardFacingRight:
            shadeArea = { 0, 0, shadeDepth, end };
            separator = { w - 1, 0, 1, end };
            break;

        case horizontalKeyboard:
        default:
            shadeArea = { 0, 0, end, shadeDepth };
            separator = { 0, h - 1, end, 1 };
            break;
    }

    paintEdgeShade (g, blackColour.withAlpha (1.0f), shadeArea);

    g.setColour (lineColour);
    g.fillRect (separator);

    forEachNoteInRange (rangeStart, rangeEnd, blackOffsets, 5, [&] (int note)
    {
        const auto r = blackKeyRectangle (note, geometry);
        drawBlackNote (note, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                       state.isNoteOnForChannels (midiInChannelMask, note), isUnderAnySource (note), blackColour);
        return false;
    });

    paintEdgeShade (g, blackColour, getLocalBounds());
}

void ZS_MidiKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                                              bool isDown, bool isOver, const juce::Colour& lineColour,
                                              const juce::Colour& textColour)
{
    auto c = findColour (juce::MidiKeyboardComponent::whiteNoteColourId);

    // The key-down colour replaces the white instead of being laid over it, unlike on black keys;
    // where it is translucent, the white that paint filled in first shows through.
    if (isDown)
        c = findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);

    if (isOver)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));

    // Hue drifts along a horizontal keyboard: x = 750 turns it by 0.05 of the circle. Vertical
    // strips have x = 0 and stay as they are.
    g.setColour (c.withRotatedHue ((float) x / 15000.0f));
    g.fillRect (x, y, w, h);

    if (const auto text = getWhiteNoteText (midiNoteNumber); text.isNotEmpty() && h > 10)
    {
        const float fontHeight = juce::jmin (12.0f, keyWidth * 0.9f);
        g.setColour (textColour);
        g.setFont (juce::Font (fontHeight).withHorizontalScale (0.8f));

        const auto justification = orientation == verticalKeyboardFacingLeft  ? juce::Justification::centredLeft
                                 : orientation == verticalKeyboardFacingRight ? juce::Justification::centredRight
                                                                              : juce::Justification::centredBottom;
        g.drawFittedText (text, x + 2, y + 2, w - 4, h - 4, justification, 1);
    }

    // Each key draws the line on its low-note side, which also closes the key before it.
    g.setColour (lineColour);

    switch (orientation)
    {
        case verticalKeyboardFacingLeft:    g.fillRect (x, y, w, 1); break;
        case verticalKeyboardFacingRight:   g.fillRect (x, y + h - 1, w, 1); break;
        case horizontalKeyboard:
        default:                            g.fillRect (x, y, 1, h); break;
    }

    // The last key has no higher neighbour to do that, so its far line is drawn too, one pixel
    // beyond the key.
    if (midiNoteNumber == rangeEnd)
    {
        switch (orientation)
        {
            case verticalKeyboardFacingLeft:    g.fillRect (x, y + h, w, 1); break;
            case verticalKeyboardFacingRight:   g.fillRect (x, y - 1, w, 1); break;
            case horizontalKeyboard:
            default:                            g.fillRect (x + w, y, 1, h); break;
        }
    }
}

void ZS_MidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, int x, int y, int w, int h,
                                              bool isDown, bool isOver, const juce::Colour& noteFillColour)
{
    auto c = noteFillColour;

    if (isDown)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId));

    if (isOver)
        c = c.overlaidWith (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (x, y, w, h);

    if (h < 10) // too thin for a highlight
        return;

    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (x, y, w, h);
        return;
    }

    g.setColour (c.withMultipliedBrightness (1.6f));
    // The highlight leaves a darker rim at the sides and front: for a key 11 wide and 70 long the
    // indent is 1, so it covers 9 by 61 pixels.
    const int indent = juce::jmax (1, juce::jmin (w, h) / 8);

    switch (orientation)
    {
        case verticalKeyboardFacingLeft:    g.fillRect (x + w / 8, y + indent, w - w / 8, h - 2 * indent); break;
        case verticalKeyboardFacingRight:   g.fillRect (x, y + indent, 7 * w / 8, h - 2 * indent); break;
        case horizontalKeyboard:
        default:                            g.fillRect (x + indent, y, w - 2 * indent, 7 * h / 8); break;
    }
}

juce::String ZS_MidiKeyboardComponent::getWhiteNoteText (int midiNoteNumber)
{
    if (midiNoteNumber % 12 == 0 && keyWidth > 14.0f)
        return juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, octaveNumForMiddleC);

    return {};
}

void ZS_MidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver,
                                                 bool isButtonDown, bool movesOctavesUp)
{
    g.fillAll (findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId));

    float turn;

    // turn is a fraction of a clockwise turn applied to a triangle that points right. The arrow
    // points towards the end its button sits at: facing left, higher notes are at the bottom, so
    // 0.25 makes the up button's arrow point down.
    switch (orientation)
    {
        case verticalKeyboardFacingLeft:    turn = movesOctavesUp ? 0.25f : 0.75f; break;
        case verticalKeyboardFacingRight:   turn = movesOctavesUp ? 0.75f : 0.25f; break;
        case horizontalKeyboard:
        default:                            turn = movesOctavesUp ? 0.0f : 0.5f; break;
    }

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * turn, 0.5f, 0.5f));

    const float alpha = isButtonDown ? 1.0f : (isMouseOver ? 0.6f : 0.4f);
    g.setColour (findColour (juce::KeyboardComponentBase::upDownButtonArrowColourId).withAlpha (alpha));
    g.fillPath (arrow, arrow.getTransformToScaleToFit (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}

//==============================================================================
void ZS_MidiKeyboardComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    // The state may call this from the audio thread, so it only raises a flag; reading the notes
    // and repainting are left to timerCallback on the message thread.
    shouldCheckState = true;
}

void ZS_MidiKeyboardComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    shouldCheckState = true;
}

void ZS_MidiKeyboardComponent::timerCallback()
{
    // The flag is cleared before the notes are read, so a change arriving during the loop raises
    // it again and is picked up on the next tick, 50 ms later.
    if (! shouldCheckState.exchange (false))
        return;

    for (int note = rangeStart; note <= rangeEnd; ++note)
    {
        const bool on = state.isNoteOnForChannels (midiInChannelMask, note);

        if (on != keysCurrentlyDrawnDown[(size_t) note])
        {
            keysCurrentlyDrawnDown.set ((size_t) note, on);
            repaintNote (note);
        }
    }
}

void ZS_MidiKeyboardComponent::lookAndFeelChanged()
{
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto id = juce::MidiKeyboardComponent::whiteNoteColourId;
    // Takes the colour from the default look-and-feel, black if it names none, and sets it on this
    // component, where findColour meets it before any look-and-feel.
    setColour (id, laf.isColourSpecified (id) ? laf.findColour (id) : juce::Colours::black);
    setOpaque (true); // whatever the white notes' alpha: the keys cover the whole component
}

void ZS_MidiKeyboardComponent::colourChanged()
{
    repaint();
}
