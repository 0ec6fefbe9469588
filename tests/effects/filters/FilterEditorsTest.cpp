/*
 * Checks the panels of four filter and equaliser effects against exact bounds, parameter values
 * and pixels. The chart tests drive a bare chart over a nested processor. The panel tests share
 * one order: play audio, open the editor on the desktop, check its layout, play audio again, pump
 * timer ticks so that the views pick it up, then save a picture. Simulated mouse events go
 * straight to the components, and their effect is read back from the processor's parameters. The
 * host is declared before any editor or chart on it, so the processor outlives them.
 */
#include "effects/filters/AutoFilter.h"
#include "effects/filters/AutoFilterUI.h"
#include "effects/filters/GraphicEQ.h"
#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/ModFilter.h"
#include "effects/filters/ModFilterUI.h"
#include "effects/filters/MultiBandEQ.h"
#include "effects/filters/MultiBandEQ_UI.h"
#include "ui/AP_Editor.h"

#include "support/Artefacts.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    // One constant feeds the device setup, the hosts and the tone generator, so the test tones
    // keep their nominal pitch.
    constexpr double rate = 48000.0;

    class FilterEditors : public gktest::DynamicsFixture
    {
    protected:
        // Runs before the test body, so the shared device rate is in place when the first host is
        // prepared.
        FilterEditors()  { shared->deviceSetup.sampleRate = rate; }

        /** The processor's editor window (AP_Editor around its panel), shown on the desktop. */
        template <typename Panel>
        static Panel* open (InternalPlugin& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
        {
            // The caller's pointer owns the window, and the returned panel lives inside it, so the
            // panel pointer is valid only as long as that editor exists.
            editor.reset (p.createEditor());
            editor->addToDesktop (0);
            editor->setVisible (true);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // function has to return a pointer.
            EXPECT_TRUE (gktest::settleNotices());
            // An editor of another class makes the reference cast throw, while a panel of another
            // class gives a null pointer, which the callers check before they use it.
            return dynamic_cast<Panel*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
        }

        static bool saveWindow (juce::AudioProcessorEditor& editor, const juce::String& name)
        {
            return gktest::saveArtefact (editor.createComponentSnapshot (editor.getLocalBounds()), name).existsAsFile();
        }

        /** A sweep of tones, for the spectrum views. */
        static juce::AudioBuffer<float> music()
        {
            // Half a second of stereo noise at 48 kHz. The two channels then get different steady
            // tones, 220 Hz on the left and a weaker 3000 Hz on the right.
            auto in = noise (2, 24000, 3, 0.2f);
            in.addFrom (0, 0, sine (1, 24000, 220.0, rate, 0.3f), 0, 0, 24000);
            in.addFrom (1, 0, sine (1, 24000, 3000.0, rate, 0.1f), 0, 0, 24000);
            return in;
        }
    };
} // namespace

//==============================================================================
TEST_F (FilterEditors, ChartMapsIconsToTypesAndNeverChangesAFilterItShows)
{
    // The rows hold only the pairs that map both ways. Type 3 is missing because it shares icon 2
    // with type 4, and icon 2 maps back to 4.
    struct Row { int index, type; };

    for (const auto& r : { Row { 0, 1 }, Row { 1, 2 }, Row { 2, 4 }, Row { 3, 5 }, Row { 4, 6 }, Row { 5, 7 }, Row { 6, 8 } })
    {
        EXPECT_EQ (BrickWallChart::typeForIndex (r.index), r.type);
        EXPECT_EQ (BrickWallChart::indexForType (r.type), r.index);
    }

    EXPECT_EQ (BrickWallChart::indexForType (3), 2);    // the band-pass icon
    EXPECT_EQ (BrickWallChart::indexForType (9), -1);   // none
    EXPECT_EQ (BrickWallChart::indexForType (0), -2);   // left where it was

    // Type 3 is the telling case: if the chart wrote its displayed icon back to the filter, 3
    // would become icon 2 and return as type 4.
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<AutoFilterProcessor>();
    f.createFilter (3, 0);

    BrickWallChart chart (&f);
    chart.setSize (300, 200);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (chart.shapeSelector.selected, 2);
    EXPECT_EQ (f.getFilterType(), 3);

    f.createFilter (9, 0);
    ASSERT_TRUE (gktest::settleNotices());   // the chart hears of it by a change message
    EXPECT_EQ (f.getFilterType(), 9);
    // Type 9 has no icon, so the selection must be outside the icon range.
    EXPECT_FALSE (juce::isPositiveAndBelow (chart.shapeSelector.selected, chart.shapeSelector.getNumIcons()));

    // Type 0 leaves the selection alone, so this check relies on type 9 having come just before.
    // After a type with an icon, the old icon would still be selected.
    f.createFilter (0, 0);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_FALSE (juce::isPositiveAndBelow (chart.shapeSelector.selected, chart.shapeSelector.getNumIcons()));

    // A user's pick of the high shelf.
    chart.shapeSelector.selected = 5;
    // The change message is delivered asynchronously, so the new type appears only once the
    // message loop has run. Icon 5 maps to type 7.
    chart.shapeSelector.sendChangeMessage();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return f.getFilterType() == 7; }));
    EXPECT_EQ (f.getFilterType(), 7);
    EXPECT_EQ (f.getDesignType(), 7);
}

