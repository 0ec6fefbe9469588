/*
 * Opens the gain editor in a test host and follows one parameter both ways: a host change must
 * reach the knob, its label and the drawn panel, and a drag on the knob must reach the host as a
 * gesture. Results that arrive through the message loop are waited for by pumping it, while the
 * dragged value is read at once.
 */
#include "core/GainProcessor.h"
#include "core/GainUI.h"
#include "ui/AP_Editor.h"
#include "ui/ZS_Slider.h"

#include "support/Artefacts.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using GainEditor = gktest::ParamTestFixture;
} // namespace

TEST_F (GainEditor, OpensOnItsProcessorAndFollowsTheHostAndItsOwnKnob)
{
    ProcessorTestHost::Options options;
    options.loadSettings = false;
    ProcessorTestHost host (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (gainType)), options);
    host.prepare (44100.0, 512);
    auto& gain = host.as<GainProcessor>();

    // Declared after the host, so it is destroyed first, while its processor still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (gain.createEditor());
    // The cast to a reference throws if the editor is of another type; the cast to a pointer gives
    // null, which the assertion below reports.
    auto* panel = dynamic_cast<GainUI*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
    ASSERT_NE (panel, nullptr) << "the processor's panel is the gain editor";
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* knob = panel->getSlider (0);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getMidiParam(), gain.gain);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (panel->getWidth() / 2 - 30, panel->getHeight() / 2 - 30, 60, 60));
    ASSERT_NE (knob->getLabel(), nullptr);
    EXPECT_EQ (knob->getLabel()->getRestingName(), "Gain");

    // Baseline for the image comparison below, so it has to be taken before the parameter moves.
    const auto atZero = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (gktest::saveArtefact (editor->createComponentSnapshot (editor->getLocalBounds()), "gain-editor.png").existsAsFile());

    // The host moves "Gain" to -30 dB: the knob turns and its label shows the value.
    gain.gain->setValue (gain.gain->convertTo0to1 (-30.0f));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return knob->getLabel()->getText().contains ("-30"); })) << knob->getLabel()->getText();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! gktest::sameImage (atZero, panel->createComponentSnapshot (panel->getLocalBounds())); }));
    EXPECT_TRUE (gktest::saveArtefact (editor->createComponentSnapshot (editor->getLocalBounds()), "gain-editor-host.png").existsAsFile());

    // A drag on the knob writes the parameter inside a gesture that the host hears.
    host.clearRecords();
    const float before = gain.gain->getValue();
    knob->mouseDown (gktest::mouseAt (*knob, { 30, 30 }));
    // The drag goes 30 pixels up from the knob's centre, as y grows downwards, and must raise the
    // value.
    knob->mouseDrag (gktest::mouseAt (*knob, { 30, 0 }, { 30, 30 }));
    knob->mouseUp (gktest::mouseAt (*knob, { 30, 0 }, { 30, 30 }));
    EXPECT_GT (gain.gain->getValue(), before);

    // The host hears of it from the message thread.
    bool began = false, moved = false, ended = false;

    // The flags stay set between polls, so the three events may turn up in different passes. Their
    // order is not checked.
    EXPECT_TRUE (gktest::pumpUntil ([&]
    {
        for (const auto& e : host.getParameterEvents())
        {
            began = began || (e.kind == ProcessorTestHost::ParameterEvent::gestureBegin && e.index == 0);
            moved = moved || (e.kind == ProcessorTestHost::ParameterEvent::value && e.index == 0);
            ended = ended || (e.kind == ProcessorTestHost::ParameterEvent::gestureEnd && e.index == 0);
        }

        return began && moved && ended;
    })) << began << moved << ended;
    editor->removeFromDesktop();
}
