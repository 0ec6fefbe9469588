/*
 * Exercises the envelope editor at three levels: its static layout and drag maths, mouse gestures
 * on a graph or slider panel, and the display state the generator publishes while it renders. The
 * fixture owns one generator, and each graph or panel is built on a pointer to it. Edits go from
 * pointer to parameter at once, but the generator's own fields and the panel follow through queued
 * messages, so tests pump before checking those. Gestures need the order move, press, drag,
 * because the move picks the segment that the drag edits. Tests also write the generator's phase
 * fields directly to reach a given moment of a note.
 */
#include "dsp/ADSR_UI.h"

#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <atomic>
#include <thread>

namespace
{
    using Layout = ADSR_GenGraph::Layout;

    /** Pixels that differ between two images of the same size. */
    int countDifferences (const juce::Image& a, const juce::Image& b)
    {
        // The loops take their bounds from the first image alone, and colours are compared
        // exactly, so the faintest change in an antialiased edge counts as one pixel.
        int n = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++n;

        return n;
    }

    // Reads the stored value back through the parameter's own range, so sliders with different
    // units can be compared with drag results such as 0.9.
    float normalisedOf (const MidiParam& p)
    {
        return p.convertTo0to1 (p.param->getValue());
    }

    /** An envelope with attack 10 ms, decay 10 ms and release 20 ms, sustain at normalised 0.4. */
    class EnvelopeEditor : public gktest::ParamTestFixture
    {
    protected:
        // At 44100 Hz a block of 441 samples lasts exactly 10 ms, which the sample counts below
        // rely on. The final pump delivers the messages queued by these settings, so that a test
        // starts with none of them pending.
        EnvelopeEditor()
        {
            envelope.setSampleRate (44100);
            envelope.attack.setParamValue (10.0f);
            envelope.decay.setParamValue (10.0f);
            envelope.release.setParamValue (20.0f);
            envelope.sustain.updateValue (0.4f, true);
            gktest::pumpQueuedMessages();
        }

        // Puts the generator at the start of an attack without a MIDI event. The old level is kept
        // as the phase's start level before it is zeroed, and the phase time is calculated last,
        // because that call takes no arguments and can only work from the fields set before it.
        void startNote()
        {
            envelope.phaseStartLevel = envelope.level;
            envelope.phase = ADSR_Generator::Attack;
            envelope.noteActive = true;
            envelope.level = 0.0f;
            envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
        }

        // The first pair is the current position and the second is where the button went down. A
        // drag's distance is their difference: (50, 0) with a press at (50, 50) means 50 px up, or
        // dy = -50.
        static juce::MouseEvent at (juce::Component& c, float x, float y, float downX, float downY)
        {
            return gktest::mouseAt (c, { x, y }, { downX, downY });
        }

        // As a fixture member it outlives the graphs and panels that are locals of a test body and
        // point to it.
        ADSR_Generator envelope;
    };
} // namespace

