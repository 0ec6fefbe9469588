#pragma once

#include "ui/AudioLevelIndicator.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

class AudioNode;

//==============================================================================
/**
    A small mixing strip for one channel strip (AudioNode): its output meter carrying the volume
    slider, a pan control, mute and (when the node offers it) solo, and a title edited with a
    single click. Always 100 wide. The product editor shows one per deck.
    Message thread only; the node must outlive the strip.
*/
class AudioNodeUI : public juce::Component,
                    public juce::Button::Listener,
                    public juce::Timer,
                    public juce::TooltipClient
{
public:
    AudioNodeUI (AudioNode* node, juce::String name);
    ~AudioNodeUI() override;

    void resized() override;
    void timerCallback() override;
    juce::String getTooltip() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override {}

    AudioLevelIndicator& getMeter() noexcept        { return meter; }
    ZS_Slider& getPanSlider() noexcept              { return panSlider; }
    ZS_Button& getMuteButton() noexcept             { return muteButton; }
    ZS_Button& getSoloButton() noexcept             { return soloButton; }
    juce::Label& getTitle() noexcept                { return title; }

private:
    AudioNode* node;
    AudioLevelIndicator meter;
    ZS_Slider panSlider;
    ZS_Button muteButton, soloButton;
    juce::Label title { "node label" };
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
