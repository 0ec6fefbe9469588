#pragma once

#include "ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <bitset>
#include <functional>

class ZS_MidiKeyboardComponent;

//==============================================================================
/** One of the keyboard's two octave arrows: a click moves the lowest visible key one octave
    down (step -1) or up (step +1); it paints itself through the keyboard's drawUpDownButton. */
class ZS_MidiKeyboardUpDownButton : public juce::Button
{
public:
    ZS_MidiKeyboardUpDownButton (ZS_MidiKeyboardComponent& keyboard, int step);

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    ZS_MidiKeyboardComponent& owner;
    const int delta;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_MidiKeyboardUpDownButton)
};

//==============================================================================
/**
    The kit's on-screen piano keyboard. It shows the notes of a MidiKeyboardState (lit while on),
    plays notes into that state from the mouse (up to ten pointer sources) and from computer keys,
    and scrolls by octaves with its two arrows or by the mouse wheel. It lies horizontally or
    stands vertically with the keys facing left or right.

    Key geometry is whole pixels: a key's place along the keyboard and its width are rounded from
    the key width, so keys never blur at fractional edges. The arithmetic (key spans, point to
    note, scrolling targets, layout) lives in static functions over a Geometry value, so it can be
    checked without a component; the drawing goes through virtual hooks that subclasses may
    replace.

    Message thread only, except handleNoteOn / handleNoteOff, which may come from any thread that
    changes the state (the audio thread when MIDI input is merged into it): they only raise a
    flag that the 50 ms timer turns into repaints.
*/
class ZS_MidiKeyboardComponent : public ColorShiftingComponent,
                                 public juce::MidiKeyboardState::Listener,
                                 public juce::ChangeBroadcaster,
                                 private juce::Timer
{
public:
    enum Orientation
    {
        horizontalKeyboard = 0,
        verticalKeyboardFacingLeft = 1,
        verticalKeyboardFacingRight = 2
    };

    ZS_MidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation);
    ~ZS_MidiKeyboardComponent() override;

    //==============================================================================
    /** What the key arithmetic depends on. Lengths run along the keyboard, depth across it (the
        black keys lie at depth 0 .. blackNoteLength). */
    struct Geometry
    {
        Orientation orientation = horizontalKeyboard;
        float keyWidth = 16.0f;
        int rangeStart = 0;
        int rangeEnd = 127;
        int blackNoteLength = 1;
        int xOffset = 0;
        int width = 0;      ///< the component's size
        int height = 0;

        int getDepth() const noexcept   { return orientation == horizontalKeyboard ? height : width; }
        int getLength() const noexcept  { return orientation == horizontalKeyboard ? width : height; }
    };

    /** Whether offset k (0..11) within an octave is a black key. */
    static bool isBlackOffset (int offset) noexcept;

    /** Note n's place along the keyboard and its width: x = round (n / 12 x 7 x keyWidth +
        pos[n % 12] x keyWidth), w = round (width[n % 12] x keyWidth). */
    static juce::Range<int> keySpan (int note, float keyWidth) noexcept;

    /** A point of the component in keyboard coordinates (along, depth), xOffset added to the
        first; the component's size comes from g. */
    static juce::Point<int> toKeyboardCoordinates (juce::Point<int> p, const Geometry& g) noexcept;

    /** The note at a point in keyboard coordinates, or -1; the depth of the point, as a
        fraction of the key's depth, goes to velocity (0 when no key is hit). Black keys win
        within their length. */
    static int noteAtKeyboardPoint (juce::Point<int> p, const Geometry& g, float& velocity) noexcept;

    /** The key's strip across the full depth, and a black key's rectangle, in component
        coordinates. */
    static juce::Rectangle<int> fullDepthStrip (int note, const Geometry& g) noexcept;
    static juce::Rectangle<int> blackKeyRectangle (int note, const Geometry& g) noexcept;

    /** The right edge of rangeEnd's key, measured from rangeStart's key. */
    static int keyboardEnd (const Geometry& g) noexcept;

    /** The lowest visible key after an arrow click with step -1 or +1 from firstKey. */
    static int octaveStepTarget (float firstKey, int step) noexcept;

    /** The lowest visible key after a wheel movement. */
    static float wheelTarget (float firstKey, const Geometry& g, float deltaX, float deltaY) noexcept;

    /** What a layout arrives at for a component of g's size. */
    struct Layout
    {
        int blackNoteLength = 1;
        float firstKey = 0.0f;
        int xOffset = 0;
        bool showButtons = false;
        int buttonSize = 0;
        bool firstKeyChanged = false;   ///< its integer part moved: a change message is due
    };

    /** The layout rule: black note length from the depth, the first key reset when the whole
        range fits, the arrows shown while it does not (or the view is scrolled), the first key
        limited so the last key stays in view, and xOffset putting the first key beside the
        lower arrow. g's xOffset is the current one (the arrows' test reads it); its
        blackNoteLength is not read. */
    static Layout layoutFor (const Geometry& g, float firstKey, bool canScroll) noexcept;

    /** Note for a computer key mapped to offsetFromC: 12 x keyMappingOctave + offsetFromC, or -1
        outside 0..127. */
    static int noteForMapping (int keyMappingOctave, int offsetFromC) noexcept;

    /** Whether a mapping's key is held: its key code is down and exactly its modifiers among
        shift, ctrl, alt and command are. */
    static bool isMappingDown (const juce::KeyPress& key, bool keyCodeDown, juce::ModifierKeys current) noexcept;

    //==============================================================================
    /** The current geometry (for the static functions above). */
    Geometry getGeometry() const noexcept;

    /** Maps a computer key to a note offset from C, replacing every earlier key of that offset. */
    void setKeyPressForNote (const juce::KeyPress& key, int offsetFromC);

    /** Plays and releases the notes of the computer-key mapping against keyCodeDown (is this
        key code held?) and the current modifiers; returns whether anything changed.
        keyStateChanged asks the real keyboard. */
    bool updateComputerKeys (const std::function<bool (int keyCode)>& keyCodeDown, juce::ModifierKeys current);

    /** The note under a point of the component (inside it only), or -1. */
    int xyToNote (juce::Point<int> pos, float& mousePositionVelocity) const;

    /** The note at a point already in keyboard coordinates, or -1. */
    int remappedXYToNote (juce::Point<int> pos, float& mousePositionVelocity) const;

    /** Follows pointer source sourceIndex (0..9) to p: hover, and while isDown the held note. */
    void updateNoteUnderMouse (juce::Point<int> p, bool isDown, int sourceIndex);

    void repaintNote (int note);

    /** Sets the lowest visible key (clamped to the range); a change of its integer part sends a
        change message and lays the keyboard out again. */
    void setLowestVisibleKeyFloat (float noteNumber);
    float getLowestVisibleKey() const noexcept      { return firstKey; }

    /** The two arrows, as the layout placed them. */
    ZS_MidiKeyboardUpDownButton& getScrollDownButton() noexcept     { return scrollDown; }
    ZS_MidiKeyboardUpDownButton& getScrollUpButton() noexcept       { return scrollUp; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void lookAndFeelChanged() override;
    void colourChanged() override;

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    //==============================================================================
    // Drawing and mouse hooks

    virtual void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                                bool isDown, bool isOver, const juce::Colour& lineColour,
                                const juce::Colour& textColour);

    virtual void drawBlackNote (int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                                bool isDown, bool isOver, const juce::Colour& noteFillColour);

    /** The label of a white key: the note name with its octave on C keys while keys are wider
        than 14 pixels, else empty. */
    virtual juce::String getWhiteNoteText (int midiNoteNumber);

    virtual void drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonDown,
                                   bool movesOctavesUp);

    /** Whether a press on this key plays it. */
    virtual bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e);

    /** Called while dragging over a key, before the note follows the pointer. */
    virtual void mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent& e);

    virtual void getKeyPosition (int midiNoteNumber, float keyWidth, int& x, int& w) const;

    //==============================================================================
    static constexpr int maxPointerSources = 10;

    juce::MidiKeyboardState& state;
    const Orientation orientation;

    float keyWidth = 16.0f;
    int xOffset = 0;
    int blackNoteLength = 1;

    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    float velocity = 1.0f;

    juce::Array<int> mouseOverNotes, mouseDownNotes;   ///< per pointer source, -1 for none
    std::bitset<128> keysPressed;                      ///< notes held through computer keys
    std::bitset<128> keysCurrentlyDrawnDown;
    std::atomic<bool> shouldCheckState { false };

    int rangeStart = 0, rangeEnd = 127;
    float firstKey = 48.0f;
    bool canScroll = true;
    bool useMousePositionForVelocity = true;

    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;
    int keyMappingOctave = 6;
    int octaveNumForMiddleC = 3;

private:
    friend class ZS_MidiKeyboardUpDownButton;

    void timerCallback() override;

    /** A pointer source lets go of its note: noteOff unless another source still holds it. */
    void releaseHeldNote (int sourceIndex);
    bool isHeldByAnySource (int note) const;
    bool isUnderAnySource (int note) const;

    /** The arrow rule: one octave down or up from the first key. */
    void stepOctave (int step);

    /** The back-edge shade over (area), starting from colour c. */
    void paintEdgeShade (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area);

    ZS_MidiKeyboardUpDownButton scrollDown { *this, -1 }, scrollUp { *this, 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_MidiKeyboardComponent)
};
