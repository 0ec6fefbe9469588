#pragma once

#include "DeckParamHolder.h"
#include "TrackLoopControl.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

class SamplePlayer;

//==============================================================================
/**
    The "Loop Roll" page of a sampler deck: the loop-roll strip with a slice-length slider and a
    slice-trigger button below it and a tall platter-speed slider on the right; 350 x 200.
    Message thread only; the deck must outlive it.
*/
class LoopRoller : public ColorShiftingComponent,
                   public juce::TooltipClient
{
public:
    explicit LoopRoller (SamplePlayer* deck);
    ~LoopRoller() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    juce::String getTooltip() override;

private:
    SamplePlayer* player;
    DeckParamHolder triggerParam, cueParam, resyncParam, slipParam;

public:
    std::unique_ptr<TrackLoopControl> loopStrip;
    std::unique_ptr<ZS_Slider> speedSlider, speedReadout, sliceLengthSlider;
    std::unique_ptr<ZS_Button> sliceTriggerButton, cueButton, resyncButton, slipButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
