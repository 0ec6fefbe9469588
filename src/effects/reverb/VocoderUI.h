#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class Vocoder;

//==============================================================================
/**
    The pitch shifter's panel (400 x 200): the "Pitch Shift" knob at the top left. "Mix" has a
    hidden slider. It lays itself out again at the processor's change messages. Paints
    nothing of its own. Message thread; the processor must outlive it.
*/
class VocoderUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder& processor);
    ~VocoderUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** One slider per parameter, in parameter order. */
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }

private:
    juce::OwnedArray<ZS_Slider> sliders;
    Vocoder& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
