#pragma once

#include "effects/distortion/AmpOscScope.h"
#include "effects/shared/DynamicsCurveGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

#include <memory>

class OverdriveProcessor;

//==============================================================================
/**
    The Overdrive's editor (700 x 220): the "Pre Gain" strip, the oscilloscope over the five
    distortion knobs ("Fatten", "Dist B" to "Dist E") under the header "Distortion", the
    EQ's own panel under "Equalizer", and the compressor's curve with its "Threshold", "Ratio",
    output "Gain" and "Mix" strips under "Compressor".

    "Enabled" and the four EQ gains have no control here (the EQ panel edits the same values).
    Message thread only; it never outlives the processor.
*/
class OverdriveUI : public ColorShiftingComponent,
                    public juce::Value::Listener
{
public:
    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged (juce::Value&) override     {}

    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }
    AmpOscScope& getScope() noexcept                                 { return scope; }
    juce::Component& getCompressorGraph() noexcept                   { return *compressorGraph; }
    juce::Component& getEqualiserPanel() noexcept                    { return *equaliserPanel; }

private:
    OverdriveProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;
    AmpOscScope scope;
    std::unique_ptr<DynamicsCurveGraph> compressorGraph;
    std::unique_ptr<juce::Component> equaliserPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
