#pragma once

#include "WaveGeneratorUI.h"
#include "ui/ZS_Slider.h"

#include <juce_audio_processors/juce_audio_processors.h>

class WaveGenProcessor;

//==============================================================================
/**
    The LFO processor's own panel: its graph (rate and depth pad on "Freq" and "Amp", wave
    chooser) over one row of sliders, one for each of the processor's parameters.

    The sliders follow their parameters; the chooser follows the oscillator's wave type whenever
    the processor sends a change message (a scene load sets the type). Message thread only.
*/
class LFOUI : public juce::AudioProcessorEditor,
              private juce::ChangeListener
{
public:
    explicit LFOUI (WaveGenProcessor& owner);
    ~LFOUI() override;

    void resized() override;

    WaveGenProcessor& lfo;
    juce::OwnedArray<ZS_Slider> sliders;   // destroyed after the graph
    WaveGeneratorGraph graph;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void copyColoursToGraph();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOUI)
};
