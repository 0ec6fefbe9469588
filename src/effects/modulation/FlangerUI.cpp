/*
 * Builds the flanger's panel and ties its two pads to the processor. The graph draws the
 * processor's LFO and the goniometer reads its two display queues, so the processor must outlive
 * the panel. Each pad also gets the two parameters for its axes, and the layout is a static
 * function working on whatever sliders and components it is given.
 */
#include "effects/modulation/FlangerUI.h"

#include "effects/modulation/Flanger.h"

// graph and goniometer are declared before processor and so are initialised first; they must be
// built from p, as the processor reference is not bound yet.
FlangerUI::FlangerUI (FlangerProcessor& p)
    : graph (&p.lfo.waveGen),
      goniometer (&p.scopeLeft, &p.scopeRight),
      processor (p)
{
    for (int k = 0; k < processor.getParameters().size(); ++k)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (k)));
        addAndMakeVisible (slider);
        slider->showLabels();
    }

    addAndMakeVisible (graph);
    graph.rateParam = processor.getControlParameter (FlangerProcessor::freqIndex);
    graph.depthParam = processor.getControlParameter (FlangerProcessor::depthIndex);
    graph.refreshUI();

    addAndMakeVisible (goniometer);
    goniometer.xParam = processor.getControlParameter (FlangerProcessor::feedbackIndex);
    goniometer.yParam = processor.getControlParameter (FlangerProcessor::spreadIndex);

    setSize (400, 250);
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::paint (juce::Graphics&) {}
void FlangerUI::buttonClicked (juce::Button*) {}

void FlangerUI::resized()
{
    layoutTwoPads (sliders, graph, goniometer, getWidth(), getHeight());
}

void FlangerUI::layoutTwoPads (const juce::OwnedArray<ZS_Slider>& s, juce::Component& lfoGraph, juce::Component& scope,
                               int w, int h)
{
    // The indices below go up to 5, and a shorter array would yield null pointers.
    if (s.size() < 6)
        return;

    s[4]->setBounds (20, 0, w / 2 - 25, 20);
    s[0]->setBounds (w / 2 + 25, 0, w / 2 - 25, 20);
    s[1]->setBounds (0, 25, 20, h - 45);

    // At 400 x 250 the graph spans x = 20 to 195 and y = 25 to 230, leaving 20 below it for its
    // slider.
    lfoGraph.setBounds (s[1]->getRight(), 25, w / 2 - s[1]->getRight() - 5, h - 45);
    s[3]->setBounds (lfoGraph.getX(), lfoGraph.getBottom(), lfoGraph.getWidth(), 20);
    s[5]->setBounds (lfoGraph.getRight() + 10, 25, 20, h - 45);

    // The strip s[5] spans 205 to 225, and the scope takes the remaining 175 up to the right edge.
    scope.setBounds (s[5]->getRight(), 25, w - s[5]->getRight(), h - 45);
    s[2]->setBounds (scope.getX(), scope.getBottom(), scope.getWidth(), 20);
}
