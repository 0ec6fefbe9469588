#pragma once

#include "effects/shared/BrickWallChart.h"
#include "effects/distortion/ChanceSequenceUI.h"
#include "effects/distortion/StutterViewer.h"
#include "dsp/ADSR_UI.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ZS_Slider.h"

class GlitchProcessor;

//==============================================================================
/**
    The Glitch Machine's editor: the recording with the current glitch, the sixteen step chances
    to draw, the dry ("Thru") and wet ("Glitches") meters carrying their gain sliders, the glitch
    knobs under "Grain" and "Pitch Shift", the filter's LFO wave and response chart with their
    sliders, and the envelope panel.

    Message thread; it never outlives its processor.
*/
class GlitchMachineUI : public ColorShiftingComponent,
                        public juce::SettableTooltipClient
{
public:
    explicit GlitchMachineUI (GlitchProcessor* processor);
    ~GlitchMachineUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    StutterViewer& getRecordingView() noexcept                      { return recordingView; }
    ChanceSequenceUI& getSequenceView() noexcept                    { return sequenceView; }
    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }
    AudioLevelIndicator& getDryMeter() noexcept                     { return dryMeter; }
    AudioLevelIndicator& getWetMeter() noexcept                     { return wetMeter; }
    BrickWallChart& getChart() noexcept                             { return chart; }
    WaveGeneratorGraph& getGraph() noexcept                         { return *graph; }
    ADSR_ControlUI& getEnvelopePanel() noexcept                     { return envelopePanel; }

private:
    void showChartSelector();

    GlitchProcessor* processor;
    StutterViewer recordingView;
    ChanceSequenceUI sequenceView;
    juce::OwnedArray<ZS_Slider> sliders;
    AudioLevelIndicator dryMeter;
    AudioLevelIndicator wetMeter;
    BrickWallChart chart;
    std::unique_ptr<WaveGeneratorGraph> graph;
    ADSR_ControlUI envelopePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchMachineUI)
};