// Presses and drags set "Freq" across and "Res" up, clamped, each inside a gesture.
TEST_F (FilterEditors, ChartHandleFollowsTheMouse)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<AutoFilterProcessor>();
    BrickWallChart chart (&f);
    chart.setSize (400, 200);
    auto* freq = f.getFreqParameter();
    auto* res = f.getResParameter();

    // Values are fractions of the chart's size with y counted from the bottom, so the top left
    // corner gives 0 across and 1 up.
    chart.mouseDown (gktest::mouseAt (chart, { 0.0f, 0.0f }));
    EXPECT_NEAR (freq->getValue(), 0.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (res->getValue(), 1.0f);
    EXPECT_TRUE (freq->param->isGestureOpen());

    // 500 / 400 is 1.25 and 1 - 300 / 200 is -0.5, so both knobs must be clamped, to 1 and 0.
    chart.mouseDrag (gktest::mouseAt (chart, { 500.0f, 300.0f }, { 0.0f, 0.0f }));
    EXPECT_FLOAT_EQ (freq->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (res->getValue(), 0.0f);

    // Back inside the chart the drag follows the pointer again: 100 / 400 = 0.25 and 1 - 150 / 200
    // = 0.25.
    chart.mouseDrag (gktest::mouseAt (chart, { 100.0f, 150.0f }, { 0.0f, 0.0f }));
    EXPECT_FLOAT_EQ (freq->getValue(), 0.25f);
    EXPECT_NEAR (res->getValue(), 0.25f, 1.0e-6f);

    // Releasing must close the gesture of both parameters, as a host would otherwise go on
    // treating them as held.
    chart.mouseUp (gktest::mouseAt (chart, { 100.0f, 150.0f }, { 0.0f, 0.0f }));
    EXPECT_FALSE (freq->param->isGestureOpen());
    EXPECT_FALSE (res->param->isGestureOpen());
}

// Without a prepared rate the chart has no curve (only the points that keep 0.5..1.5 in view);
// a flat all-pass lies in the middle of that span.
TEST_F (FilterEditors, ChartCurveNeedsARateAndSpansHalfToOneAndAHalf)
{
    // This processor never goes through a host, so no sample rate reaches it.
    AutoFilterProcessor unprepared;
    BrickWallChart idle (&unprepared);
    const auto none = idle.buildResponsePath (100);
    EXPECT_EQ (none.getBounds().getWidth(), 0.0f);

    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<AutoFilterProcessor>();
    f.createFilter (9, 0);
    BrickWallChart chart (&f);
    const auto flat = chart.buildResponsePath (200);
    // The path stores the negated gain, as y grows downwards: gain 1.5 lies at the top as -1.5,
    // 0.5 at the bottom as -0.5, and the flat gain of 1 between them at -1.
    EXPECT_NEAR (flat.getBounds().getY(), -1.5f, 1.0e-6f);
    EXPECT_NEAR (flat.getBounds().getBottom(), -0.5f, 1.0e-6f);
    EXPECT_NEAR (flat.getPointAlongPath (0.1f).y, -1.0f, 1.0e-4f);
}

// The same processor serves a full window and a compact panel at once, so both views show the same
// settings.
TEST_F (FilterEditors, AutoFilterPanelInBothLayouts)
{
    auto host = makeNested<AutoFilterProcessor> (rate, 512);
    auto& f = host->as<AutoFilterProcessor>();
    f.createFilter (4, 0);
    f.getResParameter()->updateValue (0.3f, true);
    run (*host, music());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto* ui = open<AutoFilterUI> (f, editor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 500);
    EXPECT_EQ (ui->getHeight(), 312);
    // The division is done in integers: 1000 / 3 = 333, less 20 gives a width of 313. The height
    // of 297 leaves a strip of 15 below the chart.
    EXPECT_EQ (ui->getChart().getBounds(), juce::Rectangle<int> (15, 0, 2 * 500 / 3 - 20, 312 - 15));
    EXPECT_EQ (ui->getSlider (AutoFilterProcessor::resIndex)->getBounds(), juce::Rectangle<int> (0, 0, 15, 297));
    EXPECT_EQ (ui->getLfoGraph().getBounds(), juce::Rectangle<int> (347, 0, 153, 104));
    EXPECT_FALSE (ui->getSlider (AutoFilterProcessor::enabledIndex)->isVisible());   // no place
    EXPECT_TRUE (ui->getChart().shapeSelector.isVisible());
    // Type 4 was installed before the editor opened, so the chart must pick up its icon, 2,
    // without a later change.
    EXPECT_EQ (ui->getChart().shapeSelector.selected, 2);

    run (*host, music());
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 3));   // the views take what was played
    EXPECT_TRUE (saveWindow (*editor, "AutoFilterUI.png"));

    // The compact form, as the reverb's panel embeds it.
    AutoFilterUI compact (&f);
    // The flag is set after construction, so the panel has to be refreshed and laid out again to
    // adopt it. The explicit resized() does the layout even where setSize() finds the size
    // unchanged.
    compact.compactLayout = true;
    compact.refreshUI();
    compact.setSize (300, 240);
    compact.resized();
    EXPECT_EQ (compact.getChart().getBounds(), juce::Rectangle<int> (13, 0, 287, 166));
    EXPECT_FALSE (compact.getSlider (AutoFilterProcessor::mixIndex)->isVisible());
    EXPECT_FALSE (compact.getSlider (AutoFilterProcessor::lfoPhaseIndex)->isVisible());
    EXPECT_EQ (compact.getSlider (AutoFilterProcessor::lfoFreqIndex)->getName(), "Freq");
    EXPECT_EQ (compact.getSlider (AutoFilterProcessor::lfoAmpIndex)->getName(), "%");

    gktest::EditorOnDesktop shown (compact);
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 3));
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "AutoFilterUI-compact.png").existsAsFile());
    editor->removeFromDesktop();
}

