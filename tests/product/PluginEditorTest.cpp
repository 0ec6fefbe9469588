/*
 * Opens the product's editor on the desktop and checks what it shows, where its parts lie and what
 * its clicks change in the processor. Each test but the last builds its own ProductEditorRun,
 * clicks through the window's mouse and lets the queued messages run before it reads a result. The
 * first test also plays a drum loop from a second thread while the message thread keeps pumping.
 * The drag-out tests hand the editor a launcher that records files in place of a desktop drag. The
 * last test paints single buttons with no editor around them.
 */
#include "ProductEditorFixture.h"

#include "support/NoticeRecorder.h"

#include "ui/Style.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gktest;

namespace
{
    // Clicks the page's tab first, because the sub-tabs show on LEARN alone and a click goes
    // through the window to what is there. A null subTab leaves the page on the sub-tab it had.
    void selectPage (ProductEditorRun& r, juce::Component& page, juce::Component* subTab = nullptr)
    {
        r.click (page);

        if (subTab != nullptr)
            r.click (*subTab);
    }
} // namespace

//==============================================================================
TEST (GrooveKiln_Editor, PagesSeenWhileTheLoopPlays)
{
    ProductEditorRun r;
    auto& product = r.product();
    product.getMidiClip().setRecMidi (true);
    ASSERT_TRUE (r.run.waitForFrames());

    // Drum spectra are far from flat: the flatness thresholds at the bottom, as a user sets them.
    product.getMidiParam (GrooveKilnProc::varThresholdIndex)->updateValue (0.0f);

    // Each print holds a variance threshold of its own, so it is set here as well as the parameter
    // above, before the audio thread starts.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        product.getCorrelator().getPrint (k)->varianceThreshold = -48.0f;

    // The host's audio thread plays the loop while the editor, open on the message thread, polls.
    const auto loops = r.run.makeLoop (6, false);
    std::atomic<bool> played { false };
    // The thread uses r, loops and played by reference, so it must be joined before they go out of
    // scope. played is set after play has returned, which means that the last block is through. In
    // the waiting mode used here, play also lets the worker catch up after each block.
    std::thread audio ([&] { r.run.play (loops); played = true; });

    // Counts the prints that have learned and the notes written to their pattern rows. The
    // set-up's bar has four beats, so it holds two kicks, two snares and four hats; two learned
    // prints and four notes in total are enough to pass.
    const auto learnedAndWritten = [&]
    {
        int learned = 0;

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            if (auto* print = product.getCorrelator().getPrint (k); print != nullptr && print->learned.load())
                ++learned;

        int notes = 0;

        // noteStarts takes the row's lock while it reads, and gives an empty list for a row that
        // does not exist.
        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
            notes += (int) r.run.noteStarts (k).size();

        return learned >= 2 && notes >= 4;
    };

    // This is EXPECT and not ASSERT on purpose: ASSERT would leave the test with the thread still
    // joinable, and the destructor of std::thread would then end the whole program. After a
    // timeout the join below still waits for play to finish.
    EXPECT_TRUE (pumpUntil ([&] { return played.load(); }, 120000));
    audio.join();
    ASSERT_TRUE (learnedAndWritten());

    auto& e = *r.editor;
    // Lets the queued messages run before the picture is taken, so that it shows the state after
    // the last click. The picture is saved under the page's name, for example
    // product-editor-learn.png, and returned for counting pixels.
    const auto snap = [&] (const char* name)
    {
        EXPECT_TRUE (pumpQueuedMessages());
        auto image = r.snapshot();
        EXPECT_TRUE (saveArtefact (image, juce::String ("product-editor-") + name + ".png").existsAsFile());
        return image;
    };

    r.click (*e.fingerprintSlots[0]);
    auto learn = snap ("learn");
    EXPECT_GT (countColouredPixels (learn.getClippedImage (e.fingerprintSlots[0]->getBounds())), 200);

    selectPage (r, e.learnTab, &e.thresholdsTab);
    snap ("thresholds");
    selectPage (r, e.learnTab, &e.infoTab);
    snap ("info");
    selectPage (r, e.buildTab);
    auto build = snap ("build");

    // The lanes of rows with notes show boxes in their colours; an empty lane only the play line.
    int withNotes = -1, withoutNotes = -1;

    // The conditional picks which variable receives k, so each ends up with the last row of its
    // kind, or stays -1 if there is none. If rows 0, 2 and 3 of six have notes, withNotes is 3 and
    // withoutNotes is 5.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        (r.run.noteStarts (k).empty() ? withoutNotes : withNotes) = k;

    ASSERT_GE (withNotes, 0);
    // A lane's bounds are relative to the grid, while the picture covers the whole panel, so the
    // grid's position is added before the lane is cut out.
    const auto colouredInLane = [&] (int k)
    {
        return countColouredPixels (build.getClippedImage (e.stepGrid.getLane (k)->getBounds() + e.stepGrid.getPosition()), 40);
    };

    EXPECT_GT (colouredInLane (withNotes), 100);

    // When every row has notes there is no empty lane to compare with. Otherwise the margin of 100
    // pixels has to come from the note boxes, since the play line may colour pixels in both lanes.
    if (withoutNotes >= 0)
    {
        EXPECT_GT (colouredInLane (withNotes), colouredInLane (withoutNotes) + 100);
    }
    selectPage (r, e.mixTab);
    snap ("mix");
}

