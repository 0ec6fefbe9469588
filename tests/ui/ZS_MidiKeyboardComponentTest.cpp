/*
 * Tests the on-screen keyboard at two levels. The KeyboardGeometry tests feed plain Geometry
 * values to static functions that place keys, find notes under points, lay out the scroll arrows
 * and compute scroll targets, with no component involved. The KeyboardTest cases then drive real
 * keyboards through mouse, computer keys, arrows, wheel and a second thread, and read the outcome
 * from a shared MidiKeyboardState and from a recorder listening to it. Arrow clicks, change
 * messages and timer ticks arrive through the message loop, so those tests pump it before looking.
 */
#include "support/ChangeCounter.h"
#include "support/Artefacts.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "ui/ZS_MidiKeyboardComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <set>

namespace
{
    using Keyboard = ZS_MidiKeyboardComponent;
    using Geometry = ZS_MidiKeyboardComponent::Geometry;

    // The default black key length of 56 is 0.7 of the depth of 80 used in most rows, so the two
    // agree unless a row says otherwise.
    Geometry geometry (Keyboard::Orientation o, int width, int height, int blackNoteLength = 56, int xOffset = 0,
                       int rangeStart = 0, int rangeEnd = 127, float keyWidth = 16.0f)
    {
        Geometry g;
        g.orientation = o;
        g.keyWidth = keyWidth;
        g.rangeStart = rangeStart;
        g.rangeEnd = rangeEnd;
        g.blackNoteLength = blackNoteLength;
        g.xOffset = xOffset;
        g.width = width;
        g.height = height;
        return g;
    }

    /** Every note-on and note-off the state reports, in order. */
    struct NoteRecorder : juce::MidiKeyboardState::Listener
    {
        struct Note { bool on; int note; float velocity; };

        void handleNoteOn (juce::MidiKeyboardState*, int, int n, float v) override   { notes.push_back ({ true, n, v }); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int n, float) override    { notes.push_back ({ false, n, 0.0f }); }

        std::vector<Note> notes;
    };

    class KeyboardTest : public gktest::ParamTestFixture
    {
    protected:
        // The listener is removed in the destructor's body because recorder, declared after state,
        // is destroyed before it.
        KeyboardTest()                  { state.addListener (&recorder); }
        ~KeyboardTest() override        { state.removeListener (&recorder); }

        /** The centre of a note's key at a fraction of its depth, in component coordinates. */
        static juce::Point<float> onKey (Keyboard& k, int note, float depthFraction)
        {
            const auto g = k.getGeometry();
            const auto strip = Keyboard::fullDepthStrip (note, g);
            // The fraction is taken of the key's own length: 0.5 on a black key 56 long gives y =
            // 28, and 0.9 on a white key 80 deep gives 72, past the black keys. The depth is used
            // as y, so the point fits horizontal keyboards only.
            const int depth = juce::roundToInt ((float) (Keyboard::isBlackOffset (note % 12) ? g.blackNoteLength : g.getDepth())
                                                * depthFraction);
            return { (float) strip.getCentreX(), (float) depth };
        }

        juce::MidiKeyboardState state;
        NoteRecorder recorder;
    };
} // namespace

