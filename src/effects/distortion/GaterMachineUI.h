#pragma once

#include "effects/distortion/ChanceSequenceUI.h"
#include "ui/ZS_Slider.h"

class GaterProcessor;

//==============================================================================
/** The Chance Gate's editor: the step chances to draw over the envelope's two knobs, "Attack"
    and "Release". Message thread; it never outlives its processor. */
class GaterMachineUI : public ColorShiftingComponent,
                       public juce::SettableTooltipClient
{
public:
    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override;

    void resized() override;

    ChanceSequenceUI sequenceView;

    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }

private:
    GaterProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
