#pragma once

#include "effects/modulation/CircleScope.h"
#include "effects/modulation/RingMod.h"
#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

//==============================================================================
/**
    The ring modulator's panel (620 x 400): a thin "Mix" strip at the left, the circle scope (an
    XY pad for "Freq" and "Mix") with a thin "Freq" strip under it, and a column with the
    carrier's graph, its four shape sliders, the switches "Flanger", "Chorus" and "Filter" and
    each stage's three knobs under its switch, greyed while the stage is off. The stages'
    "Enabled" sliders get no place: the switches stand in for them.

    Follows the processor's, the carrier's and the graph's change messages (a restored scene,
    a new waveform). Message thread only.
*/
class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    explicit RingModUI (RingModProcessor& processor);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Switches, knob enablement and the graph brought in line with the processor. */
    void refreshUI();

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    juce::TextButton& getStageButton (RingModProcessor::Stage stage) noexcept { return stageButtons[stage]; }
    CircleScope& getScope() noexcept                    { return scope; }
    WaveGeneratorGraph& getGraph() noexcept             { return graph; }

private:
    void enableKnobs (RingModProcessor::Stage stage, bool on);

    RingModProcessor& processor;
    WaveGeneratorGraph graph;
    CircleScope scope;
    juce::TextButton stageButtons[RingModProcessor::numStages];   // in stage order
    juce::OwnedArray<ZS_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