//==============================================================================
TEST (KeyboardGeometry, KeysArePlacedOnWholePixelsPerOffset)
{
    struct Row { int note; float keyWidth; int x, w; };

    // An octave is seven white keys, 112 pixels at width 16, so note 60 starts at 5 x 112 = 560
    // and note 127, with 74 white keys before it, at 1184. Black keys are 0.7 of the width, 16 x
    // 0.7 = 11.2, rounded to 11. The last rows use other widths to exercise the rounding.
    const Row rows[] {
        { 60, 16.0f, 560, 16 }, { 61, 16.0f, 569, 11 }, { 62, 16.0f, 576, 16 }, { 63, 16.0f, 588, 11 },
        { 64, 16.0f, 592, 16 }, { 65, 16.0f, 608, 16 }, { 66, 16.0f, 616, 11 }, { 67, 16.0f, 624, 16 },
        { 68, 16.0f, 634, 11 }, { 69, 16.0f, 640, 16 }, { 70, 16.0f, 653, 11 }, { 71, 16.0f, 656, 16 },
        { 0, 16.0f, 0, 16 },    { 127, 16.0f, 1184, 16 },
        { 61, 10.5f, 374, 7 },  { 1, 10.0f, 6, 7 },     { 13, 9.0f, 68, 6 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("note " + juce::String (row.note) + " at key width " + juce::String (row.keyWidth));
        const auto span = Keyboard::keySpan (row.note, row.keyWidth);
        EXPECT_EQ (span.getStart(), row.x);
        EXPECT_EQ (span.getLength(), row.w);
        // The table needs no colour column: a key is black exactly when it is narrower than a
        // white one.
        EXPECT_EQ (Keyboard::isBlackOffset (row.note % 12), row.w < juce::roundToInt (row.keyWidth));
    }
}

TEST (KeyboardGeometry, PointsFindTheirNoteInEveryOrientation)
{
    using K = Keyboard;
    struct Row { const char* what; Geometry g; juce::Point<int> p; int note; float velocity; };

    // Velocity is the depth divided by the length of the key that was hit: 28 / 56 on a black key,
    // 70 / 80 on a white one. At depth 60 the black key has ended, so the white key beneath it
    // answers. A range that starts at 60 puts that note at x = 0, with no scroll offset needed.
    // Facing left measures depth from the right edge, so x = 60 of 80 is depth 20; facing right
    // counts keys upwards from the bottom.
    const Row rows[] {
        { "white key near its front", geometry (K::horizontalKeyboard, 600, 80), { 0, 70 }, 0, 70.0f / 80.0f },
        { "black key over the white one", geometry (K::horizontalKeyboard, 600, 80), { 10, 28 }, 1, 0.5f },
        { "beyond the black key's length", geometry (K::horizontalKeyboard, 600, 80), { 10, 60 }, 0, 60.0f / 80.0f },
        { "next white key", geometry (K::horizontalKeyboard, 600, 80), { 16, 60 }, 2, 60.0f / 80.0f },
        { "scrolled view", geometry (K::horizontalKeyboard, 600, 80, 56, 560), { 0, 70 }, 60, 70.0f / 80.0f },
        { "range starts at 60", geometry (K::horizontalKeyboard, 600, 80, 56, 0, 60), { 9, 20 }, 61, 20.0f / 56.0f },
        { "below the range", geometry (K::horizontalKeyboard, 600, 80, 56, -20, 60), { 5, 70 }, -1, 0.0f },
        { "above the range", geometry (K::horizontalKeyboard, 600, 80, 56, 0, 0, 12), { 300, 70 }, -1, 0.0f },
        { "facing right, lowest key at the bottom", geometry (K::verticalKeyboardFacingRight, 80, 200), { 70, 199 }, 0, 70.0f / 80.0f },
        { "facing right, black key at the left", geometry (K::verticalKeyboardFacingRight, 80, 200), { 20, 190 }, 1, 20.0f / 56.0f },
        { "facing left, black key at the right", geometry (K::verticalKeyboardFacingLeft, 80, 200), { 60, 10 }, 1, 20.0f / 56.0f },
        { "facing left, white key at the left", geometry (K::verticalKeyboardFacingLeft, 80, 200), { 0, 20 }, 2, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Starts at a value no hit can give, so the rows with note -1 also show that a miss writes
        // 0.
        float velocity = -1.0f;
        EXPECT_EQ (K::noteAtKeyboardPoint (K::toKeyboardCoordinates (row.p, row.g), row.g, velocity), row.note);
        EXPECT_FLOAT_EQ (velocity, row.velocity);
    }
}

TEST (KeyboardGeometry, KeyRectanglesFollowTheOrientation)
{
    using K = Keyboard;
    using R = juce::Rectangle<int>;
    struct Row { const char* what; Geometry g; int note; R strip, black; };

    // The scroll offset is subtracted: 569 - 436 = 133. Facing left places black keys against the
    // right edge, 80 - 56 = 24. Facing right flips the vertical position, 200 - 9 - 11 = 180. The
    // last row passes a white note and still gets a rectangle 56 long, so callers must pick the
    // black notes themselves.
    const Row rows[] {
        { "horizontal", geometry (K::horizontalKeyboard, 600, 80), 61, R (569, 0, 11, 80), R (569, 0, 11, 56) },
        { "horizontal, scrolled", geometry (K::horizontalKeyboard, 600, 80, 56, 436), 61, R (133, 0, 11, 80), R (133, 0, 11, 56) },
        { "facing left", geometry (K::verticalKeyboardFacingLeft, 80, 200), 1, R (0, 9, 80, 11), R (24, 9, 56, 11) },
        { "facing right", geometry (K::verticalKeyboardFacingRight, 80, 200), 1, R (0, 180, 80, 11), R (0, 180, 56, 11) },
        { "facing right, white", geometry (K::verticalKeyboardFacingRight, 80, 200), 0, R (0, 184, 80, 16), R (0, 184, 56, 16) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (K::fullDepthStrip (row.note, row.g), row.strip);
        EXPECT_EQ (K::blackKeyRectangle (row.note, row.g), row.black);
    }
}

TEST (KeyboardGeometry, LayoutShowsArrowsOnlyWhileTheRangeDoesNotFit)
{
    using K = Keyboard;
    struct Row { const char* what; Geometry g; float firstKey; bool canScroll; K::Layout expected; };

    // All 128 notes take 1200 pixels. When they fit, or scrolling is off, the view returns to the
    // range start. Otherwise the offset is the first key's start less the 12 pixel arrow: 448 - 12
    // = 436. With 300 - 24 = 276 pixels of keys, a view from note 120 would leave a gap, so it
    // moves back to note 100, which starts at 928: 928 - 12 = 916. At 20 pixels the arrows use all
    // the room and the view falls back to the start.
    const Row rows[] {
        { "whole range fits", geometry (K::horizontalKeyboard, 2048, 80), 48.0f, true, { 56, 0.0f, 0, false, 0, true } },
        { "scrolled into the middle", geometry (K::horizontalKeyboard, 300, 80), 48.0f, true, { 56, 48.0f, 436, true, 12, false } },
        { "last key kept in view", geometry (K::horizontalKeyboard, 300, 80), 120.0f, true, { 56, 100.0f, 916, true, 12, true } },
        { "fractional first key", geometry (K::horizontalKeyboard, 300, 80), 48.5f, true, { 56, 48.5f, 436, true, 12, false } },
        { "scrolling off", geometry (K::horizontalKeyboard, 300, 80), 48.0f, false, { 56, 0.0f, 0, false, 0, true } },
        { "vertical: depth is the width", geometry (K::verticalKeyboardFacingRight, 40, 300), 48.0f, true, { 28, 48.0f, 436, true, 12, false } },
        { "narrow", geometry (K::horizontalKeyboard, 30, 80), 48.0f, true, { 56, 48.0f, 436, true, 12, false } },
        { "arrows take half each", geometry (K::horizontalKeyboard, 20, 80), 48.0f, true, { 56, 0.0f, -10, true, 10, true } },
        { "four octaves that fit", geometry (K::horizontalKeyboard, 500, 80, 1, 0, 36, 84), 48.0f, true, { 56, 36.0f, 0, false, 0, true } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto l = K::layoutFor (row.g, row.firstKey, row.canScroll);
        // The black key length is worked out afresh from the depth; the last row passes 1 and
        // still expects 56.
        EXPECT_EQ (l.blackNoteLength, row.expected.blackNoteLength);
        EXPECT_FLOAT_EQ (l.firstKey, row.expected.firstKey);
        EXPECT_EQ (l.xOffset, row.expected.xOffset);
        EXPECT_EQ (l.showButtons, row.expected.showButtons);
        EXPECT_EQ (l.buttonSize, row.expected.buttonSize);
        // This flag reports that the layout had to correct the requested first key, as in 120
        // becoming 100; a fractional 48.5 that is kept does not count.
        EXPECT_EQ (l.firstKeyChanged, row.expected.firstKeyChanged);
    }
}

TEST (KeyboardGeometry, ScrollTargetsOfArrowsAndWheel)
{
    using K = Keyboard;
    struct Arrow { float from; int step; int to; };

    // Steps go from the start of the current octave, so 48.7 down gives 36 and 59.9 up gives 60.
    // The bottom stops at 0, but the top is left open: 127 up gives 132, and pulling it back into
    // view is the layout's job.
    for (const auto& a : { Arrow { 48.0f, 1, 60 }, Arrow { 48.0f, -1, 36 }, Arrow { 48.7f, -1, 36 }, Arrow { 60.0f, -1, 48 },
                           Arrow { 59.9f, 1, 60 }, Arrow { 0.0f, -1, 0 }, Arrow { 127.0f, 1, 132 } })
        EXPECT_EQ (K::octaveStepTarget (a.from, a.step), a.to) << a.from << " step " << a.step;

    struct Wheel { K::Orientation o; float dx, dy, to; };

    // One unit of wheel travel is 16 keys, so 0.5 moves the view by 8. On a horizontal keyboard
    // sideways movement wins when both are present. The two vertical keyboards run in opposite
    // directions, so the same movement gives 40 on one and 56 on the other.
    for (const auto& w : { Wheel { K::horizontalKeyboard, 0.5f, 0.0f, 40.0f }, Wheel { K::horizontalKeyboard, 0.0f, 0.5f, 56.0f },
                           Wheel { K::horizontalKeyboard, 0.5f, 1.0f, 40.0f }, Wheel { K::verticalKeyboardFacingLeft, 0.5f, 0.5f, 40.0f },
                           Wheel { K::verticalKeyboardFacingRight, 0.5f, 0.5f, 56.0f } })
        EXPECT_FLOAT_EQ (K::wheelTarget (48.0f, geometry (w.o, 80, 80), w.dx, w.dy), w.to) << (int) w.o;
}

TEST (KeyboardGeometry, ComputerKeyNotes)
{
    using K = Keyboard;
    struct Row { int octave, offset, note; };

    // The note is octave x 12 + offset. 10 x 12 + 7 = 127 is the last valid one; 128 and the
    // negative result of octave -1 both become -1.
    for (const auto& r : { Row { 6, 0, 72 }, Row { 6, 16, 88 }, Row { 0, 0, 0 }, Row { 10, 7, 127 }, Row { 10, 8, -1 }, Row { -1, 5, -1 } })
        EXPECT_EQ (K::noteForMapping (r.octave, r.offset), r.note) << r.octave << "/" << r.offset;

    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier);
    const juce::ModifierKeys shiftAndMouse (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (K::isMappingDown (juce::KeyPress ('a'), true, none));
    EXPECT_FALSE (K::isMappingDown (juce::KeyPress ('a'), false, none));
    EXPECT_FALSE (K::isMappingDown (juce::KeyPress ('a'), true, shift)) << "modifiers must match exactly";
    EXPECT_TRUE (K::isMappingDown (juce::KeyPress ('a', shift, 0), true, shiftAndMouse)) << "mouse buttons do not count";
}

//==============================================================================
TEST_F (KeyboardTest, ComputerKeysPlayTheirMappedNotes)
{
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    std::set<int> down;
    // Captures the set by reference, so changing down is all it takes to press or release keys
    // before the next update.
    const auto isDown = [&down] (int keyCode) { return down.count (keyCode) > 0; };

    struct Row { const char* keys; bool shift; std::vector<int> sounding; };

    // The same keyboard is used for all rows, so each one also tests the change from the row
    // before: going from "a;" to ";" must release 72 and keep 88. Offset 0 plays 72, which makes
    // ";" offset 16 and "k" offset 12.
    const Row rows[] {
        { "a", false, { 72 } },
        { "a;", false, { 72, 88 } },
        { ";", false, { 88 } },
        { "wk", false, { 73, 84 } },
        { "", false, {} },
        { "a", true, {} },              // shift+a is not "a"
        { "qx", false, {} },            // unmapped keys
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.keys);
        down.clear();

        for (auto* c = row.keys; *c != 0; ++c)
            down.insert (*c);

        keyboard.updateComputerKeys (isDown, row.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

        // All 128 notes are compared, so a note left hanging or sounded by mistake fails as well.
        for (int note = 0; note < 128; ++note)
        {
            const bool expected = std::find (row.sounding.begin(), row.sounding.end(), note) != row.sounding.end();
            EXPECT_EQ (state.isNoteOn (1, note), expected) << note;
        }
    }

    // A key of its own for offset 0 replaces "a"; nothing changes without a change of keys.
    keyboard.setKeyPressForNote (juce::KeyPress ('z'), 0);
    // The old key no longer plays offset 0, so holding it changes nothing and the update returns
    // false.
    down = { 'a' };
    EXPECT_FALSE (keyboard.updateComputerKeys (isDown, {}));
    down = { 'z' };
    EXPECT_TRUE (keyboard.updateComputerKeys (isDown, {}));
    EXPECT_TRUE (state.isNoteOn (1, 72));
    EXPECT_FALSE (keyboard.updateComputerKeys (isDown, {}));

    // Losing the focus releases what the keys and the mouse hold.
    keyboard.setBounds (0, 0, 600, 80);
    // Note 72 is still held by "z" here, so the focus loss has one note from each source to
    // release.
    keyboard.mouseDown (gktest::mouseAt (keyboard, onKey (keyboard, 50, 0.9f)));
    ASSERT_TRUE (state.isNoteOn (1, 50));
    keyboard.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (state.isNoteOn (1, 72));
    EXPECT_FALSE (state.isNoteOn (1, 50));
    EXPECT_TRUE (keyboard.keysPressed.none());
    EXPECT_FALSE (keyboard.mouseDownNotes.contains (50));
}

TEST_F (KeyboardTest, MousePlaysWithPositionVelocity)
{
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    keyboard.velocity = 0.8f;
    keyboard.setBounds (0, 0, 600, 80);
    // The velocities below depend on the scrolled layout and on a black key length of 56, so a
    // different layout ends the test here.
    ASSERT_TRUE (keyboard.getScrollUpButton().isVisible());
    ASSERT_EQ (keyboard.blackNoteLength, 56);

    struct Row { const char* what; int note; float depth; bool positionVelocity; float velocity; };

    // With position velocity the depth fraction scales the keyboard's own velocity: 0.5 x 0.8 =
    // 0.4 and 79 / 80 x 0.8 = 0.79. Without it, 0.8 is used wherever the key is pressed.
    const Row rows[] {
        { "black key halfway along", 49, 0.5f, true, 0.4f },
        { "white key at its far end", 48, 79.0f / 80.0f, true, 0.79f },
        { "fixed velocity", 52, 0.2f, false, 0.8f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        keyboard.useMousePositionForVelocity = row.positionVelocity;
        recorder.notes.clear();
        const auto p = onKey (keyboard, row.note, row.depth);

        keyboard.mouseDown (gktest::mouseAt (keyboard, p));
        ASSERT_EQ (recorder.notes.size(), 1u);
        EXPECT_TRUE (recorder.notes[0].on);
        EXPECT_EQ (recorder.notes[0].note, row.note);
        EXPECT_NEAR (recorder.notes[0].velocity, row.velocity, 1.0e-4f);

        keyboard.mouseUp (gktest::mouseAt (keyboard, p));
        EXPECT_FALSE (state.isNoteOn (1, row.note));
    }

    // A drag moves the note along; hovering marks the key under the pointer.
    recorder.notes.clear();
    const auto from = onKey (keyboard, 48, 0.9f), to = onKey (keyboard, 50, 0.9f);
    // Expected in order are on 48, off 48, on 50 and off 50, which makes the four events counted
    // below.
    keyboard.mouseDown (gktest::mouseAt (keyboard, from));
    keyboard.mouseDrag (gktest::mouseAt (keyboard, to, from));
    EXPECT_FALSE (state.isNoteOn (1, 48));
    EXPECT_TRUE (state.isNoteOn (1, 50));
    keyboard.mouseUp (gktest::mouseAt (keyboard, to, from));
    EXPECT_EQ (recorder.notes.size(), 4u);

    // Empty modifiers mean no button is held, so this is a hover and not a drag. Index 0 is the
    // first pointer, and -1 means it is over no key.
    keyboard.mouseMove (gktest::mouseAt (keyboard, onKey (keyboard, 55, 0.9f), juce::ModifierKeys()));
    EXPECT_EQ (keyboard.mouseOverNotes[0], 55);
    keyboard.mouseExit (gktest::mouseAt (keyboard, { -5.0f, 10.0f }, juce::ModifierKeys()));
    EXPECT_EQ (keyboard.mouseOverNotes[0], -1);

    // A press outside the keys plays nothing.
    recorder.notes.clear();
    keyboard.mouseDown (gktest::mouseAt (keyboard, { 700.0f, 10.0f }));
    EXPECT_TRUE (recorder.notes.empty());
}

TEST_F (KeyboardTest, TwoPointersOnOneNoteHoldItUntilBothLetGo)
{
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    keyboard.setBounds (0, 0, 600, 80);
    const auto p = onKey (keyboard, 60, 0.9f).toInt();

    // The last argument is the pointer's index. The second press finds the note already sounding
    // and must not send another note-on; the first release must leave it on for the other pointer.
    keyboard.updateNoteUnderMouse (p, true, 0);
    keyboard.updateNoteUnderMouse (p, true, 1);
    EXPECT_EQ (recorder.notes.size(), 1u) << "sounded once";

    keyboard.updateNoteUnderMouse (p, false, 0);
    EXPECT_TRUE (state.isNoteOn (1, 60));
    keyboard.updateNoteUnderMouse (p, false, 1);
    EXPECT_FALSE (state.isNoteOn (1, 60));

    // Valid indices are 0 to 9, so 10 is the first one to be ignored.
    keyboard.updateNoteUnderMouse (p, true, 10); // only ten sources are followed
    EXPECT_FALSE (state.isNoteOn (1, 60));
}

TEST_F (KeyboardTest, ScrollingByArrowsAndWheel)
{
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    keyboard.setBounds (0, 0, 600, 80);
    ASSERT_TRUE (gktest::settleNotices()); // the layout's own messages come before the count
    gktest::ChangeCounter changes (keyboard);

    // triggerClick() only posts a message, so the view moves once the loop runs; checking straight
    // away would see the old position.
    keyboard.getScrollUpButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return changes.get() == 1; }));
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 60.0f);
    // The first key sits right after the lower arrow: 560 - 12 = 548.
    EXPECT_EQ (keyboard.xOffset, Keyboard::keySpan (60, 16.0f).getStart() - 12);

    // Two steps, 60 to 48 to 36. Only the end position is awaited, because change messages may be
    // merged and their number is not certain.
    keyboard.getScrollDownButton().triggerClick();
    keyboard.getScrollDownButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return keyboard.getLowestVisibleKey() == 36.0f; }));

    // A wheel step of less than one key moves the first key without a new layout.
    ASSERT_TRUE (gktest::settleNotices());
    const int changesBefore = changes.get();
    const int offsetBefore = keyboard.xOffset;
    juce::MouseWheelDetails wheel {};
    // 0.01 x 16 = 0.16 of a key. The first key stays 36 when cut to a whole note, so neither the
    // offset nor the listeners may notice.
    wheel.deltaY = 0.01f;
    keyboard.mouseWheelMove (gktest::mouseAt (keyboard, { 100.0f, 10.0f }, juce::ModifierKeys()), wheel);
    ASSERT_TRUE (gktest::settleNotices()); // a change message would have come by now
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 36.16f);
    EXPECT_EQ (keyboard.xOffset, offsetBefore);
    EXPECT_EQ (changes.get(), changesBefore);

    wheel.deltaY = 0.5f;
    keyboard.mouseWheelMove (gktest::mouseAt (keyboard, { 100.0f, 10.0f }, juce::ModifierKeys()), wheel);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return changes.get() == changesBefore + 1; }));
    // 36.16 + 8 = 44.16: the fraction from the small step is kept, while the offset uses the whole
    // key 44.
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 44.16f);
    EXPECT_EQ (keyboard.xOffset, Keyboard::keySpan (44, 16.0f).getStart() - 12);

    // Widened until the range fits: back to the start, arrows gone.
    keyboard.setSize (1300, 80);
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 0.0f);
    EXPECT_FALSE (keyboard.getScrollUpButton().isVisible());
}

