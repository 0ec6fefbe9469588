/*
 * Builds a slider per control parameter and arranges them as bars around a response chart and an
 * LFO graph. The sliders are made in index order, so a ParameterIndex value finds its slider in
 * the array, and the layout depends on that. A change message from the processor leads to
 * refreshUI, which renames the sliders and refreshes the LFO graph but moves nothing. Positions
 * are set in resized, which picks one of two arrangements by compactLayout.
 */
#include "effects/filters/AutoFilterUI.h"

#include "effects/filters/AutoFilter.h"

AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : processor (p),
      chart (p),
      lfoGraph (&p->lfo.waveGen)
{
    setName ("AutoFilterUI");

    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible (sliders.add (new ZS_Slider (processor->getControlParameter (i))));

    addAndMakeVisible (chart);
    chart.shapeSelector.setVisible (true);
    chart.shapeSelector.toFront (false);
    chart.keepShapesShown = true;
    chart.refreshUI();

    addAndMakeVisible (lfoGraph);
    lfoGraph.rateParam = processor->lfo.freqParam;
    lfoGraph.depthParam = processor->lfo.ampParam;
    lfoGraph.waveChooser.setVisible (true);
    lfoGraph.refreshUI();

    processor->addChangeListener (this);

    // Each change of size runs resized, which looks the sliders up by index, so they must all
    // exist by now.
    setSize (500, 250);
    refreshUI();
    setSize (500, 312);
}

AutoFilterUI::~AutoFilterUI()
{
    processor->removeChangeListener (this);
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void AutoFilterUI::refreshUI()
{
    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders[i];

        if (auto* p = s->getMidiParam())
            s->setName (p->getName());

        // These short names replace the parameter names just set. The constructor's refresh runs
        // before an owner can set compactLayout, so they appear at a later refresh.
        if (compactLayout && i == AutoFilterProcessor::lfoFreqIndex)
            s->setName ("Freq");
        else if (compactLayout && i == AutoFilterProcessor::lfoAmpIndex)
            s->setName ("%");

        s->showLabels();
    }

    lfoGraph.refreshUI();
}

void AutoFilterUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // A slider without a place is hidden (a slider keeps at least 10 x 10).
    auto place = [this] (int index, juce::Rectangle<int> bounds)
    {
        sliders[index]->setVisible (! bounds.isEmpty());
        sliders[index]->setBounds (bounds);
    };

    if (! compactLayout)
    {
        // At 500 x 312 the chart is 313 x 297 and ends at x 328; the LFO graph then starts at 347
        // and is 153 x 104.
        const juce::Rectangle<int> c (15, 0, (2 * W) / 3 - 20, H - 15);
        chart.setBounds (c);
        place (AutoFilterProcessor::resIndex, { c.getX() - 15, c.getY(), 15, c.getHeight() });
        place (AutoFilterProcessor::freqIndex, { c.getX(), c.getBottom(), c.getWidth(), 15 });

        const int x = c.getRight() + 19;
        const juce::Rectangle<int> g (x, 0, W - x, H / 3);
        lfoGraph.setBounds (g);
        place (AutoFilterProcessor::lfoAmpIndex, { x - 15, g.getY(), 15, g.getHeight() });
        place (AutoFilterProcessor::lfoFreqIndex, { g.getX(), g.getBottom(), g.getWidth(), 15 });
        place (AutoFilterProcessor::lfoWarpIndex, { g.getX(), g.getBottom() + 15, g.getWidth() / 2, 15 });
        place (AutoFilterProcessor::lfoPhaseIndex, { g.getX() + g.getWidth() / 2, g.getBottom() + 15, g.getWidth() / 2, 15 });
        place (AutoFilterProcessor::mixIndex, { g.getX() - 15, c.getBottom(), g.getWidth() + 15, 15 });
    }
    else
    {
        // For 213 x 200 the chart is 150 - 14 = 136 high, the bar below it ends at 149, and the
        // LFO graph runs from 150 to 187, which leaves 13 for its own bars.
        const juce::Rectangle<int> c (13, 0, W - 13, (int) (0.75f * (float) H) - 14);
        chart.setBounds (c);
        place (AutoFilterProcessor::freqIndex, { c.getX(), c.getBottom(), c.getWidth(), 13 });
        place (AutoFilterProcessor::resIndex, { c.getX() - 13, c.getY(), 13, c.getHeight() });

        const int f = c.getBottom() + 13 + 1;
        const juce::Rectangle<int> g (13, f, W - 13, H - f - 13);
        lfoGraph.setBounds (g);
        place (AutoFilterProcessor::lfoAmpIndex, { g.getX() - 13, g.getY(), 13, g.getHeight() });
        place (AutoFilterProcessor::lfoFreqIndex, { g.getX(), g.getBottom(), g.getWidth() / 2, 13 });
        place (AutoFilterProcessor::lfoWarpIndex, { g.getX() + g.getWidth() / 2, g.getBottom(), g.getWidth() / 2, 13 });
        place (AutoFilterProcessor::mixIndex, {});
        place (AutoFilterProcessor::lfoPhaseIndex, {});
    }

    // Hidden in both layouts, since the constructor made it visible with the others.
    place (AutoFilterProcessor::enabledIndex, {});
}
