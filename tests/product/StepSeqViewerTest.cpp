/*
 * Drives the step grid with pointer, key and drop calls and checks the notes left in its clip. A
 * test builds a StepGridRun with a clip of its own, adds notes, finds a note's box with boxOf()
 * and then reads start, end and row from the same event, which the grid edits in place. Times are
 * beats of a four-beat bar: at 640 px one beat is 160 px. The quantize value is a fraction of the
 * bar, so 0.0625 means steps of 0.25 beat. addNote() refreshes the lanes itself; after a direct
 * change to a row the test has to call refresh() before it looks for boxes.
 */
#include "StepGridFixture.h"
#include "support/MouseEvents.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace gktest;

//==============================================================================
TEST (StepSeqViewer, ShowsOneLanePerRowLowestNoteAtTheBottom)
{
    StepGridRun r;
    // The high note is exclusive: 64 up to 70 gives the six lanes 64 to 69.
    ASSERT_EQ (r.grid->getNumLanes(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (r.grid->getLane (i)->noteNumber, 64 + i);
        EXPECT_EQ (r.grid->getLane (i)->getName(), "noteRow");

        // Coordinates grow downwards, so a higher note's lane has the smaller bottom.
        if (i > 0)
        {
            EXPECT_LT (r.grid->getLane (i)->getBottom(), r.grid->getLane (i - 1)->getBottom());
        }
    }

    // Without the keyboard the velocity strip is the bottom 46 pixels.
    EXPECT_EQ (r.grid->getVelocityRow().getBounds(), juce::Rectangle<int> (0, 177, 640, 46));

    const auto panel = juce::Colour (0xff404040);
    // Lanes of black keys are darker than those of white keys: 66 is F sharp beside 65, an F, and
    // 68 is G sharp beside 69, an A.
    EXPECT_LT (StepSeqRow::laneColourFor (panel, 66).getBrightness(), StepSeqRow::laneColourFor (panel, 65).getBrightness());
    EXPECT_LT (StepSeqRow::laneColourFor (panel, 68).getBrightness(), StepSeqRow::laneColourFor (panel, 69).getBrightness());

    // Each cell of a beat is 0.05 darker than the one before, and the fifth starts again at 0.8.
    const float cells[] { 0.8f, 0.75f, 0.7f, 0.65f, 0.8f };

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (StepSeqRow::cellBrightness (i), cells[i]);
}

TEST (StepSeqViewer, EveryNoteOverlappingTheBarHasABox)
{
    StepGridRun r;
    auto* row = r.clip.getBeatSequence (65);
    row->addNoteOn (0.0f, 4.0f, 1.0f);   // the whole bar
    // Runs from 3.9 to 4.4: a note needs only to overlap the bar, not to end in it.
    row->addNoteOn (3.9f, 0.5f, 1.0f);   // running past the bar's end
    r.refresh();

    EXPECT_EQ (r.laneOf (65).getNumBoxes(), 2);
    EXPECT_TRUE (StepSeqRow::showsEvent (0.0f, 4.0f));
    // Touching the bar is not overlapping it: a note that starts at 4 or ends at 0 has no box.
    EXPECT_FALSE (StepSeqRow::showsEvent (4.0f, 4.5f));
    EXPECT_FALSE (StepSeqRow::showsEvent (-1.0f, 0.0f));
}

TEST (StepSeqViewer, DoubleClickAddsASixteenthAtFullVelocity)
{
    struct Case { float quantize; float start; };
    // The click at 0.37 of the width is beat 1.48. Without quantize the note starts right there;
    // with steps of 0.25 it starts at 1.25, the step that holds the click, although 1.5 is nearer.
    const Case cases[] { { 0.0f, 1.48f }, { 0.0625f, 1.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quantize);
        StepGridRun r;
        r.clip.setQuantize (c.quantize);
        auto& lane = r.laneOf (66);
        r.doubleClick (lane, { 0.37f * (float) lane.getWidth(), lane.getHeight() / 2.0f });

        auto* row = r.clip.getBeatSequence (66);
        ASSERT_EQ (row->getNumEvents(), 1);
        auto event = row->getEvent (0);
        EXPECT_NEAR (event->start, c.start, 0.001f);
        EXPECT_NEAR (event->end, c.start + 0.25f, 0.001f);
        // 16383 is the largest 14-bit value, so full velocity.
        EXPECT_EQ (event->note.noteOnVelocity.as14BitInt(), 16383);
    }
}

TEST (StepSeqViewer, EdgeDragsStopAtTheMinimumLength)
{
    struct Case { float quantize; float minimum; };
    // Free drags keep at least 0.125 beat, quantized ones a whole step: 0.0625 x 4 = 0.25.
    const Case cases[] { { 0.0f, 0.125f }, { 0.0625f, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quantize);
        StepGridRun r;
        r.clip.setQuantize (c.quantize);
        auto event = r.addNote (64, 1.0f, 1.0f);
        auto* box = r.boxOf (event);
        ASSERT_NE (box, nullptr);

        // Pressed by its left edge and dragged right, well past its end.
        r.drag (*box, { 2.0f, 10.0f }, { 2.0f + 300.0f, 10.0f }, 30);
        // 300 px are 1.875 beats, which would carry the start from 1.0 to 2.875. The end must stay
        // at 2.0: the start edge neither pushes it nor swaps with it.
        EXPECT_FLOAT_EQ (event->end, 2.0f);
        EXPECT_GE (event->end - event->start, c.minimum - 1.0e-4f);
        // Guards against an edge that stops too early: the note may be longer than the minimum by
        // less than one step when quantized, and by less than 0.02 beat when free.
        EXPECT_LT (event->end - event->start, c.minimum + (c.quantize > 0.0f ? 0.25f : 0.02f));
    }
}

TEST (StepSeqViewer, TimeDragsStayWithinTheBar)
{
    StepGridRun r;
    auto event = r.addNote (65, 1.0f, 0.5f);

    // A hand drag far left stops at 0, far right at the bar's end; the length stays.
    r.drag (*r.boxOf (event), { 40.0f, 10.0f }, { 40.0f - 600.0f, 10.0f });
    EXPECT_FLOAT_EQ (event->start, 0.0f);
    EXPECT_FLOAT_EQ (event->end, 0.5f);

    r.drag (*r.boxOf (event), { 40.0f, 10.0f }, { 40.0f + 900.0f, 10.0f });
    // The start stops at 3.5 and not at 4, because the note keeps its half beat: 4 - 0.5.
    EXPECT_FLOAT_EQ (event->start, 3.5f);
    EXPECT_FLOAT_EQ (event->end, 4.0f);

    // Right edge pressed and dragged far right: the end stops at 4.
    auto other = r.addNote (67, 1.0f, 0.5f);
    auto* box = r.boxOf (other);
    // The box is 80 px wide, and where it is pressed chooses the drag: 2 px from the right edge
    // resizes, while 40 px in, as above, moves the whole note.
    r.drag (*box, { (float) box->getWidth() - 2.0f, 10.0f }, { (float) box->getWidth() + 900.0f, 10.0f });
    EXPECT_FLOAT_EQ (other->start, 1.0f);
    EXPECT_FLOAT_EQ (other->end, 4.0f);
    EXPECT_NE (r.boxOf (event), nullptr);
    EXPECT_NE (r.boxOf (other), nullptr);
}

TEST (StepSeqViewer, ShiftFocusedNotesMoveTogetherInTimeAndLanes)
{
    StepGridRun r;
    r.clip.setQuantize (0.0625f);
    auto a = r.addNote (67, 0.5f, 0.5f);
    auto b = r.addNote (69, 2.0f, 0.5f);

    // A plain click focuses the first note; the shift press further down adds the second to it.
    r.hover (*r.boxOf (a), { 40.0f, 10.0f });
    r.mouse->press (*r.boxOf (a), { 40.0f, 10.0f });
    r.mouse->release (*r.boxOf (a), { 40.0f, 10.0f });

    // The grid asks the fixture for the held keys, so shift is set before the press and cleared
    // only after the release.
    r.modifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    auto* boxB = r.boxOf (b);
    const float laneHeight = (float) r.laneOf (64).getHeight();

    // One beat right (0.25 of the bar, 160 px) and one lane down.
    r.drag (*boxB, { 40.0f, 10.0f }, { 40.0f + 160.0f, 10.0f + laneHeight + 2.0f });
    r.modifiers = {};

    EXPECT_EQ (r.grid->getNumFocused(), 2);
    EXPECT_FLOAT_EQ (a->start, 1.5f);
    EXPECT_FLOAT_EQ (b->start, 3.0f);
    EXPECT_EQ ((int) a->note.initialNote, 66);
    EXPECT_EQ ((int) b->note.initialNote, 68);
    // A change of lane moves the event itself into the other row; indexOf() is negative where it
    // is absent.
    EXPECT_GE (r.clip.getBeatSequence (66)->indexOf (a.get()), 0);
    EXPECT_LT (r.clip.getBeatSequence (67)->indexOf (a.get()), 0);
    EXPECT_GE (r.clip.getBeatSequence (68)->indexOf (b.get()), 0);
}

TEST (StepSeqViewer, LaneDragsStayWithinTheGridsLanes)
{
    StepGridRun r;
    auto event = r.addNote (68, 1.0f, 0.5f);
    // Compared after the drag below the grid, to show that the clip did not grow to make room.
    const int rowsBefore = r.clip.getNumRows();

    // Five lanes up from the second-highest lane: it stops in the top lane.
    r.drag (*r.boxOf (event), { 20.0f, 10.0f }, { 20.0f, 10.0f - 5.0f * (float) r.laneOf (64).getHeight() });
    EXPECT_EQ ((int) event->note.initialNote, 69);
    EXPECT_GE (r.clip.getBeatSequence (69)->indexOf (event.get()), 0);

    // Far below the lowest lane: it stops in the bottom lane; no rows are made.
    r.drag (*r.boxOf (event), { 20.0f, 10.0f }, { 20.0f, 10.0f + 20.0f * (float) r.laneOf (64).getHeight() });
    EXPECT_EQ ((int) event->note.initialNote, 64);
    EXPECT_EQ (r.clip.getNumRows(), rowsBefore);
    EXPECT_EQ (r.clip.getLoNote(), 64);
}

TEST (StepSeqViewer, VelocityDragsScaleWithTheStripAndClamp)
{
    StepGridRun r;
    auto event = r.addNote (64, 1.0f, 1.0f, 0.5f);
    auto& strip = r.grid->getVelocityRow();
    const float h = (float) strip.getHeight();
    // A velocity v sits at (0.95 - 0.9 v) of the strip's height, so 0.5 is at 23 of 46 px and full
    // scale spans 90 % of the strip. The 20 px put the press inside the note, at beat 1.125.
    const juce::Point<float> dot { 1.0f * 160.0f + 20.0f, (0.95f - 0.9f * 0.5f) * h };

    // Up by 45 % of the strip: half of full scale more.
    r.drag (strip, dot, dot.translated (0.0f, -0.45f * h), 2);
    EXPECT_NEAR (event->note.noteOnVelocity.as14BitInt(), 16383, 60);

    // The first drag left the note at full velocity, so its dot is now at 0.05 of the height. The
    // next drag is clamped there, which lets the last one start from the same point.
    const juce::Point<float> top { dot.x, (0.95f - 0.9f * 1.0f) * h };
    r.drag (strip, top, top.translated (0.0f, -5.0f * h), 2);
    EXPECT_EQ (event->note.noteOnVelocity.as14BitInt(), 16383);

    r.drag (strip, top, top.translated (0.0f, 5.0f * h), 2);
    EXPECT_EQ (event->note.noteOnVelocity.as14BitInt(), 0);

    // The note covers x 160 to 320. A y of 25.3 is 2.3 px from the dot's height and still hits; x
    // 400 lies past the note's end, and y 0 is 23 px too high.
    EXPECT_TRUE (VelocityRow::hits (1.0f, 2.0f, 0.5f, 200.0f, (1.0f - 0.45f) * 46.0f, 640, 46));
    EXPECT_FALSE (VelocityRow::hits (1.0f, 2.0f, 0.5f, 400.0f, (1.0f - 0.45f) * 46.0f, 640, 46));
    EXPECT_FALSE (VelocityRow::hits (1.0f, 2.0f, 0.5f, 200.0f, 0.0f, 640, 46));
}

TEST (StepSeqViewer, ReleaseOnEmptyLaneClearsTheFocusAndOnABoxKeepsIt)
{
    StepGridRun r;
    auto event = r.addNote (65, 1.0f, 0.5f);
    auto* box = r.boxOf (event);

    r.hover (*box, { 30.0f, 10.0f });
    r.mouse->press (*box, { 30.0f, 10.0f });
    r.mouse->release (*box, { 30.0f, 10.0f });
    EXPECT_TRUE (r.grid->isFocused (event.get()));

    auto& lane = r.laneOf (65);
    // Beat 3.75 is empty, as the note's box ends at beat 1.5.
    r.mouse->press (lane, { 600.0f, 5.0f });
    r.mouse->release (lane, { 600.0f, 5.0f });
    EXPECT_FALSE (r.grid->isFocused (event.get()));
}

// A press reaches the grid's handlers from the boxes' listeners (or straight, as the editor's stress
// test sends it): the box pressed stays until the release even when its note left the row meanwhile.
TEST (StepSeqViewer, APressedBoxOutlivesItsNoteUntilTheRelease)
{
    StepGridRun r;
    auto event = r.addNote (65, 1.0f, 0.5f);
    auto* row = r.clip.getBeatSequence (65);
    // A SafePointer turns null when its component is deleted, so it shows how long the box lives.
    juce::Component::SafePointer<StepBox> box (r.boxOf (event));
    ASSERT_NE (box, nullptr);

    {
        // Held over both calls, so the index found still belongs to this event when it is removed.
        const juce::ScopedLock sl (row->getLock());
        row->removeEvent (row->indexOf (event.get()));
    }

    const juce::Point<float> from { 30.0f, 10.0f };
    r.grid->mouseDown (gktest::mouseAt (*box, from));
    ASSERT_NE (box, nullptr) << "the press kept its box";
    r.grid->mouseDrag (gktest::mouseAt (*box, from.translated (40.0f, 0.0f), from));
    ASSERT_NE (box, nullptr) << "the drag kept its box";
    r.grid->mouseUp (gktest::mouseAt (*box, from.translated (40.0f, 0.0f), from));
    // The release only lets go of the box; it is this refresh that removes it.
    r.refresh();
    EXPECT_EQ (box, nullptr) << "after the release a refresh removes the box of a removed note";
}

TEST (StepSeqViewer, DeleteKeysRemoveTheFocusedNotesAndOtherKeysPassOn)
{
    StepGridRun r;
    auto event = r.addNote (66, 1.0f, 0.5f);
    r.grid->focusedMidiEvent (event);

    // False hands the key on to others: backspace with command held is not a delete, even with a
    // note focused.
    EXPECT_FALSE (r.grid->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0), r.grid.get()));
    EXPECT_FALSE (r.grid->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), r.grid.get()));
    EXPECT_EQ (r.clip.getBeatSequence (66)->getNumEvents(), 1);

    EXPECT_TRUE (r.grid->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), r.grid.get()));
    EXPECT_EQ (r.clip.getBeatSequence (66)->getNumEvents(), 0);
    // No refresh() here: the grid drops the box itself when it deletes the note.
    EXPECT_EQ (r.laneOf (66).getNumBoxes(), 0);
    EXPECT_EQ (r.grid->getNumFocused(), 0);

    // Nothing focused: the key is not used.
    EXPECT_FALSE (r.grid->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), r.grid.get()));
}