TEST_F (KeyboardTest, LabelsAndNotesFromOtherThreads)
{
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    keyboard.setBounds (0, 0, 600, 80);
    // Note 60 is labelled C3 here, and D gets no label. At key width 14 the C's label is dropped
    // too.
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C3");
    EXPECT_EQ (keyboard.getWhiteNoteText (62), "");
    keyboard.keyWidth = 14.0f;
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "");

    // Notes from another thread (as merged MIDI input would come) while the keyboard paints:
    // they only raise the flag, and the timer brings the drawing up to date.
    struct Player : juce::Thread
    {
        explicit Player (juce::MidiKeyboardState& s) : juce::Thread ("player"), target (s) {}

        void run() override
        {
            // Each pass switches one of the notes 60 to 71 on and off again, so nothing stays held
            // until the final note-on below.
            for (int i = 0; i < 2000; ++i)
            {
                target.noteOn (1, 60 + i % 12, 1.0f);
                target.noteOff (1, 60 + i % 12, 0.0f);
            }

            // Left sounding on purpose: key 64 must end up drawn as held, which shows that the
            // last change was not lost.
            target.noteOn (1, 64, 1.0f);
        }

        juce::MidiKeyboardState& target;
    } player (state);

    juce::Image canvas (juce::Image::RGB, 600, 80, true);
    player.startThread();

    // Also makes sure the thread has finished before player and the state it refers to are
    // destroyed.
    while (player.isThreadRunning())
    {
        juce::Graphics g (canvas);
        keyboard.paintEntireComponent (g, false);
        gktest::pumpFor (1); // the timer's ticks fall between the paints: only the interleaving varies
    }

    // The last note-on sets its key before it tells the listeners, so a tick can draw the key
    // and the flag rise again after it: the tick after that one brings the flag down.
    EXPECT_TRUE (gktest::pumpUntil ([&]
    {
        return keyboard.keysCurrentlyDrawnDown[64] && ! keyboard.keysCurrentlyDrawnDown[65]
               && ! keyboard.shouldCheckState.load();
    }));
}

