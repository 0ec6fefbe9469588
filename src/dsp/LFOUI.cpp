/*
 * Builds the panel from the processor's parameters, then refreshes the graph on each change
 * message until the panel is destroyed.
 */
#include "LFOUI.h"

#include "WaveGenProcessor.h"
#include "ui/Style.h"

LFOUI::LFOUI (WaveGenProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      lfo (owner),
      graph (&owner.waveGen)
{
    for (int i = 0; i < lfo.getNumParams(); ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (lfo.getControlParameter (i)));
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (graph);
    graph.rateParam = lfo.freqParam;
    graph.depthParam = lfo.ampParam;
    copyColoursToGraph();
    graph.refreshUI();
    graph.waveChooser.setVisible (true);
    graph.hideChooserWhileDragging = true;

    lfo.addChangeListener (this);
    // Comes last because it triggers resized(), which lays out the sliders added above.
    setSize (300, 200);
}

LFOUI::~LFOUI()
{
    lfo.removeChangeListener (this);
}

void LFOUI::copyColoursToGraph()
{
    auto ids = ColorShiftingComponent::getShiftedColourIds();
    ids.add (darkBaseColourId);

    // Only colours set on this panel itself are passed on; the graph keeps its own for the rest.
    for (auto id : ids)
        if (isColourSpecified (id))
            graph.setColour (id, findColour (id));
}

void LFOUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 5, w, h / 2);

    const int n = sliders.size();

    // Each left edge is truncated from its exact position, so rounding does not accumulate: seven
    // sliders across 300 pixels start at 0, 42, 85.
    for (int i = 0; i < n; ++i)
        sliders[i]->setBounds ((int) ((float) i * (float) w / (float) n), h / 2, (int) ((float) w / (float) n), h / 2);
}

void LFOUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    graph.refreshUI();
}
