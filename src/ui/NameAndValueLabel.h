#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZS_Slider;
class MidiParam;

//==============================================================================
/**
    The caption every ZS_Slider carries: its name at rest, and for one second after each change
    of the bound parameter (from the user, the host, MIDI or automation) the value as musical or
    engineering text (formatValue). It takes no clicks or focus; the slider opens its editor for
    typed values. A label whose component name contains "password" always shows asterisks, in
    its editor as well.

    Message thread only: changes from other threads arrive through the parameter attachment's
    asynchronous update.
*/
class NameAndValueLabel : public juce::Label,
                          private juce::Timer
{
public:
    NameAndValueLabel (ZS_Slider* owner, const juce::String& labelName, const juce::String& text);
    ~NameAndValueLabel() override;

    /** Stores the text shown at rest (and the component name). */
    void setName (const juce::String& newName) override;

    /** The text shown at rest. */
    const juce::String& getRestingName() const noexcept     { return name; }

    /** Follows p from now on (the slider was rebound). */
    void attachTo (MidiParam* p);

    /** Shows the bound parameter's value for one second (the attachment's callback). */
    void showValue (float newValue);

    /** True while a value is shown. */
    bool isShowingValue() const noexcept                    { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

    //==============================================================================
    /** The text for real value v with the parameter's prefix ("1/", "1:", ":1" or empty), units,
        beat quantisation kind (0 none) and the full range of its active quantisation mode. Pure. */
    static juce::String formatValue (float v, juce::String prefix, juce::String units,
                                     int beatKind, juce::Range<float> fullRange);

    /** A number as labels show it: beyond +-10 no decimals, beyond +-1 one, otherwise two, each
        rounded half up; a number that rounds to a whole one shows plain. Pure. */
    static juce::String formatNumber (float v);

    /** True for a label that edits or shows a password. */
    bool isPasswordLabel() const;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    void timerCallback() override;

    ZS_Slider* owner;
    juce::String name;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