TEST (StepSeqViewer, OverlappingNotesKeepTheirBoxesAndDropsChangeNothing)
{
    StepGridRun r;
    auto a = r.addNote (64, 0.5f, 0.5f);
    auto b = r.addNote (64, 2.0f, 0.5f);

    // 240 px are 1.5 beats, which puts b exactly on top of a, in the same lane with the same start
    // and end.
    r.drag (*r.boxOf (b), { 40.0f, 10.0f }, { 40.0f - 240.0f, 10.0f });
    EXPECT_FLOAT_EQ (b->start, 0.5f);
    EXPECT_NE (r.boxOf (a), nullptr);
    EXPECT_NE (r.boxOf (b), nullptr);
    EXPECT_EQ (r.laneOf (64).getNumBoxes(), 2);

    juce::DragAndDropTarget::SourceDetails sample ("Sample", nullptr, {});
    EXPECT_TRUE (r.grid->isInterestedInDragSource (sample));
    EXPECT_FALSE (r.grid->isInterestedInDragSource ({ "Preset", nullptr, {} }));
    // The grid shows interest in a sample, yet neither kind of drop adds to or removes from the
    // two notes.
    r.grid->itemDropped (sample);
    r.grid->filesDropped ({ "/tmp/kick.wav" }, 10, 10);
    EXPECT_EQ (r.clip.getBeatSequence (64)->getNumEvents(), 2);
}