//==============================================================================
namespace
{
    /** Records the files a drag-out would hand the desktop, with their bytes at that moment. */
    struct RecordingLauncher : ExternalDragLauncher
    {
        // Reads the first file at once, because the editor deletes it when the next drag begins or
        // the editor closes. It returns true, so the editor takes the drag as started.
        bool launch (const juce::StringArray& files, bool canMove) override
        {
            launched.addArray (files);
            moveAllowed = canMove;

            if (! files.isEmpty())
                juce::File (files[0]).loadFileAsData (bytes);

            return true;
        }

        // Collects the files of all drags in order: after two drags of one file each, entry 0 is
        // the first drag's file and entry 1 the second's.
        juce::StringArray launched;
        bool moveAllowed = false;
        // loadFileAsData appends to a block that already has data, so a test has to compare these
        // bytes before it starts a second drag.
        juce::MemoryBlock bytes;
    };

    using Bounds = juce::Rectangle<int>;

    // Bounds are relative to the component's parent. The text names the component in the failure
    // message, as the numbers alone would not tell which one moved.
    void expectBounds (const juce::Component& c, Bounds expected, const char* what)
    {
        EXPECT_EQ (c.getBounds(), expected) << what;
    }
} // namespace

TEST (GrooveKiln_Editor, LaysOutEachPageAt700x550)
{
    ProductEditorRun r;
    auto& e = *r.editor;
    ASSERT_EQ (e.getName(), "Groove Kiln");
    ASSERT_EQ (e.getWidth(), 700);
    ASSERT_EQ (e.getHeight(), 550);

    // On every page.
    expectBounds (e.learnTab, { 199, 5, 100, 20 }, "LEARN");
    expectBounds (e.buildTab, { 300, 5, 100, 20 }, "BUILD");
    expectBounds (e.mixTab, { 400, 5, 100, 20 }, "MIX");
    // The left edges are 107 px apart, except for 108 between the third and fourth. With slots 103
    // px wide this leaves gaps of 4 px and one of 5: 224 + 103 = 327, and the next slot starts at
    // 332. The deck strips on MIX use the same edges.
    const int slotX[] { 10, 117, 224, 332, 439, 546 };

    for (int i = 0; i < 6; ++i)
        expectBounds (*e.fingerprintSlots[i], { slotX[i], 284, 103, 51 }, "slot");

    expectBounds (e.refreshAllButton, { 653, 288, 43, 43 }, "refresh all");
    expectBounds (e.thruMeter, { 655, 46, 40, 95 }, "THRU");
    expectBounds (e.beatsMeter, { 655, 168, 40, 95 }, "BEATS");

    // LEARN.
    expectBounds (e.binsGraph, { 10, 29, 640, 247 }, "bins graph");
    expectBounds (e.smokeGraph, { 13, 363, 634, 183 }, "smoke graph");
    expectBounds (e.frameRow, { 10, 363, 640, 183 }, "frame statistics");
    // The three sub-tabs stand side by side, 80 px each, and end at 567 + 80 = 647, which is also
    // the right edge of the smoke graph (13 + 634).
    expectBounds (e.spectrumTab, { 407, 343, 80, 17 }, "Spectrum");
    expectBounds (e.thresholdsTab, { 487, 343, 80, 17 }, "Thresholds");
    expectBounds (e.infoTab, { 567, 343, 80, 17 }, "Info");
    expectBounds (*e.matchingSlider, { 662, 383, 26, 138 }, "Matching");

    // "Thresholds": the graph is 29 px shorter, so both threshold sliders lie inside the panel.
    r.click (e.thresholdsTab);
    // The graph now ends at 363 + 154 = 517, 4 px above the sliders. These end at 521 + 25 = 546,
    // within the panel's 550, and together span 13 to 647 like the graph.
    expectBounds (e.smokeGraph, { 13, 363, 634, 154 }, "smoke graph on Thresholds");
    expectBounds (*e.thresholdSlider, { 13, 521, 317, 25 }, "Threshold");
    expectBounds (*e.varianceSlider, { 330, 521, 317, 25 }, "Variance");
    EXPECT_LE (e.varianceSlider->getBottom(), e.getHeight());

    // BUILD.
    r.click (e.buildTab);
    expectBounds (e.stepGrid, { 10, 53, 640, 223 }, "step grid");
    expectBounds (e.recordButton, { 10, 31, 60, 20 }, "record");
    expectBounds (e.snapButton, { 82, 31, 20, 20 }, "snap to grid");
    expectBounds (e.getMidiButton, { 610, 31, 40, 20 }, "get midi");
    expectBounds (*e.samplerControls, { 13, 367, 644, 179 }, "sampler controls");

    // MIX.
    r.click (e.mixTab);

    // Each strip stands above its slot; a mixing strip keeps its own width of 100.
    for (int i = 0; i < 6; ++i)
        expectBounds (*e.deckStrips[i], { slotX[i], 50, 100, 230 }, "deck strip");

    expectBounds (e.midiMeter, { 670, 365, 10, 105 }, "MIDI meter");
    expectBounds (*e.crossfadeSlider, { 40, 455, 200, 45 }, "crossfade");
    // Two groups of four bands, 22 px apart within a group. The first group ends at 106 + 22 = 128
    // and the second starts at 151.
    const int bandX[] { 40, 62, 84, 106, 151, 173, 195, 217 };

    // The eight EQ parameters are reached by counting up from thruLoIndex, so they must stay
    // consecutive and in the order of the bands on screen.
    for (int k = 0; k < 8; ++k)
        expectBounds (*e.paramSliders[GrooveKilnProc::thruLoIndex + k], { bandX[k], 377, 22, 66 }, "EQ band");

    expectBounds (*e.effectPanel1, { 281, 367, 150, 150 }, "effect panel 1");
    expectBounds (*e.effectPanel2, { 441, 367, 150, 150 }, "effect panel 2");
    // Each pair of buttons is as wide as the effect panel above it: 281 + 75 + 75 = 431, the same
    // right edge as 281 + 150.
    expectBounds (e.slot1Thru, { 281, 521, 75, 20 }, "Thru 1");
    expectBounds (e.slot1Beats, { 356, 521, 75, 20 }, "Beats 1");
    expectBounds (e.slot2Thru, { 441, 521, 75, 20 }, "Thru 2");
    expectBounds (e.slot2Beats, { 516, 521, 75, 20 }, "Beats 2");
}