//==============================================================================
TEST_F (FilterEditors, MultiBandPanelDrawsTheDisplayCurve)
{
    // No curve data must give an empty path and not a line.
    EXPECT_TRUE (MultiBandEQ_UI::buildCurvePath ({}, 450, 150).isEmpty());

    // An all-zero curve (the first preparation) is a flat line at the bottom of the box, y = H / 2.
    const auto zero = MultiBandEQ_UI::buildCurvePath (std::vector<float> (64, 0.0f), 450, 150);
    EXPECT_NEAR (zero.getPointAlongPath (100.0f).y, 75.0f, 1.0e-3f);
    // The line ends 10 short of the panel's width of 450.
    EXPECT_NEAR (zero.getBounds().getRight(), 440.0f, 1.0e-3f);

    auto host = makeNested<MultiBandEQProcessor> (rate, 512);
    auto& eq = host->as<MultiBandEQProcessor>();
    eq.getBandGainParameter (1)->setParamValue (-20.0f);
    eq.getBandGainParameter (3)->setParamValue (4.0f);
    run (*host, music());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto* ui = open<MultiBandEQ_UI> (eq, editor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getName(), "Three Band EQ");
    EXPECT_EQ (ui->getWidth(), 450);
    EXPECT_EQ (ui->getHeight(), 150);
    EXPECT_EQ (ui->getSpectrumView().getBounds(), juce::Rectangle<int> (0, 0, 450, 90));
    // A quarter of 450 is 112.5: the first slider is 112 wide, and the last starts at 338, which
    // is 450 - 112.
    EXPECT_EQ (ui->lowSlider.getBounds(), juce::Rectangle<int> (0, 90, 112, 60));
    EXPECT_EQ (ui->hiSlider.getBounds().getX(), 338);
    EXPECT_EQ (ui->lowSlider.getMidiParam(), eq.getBandGainParameter (0));

    run (*host, music());
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 3));
    EXPECT_TRUE (saveWindow (*editor, "MultiBandEQ_UI.png"));
    editor->removeFromDesktop();
}

