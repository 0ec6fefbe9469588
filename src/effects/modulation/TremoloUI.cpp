/*
 * Builds the tremolo's panel: one slider per registered parameter, plus the LFO's graph wired to
 * the same rate and depth parameters, so dragging it and moving a slider edit one value. The
 * constructor calls setSize after the children exist, because that call runs resized(), which
 * places the sliders by parameter index.
 */
#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/Tremolo.h"

TremoloUI::TremoloUI (TremoloProcessor& p)
    : processor (p),
      graph (&p.lfo.waveGen)
{
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (i)));
        addAndMakeVisible (slider);
        slider->showLabels();
    }

    graph.rateParam = processor.getControlParameter (TremoloProcessor::freqIndex);
    graph.depthParam = processor.getControlParameter (TremoloProcessor::depthIndex);
    graph.refreshUI();
    addAndMakeVisible (graph);

    setSize (250, 150);
    setTooltip ("Tremolo\nPulses the level of the signal with an LFO that keeps to the song's bars. "
                "Drag the graph to set its rate and depth.");
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::paint (juce::Graphics&) {}
void TremoloUI::valueChanged (juce::Value&) {}

void TremoloUI::resized()
{
    // Indexing past the array gives null, so nothing is placed until all four sliders exist.
    if (sliders.size() < TremoloProcessor::numParameters)
        return;

    const int w = getWidth(), h = getHeight();

    sliders[TremoloProcessor::skewIndex]->setBounds (20, 0, w / 2 - 25, 20);
    sliders[TremoloProcessor::mixIndex]->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    sliders[TremoloProcessor::depthIndex]->setBounds (0, 25, 20, h - 45);

    const int x = sliders[TremoloProcessor::depthIndex]->getRight();
    // At 250 x 150 the graph is 225 x 105 and ends at y = 130, leaving 20 pixels for "Freq".
    graph.setBounds (x, 25, w - x - 5, h - 45);
    sliders[TremoloProcessor::freqIndex]->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 20);
}