TEST (GrooveKiln_Editor, ShowsEachPagesViewsOnly)
{
    ProductEditorRun r;
    auto& e = *r.editor;

    // One page to visit, with a null subTab where the page has none, and the components to find
    // visible or hidden there. A component in neither list is not checked on that page.
    struct Case
    {
        const char* name;
        juce::Component* page;
        juce::Component* subTab;
        std::vector<juce::Component*> shown, hidden;
    };

    // Single deck strips and parameter sliders stand for their whole groups here.
    std::vector<juce::Component*> mixViews { &e.midiMeter, &e.slot1Thru, &e.slot1Beats, &e.slot2Thru, &e.slot2Beats,
                                             e.effectPanel1.get(), e.effectPanel2.get(), e.crossfadeSlider.get(),
                                             e.deckStrips[0], e.paramSliders[6], e.paramSliders[13] };
    std::vector<juce::Component*> buildViews { &e.stepGrid, &e.recordButton, e.samplerControls.get(), &e.snapButton, &e.getMidiButton };
    std::vector<juce::Component*> learnViews { &e.binsGraph, &e.spectrumTab, &e.thresholdsTab, &e.infoTab };

    // Takes the first list by value and extends that copy, so the shared lists stay as they are
    // for the cases that follow.
    const auto join = [] (std::vector<juce::Component*> a, const std::vector<juce::Component*>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // The cases run in this order on one editor, so each also checks that the views of the page
    // before it were put away. matchingSlider belongs to no single page: it is expected on
    // Spectrum, Info and BUILD, and must be gone on MIX.
    const std::vector<Case> cases {
        { "Spectrum", &e.learnTab, &e.spectrumTab, join (learnViews, { &e.smokeGraph, e.matchingSlider.get() }),
          join (join (mixViews, buildViews), { &e.frameRow, e.thresholdSlider.get(), e.varianceSlider.get() }) },
        { "Thresholds", &e.learnTab, &e.thresholdsTab, join (learnViews, { &e.smokeGraph, e.thresholdSlider.get(), e.varianceSlider.get() }),
          join (join (mixViews, buildViews), { &e.frameRow }) },
        { "Info", &e.learnTab, &e.infoTab, join (learnViews, { &e.frameRow, e.matchingSlider.get() }),
          join (join (mixViews, buildViews), { &e.smokeGraph, e.thresholdSlider.get() }) },
        { "BUILD", &e.buildTab, nullptr, join (buildViews, { e.matchingSlider.get() }),
          join (join (mixViews, learnViews), { &e.smokeGraph, &e.frameRow, e.thresholdSlider.get() }) },
        { "MIX", &e.mixTab, nullptr, mixViews,
          join (join (buildViews, learnViews), { &e.smokeGraph, &e.frameRow, e.matchingSlider.get() }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        selectPage (r, *c.page, c.subTab);

        for (auto* v : c.shown)
            EXPECT_TRUE (v->isVisible()) << v->getName();

        for (auto* v : c.hidden)
            EXPECT_FALSE (v->isVisible()) << v->getName();

        // The casts give the braced list one element type, which the range loop needs to deduce
        // it.
        for (juce::Component* always : { (juce::Component*) &e.thruMeter, (juce::Component*) &e.beatsMeter,
                                         (juce::Component*) &e.refreshAllButton, (juce::Component*) e.fingerprintSlots[5] })
            EXPECT_TRUE (always->isVisible());

        // The toggle states add up as 0 or 1 each, so a sum of 1 means that exactly one page tab
        // is lit.
        EXPECT_EQ (e.learnTab.getToggleState() + e.buildTab.getToggleState() + e.mixTab.getToggleState(), 1);
    }
}

TEST (GrooveKiln_Editor, MatchingShowsTheFocusedPrintAndOnlyTheUserWritesIt)
{
    ProductEditorRun r;
    auto& e = *r.editor;
    auto& correlator = r.product().getCorrelator();
    auto* first = correlator.getPrint (0);
    auto* second = correlator.getPrint (1);
    first->matchSensitivity = 0.8f;
    second->matchSensitivity = 0.4f;

    // The parameter counts in percent and a print in fractions: a sensitivity of 0.8 reads as 80
    // here.
    const auto matching = [&e] { return e.matchingParam.param->getValue(); };
    // Takes the value in percent and converts it to the 0 to 1 that updateValue expects, then
    // pumps so that messages posted by the change have run before a print is read.
    const auto moveMatching = [&e] (float real)
    {
        e.matchingParam.updateValue (e.matchingParam.getNormalisableRange().convertTo0to1 (real));
        pumpQueuedMessages();
    };

    // Nothing focused: moving it changes no print.
    moveMatching (60.0f);
    // Had the move reached a print, its sensitivity would now be 0.6.
    EXPECT_FLOAT_EQ (first->matchSensitivity.load(), 0.8f);
    EXPECT_FLOAT_EQ (second->matchSensitivity.load(), 0.4f);

    r.click (*e.fingerprintSlots[0]);
    pumpQueuedMessages();
    // Focusing a print loads its value into the parameter. The tolerance allows for rounding in
    // the conversion to 0 to 1 and back.
    EXPECT_NEAR (matching(), 80.0f, 0.01f);
    EXPECT_EQ (e.samplerControls->getSamplePlayer(), r.product().getPlayer (0));

    moveMatching (90.0f);
    EXPECT_NEAR (first->matchSensitivity.load(), 0.9f, 1.0e-4f);

    // A print below the slider's range is shown at its end, and keeps its own value.
    r.click (*e.fingerprintSlots[1]);
    pumpQueuedMessages();
    // 0.4 would be 40, below the slider's lower end, so 50 is shown. If showing it counted as a
    // move by the user, the print would now hold 0.5.
    EXPECT_NEAR (matching(), 50.0f, 0.01f);
    EXPECT_FLOAT_EQ (second->matchSensitivity.load(), 0.4f);
    EXPECT_EQ (e.samplerControls->getSamplePlayer(), r.product().getPlayer (1));
    // Changing the focus must not write the newly shown 50 into the print that had the focus
    // before.
    EXPECT_NEAR (first->matchSensitivity.load(), 0.9f, 1.0e-4f);
}

TEST (GrooveKiln_Editor, ClicksReachTheProcessor)
{
    ProductEditorRun r;
    auto& e = *r.editor;
    auto& product = r.product();
    auto& clip = product.getMidiClip();

    // The crossfade stays as the processor has it.
    EXPECT_FLOAT_EQ (product.getParamAsValue (GrooveKilnProc::crossfadeIndex)->getValue(), 0.0f);

    r.click (e.mixTab);
    r.click (e.slot1Beats);
    // The processor counts slots from 0, so the buttons named slot1 act on slot 0 and those named
    // slot2 on slot 1.
    EXPECT_FALSE (product.isSlotOnThru (0));
    EXPECT_TRUE (e.slot1Beats.getToggleState());
    EXPECT_FALSE (e.slot1Thru.getToggleState());
    r.click (e.slot2Thru);
    EXPECT_TRUE (product.isSlotOnThru (1));
    r.click (e.slot1Thru);
    EXPECT_TRUE (product.isSlotOnThru (0));

    r.click (e.buildTab);
    // The clip is changed behind the editor's back, so refreshUI brings the button in line before
    // the click. The two clicks then start from a known off state.
    clip.setRecMidi (false);
    e.refreshUI();
    r.click (e.recordButton);
    EXPECT_TRUE (clip.getRecMidi());
    r.click (e.recordButton);
    EXPECT_FALSE (clip.getRecMidi());

    // Both snap buttons show and write the pattern's grid.
    r.click (e.snapButton);
    // A sixteenth is the grid with snapping on, and 0 means off. Each click is made on one button
    // and the state read from the other, which shows that both follow the clip.
    EXPECT_FLOAT_EQ (clip.getQuantize(), 0.0625f);
    EXPECT_TRUE (e.stepGrid.getSnapButton().getToggleState());
    r.click (e.stepGrid.getSnapButton());
    EXPECT_FLOAT_EQ (clip.getQuantize(), 0.0f);
    EXPECT_FALSE (e.snapButton.getToggleState());

    // Marks each print as learned first; without this the check after the click would also pass if
    // the button did nothing.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        product.getCorrelator().getPrint (k)->learned = true;

    r.click (e.refreshAllButton);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        EXPECT_FALSE (product.getCorrelator().getPrint (k)->learned.load());

    // The prints and their pattern rows share one colour per slot.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        EXPECT_EQ (product.getCorrelator().getPrint (k)->colour, clip.getBeatSequence (clip.getLoNote() + k)->getColour());
}

TEST (GrooveKiln_Editor, DragsThePatternOutAsAMidiFile)
{
    ProductEditorRun r;
    auto& e = *r.editor;
    auto& clip = r.product().getMidiClip();
    // Empties the pattern around the bar so that the three notes below are the only ones expected
    // in the file. Positions are in quarter notes, so the 4/4 bar ends at 4.
    clip.clearNotesWithin ({ -8.0f, 8.0f });
    clip.getBeatSequence (64)->addNoteOn (0.0f, 0.25f, 1.0f);
    clip.getBeatSequence (65)->addNoteOn (1.5f, 0.25f, 1.0f);
    clip.getBeatSequence (66)->addNoteOn (3.75f, 0.25f, 1.0f);   // ends on the bar's end

    auto launcher = std::make_unique<RecordingLauncher>();
    // Ownership goes to the editor with the move, so this plain pointer is good only while the
    // editor keeps the launcher. It is not used after r.close().
    auto* launched = launcher.get();
    e.setDragLauncher (std::move (launcher));

    r.click (e.buildTab);
    r.mouse->press (e.getMidiButton, { 20.0f, 10.0f });
    r.mouse->release (e.getMidiButton, { 20.0f, 10.0f });
    // The drag is waited for, not expected at once, as it may start from a queued message after
    // the mouse events.
    EXPECT_TRUE (pumpUntil ([&] { return ! launched->launched.isEmpty(); }));

    ASSERT_EQ (launched->launched.size(), 1);
    EXPECT_TRUE (launched->moveAllowed);
    const juce::File first (launched->launched[0]);
    EXPECT_TRUE (first.hasFileExtension (".mid"));
    EXPECT_TRUE (first.getFileName().startsWith ("temp_"));

    // Header: format 1, one track, 96 ticks per quarter note. The track: notes on ticks 0, 144
    // and 360, each followed by its note-off (the last one at the bar's end, 384), no tempo or
    // signature, and the end of the track.
    const juce::uint8 expected[] {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 29,
        0x00, 0x90, 64, 127,   0x18, 0x80, 64, 127,
        0x78, 0x90, 65, 127,   0x18, 0x80, 65, 127,
        0x81, 0x40, 0x90, 66, 127,   0x18, 0x80, 66, 127,
        0x00, 0xff, 0x2f, 0x00
    };

    // Event times are distances from the event before. A quarter of a beat is 24 ticks (0x18), the
    // gap from 24 to 144 is 120 (0x78), and that from 168 to 360 is 192, which needs two bytes:
    // 0x81 0x40 is 1 * 128 + 64. The track is thus 8 + 8 + 9 + 4 = 29 bytes, and the file 14 + 8 +
    // 29 = 51. The size is asserted first so that the loop cannot read past the recorded bytes.
    ASSERT_EQ (launched->bytes.getSize(), sizeof (expected));

    for (size_t i = 0; i < sizeof (expected); ++i)
        EXPECT_EQ ((int) static_cast<const juce::uint8*> (launched->bytes.getData())[i], (int) expected[i]) << "byte " << i;

    // A second drag replaces the first file; closing the editor deletes the second.
    e.dragOutPattern();
    // Called directly, dragOutPattern has launched by the time it returns, so no pumping is needed
    // here.
    ASSERT_EQ (launched->launched.size(), 2);
    const juce::File second (launched->launched[1]);
    EXPECT_FALSE (first.exists());
    EXPECT_TRUE (second.existsAsFile());

    r.close();
    EXPECT_FALSE (second.exists());
}

TEST (GrooveKiln_Editor, AnUnwritableDragOutGivesANoticeAndNoDrag)
{
    ProductEditorRun r;
    auto& e = *r.editor;
    auto launcher = std::make_unique<RecordingLauncher>();
    auto* launched = launcher.get();
    e.setDragLauncher (std::move (launcher));
    e.setDragOutFolder (juce::File ("/nonexistent-folder-of-groove-kiln/drag"));

    // The recorder has to exist before the drag-out, or it could miss the notice.
    NoticeRecorder notices;
    e.dragOutPattern();
    EXPECT_TRUE (pumpUntil ([&] { return notices.get().size() > 0; }));
    // Checked after the notice has arrived, when the failed attempt is over.
    EXPECT_TRUE (launched->launched.isEmpty());
}

//==============================================================================
TEST (GrooveKiln_Editor, RecordAndTabButtonsPaintTheirOwnWay)
{
    using Record = GrooveKiln_Editor::RecordButton;
    // In a 60 x 20 button the label keeps 4 px free at the right (24 + 32 = 56), at the top and at
    // the bottom. A button too small for a label gets an empty area, not a negative size.
    EXPECT_EQ (Record::labelArea (60, 20), juce::Rectangle<int> (24, 4, 32, 12));
    EXPECT_EQ (Record::labelArea (9, 6), juce::Rectangle<int> (7, 4, 0, 0));
    // The lit lamp changes with the time in milliseconds: at 2000 it has half the brightness of
    // 1500. Passing the time in makes both phases testable without waiting.
    EXPECT_NEAR (Record::lampColour (true, 1500).getBrightness(), 0.5f, 0.01f);
    EXPECT_NEAR (Record::lampColour (true, 2000).getBrightness(), 0.25f, 0.01f);
    EXPECT_NEAR (Record::lampColour (false, 1500).getBrightness(), 0.1f, 0.01f);

    using Tab = GrooveKiln_Editor::TabButton;
    const auto raised = juce::Colour (0xff6080a0), text = juce::Colour (0xffe0e0e0);
    const auto on = Tab::coloursFor (raised, text, true), off = Tab::coloursFor (raised, text, false);
    EXPECT_EQ (on.fill, raised);
    EXPECT_LT (off.fill.getBrightness(), on.fill.getBrightness());
    EXPECT_LT (off.text.getBrightness(), on.text.getBrightness());

    // The off tab closes at the bottom with a bright line; the on tab stays open.
    Tab tab ("LEARN");
    tab.setButtonText ("something else");
    tab.setSize (100, 20);
    tab.setColour (raisedColourId, raised);
    tab.setColour (textColourId, text);
    // Looks at the lowest of the tab's 20 pixel rows, leaving out 10 px at each side, and counts
    // how many of those 80 pixels are close to the text colour. An off tab must have more than 60,
    // an on tab fewer than 5.
    auto bottomLine = [&tab]
    {
        auto image = tab.createComponentSnapshot (tab.getLocalBounds());
        return countNear (image, { 10, 19, 80, 1 }, juce::Colour (0xffe0e0e0), 40);
    };

    // Sets the state without notifying listeners, as only the painting matters here.
    tab.setToggleState (false, juce::dontSendNotification);
    EXPECT_GT (bottomLine(), 60);
    tab.setToggleState (true, juce::dontSendNotification);
    EXPECT_LT (bottomLine(), 5);

    // A record button under 10 px still shows its lamp.
    Record small ("Rec");
    small.setSize (9, 30);
    small.setToggleState (true, juce::dontSendNotification);
    // The button's clock is held at 1500 so that it paints the very lamp colour that is looked for
    // below; with running time the brightness would depend on when the test runs.
    small.clock = [] { return (juce::int64) 1500; };
    auto image = small.createComponentSnapshot (small.getLocalBounds());
    EXPECT_GT (countNear (image, { 0, 0, 9, 30 }, Record::lampColour (true, 1500), 60), 0);
}
