/*
 * Builds the vibrato's panel from one slider per parameter, the LFO's graph and a goniometer fed
 * by the processor's two scope queues. The layout is the flanger's shared one, so a change there
 * moves this panel too.
 */
#include "effects/modulation/VibratoUI.h"

#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/Vibrato.h"

VibratoUI::VibratoUI (VibratoProcessor& p)
    : goniometer (&p.scopeLeft, &p.scopeRight),
      processor (p)
{
    for (int k = 0; k < processor.getParameters().size(); ++k)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (k)));
        addAndMakeVisible (slider);
        slider->showLabels();
    }

    graph = std::make_unique<WaveGeneratorGraph> (&processor.lfo.waveGen);
    // The graph takes the LFO's own parameters: the processor's "Depth" is the delay in
    // milliseconds, not the LFO's level.
    graph->rateParam = processor.lfo.getControlParameter (WaveGenProcessor::freqIndex);
    graph->depthParam = processor.lfo.getControlParameter (WaveGenProcessor::ampIndex);
    graph->refreshUI();
    addAndMakeVisible (*graph);

    addAndMakeVisible (goniometer);
    goniometer.xParam = processor.getControlParameter (VibratoProcessor::feedbackIndex);
    goniometer.yParam = processor.getControlParameter (VibratoProcessor::spreadIndex);

    setSize (250, 150);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::paint (juce::Graphics&) {}
void VibratoUI::valueChanged (juce::Value&) {}

void VibratoUI::resized()
{
    FlangerUI::layoutTwoPads (sliders, *graph, goniometer, getWidth(), getHeight());
}
