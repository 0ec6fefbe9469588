/*
 * Drives the parametric equaliser's control panel with synthetic mouse events and compares layout,
 * response curve, selection and knob values. Each test hosts its own processor and settles the
 * pending parameter notices before it builds or reads the panel. Selection lives in both the graph
 * and the tab selector: the one clicked changes at once, the other follows through the message
 * loop, so those checks pump messages first. The setParamValue calls take real units such as
 * decibels, while getValue and updateValue work on the 0 to 1 range.
 */
#include "effects/filters/ParaEQ.h"
#include "effects/filters/ParaEQControls.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include "ui/ZS_Slider.h"

#include <gtest/gtest.h>

namespace
{
    using ParaEQEditor = gktest::DynamicsFixture;
}

// 300 x 200: the selector on the left, band 2's three sliders, the graph on the right; the
// curve of four 0.01 dB bands is a straight line at half the height.
TEST_F (ParaEQEditor, LaysOutSelectorSlidersAndAFlatCurve)
{
    auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = host->as<ParametricEQProcessor>();
    ASSERT_TRUE (gktest::settleNotices());
    // The panel keeps to a processor owned by host, so it is declared after host and destroyed
    // before it.
    ParaEQControls ui (&eq);

    EXPECT_EQ (ui.getSelector().getBounds(), juce::Rectangle<int> (0, 10, 25, 180));
    EXPECT_EQ (ui.getSlider (0)->getBounds(), juce::Rectangle<int> (35, 20, 35, 51));
    EXPECT_EQ (ui.getSlider (1)->getBounds(), juce::Rectangle<int> (35, 78, 35, 51));
    EXPECT_EQ (ui.getSlider (2)->getBounds(), juce::Rectangle<int> (35, 136, 35, 51));
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int> (100, 10, 200, 185));

    ui.getGraph().update();
    const auto bounds = ui.getGraph().getResponsePath().getBounds();
    EXPECT_NEAR (bounds.getY(), 92.5f, 0.2f);
    // Four gains of 0.01 dB add up to at most 0.04 dB, which on a 48 dB span over 185 pixels is
    // about 0.15 pixels; both tolerances leave room for just that.
    EXPECT_LT (bounds.getHeight(), 0.3f);

    // A disabled band drops out of the curve; a graph 8 pixels wide draws none.
    eq.getBand (1).getKnob (DynFilterProcessor::gainIndex)->setParamValue (12.0f);
    ASSERT_TRUE (gktest::settleNotices());
    ui.getGraph().update();
    EXPECT_NEAR (ui.getGraph().getResponsePath().getBounds().getY(), ParaFreqGraph::yForDecibels (12.0f, 185.0f), 1.0f)
        << "curve and handles share the ±24 dB scale";

    // The band keeps its 12 dB gain here, so a flat curve can only come from the enabled flag,
    // which update() has to read without notices being settled first.
    eq.getBand (1).enabledParam.updateValue (0.0f);
    ui.getGraph().update();
    EXPECT_LT (ui.getGraph().getResponsePath().getBounds().getHeight(), 0.3f);

    ParaFreqGraph narrow (&eq);
    narrow.setSize (8, 100);
    narrow.update();
    EXPECT_TRUE (narrow.getResponsePath().isEmpty());
}

// A click near a handle selects that band (the highest number within reach) and its tab; a drag
// moves its "Freq" and "Gain", clamped at the edges; a miss selects nothing; a tab selects a band.
TEST_F (ParaEQEditor, HandlesAndTabsSelectAndDragBands)
{
    auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = host->as<ParametricEQProcessor>();
    ASSERT_TRUE (gktest::settleNotices());
    ParaEQControls ui (&eq);
    auto& graph = ui.getGraph();
    auto& band3 = eq.getBand (2);

    // Handle position in the graph's own 200 x 185 pixels; y is inverted because screen
    // coordinates grow downwards. A frequency knob at 0.5 gives x = 100.
    const float x = 200.0f * band3.getKnob (DynFilterProcessor::freqIndex)->getValue();
    const float y = 185.0f * (1.0f - band3.getKnob (DynFilterProcessor::gainIndex)->getValue());
    graph.mouseDown (gktest::mouseAt (graph, { x + 3.0f, y }));
    EXPECT_EQ (graph.getSelectedBand(), &band3);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ui.getSelector().getSelectedIndex() == 2; }));
    EXPECT_EQ (ui.getSelector().getSelectedIndex(), 2);

    // The target lies outside the graph: unclamped, x would give 500 / 200 = 2.5 and y about 1.27,
    // both beyond the knob range.
    graph.mouseDrag (gktest::mouseAt (graph, { 500.0f, -50.0f }, { x + 3.0f, y }));
    EXPECT_FLOAT_EQ (band3.getKnob (DynFilterProcessor::freqIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (band3.getKnob (DynFilterProcessor::gainIndex)->getValue(), 1.0f);

    graph.mouseDown (gktest::mouseAt (graph, { 5.0f, 5.0f }));
    EXPECT_EQ (graph.getSelectedBand(), nullptr);
    // With no band selected the drag must do nothing; a selection left over from the first click
    // would pull the frequency to about 50 / 200 = 0.25.
    graph.mouseDrag (gktest::mouseAt (graph, { 50.0f, 50.0f }, { 5.0f, 5.0f }));
    EXPECT_FLOAT_EQ (band3.getKnob (DynFilterProcessor::freqIndex)->getValue(), 1.0f);

    auto& selector = ui.getSelector();
    selector.mouseDown (gktest::mouseAt (selector, { 10.0f, 20.0f }));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return graph.getSelectedBand() == &eq.getBand (1); }));
    EXPECT_EQ (graph.getSelectedBand(), &eq.getBand (1));

    selector.mouseDown (gktest::mouseAt (selector, { 10.0f, 100.0f }));
    // Tab 5 has no band behind it, as bands stop at index 3, so the graph has to drop its
    // selection. The wait covers both conditions because the selector changes before the graph
    // hears of it.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return selector.getSelectedIndex() == 5 && graph.getSelectedBand() == nullptr; }));
    EXPECT_EQ (selector.getSelectedIndex(), 5);
    EXPECT_EQ (graph.getSelectedBand(), nullptr);
}

TEST_F (ParaEQEditor, RendersInsideTheEditorWindow)
{
    auto host = makeNested<ParametricEQProcessor> (48000.0, 512);
    auto& eq = host->as<ParametricEQProcessor>();
    eq.getBand (0).getKnob (DynFilterProcessor::gainIndex)->setParamValue (6.0f);
    eq.getBand (1).getKnob (DynFilterProcessor::gainIndex)->setParamValue (-9.0f);
    eq.getBand (1).getKnob (DynFilterProcessor::resIndex)->setParamValue (8000.0f);
    eq.getBand (3).getKnob (DynFilterProcessor::gainIndex)->setParamValue (4.0f);
    ASSERT_TRUE (gktest::settleNotices());

    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditor());
    ASSERT_NE (editor, nullptr);
    // Declared after the editor it shows, so it is torn down first.
    gktest::EditorOnDesktop shown (*editor);

    for (int i = 0; i < 8; ++i)
    {
        run (*host, noise (2, 4096, i, 0.5f));
        ASSERT_TRUE (gktest::pumpTimerTicks (50, 2));   // the graph takes the new response
    }

    // Only the existence of the picture is checked, not its pixels; the snapshot has to be taken
    // while the editor is still on the desktop.
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "ParaEQControls.png").existsAsFile());
}
