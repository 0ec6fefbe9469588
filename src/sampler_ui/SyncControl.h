#pragma once

#include "DeckParamHolder.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_ComboBox.h"
#include "ui/ZS_Slider.h"

class SamplePlayer;

//==============================================================================
/**
    The "Tempo & Key" page of a sampler deck: sliders for the tempo ratio, the pitch in
    semitones and the platter speed, a measures menu (how many measures the clip spans when
    synced), a key menu (whole semitones) and the two sync switches; 180 x 150. The tempo slider
    is usable only while "Sync Lock" is off, and follows the switch. Message thread only; the
    deck must outlive it.
*/
class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::TooltipClient,
                    public juce::Timer
{
public:
    explicit SyncControl (SamplePlayer* deck);
    ~SyncControl() override;

    /** The semitones of a key menu text (" +3" is 3, " -5" is -5, anything else 0). Pure. */
    static int semitonesOf (const juce::String& text);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox*) override;
    void valueChanged (juce::Value&) override;
    juce::String getTooltip() override;
    void timerCallback() override {}

private:
    SamplePlayer* player;
    DeckParamHolder resyncParam, syncPositionParam, syncLockParam;

public:
    ZS_Slider tempoSlider, pitchSlider, speedSlider;
    juce::TextButton applyButton { "Apply" };
    ZS_ComboBox lengthBox { "length" }, keyBox { "key" };
    ZS_Button resyncButton, syncPositionButton, syncLockButton;

private:
    void followSyncLock();

    juce::Label tempoLabel { "tempo", "Measures" }, keyLabel { "key", "Key" };
    std::unique_ptr<juce::ParameterAttachment> syncLockFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
