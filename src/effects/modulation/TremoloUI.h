#pragma once

#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class TremoloProcessor;

//==============================================================================
/**
    The tremolo's panel (250 x 150): "Skew" and "Mix" across the top, "Depth" as a strip at the
    left, the LFO's graph filling the rest (dragging it sets "Freq" and "Depth") and "Freq" under
    it. Holds no state of its own. Message thread.
*/
class TremoloUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit TremoloUI (TremoloProcessor& processor);
    ~TremoloUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value&) override;

    /** One slider per host-visible parameter, in parameter order. */
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    WaveGeneratorGraph& getGraph() noexcept             { return graph; }

private:
    TremoloProcessor& processor;
    juce::OwnedArray<ZS_Slider> sliders;
    WaveGeneratorGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
