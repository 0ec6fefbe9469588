/*
 * Checks which MIDI messages can become parameter mappings, then takes one mapping through its
 * whole life in a live editor. The long test is a single chain in which each step relies on the
 * one before: the knob's menu opens the editor, a click in the monitor selects a message, Map
 * binds it, processed blocks use it, Clear drops it and Learn makes a new one. MIDI travels
 * through the host's process call, while clicks and label updates arrive through the message loop,
 * so the test pumps messages before it reads the interface.
 */
#include "core/GainProcessor.h"
#include "core/GainUI.h"
#include "params/ParameterReferencer.h"
#include "ui/AP_Editor.h"
#include "ui/ParameterEditor.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/ZS_Slider.h"

#include "support/Artefacts.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using ParameterEditorPanel = gktest::ParamTestFixture;

    /** The parameter editor on the desktop's overlay, or null. */
    ParameterEditor* findOpenEditor()
    {
        // Each cast that fails moves on to the next desktop component, so other windows are passed
        // over. With several editors open, the one at the lowest desktop index is returned.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                    if (auto* editor = dynamic_cast<ParameterEditor*> (window->getContent()))
                        return editor;

        return nullptr;
    }

    bool menuHasItem (const juce::PopupMenu& menu, int id)
    {
        // The true makes the iterator enter sub-menus, so the item is found at whatever depth it
        // sits.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id)
                return true;

        return false;
    }
} // namespace

TEST (ParameterEditorRules, OnlyNotesAndControllersBecomeMappings)
{
    // The value is compared only where mapped is true. A controller keeps its raw 100, while note
    // velocity is scaled: 127 gives 1 and a note-off gives 0.
    struct Case { juce::MidiMessage message; bool mapped; float value; };

    for (const auto& c : { Case { juce::MidiMessage::controllerEvent (2, 7, 100), true, 100.0f },
                           Case { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), true, 1.0f },
                           Case { juce::MidiMessage::noteOff (1, 60), true, 0.0f },
                           Case { juce::MidiMessage::pitchWheel (1, 100), false, 0.0f },
                           Case { juce::MidiMessage(), false, 0.0f } })
    {
        MidiMessageParsed mapping;
        ASSERT_EQ (ParameterEditor::makeMapping (c.message, mapping), c.mapped) << c.message.getDescription();

        if (c.mapped)
        {
            EXPECT_TRUE (mapping.isEqualTo (c.message));
            EXPECT_FLOAT_EQ (mapping.midiValueNormalized, c.value);
            EXPECT_TRUE (mapping.deviceName.isEmpty()) << "any device";
        }
    }

    EXPECT_EQ (ParameterEditor::describeMappings ({}), "No MIDI mapping");
}

TEST_F (ParameterEditorPanel, OpensFromTheSliderMenuAndMapsTheMonitorsSelection)
{
    ProcessorTestHost::Options options;
    options.loadSettings = false;
    auto host = std::make_unique<ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (gainType)), options);
    host->prepare (44100.0, 64);
    auto& gain = host->as<GainProcessor>();

    std::unique_ptr<juce::AudioProcessorEditor> shell (gain.createEditor());
    shell->addToDesktop (0);
    shell->setVisible (true);
    // The casts to references throw if a type is not the expected one; only the slider itself can
    // come back null, which the next line checks.
    auto* knob = dynamic_cast<GainUI&> (*dynamic_cast<AP_Editor&> (*shell).getLayout().getPanel()).getSlider (0);
    ASSERT_NE (knob, nullptr);

    // The knob's menu opens the editor in a window that belongs to the knob's processor.
    ASSERT_TRUE (menuHasItem (knob->buildContextMenu(), ZS_Slider::midiMonitorItem));
    // Calling the menu's callback directly stands for choosing the item, so no popup has to be
    // shown.
    ZS_Slider::myMenuCallback (ZS_Slider::midiMonitorItem, knob);
    EXPECT_EQ (SettingsWindow::countWindows (&gain), 1);
    auto* editor = findOpenEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getSlider().getMidiParam(), gain.gain);
    EXPECT_EQ (editor->mappingLabel.getText(), "No MIDI mapping");
    EXPECT_FALSE (editor->mapButton.isEnabled()) << "nothing selected yet";

    // Processes one silent block of 64 samples, the size given to prepare, with the message at its
    // first sample.
    const auto run = [&] (const juce::MidiMessage& m)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        host->process (buffer, midi);
    };

    // A controller reaches the processor; the monitor lists it and a click selects it.
    run (juce::MidiMessage::controllerEvent (1, 7, 100));
    // A second message gives the click something to choose between: landing on the note would fail
    // the isController check.
    run (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    const auto click = gktest::mouseAt (editor->monitor, { 20, 25 }); // row 1: the controller
    // Direct calls bypass JUCE's dispatch, which calls the component first and its mouse listeners
    // after it, so both calls are made here in that order.
    editor->monitor.mouseDown (click);
    editor->mouseDown (click); // as the monitor's mouse listener
    ASSERT_TRUE (editor->monitor.selectedMessage.isController());
    ASSERT_TRUE (editor->mapButton.isEnabled());

    ASSERT_TRUE (gktest::pumpTimerTicks (100, 2)); // the monitor's timer shows the highlight
    auto* window = editor->findParentComponentOfClass<SettingsWindow>();
    ASSERT_NE (window, nullptr);

    editor->mapButton.triggerClick();
    // triggerClick only posts a message, so the mapping appears once the loop has run.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return gain.gain->getNumMappings() == 1; }));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return editor->mappingLabel.getText().startsWith ("Mapped: ") && editor->clearButton.isEnabled(); }))
        << editor->mappingLabel.getText();
    EXPECT_TRUE (gktest::saveArtefact (window->createComponentSnapshot (window->getLocalBounds()), "parameter-editor.png").existsAsFile());

    // The mapping works: the controller moves the parameter, and the editor's slider follows.
    run (juce::MidiMessage::controllerEvent (1, 7, 0));
    // Read without pumping, because the mapping has to act within the processed block; only the
    // slider's text needs the message loop.
    EXPECT_FLOAT_EQ (gain.gain->getValue(), 0.0f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return editor->getSlider().getLabel()->getText().contains ("-100"); }))
        << editor->getSlider().getLabel()->getText();

    // The host's own change shows on the editor's slider as well.
    gain.gain->setValue (gain.gain->convertTo0to1 (-30.0f));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return editor->getSlider().getLabel()->getText().contains ("-30"); }));

    editor->clearButton.triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return editor->mappingLabel.getText() == "No MIDI mapping"; }));
    EXPECT_EQ (gain.gain->getNumMappings(), 0);

    // A mapping learned elsewhere (here through the editor's Learn) shows in its list.
    editor->learnButton.triggerClick();
    // The click is asynchronous, so the controller may be sent only once the parameter is armed;
    // sent earlier, it would not be learned.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return gain.gain->armed.load(); }));
    run (juce::MidiMessage::controllerEvent (1, 11, 5));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return editor->mappingLabel.getText().startsWith ("Mapped: "); }));

    // The editor's own slider opens another one for the same processor.
    ZS_Slider::myMenuCallback (ZS_Slider::midiMonitorItem, &editor->getSlider());
    EXPECT_EQ (SettingsWindow::countWindows (&gain), 2);

    // The windows go with their processor.
    shell.reset();
    // The shell went first because JUCE requires an editor to be deleted before its processor.
    // From here on gain, knob, editor and window must not be used.
    host.reset();
    EXPECT_EQ (SettingsWindow::countWindows(), 0);
    EXPECT_EQ (findOpenEditor(), nullptr);
}