//==============================================================================
TEST (EnvelopeEditorMaths, SegmentsShareTheWidthByTheirTimes)
{
    // Widths run attack, decay, sustain, release as fractions of the graph. With decay on, sustain
    // takes a fixed 0.2 and the times share 0.8: 10 of 40 ms gives 0.8 * 10 / 40 = 0.2. With decay
    // off, attack and release share the whole width, 10 / 40 = 0.25, and the depth is 0. Otherwise
    // the depth is 1 - s, here 0.6. When the times add up to zero all widths are zero, sustain
    // included.
    struct Case { float a, d, r, s; bool decay; std::array<float, 4> widths; float depth; };
    const Case cases[] = {
        { 10, 10, 20, 0.4f, true,  { 0.2f, 0.2f, 0.2f, 0.4f }, 0.6f },
        { 10, 99, 30, 0.4f, false, { 0.25f, 0.0f, 0.0f, 0.75f }, 0.0f },  // the decay time plays no part
        { 0, 0, 0, 1.0f,    true,  { 0.0f, 0.0f, 0.0f, 0.0f }, 0.0f },    // nothing to draw
        { 100, 0, 0, 1.0f,  true,  { 0.8f, 0.0f, 0.2f, 0.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto layout = ADSR_GenGraph::computeLayout (c.a, c.d, c.r, c.s, c.decay);

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (layout.widths[i], c.widths[i], 1.0e-6f) << c.a << " " << c.d << " " << c.r << " segment " << i;

        EXPECT_NEAR (layout.sustainDepth, c.depth, 1.0e-6f);
    }
}

TEST (EnvelopeEditorMaths, PointerPicksTheSegmentByFullWidthBoundaries)
{
    // Over 100 px these widths put the right edges at 20, 40, 60 and 100 with decay, and at 25 and
    // 100 without. A right edge still belongs to its own column, so x = 20 is attack and 21 is
    // decay.
    const auto withDecay = ADSR_GenGraph::computeLayout (10, 10, 20, 0.5f, true);
    const auto withoutDecay = ADSR_GenGraph::computeLayout (10, 10, 30, 0.5f, false);

    // The layout is held by reference, so both layouts above must stay alive as long as the table.
    struct Case { const Layout& layout; int x; int previous; int expected; };
    const Case cases[] = {
        { withDecay, 0, 0, ADSR_GenGraph::attackSegment },
        { withDecay, 20, 0, ADSR_GenGraph::attackSegment },
        { withDecay, 21, 0, ADSR_GenGraph::decaySegment },
        { withDecay, 41, 0, ADSR_GenGraph::sustainSegment },
        { withDecay, 60, 0, ADSR_GenGraph::sustainSegment },
        { withDecay, 61, 0, ADSR_GenGraph::releaseSegment },
        { withDecay, 100, 0, ADSR_GenGraph::releaseSegment },
        { withDecay, 101, ADSR_GenGraph::decaySegment, ADSR_GenGraph::decaySegment },  // beyond: kept
        { withoutDecay, 25, 0, ADSR_GenGraph::attackSegment },
        { withoutDecay, 26, 0, ADSR_GenGraph::releaseSegment },                          // never decay or sustain
        { withoutDecay, 50, 0, ADSR_GenGraph::releaseSegment },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ADSR_GenGraph::segmentAt (c.x, 100, c.layout, c.previous), c.expected) << "x = " << c.x;
}

TEST (EnvelopeEditorMaths, HundredPixelsOfDragSpanTheRange)
{
    // One pixel is 0.01 of the range, and the result is clamped to 0..1. Sustain subtracts dy, so
    // 0.4 with dy = -80 would be 1.2 and gives 1.0. The slopes add it, so 0.1 with dy = -20 would
    // be -0.1 and gives 0.0.
    struct Case { int segment; float start; int dy; float expected; };
    const Case cases[] = {
        { ADSR_GenGraph::sustainSegment, 0.4f, -50, 0.9f },   // up raises the sustain
        { ADSR_GenGraph::sustainSegment, 0.4f, -80, 1.0f },
        { ADSR_GenGraph::sustainSegment, 0.4f, 25, 0.15f },
        { ADSR_GenGraph::attackSegment, 0.5f, 30, 0.8f },     // down raises a slope
        { ADSR_GenGraph::decaySegment, 0.5f, -30, 0.2f },
        { ADSR_GenGraph::releaseSegment, 0.1f, -20, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ADSR_GenGraph::dragValue (c.segment, c.start, c.dy), c.expected, 1.0e-6f)
            << "segment " << c.segment << " dy " << c.dy;
}

TEST (EnvelopeEditorMaths, PanelShrinksTheSlidersToBarsBelow111Pixels)
{
    // The graph takes 120 of the 200 px. The sliders fill the other 80 with a 4 px margin above
    // and below, 124 + 72 = 196, and are 34 px wide with 4 px between them.
    const auto tall = ADSR_ControlUI::computeLayout (150, 200);
    EXPECT_EQ (tall.graph, juce::Rectangle<int> (0, 0, 150, 120));
    EXPECT_TRUE (tall.knobs);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tall.sliders[(size_t) i], juce::Rectangle<int> (i * 38, 124, 34, 72)) << i;

    // In the low form the graph takes 80 of 100 px and the sliders lose their knobs. A height of
    // 111 already counts as tall.
    const auto low = ADSR_ControlUI::computeLayout (150, 100);
    EXPECT_EQ (low.graph.getHeight(), 80);
    EXPECT_FALSE (low.knobs);
    EXPECT_EQ (ADSR_ControlUI::computeLayout (150, 111).knobs, true);
}

//==============================================================================
TEST_F (EnvelopeEditor, DragOverTheSustainMovesTheLevelAndTheEnvelopeFollows)
{
    ADSR_GenGraph graph (&envelope);
    graph.setSize (100, 100);

    // With the fixture's times the columns end at 20, 40, 60 and 100 px, so x = 50 is over the
    // sustain. This move sets the hovered segment, which the press and drag then act on.
    graph.mouseMove (at (graph, 50, 50, 50, 50));
    ASSERT_EQ (graph.hoveredSegment, ADSR_GenGraph::sustainSegment);

    graph.mouseDown (at (graph, 50, 50, 50, 50));
    // 50 px up from the press adds 0.5 to the starting 0.4.
    graph.mouseDrag (at (graph, 50, 0, 50, 50));
    EXPECT_NEAR (normalisedOf (envelope.sustain), 0.9f, 1.0e-4f);

    // The pointer has left the top of the component, 80 px above the press, and the value stops at
    // the end of its range.
    graph.mouseDrag (at (graph, 50, -30, 50, 50));
    EXPECT_NEAR (normalisedOf (envelope.sustain), 1.0f, 1.0e-4f);
    graph.mouseUp (at (graph, 50, -30, 50, 50));

    // The parameter changes during the drag itself, but the generator's level arrives by message,
    // hence the wait here and not above.
    EXPECT_TRUE (gktest::pumpUntil ([this] { return std::abs (envelope.sustainLevel - 1.0f) < 1.0e-4f; }))
        << "the envelope takes the level from its parameter";

    // The slopes go the other way: 30 px down on the attack from its 0 % raises it to 0.8.
    graph.mouseMove (at (graph, 10, 50, 10, 50));
    // A slope of 0 % is 0.5 normalised, so 30 px down gives 0.5 + 0.3 = 0.8. The decay slope,
    // still at 0.5, shows that only the hovered segment was edited.
    graph.mouseDown (at (graph, 10, 50, 10, 50));
    graph.mouseDrag (at (graph, 10, 80, 10, 50));
    graph.mouseUp (at (graph, 10, 80, 10, 50));
    EXPECT_NEAR (normalisedOf (envelope.attackSlope), 0.8f, 1.0e-4f);
    EXPECT_NEAR (normalisedOf (envelope.decaySlope), 0.5f, 1.0e-4f);
}

TEST_F (EnvelopeEditor, DragWithNoSegmentHoveredChangesNothing)
{
    ADSR_GenGraph graph (&envelope);
    graph.setSize (100, 100);

    const float before[] = { normalisedOf (envelope.attackSlope), normalisedOf (envelope.decaySlope),
                             normalisedOf (envelope.sustain), normalisedOf (envelope.releaseSlope) };

    // The pointer lies over the sustain column, but no move came before the press. The press does
    // not pick a segment itself, so the drag has nothing to edit.
    graph.mouseDown (at (graph, 50, 50, 50, 50));
    graph.mouseDrag (at (graph, 50, 0, 50, 50));
    graph.mouseUp (at (graph, 50, 0, 50, 50));

    const float after[] = { normalisedOf (envelope.attackSlope), normalisedOf (envelope.decaySlope),
                            normalisedOf (envelope.sustain), normalisedOf (envelope.releaseSlope) };

    // Exact comparison is intended: the parameters must not even be rewritten with a rounded copy
    // of their value.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (before[i], after[i]) << i;
}

TEST_F (EnvelopeEditor, DragOnAnInvertedParameterStillFollowsThePointer)
{
    // Mirroring is switched on after the fixture stored 0.4. The 20 px upward drag must still end
    // at 0.4 + 0.2 = 0.6 in the stored value, not move it downwards.
    envelope.sustain.setInverted (true);
    ADSR_GenGraph graph (&envelope);
    graph.setSize (100, 100);

    graph.mouseMove (at (graph, 50, 50, 50, 50));
    graph.mouseDown (at (graph, 50, 50, 50, 50));
    graph.mouseDrag (at (graph, 50, 30, 50, 50));
    graph.mouseUp (at (graph, 50, 30, 50, 50));

    EXPECT_NEAR (normalisedOf (envelope.sustain), 0.6f, 1.0e-4f) << "up raises the drawn level, whatever the mirroring";
}

TEST_F (EnvelopeEditor, WithoutDecayTheMiddleColumnsNeverHighlightAndTheirSlidersAreOff)
{
    ADSR_ControlUI panel (&envelope);
    envelope.release.setParamValue (30.0f);
    envelope.decayEnabled = false;
    // The decay flag is a plain field, so the panel learns of its change only through this
    // message. Delivery is asynchronous, which is why the next line pumps until the slider reacts.
    envelope.sendChangeMessage();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel.sliders[1]->isEnabled(); }));

    EXPECT_TRUE (panel.sliders[0]->isEnabled());
    EXPECT_FALSE (panel.sliders[1]->isEnabled());
    EXPECT_FALSE (panel.sliders[2]->isEnabled());
    EXPECT_TRUE (panel.sliders[3]->isEnabled());

    auto& graph = panel.graph;
    graph.setSize (100, 100);

    // Attack 10 ms and release 30 ms split the 100 px at 25. The sweep includes both outer edges,
    // so each pixel position must land in one of those two columns.
    for (int x = 0; x <= 100; ++x)
    {
        graph.mouseMove (at (graph, (float) x, 50, (float) x, 50));
        EXPECT_TRUE (graph.hoveredSegment == ADSR_GenGraph::attackSegment
                     || graph.hoveredSegment == ADSR_GenGraph::releaseSegment) << x;
    }

    // A change of the Decay parameter does not switch its slider back on.
    envelope.decay.setParamValue (40.0f);
    // First wait until the new decay time has reached the generator, then keep pumping, so that a
    // wrong re-enabling of the slider would have had time to show.
    ASSERT_TRUE (gktest::pumpUntil ([this] { return std::abs (envelope.decayMs - 40.0f) < 0.01f; }));
    ASSERT_TRUE (gktest::pumpForAbsence (10));
    EXPECT_FALSE (panel.sliders[1]->isEnabled());

    envelope.decayEnabled = true;
    envelope.sendChangeMessage();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return panel.sliders[1]->isEnabled(); }));
    EXPECT_TRUE (panel.sliders[1]->isEnabled());
    EXPECT_TRUE (panel.sliders[2]->isEnabled());
}

