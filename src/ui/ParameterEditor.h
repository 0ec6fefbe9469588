#pragma once

#include "ColorShiftingComponent.h"
#include "params/MidiMonitor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MidiParam;
struct MidiMessageParsed;
class ZS_Slider;

//==============================================================================
/**
    The parameter editor of the controls: one parameter's value, its MIDI mappings and the MIDI
    monitor, from which the selected message can be mapped to the parameter.

    "Map Selected" maps the monitor's selected note or controller message (any device);
    "Learn" arms learning for the next message; "Clear" removes every mapping. The mapping list
    follows the parameter's change messages, so mappings learned or read elsewhere show at once,
    and the slider follows the value from the host, MIDI or automation.

    A control's menu opens it through openFor, in a settings window owned by the control's
    processor, so the window goes when the processor goes.

    Message thread only; the parameter outlives the editor.
*/
class ParameterEditor : public ColorShiftingComponent,
                        public juce::ChangeListener
{
public:
    /** 300 x 336; starts the monitor's 100 ms timer. param must not be null. */
    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    /** Opens an editor for control's parameter in a settings window on a dimmed overlay; the
        window belongs to owner when given, else to the processor whose editor (or whose settings
        window) holds control. */
    static void openFor (juce::Component& control, MidiParam* param, juce::AudioProcessor* owner = nullptr);

    /** Maps the monitor's selected message to the parameter; false (and nothing changes) when it
        is not a note or controller message. */
    bool mapSelectedMessage();

    /** Refreshes the mapping text and the buttons. */
    void refresh();

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent&) override;

    //==============================================================================
    /** The mapping a chosen message gives: the message itself for every device, with the value
        learning would record; false for messages that cannot be mapped. Pure. */
    static bool makeMapping (const juce::MidiMessage& message, MidiMessageParsed& mapping);

    /** The text that lists mappings, newest first; "No MIDI mapping" for none. Pure. */
    static juce::String describeMappings (const juce::Array<MidiMessageParsed>& mappings);

    MidiMonitor monitor;
    juce::Label mappingLabel;
    juce::TextButton mapButton { "Map Selected" }, learnButton { "Learn" }, clearButton { "Clear" };

    ZS_Slider& getSlider() noexcept                 { return *slider; }

private:
    MidiParam* param;
    std::unique_ptr<ZS_Slider> slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
