/*
 * Puts a slider, a mapping list, a MIDI monitor and three buttons around one parameter. The list
 * and the button states are always rebuilt together by refresh(), which runs at construction, on
 * the parameter's change messages, after a click on the monitor and after Clear. Map Selected
 * turns the monitor's selection into a mapping through makeMapping() and hands it to the
 * parameter, whose change message leads back to refresh(). openFor() finds the owning processor
 * and wraps a new editor in a window.
 */
#include "ParameterEditor.h"

#include "Screen.h"
#include "SettingsWindow.h"
#include "Style.h"
#include "ZS_Slider.h"
#include "params/ParameterReferencer.h"

ParameterEditor::ParameterEditor (MidiParam* p)
    : param (p), slider (std::make_unique<ZS_Slider> (p))
{
    addAndMakeVisible (*slider);
    slider->setVisible (true);
    slider->showLabels();

    mappingLabel.setJustificationType (juce::Justification::topLeft);
    mappingLabel.setColour (juce::Label::textColourId, getLookAndFeel().findColour (textColourId));
    mappingLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (mappingLabel);

    addAndMakeVisible (monitor);
    // Lets mouseDown() here hear clicks on the monitor, since a new selection can change whether
    // Map Selected is enabled. The false leaves out clicks on the monitor's child components.
    monitor.addMouseListener (this, false);
    monitor.startTimer (100);

    mapButton.onClick = [this] { mapSelectedMessage(); };
    learnButton.onClick = [this] { param->mapNextMidi(); };
    clearButton.onClick = [this] { param->clearMap(); refresh(); }; // clearMap sends no change message

    for (auto* b : { &mapButton, &learnButton, &clearButton })
        addAndMakeVisible (b);

    param->addChangeListener (this);
    refresh();
    setSize (300, 336);
}

ParameterEditor::~ParameterEditor()
{
    // The parameter outlives this editor, so a listener left registered would be called after its
    // destruction.
    param->removeChangeListener (this);
    monitor.removeMouseListener (this);
}

//==============================================================================
void ParameterEditor::openFor (juce::Component& control, MidiParam* p, juce::AudioProcessor* owner)
{
    if (p == nullptr)
        return;

    // A control inside a processor's editor, or inside a panel that processor opened.
    if (owner == nullptr)
        if (auto* editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>())
            owner = editor->getAudioProcessor();

    // Reached only when no plugin editor encloses the control, as for a control inside a settings
    // window. If this finds nothing either, the window is created with a null owner.
    if (owner == nullptr)
        if (auto* panel = control.findParentComponentOfClass<SettingsWindow>())
            owner = panel->getOwner();

    auto* window = new SettingsWindow (p->getName (100), new ParameterEditor (p), owner);
    new Screen (window); // owns the window and deletes itself with it
}

bool ParameterEditor::makeMapping (const juce::MidiMessage& message, MidiMessageParsed& mapping)
{
    if (! message.isNoteOnOrOff() && ! message.isController())
        return false;

    mapping.deviceName = {};
    mapping.message = message;
    mapping.deviceMode = 0;
    mapping.fine = false;
    // A note-on with velocity 64 gives about 0.504. JUCE does not count a note-on with velocity 0
    // as isNoteOn(), so it gives 0 like a note-off.
    mapping.midiValueNormalized = message.isNoteOn() ? (float) message.getVelocity() / 127.0f
                                : message.isController() ? (float) message.getControllerValue()
                                                         : 0.0f;
    return true;
}

juce::String ParameterEditor::describeMappings (const juce::Array<MidiMessageParsed>& mappings)
{
    if (mappings.isEmpty())
        return "No MIDI mapping";

    juce::StringArray lines;

    // Walks backwards to put the last array entry first: entries A, B come out as "Mapped: B, A".
    for (int i = mappings.size(); --i >= 0;)
        lines.add (mappings.getReference (i).message.getDescription());

    return "Mapped: " + lines.joinIntoString (", ");
}

bool ParameterEditor::mapSelectedMessage()
{
    MidiMessageParsed mapping;

    if (! makeMapping (monitor.selectedMessage, mapping))
        return false;

    param->mapMidiCommand (mapping); // its change message refreshes the list
    return true;
}

void ParameterEditor::refresh()
{
    mappingLabel.setText (describeMappings (param->getMappings()), juce::dontSendNotification);

    const auto& selected = monitor.selectedMessage;
    // The same test as in makeMapping(), so the button is enabled just for messages that can be
    // mapped; keep the two in step.
    mapButton.setEnabled (selected.isNoteOnOrOff() || selected.isController());
    clearButton.setEnabled (param->getNumMappings() > 0);
    // Mirrors the parameter's armed flag instead of the click, so the button shows whether
    // learning is really pending at this refresh.
    learnButton.setToggleState (param->armed.load(), juce::dontSendNotification);
}

void ParameterEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void ParameterEditor::mouseDown (const juce::MouseEvent& e)
{
    // The monitor has taken its selection by now (a component hears its own click first).
    if (e.eventComponent == &monitor)
        refresh();
}

//==============================================================================
void ParameterEditor::resized()
{
    auto area = getLocalBounds().reduced (8);

    slider->setBounds (area.removeFromTop (40));
    area.removeFromTop (6);
    mappingLabel.setBounds (area.removeFromTop (36));
    area.removeFromTop (4);
    monitor.setBounds (area.removeFromTop (MidiMonitor::numRows * MidiMonitor::rowHeight + 4));
    area.removeFromTop (6);

    auto buttons = area.removeFromTop (24);
    // At the default width of 300 the row is 284 wide and w is 94. Clear takes what remains, 96,
    // so the pixels lost in the division do not leave a gap at the right.
    const int w = buttons.getWidth() / 3;
    mapButton.setBounds (buttons.removeFromLeft (w).reduced (2, 0));
    learnButton.setBounds (buttons.removeFromLeft (w).reduced (2, 0));
    clearButton.setBounds (buttons.reduced (2, 0));
}

void ParameterEditor::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (panelColourId));
}