TEST_F (EnvelopeEditor, PanelLaysOutItsSlidersAndFollowsItsParameters)
{
    ADSR_ControlUI panel (&envelope);
    ASSERT_EQ (panel.sliders.size(), 4);

    const char* names[] = { "Attack", "Decay", "Sustain", "Release" };

    // The slider order matches the segment order, so an index means the same thing in the panel
    // and the graph.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.sliders[i]->getMidiParam()->getName (100), juce::String (names[i]));

    // One panel goes from low to tall, which checks that the resize switches the knobs back on as
    // well as off.
    panel.setSize (150, 100);
    EXPECT_EQ (panel.graph.getHeight(), 80);
    EXPECT_FALSE (panel.sliders[0]->keepKnob);

    panel.setSize (150, 200);
    EXPECT_EQ (panel.graph.getHeight(), 120);
    EXPECT_TRUE (panel.sliders[0]->keepKnob);
    EXPECT_EQ (panel.sliders[3]->getBounds(), juce::Rectangle<int> (114, 124, 34, 72));

    // A host's change reaches the graph's layout and the slider's face.
    const auto before = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    envelope.attack.setValue (envelope.attack.convertTo0to1 (40.0f));
    ASSERT_TRUE (gktest::pumpQueuedMessages()); // the parameter's change messages reach the panel
    const auto after = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // The times are now 40, 10 and 20 ms, 70 in total, so the attack takes 40 / 70 of the 0.8
    // shared by the timed segments, about 0.457.
    EXPECT_NEAR (panel.graph.segmentWidths[0], 0.8f * 40.0f / 70.0f, 1.0e-3f);
    // Only the Attack slider's rectangle is compared, so the redrawn graph cannot make this pass.
    EXPECT_GT (countDifferences (before.getClippedImage (panel.sliders[0]->getBounds()),
                                 after.getClippedImage (panel.sliders[0]->getBounds())), 20)
        << "the Attack slider shows the new value";
}

