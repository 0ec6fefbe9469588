/*
 * Makes a slider for each parameter, shown or hidden, so that the processor's indices address the
 * slider array directly. The layout gives the EQ panel the full width less a 58 px column, which
 * holds the two buttons above the two visible knobs.
 */
#include "effects/distortion/SizzletProcessorUI.h"

#include "effects/distortion/Sizzlet.h"

using P = SizzletProcessor;

SizzletProcessorUI::SizzletProcessorUI (SizzletProcessor* p)
    : processor (p)
{
    limiterButton = std::make_unique<ZS_Button> (processor->params[P::useLimiterIndex]);
    filterButton = std::make_unique<ZS_Button> (processor->params[P::filterMixIndex]);
    addAndMakeVisible (*limiterButton);
    addAndMakeVisible (*filterButton);

    for (int i = 0; i < processor->params.size(); ++i)
    {
        auto* s = sliders.add (new ZS_Slider (processor->params[i]));
        s->keepKnob = true;

        // Only "Q" and "Mix" have a place; a knob never shrinks below 10 px, so the rest are hidden.
        addChildComponent (s);
        s->setVisible (i == P::qIndex || i == P::mixIndex);
    }

    compressorGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*compressorGraph);

    equaliserPanel.reset (processor->equaliser.createNativeUI());
    addAndMakeVisible (*equaliserPanel);

    // Has to follow the creation of all children, because the size change calls resized, which
    // dereferences them.
    setSize (670, 280);
}

SizzletProcessorUI::~SizzletProcessorUI()
{
    limiterButton.reset();
    filterButton.reset();
    equaliserPanel.reset();
    compressorGraph.reset();
    sliders.clear();
}

void SizzletProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();

    equaliserPanel->setBounds (0, 4, w - 58, h - 4);

    const int x = equaliserPanel->getRight() + 4;
    limiterButton->setBounds (x, 4, 50, 22);
    filterButton->setBounds (x, 26, 50, 22);

    // At a height of 280, k is 110: the first knob spans 52 to 162, the second 166 to 276, leaving
    // 4 px below.
    const int y0 = 52, k = (h - y0 - 8) / 2;
    sliders[P::qIndex]->setBounds (x, y0, w - x - 4, k);
    sliders[P::mixIndex]->setBounds (x, y0 + k + 4, w - x - 4, k);
}
