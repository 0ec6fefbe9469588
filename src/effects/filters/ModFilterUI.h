#pragma once

#include "effects/shared/BrickWallChart.h"
#include "effects/dynamics/EnvFollower_UI.h"
#include "dsp/ADSR_UI.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Button.h"
#include "ui/ZS_Slider.h"

class FlexMorphProcessor;

//==============================================================================
/**
    FlexMorph's panel (400 x 250): on the left the follower (its level graph with the threshold
    bar, the mode button, the envelope's shape and its A, D, S, R bars), in the middle the five
    depth knobs, on the right the filter's chart with its "Res" and "Base" bars and the filter's
    LFO graph with its "Amp", "Freq", "Skew" and "Phase" bars, and "Mix" along the right edge.

    Message thread only; the processor must outlive the panel.
*/
class FlexMorphUI : public ColorShiftingComponent
{
public:
    explicit FlexMorphUI (FlexMorphProcessor* processor);
    ~FlexMorphUI() override;

    void resized() override;
    void paint (juce::Graphics&) override {}

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    BrickWallChart& getChart() noexcept                 { return chart; }
    EnvGraph& getEnvelopeGraph() noexcept               { return envelopeGraph; }
    ZS_Button& getModeButton() noexcept                 { return modeButton; }

private:
    FlexMorphProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;
    EnvGraph envelopeGraph;
    ZS_Button modeButton;
    BrickWallChart chart;
    ADSR_GenGraph shapeGraph;
    WaveGeneratorGraph lfoGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlexMorphUI)
};
