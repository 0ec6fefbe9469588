#pragma once

#include "effects/shared/DynamicsCurveGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

#include <memory>

class SizzletProcessor;

//==============================================================================
/**
    The Sizzlet's editor (670 x 280): the graphic EQ's own panel on the left, and on the right
    the "Use Limiter" and "Filter Mix" buttons over the "Q" and "Mix" knobs.

    The band gains are edited in the EQ panel (the same values), so their knobs, like those of
    "Enabled" and the two switches, are hidden. The compressor's curve graph is made but has no
    place (the compressor is not in the signal path). Message thread only; it never outlives the
    processor.
*/
class SizzletProcessorUI : public ColorShiftingComponent,
                           public juce::Value::Listener
{
public:
    explicit SizzletProcessorUI (SizzletProcessor* processor);
    ~SizzletProcessorUI() override;

    void paint (juce::Graphics&) override             {}
    void resized() override;
    void valueChanged (juce::Value&) override         {}

    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }
    ZS_Button& getLimiterButton() noexcept                           { return *limiterButton; }
    ZS_Button& getFilterButton() noexcept                            { return *filterButton; }
    juce::Component& getEqualiserPanel() noexcept                    { return *equaliserPanel; }

private:
    SizzletProcessor* processor;
    std::unique_ptr<ZS_Button> limiterButton, filterButton;
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> compressorGraph;
    std::unique_ptr<juce::Component> equaliserPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SizzletProcessorUI)
};