//==============================================================================
// Presses and drags count in the panel's coordinates whichever bar receives them: one stroke
// draws the curve, and a press at the bottom of a bar reaches the bottom of the range.
TEST_F (FilterEditors, GraphicPanelTakesPressesInPanelCoordinates)
{
    struct Hit { float x; int slider; };

    // Sliders 0 and 1 are not bars, so the bars run from 2 to 32. Positions in the margins or
    // outside the panel go to the nearest end bar.
    for (const auto& h : { Hit { -5.0f, 2 }, Hit { 3.0f, 2 }, Hit { 4.0f, 2 }, Hit { 20.0f, 3 }, Hit { 445.0f, 32 }, Hit { 600.0f, 32 } })
        EXPECT_EQ (GraphicEQUI::sliderIndexAt (h.x, 450, 33), h.slider) << h.x;

    // The value is 1 - y / height, clamped: y = -10 would give about 1.07 and must stay at 1.
    EXPECT_FLOAT_EQ (GraphicEQUI::valueAt (0.0f, 150), 1.0f);
    EXPECT_FLOAT_EQ (GraphicEQUI::valueAt (150.0f, 150), 0.0f);
    EXPECT_FLOAT_EQ (GraphicEQUI::valueAt (-10.0f, 150), 1.0f);

    auto host = makeNested<GraphicEQProcessor> (rate, 512);
    auto& eq = host->as<GraphicEQProcessor>();

    // A jagged pattern makes neighbouring bars easy to tell apart in the picture: band 0 asks for
    // -30, band 1 for -33, band 4 for -42 and band 5 for -15.
    for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
        eq.getBandParameter (b)->setParamValue (-30.0f + 3.0f * (float) b - (b % 5) * 6.0f);

    run (*host, music());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto* ui = open<GraphicEQUI> (eq, editor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 450);
    EXPECT_EQ (ui->getHeight(), 150);
    ASSERT_EQ (ui->getNumSliders(), 33);
    EXPECT_EQ (ui->getSpectrumView().getBounds(), juce::Rectangle<int> (4, 4, 442, 142));
    EXPECT_EQ (ui->getSpectrumView().fade, 0.0f);
    EXPECT_EQ (ui->getSlider (2)->getBounds(), juce::Rectangle<int> (4, 4, 14, 142));
    EXPECT_FALSE (ui->getSlider (0)->isVisible());   // "Mix" and "Q" have no place
    EXPECT_FALSE (ui->getSlider (1)->isVisible());

    run (*host, music());
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 3));
    EXPECT_TRUE (saveWindow (*editor, "GraphicEQUI.png"));

    // A press at the bottom of bar 5 (panel y 146 of 150) gives the value of panel y 146; a press
    // in the margin below it, 150, reaches the bottom.
    auto* bar = ui->getSlider (7);
    // The bar starts at panel y 4, so 142 within the bar is 146 in the panel.
    const auto inBar = juce::Point<float> (5.0f, 142.0f);
    bar->mouseDown (gktest::mouseAt (*bar, inBar));
    // The panel gets the event with the bar's coordinates and must convert them. Taking y as 142
    // would give about 0.053 where 1 - 146 / 150, about 0.027, is expected.
    ui->mouseDown (gktest::mouseAt (*bar, inBar));
    EXPECT_NEAR (eq.getBandParameter (5)->getValue(), 1.0f - 146.0f / 150.0f, 1.0e-6f);

    ui->mouseDrag (gktest::mouseAt (*ui, { (float) bar->getX() + 5.0f, 150.0f }));
    EXPECT_FLOAT_EQ (eq.getBandParameter (5)->getValue(), 0.0f);

    // A stroke across draws every band it passes.
    for (float x = 4.0f; x < 446.0f; x += 7.0f)
        ui->mouseDrag (gktest::mouseAt (*ui, { x, 75.0f }));

    // The stroke moves in steps of 7 over bars 14 wide, so no bar is skipped, and y 75 of 150
    // gives 0.5.
    for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
        EXPECT_FLOAT_EQ (eq.getBandParameter (b)->getValue(), 0.5f) << b;

    // Bars below 10 pixels draw nothing.
    GraphicEQUI::EQSlider tiny (eq.getBandParameter (0));
    tiny.style = 0;   // a fixed style keeps the size it is given
    tiny.setSize (9, 100);
    juce::Image image (juce::Image::ARGB, 9, 100, true);
    juce::Graphics g (image);
    tiny.paint (g);
    // All 9 x 100 = 900 pixels must still be fully transparent, with a tolerance of 0.
    EXPECT_EQ (gktest::countNear (image, image.getBounds(), juce::Colours::transparentBlack, 0), 900);
    editor->removeFromDesktop();
}

