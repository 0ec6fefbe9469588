#include "effects/dynamics/CompressorUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
    using CompressorEditor = gktest::DynamicsFixture;
    using P = CompressorProcessor;

    /** A compressor that has run a second of a loud, then quiet, sine while the transport played. */
    std::unique_ptr<gktest::ProcessorTestHost> makeRunning (MySharedData& shared)
    {
        auto host = gktest::DynamicsFixture::makeNested<CompressorProcessor>();
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
        auto in = gktest::DynamicsFixture::sine (2, 48000, 220.0, 48000.0, 0.9f);
        in.applyGainRamp (0, 48000, 1.0f, 0.05f);
        gktest::DynamicsFixture::run (*host, in);
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
        return host;
    }
} // namespace

TEST_F (CompressorEditor, RendersTheFullPanel)
{
    auto host = makeRunning (*shared);
    auto& c = host->as<CompressorProcessor>();
    CompressorUI ui (&c);
    EXPECT_EQ (ui.getWidth(), 600);
    EXPECT_EQ (ui.getHeight(), 500);

    gktest::EditorOnDesktop shown (ui);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "CompressorUI.png").existsAsFile());

    c.useMidSideMode = true;
    ui.refreshUI();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "CompressorUI-midside.png").existsAsFile());
    EXPECT_EQ (ui.stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Mid \xe2\x80\xa2 Side"));
    EXPECT_TRUE (ui.midToMidButton.isVisible());
    EXPECT_FALSE (ui.getSlider (P::stereoLinkIndex)->isVisible());
}

TEST_F (CompressorEditor, CompactLayoutBelowThreeHundredPixels)
{
    CompressorProcessor c;
    CompressorUI ui (&c);
    ui.setSize (400, 100);
    EXPECT_EQ (ui.getWidth(), 250);   // narrowed to 2.5 x the height

    ui.setSize (250, 100);
    gktest::EditorOnDesktop shown (ui);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "CompressorUI-compact.png").existsAsFile());
}

// The mode pairs read each other, the M/S buttons toggle off to "none", the mid/side toggle
// shows its row, and "Soft" enables and then disables the soft clip at 100 %.
TEST_F (CompressorEditor, ClicksDriveModesRoutingAndShapers)
{
    CompressorProcessor c;
    CompressorUI ui (&c);
    gktest::EditorOnDesktop shown (ui);

    ui.compressButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());   // the click is a posted message
    EXPECT_EQ (c.compressorMode.load(), 0);   // "Down" was lit

    ui.expandButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (c.compressorMode.load(), 2);
    EXPECT_TRUE (ui.expandButton.getToggleState());
    EXPECT_TRUE (ui.downButton.getToggleState());

    ui.upButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (c.compressorMode.load(), 3);

    ui.stereoModeButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (c.useMidSideMode.load());
    EXPECT_TRUE (ui.midToMidButton.isVisible());
    EXPECT_TRUE (ui.midToMidButton.getToggleState());   // midCompBy 0

    ui.midToMidButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (c.midCompBy.load(), 2);
    EXPECT_FALSE (ui.midToMidButton.getToggleState());
    EXPECT_FALSE (ui.midToSideButton.getToggleState());

    auto* soft = c.getParam (P::softClipIndex);
    ui.softButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (soft->isEnabled());
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*soft), 100.0f);
    ui.softButton.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_FALSE (soft->isEnabled());
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*soft), 100.0f);

    c.getParam (P::autoReleaseIndex)->setParamValue (1.0f);
    ui.refreshUI();
    EXPECT_FALSE (ui.getSlider (P::releaseIndex)->isEnabled());
}

TEST_F (CompressorEditor, LevelReadOutsShowDecibels)
{
    EXPECT_EQ (CompressorUI::RMSLabel::format (0.0f), "-100.0");
    EXPECT_EQ (CompressorUI::RMSLabel::format (1.0f), "0.0");
    EXPECT_EQ (CompressorUI::RMSLabel::format (0.5f), "-6.0");
}

