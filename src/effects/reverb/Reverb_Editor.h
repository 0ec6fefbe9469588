#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class ReverbProcessor;

//==============================================================================
/**
    The reverb's panel (400 x 200): "Size", "Damping", "Width" and "PreDelay" as four square knobs
    at the left, the embedded filter's compact panel beside them and "Mix" as a strip at the right.
    "Freeze" has no control here (automation and MIDI learn reach it). Paints nothing of its own.
    Message thread.
*/
class Reverb_Editor : public ColorShiftingComponent
{
public:
    explicit Reverb_Editor (ReverbProcessor& processor);
    ~Reverb_Editor() override;

    void resized() override;

    /** The slider of a parameter (ReverbProcessor::ParameterIndex), none for "Freeze". */
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    juce::Component* getFilterPanel() const noexcept    { return filterPanel.get(); }

private:
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<juce::Component> filterPanel;
    ReverbProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
