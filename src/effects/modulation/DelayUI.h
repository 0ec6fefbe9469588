#pragma once

#include "effects/shared/BrickWallChart.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class DelayProcessor;

//==============================================================================
/**
    The delay's panel (550 x 250): for each line its gain, feedback, pan and time over the
    response chart of its filter, the filter's sweep, resonance and LFO under it; "Dry" and "Wet"
    as strips at the right. "Enabled" and the two offsets take no place. Message thread.
*/
class DelayUI : public ColorShiftingComponent,
                public juce::Button::Listener,
                public juce::ChangeListener
{
public:
    explicit DelayUI (DelayProcessor& processor);
    ~DelayUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    BrickWallChart* getChart (int line) const noexcept  { return charts[line]; }

private:
    juce::OwnedArray<ZS_Slider> sliders;
    juce::OwnedArray<BrickWallChart> charts;
    DelayProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