//==============================================================================
TEST_F (FilterEditors, FlexMorphPanelLaysOutItsFollowerFilterAndDepths)
{
    auto host = makeNested<FlexMorphProcessor> (rate, 512);
    auto& f = host->as<FlexMorphProcessor>();
    f.enabledParam.setParamValue (1.0f);
    run (*host, music());

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto* ui = open<FlexMorphUI> (f, editor);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 400);
    EXPECT_EQ (ui->getHeight(), 250);

    using F = FlexMorphProcessor;
    // The graph's 133 and the threshold slider's 15 make a left column of 148, the width the mode
    // button below them takes.
    EXPECT_EQ (ui->getEnvelopeGraph().getBounds(), juce::Rectangle<int> (15, 0, 133, 166));
    EXPECT_EQ (ui->getSlider (F::thresholdIndex)->getBounds(), juce::Rectangle<int> (0, 0, 15, 166));
    EXPECT_EQ (ui->getSlider (F::mixModIndex)->getBounds(), juce::Rectangle<int> (152, 0, 66, 50));
    // The depth sliders are rows 50 high: the first starts at 0, and this one at 200 ends exactly
    // at the panel's height of 250.
    EXPECT_EQ (ui->getSlider (F::lfoAmpModIndex)->getBounds(), juce::Rectangle<int> (152, 200, 66, 50));
    EXPECT_EQ (ui->getModeButton().getBounds(), juce::Rectangle<int> (0, 170, 148, 15));
    EXPECT_EQ (ui->getChart().getBounds(), juce::Rectangle<int> (237, 0, 144, 151));
    EXPECT_EQ (ui->getSlider (F::mixIndex)->getBounds(), juce::Rectangle<int> (385, 0, 15, 250));
    // The mode has its own button, so its slider stays hidden.
    EXPECT_FALSE (ui->getSlider (F::modeIndex)->isVisible());
    EXPECT_EQ (ui->getSlider (F::attackIndex)->getName(), "A");
    EXPECT_TRUE (ui->getSlider (F::freqModIndex)->keepKnob);
    EXPECT_EQ (ui->getModeButton().getTooltip(), "Mode\nCause the envelope to track constantly, or trigger full ADSR on crossing threshold");

    // Clicking the level graph sets the threshold.
    auto& graph = ui->getEnvelopeGraph();
    // The top edge of the graph stands for the full threshold, a normalised value of 1.
    graph.mouseDown (gktest::mouseAt (graph, { 10.0f, 0.0f }));
    EXPECT_FLOAT_EQ (f.params[F::thresholdIndex]->getValue(), 1.0f);

    run (*host, music());
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 3));
    EXPECT_TRUE (saveWindow (*editor, "FlexMorphUI.png"));
    editor->removeFromDesktop();
}
