#include "effects/filters/DynAutoFilterUI.h"
#include "effects/filters/DynFilter.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include "dsp/filters/Filter.h"
#include "ui/ZS_Slider.h"

#include <gtest/gtest.h>

namespace
{
    using DynAutoFilterEditor = gktest::DynamicsFixture;

    std::string designName (DynFilterProcessor& p)
    {
        const juce::ScopedLock sl (p.getFilterLock());
        return p.getDisplayDesign()->getName();
    }
} // namespace

// Opening the editor changes nothing: the menus show the running design; a user's choice installs
// one, keeping the type across families where the new family has it.
TEST_F (DynAutoFilterEditor, MenusShowTheRunningDesignAndInstallOnlyAChoice)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = host->as<DynFilterProcessor>();
    ASSERT_TRUE (p.installDesign (4, 4));   // Chebyshev II band pass
    ASSERT_TRUE (gktest::settleNotices());

    DynAutoFilterUI ui (&p);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_EQ (designName (p), "Chebyshev II Band Pass");
    EXPECT_EQ (ui.getFamilyBox().getSelectedId(), 4);
    EXPECT_EQ (ui.getTypeBox().getSelectedId(), 4);
    EXPECT_TRUE (ui.getFamilyBox().isVisible());
    EXPECT_EQ (ui.getTypeBox().getNumItems(), 7);

    ui.getTypeBox().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (designName (p), "Chebyshev II Band Stop");

    ui.getFamilyBox().setSelectedId (5, juce::sendNotificationSync);   // Elliptic keeps type 5
    EXPECT_EQ (designName (p), "Elliptic Band Stop");
    EXPECT_EQ (ui.getTypeBox().getNumItems(), 4);

    ui.getFamilyBox().setSelectedId (8, juce::sendNotificationSync);   // Custom has no 5: Two-Pole
    EXPECT_EQ (designName (p), "Custom Two-Pole");
    EXPECT_EQ (ui.getTypeBox().getSelectedId(), 1);

    // A design installed elsewhere shows in the boxes.
    ASSERT_TRUE (p.installDesign (2, 6));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ui.getFamilyBox().getSelectedId() == 2 && ui.getTypeBox().getSelectedId() == 6; }));
    EXPECT_EQ (ui.getFamilyBox().getSelectedId(), 2);
    EXPECT_EQ (ui.getTypeBox().getSelectedId(), 6);
}

// 400 x 200: the menus top left, the four sliders below them, the display on the right; the
// display's marker follows "Gain" on a low shelf and "Res" on a band shelf.
TEST_F (DynAutoFilterEditor, LaysOutMenusSlidersAndDisplayAndPairsTheMarker)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = host->as<DynFilterProcessor>();
    DynAutoFilterUI ui (&p);

    EXPECT_EQ (ui.getBounds().getWidth(), 400);
    EXPECT_EQ (ui.getBounds().getHeight(), 200);
    EXPECT_EQ (ui.getFamilyBox().getBounds(), juce::Rectangle<int> (5, 0, 100, 20));
    EXPECT_EQ (ui.getTypeBox().getBounds(), juce::Rectangle<int> (5, 35, 100, 20));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ui.getSlider (i)->getBounds(), juce::Rectangle<int> (5 + 25 * i, 60, 25, 140)) << i;

    EXPECT_EQ (ui.getDisplay().getBounds(), juce::Rectangle<int> (105, 0, 290, 200));

    ui.getFamilyBox().setSelectedId (1, juce::sendNotificationSync);
    ui.getTypeBox().setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (ui.getDisplay().getXParam(), p.getKnob (DynFilterProcessor::freqIndex));
    EXPECT_EQ (ui.getDisplay().getYParam(), p.getKnob (DynFilterProcessor::gainIndex));
    EXPECT_EQ (ui.getSlider (2)->getName(), "Gain");
    EXPECT_EQ (ui.getSlider (3)->getName(), "Slope");

    ui.getTypeBox().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (ui.getDisplay().getYParam(), p.getKnob (DynFilterProcessor::resIndex));
}

// The curve: an all-pass is flat at 1 with scale 1; the marker sets both knobs on a click and
// holds them at 0 or 1 past the edges on a drag.
TEST_F (DynAutoFilterEditor, DisplayScalesTheCurveAndDragsItsTwoKnobs)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = host->as<DynFilterProcessor>();
    ASSERT_TRUE (p.installDesign (1, 9));
    ASSERT_TRUE (gktest::settleNotices());

    DynAutoFilterUI ui (&p);
    auto& display = ui.getDisplay();
    display.update();
    EXPECT_FLOAT_EQ (display.getYScale(), 1.0f);
    EXPECT_NEAR (display.getResponsePath().getBounds().getBottom(), 1.0f, 1.0e-4f);

    ASSERT_TRUE (p.installDesign (1, 4));
    ASSERT_TRUE (gktest::settleNotices());
    ui.refreshUI();
    display.mouseDown (gktest::mouseAt (display, { 145.0f, 50.0f }));
    EXPECT_NEAR (p.getKnob (1)->getValue(), 0.5f, 0.01f);
    EXPECT_NEAR (p.getKnob (3)->getValue(), 0.75f, 0.01f);

    display.mouseDrag (gktest::mouseAt (display, { -40.0f, 400.0f }, { 145.0f, 50.0f }));
    EXPECT_FLOAT_EQ (p.getKnob (1)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (p.getKnob (3)->getValue(), 0.0f);
}

// The whole editor window, with noise through a Butterworth band pass, looked at as a PNG.
TEST_F (DynAutoFilterEditor, RendersInsideTheEditorWindow)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = host->as<DynFilterProcessor>();
    ASSERT_TRUE (p.installDesign (2, 4));
    p.getKnob (1)->setParamValue (2000.0f);
    p.getKnob (3)->setParamValue (3000.0f);
    ASSERT_TRUE (gktest::settleNotices());

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    gktest::EditorOnDesktop shown (*editor);

    for (int i = 0; i < 8; ++i)
    {
        run (*host, noise (2, 4096, i, 0.5f));
        ASSERT_TRUE (gktest::pumpTimerTicks (50, 2));   // the display takes the new response
    }

    const auto image = shown.snapshot();
    EXPECT_TRUE (gktest::saveArtefact (image, "DynAutoFilterUI.png").existsAsFile());
    EXPECT_GT (gktest::countColouredPixels (image), 1000);
}
