/*
 * Makes one slider per processor parameter, in parameter order, so the processor's index constants
 * address the slider array directly. The layout runs from left to right, and each panel's place is
 * derived from the bounds just given to its neighbour. Painting then reads those bounds back to
 * put the headers above the panels, so the titles follow a changed layout.
 */
#include "effects/distortion/OverdriveUI.h"

#include "effects/distortion/Overdrive.h"
#include "ui/StylePainting.h"

using P = OverdriveProcessor;

OverdriveUI::OverdriveUI (OverdriveProcessor* p)
    : processor (p),
      scope (p)
{
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    for (int i = P::fattenIndex; i <= P::distEIndex; ++i)
        sliders[i]->keepKnob = true;

    // No place in the panel: a knob never shrinks below 10 px, so these are hidden, not left in a corner.
    for (const int unplaced : { (int) P::enabledIndex, (int) P::lowIndex, (int) P::midIndex, (int) P::midHiIndex, (int) P::hiIndex })
        sliders[unplaced]->setVisible (false);

    addAndMakeVisible (scope);

    compressorGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*compressorGraph);

    equaliserPanel.reset (processor->equaliser.createNativeUI());
    addAndMakeVisible (*equaliserPanel);

    // Comes last because a size change calls resized at once, and resized dereferences the graph
    // and the EQ panel made above.
    setSize (700, 220);
}

OverdriveUI::~OverdriveUI()
{
    equaliserPanel.reset();
    compressorGraph.reset();
}

void OverdriveUI::resized()
{
    const double w = getWidth(), h = getHeight();
    const auto place = [this] (int index, int x, int y, int width, int height) { sliders[index]->setBounds (x, y, width, height); };

    place (P::preGainIndex, 0, 0, 20, getHeight());

    const int left = sliders[P::preGainIndex]->getRight() + 4;
    scope.setBounds (left, 12, (int) (0.4 * w), (int) (0.6 * h - 12.0));

    // Five knobs and one gap of 0.2 k after the first share the scope's width: at 700 px, 280 /
    // 5.2 gives k = 53.8, with knobs starting at 0, 1.2 k, 2.2 k, 3.2 k and 4.2 k.
    const double k = 0.4 * w / 5.2;
    const int top = (int) (0.6 * h + 4.0);
    const int knobHeight = (int) (h - (0.6 * h + 4.0));
    place (P::fattenIndex, left, top, (int) k, knobHeight);

    for (int i = 1; i <= 4; ++i)
        place (P::fattenIndex + i, (int) ((0.2 + i) * k + left), top, (int) k, knobHeight);

    equaliserPanel->setBounds (scope.getRight() + 4, 12, (int) (0.2 * w), (int) (h - 12.0 - 5.0));

    // The margins hold the strips around the graph. At 700 px the graph spans 472 to 660: the
    // threshold strip starts 17 px to its left, and gain and mix at 665 and 682 end at 697.
    const int gx = equaliserPanel->getRight() + 24;
    compressorGraph->setBounds (gx, 12, getWidth() - gx - 40, (int) (h - 32.0));

    const auto graph = compressorGraph->getBounds();
    place (P::thresholdIndex, graph.getX() - 17, graph.getY(), 15, graph.getHeight());
    place (P::ratioIndex, graph.getX(), graph.getBottom(), graph.getWidth(), 15);

    const int ratioRight = sliders[P::ratioIndex]->getRight();
    place (P::gainIndex, ratioRight + 5, graph.getY(), 15, graph.getHeight());
    place (P::mixIndex, ratioRight + 5 + 17, graph.getY(), 15, graph.getHeight());
}

void OverdriveUI::paint (juce::Graphics& g)
{
    refreshColors();

    const std::pair<juce::Component*, const char*> headers[] = {
        { &scope, "Distortion" }, { equaliserPanel.get(), "Equalizer" }, { compressorGraph.get(), "Compressor" }
    };

    for (const auto& [c, title] : headers)
        paintHeader (g, this, title, c->getBounds().toFloat().withY ((float) c->getY() - 10.0f).withHeight (10.0f));
}