TEST (StepSeqViewer, FocusBelongsToOneGrid)
{
    StepGridRun first, second;
    auto event = first.addNote (64, 1.0f, 0.5f);
    first.grid->focusedMidiEvent (event);

    EXPECT_TRUE (first.grid->isFocused (event.get()));
    EXPECT_FALSE (second.grid->isFocused (event.get()));
    EXPECT_EQ (second.grid->getNumFocused(), 0);
}

TEST (StepSeqViewer, PlayLineIsRedWhileRecording)
{
    StepGridRun r;
    // This play head is shared beyond the test, so its position is put back before the checks.
    auto& playHead = juce::SharedResourcePointer<MySharedData>()->playHead;
    const auto before = playHead.getPositionInfo();
    auto position = before;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (2.0);   // the middle of the bar
    playHead.setPosition (position);

    const auto redAtLine = [&r]
    {
        auto image = r.grid->createComponentSnapshot (r.grid->getLocalBounds());
        // The line's x for the middle of the bar is 0.5 x 636 + 4 = 322. The area counted is 3 px
        // wide and 100 px high, so at most 300 pixels can be red.
        const int x = juce::roundToInt (0.5f * (640.0f - 4.0f) + 4.0f);
        return countNear (image, { x - 1, 20, 3, 100 }, juce::Colours::red, 40);
    };

    r.clip.setRecMidi (false);
    const int off = redAtLine();
    r.clip.setRecMidi (true);
    const int on = redAtLine();
    playHead.setPosition (before);

    EXPECT_GT (on, 100);
    EXPECT_LT (off, 10);
    EXPECT_FLOAT_EQ (StepSeqViewer::barPhaseOf (position), 0.5f);
}

TEST (StepSeqViewer, RefreshingAnUnchangedPatternAllocatesNothing)
{
    // Without the counter the count would prove nothing, so the test is skipped rather than
    // passed.
    if (! RealtimeGuard::isActive())
        GTEST_SKIP() << "the allocation counter is not built here";

    StepGridRun r;

    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 4; ++n)
            r.addNote (64 + k, (float) n + 0.1f * (float) k, 0.25f);

    // Builds whatever the lanes still need before counting starts; the reset then clears earlier
    // counts, so only the second refresh is measured.
    r.refresh();
    RealtimeGuard::reset();

    {
        const RealtimeGuard::ScopedAudioThread counted;
        r.refresh();
    }

    const auto counts = RealtimeGuard::getCounts();
    EXPECT_EQ (counts.allocations, 0) << RealtimeGuard::describeOffenders();
}