TEST_F (EnvelopeEditor, GlowFollowsTheRunningPhaseOnly)
{
    ADSR_GenGraph graph (&envelope);
    graph.setSize (150, 100);
    // Renders the graph on demand, so each picture shows the state at that moment without waiting
    // for a timed repaint.
    const auto shot = [&graph] { return graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f); };

    const auto idle = shot();

    startNote();
    // 220 samples are 4.99 ms, hence the tolerance of 0.01 around half. The 88 samples further
    // down add 2 ms, moving the dot to about 0.7 of the attack.
    envelope.getValueAfter (220); // 5 ms into the 10 ms attack
    EXPECT_EQ (envelope.getDisplayState().phase, ADSR_Generator::Attack);
    EXPECT_NEAR (envelope.getDisplayState().progress, 0.5f, 0.01f);
    const auto halfway = shot();
    envelope.getValueAfter (88);
    const auto later = shot();
    EXPECT_GT (countDifferences (halfway, later), 20) << "the dot travels along the attack";

    // Setting the phase does not reach the display state by itself; rendering a few samples
    // publishes it.
    envelope.phase = ADSR_Generator::Sustain;
    envelope.getValueAfter (10);
    EXPECT_EQ (envelope.getDisplayState().progress, 0.0f);
    const auto sustain = shot();
    envelope.getValueAfter (441);
    EXPECT_EQ (countDifferences (sustain, shot()), 0) << "in sustain nothing moves";
    EXPECT_GT (countDifferences (sustain, idle), 20) << "but the sustain line is lit";

    envelope.phase = ADSR_Generator::Idle;
    envelope.level = 0.0f;
    envelope.getValueAfter (10);
    // The match must be exact: a dot or highlight left over from the note would differ from the
    // first picture.
    EXPECT_EQ (countDifferences (idle, shot()), 0) << "idle: no dot, no highlight";
}

