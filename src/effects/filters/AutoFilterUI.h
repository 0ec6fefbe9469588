#pragma once

#include "effects/shared/BrickWallChart.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class AutoFilterProcessor;

//==============================================================================
/**
    The auto filter's panel: the response chart with its "Res" bar on the left and "Freq" bar
    below, the LFO graph with its depth bar on the left and rate, warp and phase bars below, and
    "Mix". The normal layout (500 x 312) puts the LFO to the right of the chart; the compact
    layout (set compactLayout before laying the panel out; the owner gives the size) stacks the
    LFO under the chart and leaves "Mix" and "LFO Phase" out.

    Message thread only. It follows the processor's change messages; the processor must outlive it.
*/
class AutoFilterUI : public ColorShiftingComponent,
                     private juce::ChangeListener
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processor);
    ~AutoFilterUI() override;

    /** Names every slider after its parameter (compact: "Freq" and "%" for the LFO's rate and
        depth) and lets the LFO graph's chooser follow the wave type. */
    void refreshUI();

    void resized() override;
    void paint (juce::Graphics&) override {}

    /** The slider of parameter index (AutoFilterProcessor::ParameterIndex). */
    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }

    BrickWallChart& getChart() noexcept                 { return chart; }
    WaveGeneratorGraph& getLfoGraph() noexcept          { return lfoGraph; }

    bool compactLayout = false;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    AutoFilterProcessor* processor;
    BrickWallChart chart;
    WaveGeneratorGraph lfoGraph;
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
