#pragma once

#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"
#include "ui/ZS_Slider.h"

class FlangerProcessor;

//==============================================================================
/**
    The flanger's panel (400 x 250): two pads side by side, the LFO's graph ("Freq" across,
    "Depth" up) and the goniometer of the wet signal ("Feedback" across, "Spread" up), each framed
    by its sliders. The vibrato's panel has the same layout (layoutTwoPads). Message thread.
*/
class FlangerUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor& processor);
    ~FlangerUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Lays out six sliders (in the flanger's and vibrato's parameter order), the LFO graph and
        the goniometer in a w x h panel: "Warp"/"Skew" and "Mix" across the top, "Depth" and
        "Spread" as strips left of each pad, "Freq" and "Feedback" under them. */
    static void layoutTwoPads (const juce::OwnedArray<ZS_Slider>& sliders, juce::Component& graph,
                               juce::Component& goniometer, int w, int h);

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    WaveGeneratorGraph& getGraph() noexcept             { return graph; }
    Goniometer& getGoniometer() noexcept                { return goniometer; }

private:
    WaveGeneratorGraph graph;
    Goniometer goniometer;
    FlangerProcessor& processor;
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
