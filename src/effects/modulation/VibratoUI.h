#pragma once

#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"
#include "ui/ZS_Slider.h"

class VibratoProcessor;

//==============================================================================
/**
    The vibrato's panel (250 x 150), laid out as the flanger's: the LFO's graph (its rate across
    and its level up: the only control of the LFO's level) and the goniometer of the output
    ("Feedback" across, "Spread" up), framed by the six sliders. Message thread.
*/
class VibratoUI : public ColorShiftingComponent,
                  public juce::Value::Listener
{
public:
    explicit VibratoUI (VibratoProcessor& processor);
    ~VibratoUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value&) override;

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    WaveGeneratorGraph& getGraph() noexcept             { return *graph; }
    Goniometer& getGoniometer() noexcept                { return goniometer; }

private:
    Goniometer goniometer;
    VibratoProcessor& processor;
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
