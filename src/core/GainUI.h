#pragma once

#include "ui/ColorShiftingComponent.h"

class GainProcessor;
class ZS_Slider;

//==============================================================================
/**
    The gain effect's panel: one labelled slider per parameter the processor reports to the host,
    the first one a 60 x 60 knob centred in the panel.

    The sliders follow their parameters' changes from the host, MIDI or automation by
    themselves, and write through them; the panel holds no value of its own.

    Message thread only; the processor outlives the panel (its editor owns it).
*/
class GainUI : public ColorShiftingComponent
{
public:
    /** 150 x 150, with slider i bound to parameter i of the processor's array. */
    explicit GainUI (GainProcessor* processor);
    ~GainUI() override;

    void resized() override;

    /** The slider of parameter i, or null. */
    ZS_Slider* getSlider (int i) const noexcept;

private:
    GainProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