//==============================================================================
// The keyboards as panels use them, in the artefact picture.
TEST_F (KeyboardTest, RendersInEveryOrientation)
{
    juce::Component panel;
    panel.setSize (760, 320);

    Keyboard horizontal (state, Keyboard::horizontalKeyboard);
    Keyboard right (state, Keyboard::verticalKeyboardFacingRight);
    Keyboard left (state, Keyboard::verticalKeyboardFacingLeft);
    Keyboard fits (state, Keyboard::horizontalKeyboard);
    // Set before setBounds() so that the layout made on resizing sees this range. Notes 48 to 72
    // cover 15 white keys, 240 pixels, which fit into 360 without arrows.
    fits.rangeStart = 48;
    fits.rangeEnd = 72;

    for (auto* k : { &horizontal, &right, &left, &fits })
        panel.addAndMakeVisible (k);

    horizontal.setBounds (10, 10, 600, 80);
    fits.setBounds (10, 110, 360, 60);
    right.setBounds (630, 10, 50, 300);
    left.setBounds (700, 10, 50, 300);

    // All four keyboards share one state, so these notes light up on each of them that has the key
    // in view.
    for (int note : { 60, 61, 64, 66 })
        state.noteOn (1, note, 1.0f);

    // Passing false marks note 67 as hovered without sounding it.
    horizontal.updateNoteUnderMouse (onKey (horizontal, 67, 0.9f).toInt(), false, 0);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto file = gktest::saveArtefact (image, "keyboards.png");
    EXPECT_GT (file.getSize(), 1000);

    const auto down = horizontal.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);
    const auto black = horizontal.findColour (juce::MidiKeyboardComponent::blackNoteColourId);
    // Key rectangles are relative to their keyboard; adding its position turns them into panel
    // coordinates, which are also pixels of the picture.
    const auto strip = [] (Keyboard& k, int note) { return Keyboard::fullDepthStrip (note, k.getGeometry()) + k.getPosition(); };
    const auto blackKey = [] (Keyboard& k, int note) { return Keyboard::blackKeyRectangle (note, k.getGeometry()) + k.getPosition(); };

    // Skipping the top 60 pixels leaves only the part in front of the black keys, which end at 56.
    // Otherwise the held black key 61 could add its own pixels to the count.
    EXPECT_GT (gktest::countNear (image, strip (horizontal, 60).withTrimmedTop (60), down, 40), 30) << "a held white key is lit";
    // Note 62 lies between held notes, so a count of exactly zero also shows that their highlight
    // does not spill over.
    EXPECT_EQ (gktest::countNear (image, strip (horizontal, 62).withTrimmedTop (60), down, 40), 0) << "a released one is not";
    EXPECT_GT (gktest::countNear (image, blackKey (horizontal, 63).reduced (3), black, 30), 50) << "black keys are drawn";
    // Here the depth is 50 and black keys are 35 long, so cutting 40 from the side where they
    // start leaves the front 10 pixels of the white key. Facing left, the cut is on the other
    // side.
    EXPECT_GT (gktest::countNear (image, strip (right, 60).withTrimmedLeft (40), down, 40), 20) << "held key facing right";
    EXPECT_GT (gktest::countNear (image, strip (left, 60).withTrimmedRight (40), down, 40), 20) << "held key facing left";
    EXPECT_TRUE (horizontal.getScrollUpButton().isVisible());
    EXPECT_FALSE (fits.getScrollUpButton().isVisible());

    for (int note : { 60, 61, 64, 66 })
        state.noteOff (1, note, 0.0f);
}
