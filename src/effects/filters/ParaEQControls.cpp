/*
 * Lays out a band selector, three knob sliders and a graph, and keeps the selector and the graph
 * on the same band. A change in either arrives at changeListenerCallback, which reads the sender's
 * current selection and passes it to the other; a change from the processor only repaints.
 */
#include "effects/filters/ParaEQControls.h"

#include "effects/filters/ParaEQ.h"
#include "ui/Style.h"
#include "ui/ZS_Slider.h"

ParaEQControls::ParaEQControls (ParametricEQProcessor* p)
    : processor (p), graph (p)
{
    setName ("Parametric EQ");
    processor->addChangeListener (this);

    // The inclusive range gives three sliders, the number resized divides the height by.
    for (int k = DynFilterProcessor::freqIndex; k <= DynFilterProcessor::resIndex; ++k)
    {
        sliders.push_back (std::make_unique<ZS_Slider> (processor->getBand (1).getKnob (k)));
        addAndMakeVisible (*sliders.back());
    }

    // The item position is the band index, so item "1" stands for band 0.
    selector.setItems ({ "1", "2", "3", "4" });
    addAndMakeVisible (graph);
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
    graph.addChangeListener (this);
    setSize (300, 200);
}

ParaEQControls::~ParaEQControls()
{
    // The processor outlives the panel and would otherwise keep a dangling listener.
    processor->removeChangeListener (this);
    selector.removeChangeListener (this);
    graph.removeChangeListener (this);

    while (! sliders.empty())
        sliders.pop_back();
}

ZS_Slider* ParaEQControls::getSlider (int index) const noexcept
{
    return index >= 0 && index < (int) sliders.size() ? sliders[(size_t) index].get() : nullptr;
}

void ParaEQControls::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void ParaEQControls::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (0, 10, 25, h - 20);

    // Integer division: at a height of 200 the sliders start at 20, 78 and 136 and are 51 high.
    for (int i = 0; i < (int) sliders.size(); ++i)
        sliders[(size_t) i]->setBounds (35, i * ((h - 25) / 3) + 20, 35, h / 3 - 15);

    graph.setBounds (100, 10, w - 100, h - 15);
}

void ParaEQControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &selector)
    {
        const int index = selector.getSelectedIndex();

        // A negative index means nothing is selected and leaves the graph's band as it is.
        if (index >= 0)
            graph.setSelectedBand (index < ParametricEQProcessor::numBands ? &processor->getBand (index) : nullptr);
    }
    else if (source == &graph)
    {
        // Stays -1 when the graph's band is none of the four, which clears the selector.
        int index = -1;

        for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
            if (graph.getSelectedBand() == &processor->getBand (b))
                index = b;

        selector.setSelectedIndex (index);
    }

    repaint();
}
