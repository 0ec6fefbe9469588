#pragma once

#include "effects/shared/BrickWallChart.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"
#include "ui/ZS_Slider.h"

class BitCrusherProcessor;

//==============================================================================
/**
    The BitCrusher's editor: "Bits" and "Rate Redux" knobs, a phase scope of the output that is
    also a pad for "Noise" (across) and "Spread" (up), the noise filter's response chart and its
    LFO's wave, a toggle for "Noise Mode" and the "Mix" strip.

    Message thread only; it follows the processor's change messages (a scene load) and never
    outlives the processor.
*/
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener
{
public:
    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The noise button sets "Noise Mode" when its state differs from it. */
    void buttonClicked (juce::Button* b) override;

    /** The processor changed (a scene load): the wave chooser and the button follow it. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The strip labelled "Noise Mode", between the chart's left edge and the button. */
    juce::Rectangle<int> getNoiseModeLabelArea() const;

    const juce::OwnedArray<ZS_Slider>& getSliders() const noexcept  { return sliders; }
    Goniometer& getScope() noexcept                                  { return scope; }
    juce::DrawableButton& getNoiseButton() noexcept                  { return noiseButton; }
    BrickWallChart& getChart() noexcept                              { return *chart; }
    WaveGeneratorGraph& getGraph() noexcept                          { return *graph; }

private:
    BitCrusherProcessor* processor;
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> graph;
    Goniometer scope;
    juce::DrawableButton noiseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