TEST_F (EnvelopeEditor, BlocksPublishWhereTheyLeftTheEnvelope)
{
    juce::AudioBuffer<float> block (2, 441);

    startNote();
    block.clear();
    // The block ends right on the attack's boundary, where rounding decides which phase is
    // published, so both are accepted.
    envelope.applyToBlock (block); // 10 ms: the attack is over
    auto state = envelope.getDisplayState();
    EXPECT_TRUE (state.phase == ADSR_Generator::Attack || state.phase == ADSR_Generator::Decay) << state.phase;

    // Another 200 ms, far beyond the 10 ms decay, so the generator must have settled in sustain.
    for (int i = 0; i < 20; ++i)
        envelope.applyToBlock (block);

    EXPECT_EQ (envelope.getDisplayState().phase, ADSR_Generator::Sustain);
    EXPECT_EQ (envelope.getDisplayState().progress, 0.0f);

    // The release is 20 ms long, so a phase time of 5 ms is a progress of 0.25. No block is
    // rendered here, so the state is published by hand.
    envelope.phase = ADSR_Generator::Release;
    envelope.phaseTimeMs = 5.0f;
    envelope.publishDisplayState();
    EXPECT_NEAR (envelope.getDisplayState().progress, 0.25f, 1.0e-6f);
}

