#pragma once

#include "dsp/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ZS_Slider.h"

class ChorusProcessor;

//==============================================================================
/**
    The chorus's panel (250 x 150): the LFO's graph over the upper half (dragging it sets "Freq"
    and "Depth"), "Mix", "Freq", "Delay" and "Depth" side by side below ("Stereo" is reached by
    MIDI and the host only), and over everything a diagnostic of the delay line: the write head
    (white) and, twenty times magnified, the modulation offset (yellow-green) and the base delay
    (red). Message thread; the overlay reads the processor's atomics.
*/
class ChorusUI : public ColorShiftingComponent,
                 public juce::Value::Listener,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    explicit ChorusUI (ChorusProcessor& processor);
    ~ChorusUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void valueChanged (juce::Value&) override;

    /** The overlay's three marks for a panel w wide: the write head, the modulation offset and
        the base delay, x positions. Pure. */
    static juce::Array<int> overlayMarks (int w, int ringLength, double modulation, float delaySamples);

    ZS_Slider* getSlider (int index) const noexcept     { return sliders[index]; }
    WaveGeneratorGraph& getGraph() noexcept             { return *graph; }

private:
    ChorusProcessor& processor;
    juce::OwnedArray<ZS_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
