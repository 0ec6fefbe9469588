#pragma once

#include "effects/reverb/IR_Histogram.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class ConvolutionProcessor;

//==============================================================================
/**
    The convolution engine's own small panel (300 x 120): one slider per host parameter of the
    engine (its "Mix" copy) at the left and the impulse-response strip along the bottom. The
    convolution reverb's editor does not use it. Message thread.
*/
class FIRImpulseFilterUI : public ColorShiftingComponent,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    IR_Histogram& getHistogram() noexcept               { return histogram; }
    int getNumSliders() const noexcept                  { return sliders.size(); }
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }

private:
    IR_Histogram histogram;
    juce::OwnedArray<ZS_Slider> sliders;
    ConvolutionProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