//==============================================================================
/** Paints the graph over and over while another thread renders the envelope, starting and
    releasing notes: the graph may read the envelope's running state only through what the blocks
    publish (ThreadSanitizer reports any plain read of it). */
TEST_F (EnvelopeEditor, GraphPaintsWhileTheAudioThreadRenders)
{
    ADSR_GenGraph graph (&envelope);
    graph.setSize (150, 100);
    std::atomic<bool> stop { false };

    std::thread audio ([this, &stop]
    {
        juce::AudioBuffer<float> block (2, 64);

        // A block of 64 samples is about 1.45 ms. The 25 blocks before the release last about 36
        // ms, enough for attack and decay to reach sustain, and the 15 after it about 22 ms,
        // enough for the 20 ms release. Each cycle of 40 blocks therefore passes through all the
        // phases.
        for (int n = 0; ! stop.load(); ++n)
        {
            if (n % 40 == 0)
                startNote();
            else if (n % 40 == 25)
            {
                // These plain fields are written only on this thread while it runs. The release
                // starts from the level reached so far.
                envelope.phase = ADSR_Generator::Release;
                envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
                envelope.phaseStartLevel = envelope.level;
            }

            block.clear();
            envelope.applyToBlock (block);
            std::this_thread::yield();
        }
    });

    juce::Image canvas (juce::Image::ARGB, 150, 100, true);

    // Painting straight into an image needs neither a window nor the message loop. The pixels are
    // not checked; what matters is that the reads overlap with the rendering.
    for (int i = 0; i < 200; ++i)
    {
        juce::Graphics g (canvas);
        graph.paintEntireComponent (g, false);
    }

    // The thread uses locals of this test and the fixture's generator, so it must be joined before
    // they go. Destroying a thread that is still joinable would end the program.
    stop = true;
    audio.join();
    SUCCEED();
}

//==============================================================================
TEST_F (EnvelopeEditor, OpensOnItsProcessorAndIsSavedAsAPicture)
{
    // A processor that shapes its block with the envelope, as effects and decks embed it.
    auto processor = std::make_unique<gktest::TestProcessor> ("Envelope Host");
    // The lambda reaches the generator through the fixture, which outlives the host that takes
    // over the processor.
    processor->process = [this] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { envelope.applyToBlock (buffer); };
    gktest::ProcessorTestHost host (std::move (processor));
    host.prepare (44100.0, 441);

    envelope.attack.setParamValue (30.0f);
    envelope.decay.setParamValue (80.0f);
    envelope.release.setParamValue (120.0f);
    envelope.attackSlope.updateValue (0.3f);
    envelope.decaySlope.updateValue (0.75f);
    envelope.sustain.updateValue (0.6f);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    ADSR_ControlUI panel (&envelope);
    panel.setSize (300, 220);
    // Declared after the panel it shows, so it is destroyed first.
    gktest::EditorOnDesktop window (panel);
    ASSERT_TRUE (window.isShowing());

    startNote();
    juce::AudioBuffer<float> block (2, 441);

    // The attack ends at 30 ms, so 70 ms is 40 ms into the 80 ms decay. The block is refilled on
    // each pass because it is processed in place, and the envelope would otherwise be applied to
    // its own output.
    for (int i = 0; i < 7; ++i) // 70 ms: the middle of the decay
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, block.getNumSamples());

        host.process (block);
    }

    EXPECT_EQ (envelope.getDisplayState().phase, ADSR_Generator::Decay);
    EXPECT_GT (block.getMagnitude (0, block.getNumSamples()), 0.1f) << "the processor shapes its output";

    // Attack, decay and sustain together take about 58 % of the width, so x = 250 of 300
    // highlights the release.
    panel.graph.mouseMove (gktest::mouseAt (panel.graph, { 250, 60 }));
    gktest::pumpFor (120); // a few of the glow's repaints for the picture; nothing checked needs them

    const auto image = window.snapshot();
    const auto file = gktest::saveArtefact (image, "envelope-editor.png");
    EXPECT_GT (file.getSize(), 1000);
}