// Dragging above the curve view sets Threshold to its top, left of it Ratio to its bottom; the
// history's zoom handle stays within 100..2000; a drag in the history sets Threshold.
TEST_F (CompressorEditor, GraphDragsSetThresholdRatioAndRate)
{
    CompressorProcessor c;
    DynamicsCurveGraph curve (&c);
    curve.setSize (200, 150);

    curve.mouseDown (gktest::mouseAt (curve, { 50.0f, 75.0f }));
    curve.mouseDrag (gktest::mouseAt (curve, { -20.0f, -30.0f }, { 50.0f, 75.0f }));
    curve.mouseUp (gktest::mouseAt (curve, { -20.0f, -30.0f }, { 50.0f, 75.0f }));
    EXPECT_FLOAT_EQ (c.getParam (P::thresholdIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (c.getParam (P::ratioIndex)->getValue(), 0.0f);

    HistoryGraph history (&c);
    history.setSize (300, 120);
    history.mouseDrag (gktest::mouseAt (history, { 10.0f, 90.0f }));
    EXPECT_NEAR (c.getParam (P::thresholdIndex)->getValue(), 0.25f, 1.0e-3f);

    history.zoom.mouseDown (gktest::mouseAt (history.zoom, { 5.0f, 5.0f }));
    history.zoom.mouseDrag (gktest::mouseAt (history.zoom, { 2000.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FLOAT_EQ (c.historyRate.load(), 2000.0f);
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::rateFor (200.0f, 3, 1), 220.0f);
    EXPECT_FLOAT_EQ (HistoryGraph::ZoomButton::rateFor (200.0f, -500, 0), 100.0f);
}

// The history waits for ten queued values before it drains the queues and scrolls by their number.
TEST_F (CompressorEditor, HistoryDrainsFromTenQueuedValuesOn)
{
    CompressorProcessor c;
    HistoryGraph history (&c);
    history.setSize (300, 120);

    for (auto* queues : { &c.levelQueues, &c.reducedQueues, &c.gainQueues })
    {
        std::vector<float> drain (1000);
        (*queues)[0].readFrom (drain.data(), 1000);
    }

    const auto queue = [&c] (int n)
    {
        const std::vector<float> values ((size_t) n, -20.0f);

        for (auto* queues : { &c.levelQueues, &c.reducedQueues, &c.gainQueues })
            (*queues)[0].write (values.data(), n);
    };

    juce::Image canvas (juce::Image::ARGB, 300, 120, true);
    juce::Graphics g (canvas);

    queue (9);
    history.paint (g);
    EXPECT_EQ (history.getWritePosition(), 0);

    queue (3);
    history.paint (g);
    EXPECT_EQ (history.getWritePosition(), 12);
}

// The history's fills share one band at Threshold's height: a -100..+20 dB scale over the level
// path's span (0 dB at a third of the height, -100 dB at five sixths), so -40 dB puts it at row 70
// of 120. There the background darkens to the raised colour at a fifth of its brightness, the level
// area shows the raised colour at 0.66 of it, and the result area lays its own middle stop on top.
TEST_F (CompressorEditor, HistoryFillsShareTheThresholdBand)
{
    CompressorProcessor c;
    c.getParam (P::thresholdIndex)->setParamValue (-40.0f);

    const auto paintAt = [&c] (float level, float result)
    {
        HistoryGraph history (&c);
        history.setSize (300, 120);

        for (auto* queues : { &c.levelQueues, &c.reducedQueues, &c.gainQueues })
        {
            std::vector<float> drain (1000);
            (*queues)[0].readFrom (drain.data(), 1000);
        }

        const std::vector<float> levels (300, level), results (300, result), gains (300, 0.0f);
        c.levelQueues[0].write (levels.data(), 300);
        c.reducedQueues[0].write (results.data(), 300);
        c.gainQueues[0].write (gains.data(), 300);

        juce::Image canvas (juce::Image::ARGB, 300, 120, true);
        juce::Graphics g (canvas);
        history.paint (g);

        struct Painted { juce::Colour at70, raised, text; };
        return Painted { canvas.getPixelAt (150, 70), history.findColour (raisedColourId),
                         history.findColour (textColourId).withRotatedHue (0.066f) };
    };

    const auto expectNear = [] (juce::Colour seen, juce::Colour expected, const char* what)
    {
        for (const auto& [a, b] : { std::pair { seen.getRed(), expected.getRed() }, std::pair { seen.getGreen(), expected.getGreen() },
                                    std::pair { seen.getBlue(), expected.getBlue() } })
            EXPECT_NEAR ((int) a, (int) b, 12) << what << ": " << seen.toDisplayString (true) << " for " << expected.toDisplayString (true);
    };

    // nothing above the bottom: the background band
    const auto background = paintAt (-100.0f, -100.0f);
    expectNear (background.at70, background.raised.withMultipliedBrightness (0.2f).withRotatedHue (-0.1f), "background");

    // a level at 0 dB covers the band: the level area's middle stop
    const auto levelTint = [] (juce::Colour raised) { return raised.withMultipliedBrightness (0.66f).withRotatedHue (-0.07f); };
    const auto level = paintAt (0.0f, -100.0f);
    expectNear (level.at70, levelTint (level.raised), "level area");

    // the result at 0 dB over it: its middle stop, the text colour at 0.9 of its brightness, half covering
    const auto result = paintAt (0.0f, 0.0f);
    expectNear (result.at70, levelTint (result.raised).overlaidWith (result.text.withMultipliedBrightness (0.9f).withAlpha ((juce::uint8) 0x80)),
                "result area");
}

// The input box sets "Sidechain" (the detector keys on channels 3 and 4) and back.
TEST_F (CompressorEditor, InputSelectorChoosesTheDetectorInput)
{
    CompressorProcessor c;
    CompressorUI ui (&c);
    EXPECT_EQ (ui.inputSelector.getSelectedId(), 1);

    ui.inputSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (AudioNode::realValueOf (*c.getParam (P::sidechainIndex)), 1.0f);

    ui.inputSelector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (AudioNode::realValueOf (*c.getParam (P::sidechainIndex)), 0.0f);
}
