/*
 * Builds the editor from one slider per parameter and several graphs bound directly to the nested
 * follower and filter. The sliders are created in parameter order, so the processor's enum also
 * indexes them. The layout grows from the envelope graph at the top left, each rectangle being
 * derived from earlier ones, so the statements in resized cannot be reordered freely.
 */
#include "effects/filters/ModFilterUI.h"

#include "effects/filters/ModFilter.h"

FlexMorphUI::FlexMorphUI (FlexMorphProcessor* p)
    : processor (p),
      envelopeGraph (&p->follower, p->params[FlexMorphProcessor::thresholdIndex]),
      modeButton (p->params[FlexMorphProcessor::modeIndex]),
      chart (&p->autoFilter),
      shapeGraph (&p->follower.adsr),
      lfoGraph (&p->autoFilter.lfo.waveGen)
{
    using F = FlexMorphProcessor;

    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible (sliders.add (new ZS_Slider (processor->getControlParameter (i))));

    addAndMakeVisible (envelopeGraph);
    addAndMakeVisible (shapeGraph);
    addAndMakeVisible (chart);
    addAndMakeVisible (lfoGraph);
    addAndMakeVisible (modeButton);

    chart.shapeSelector.setVisible (true);
    chart.shapeSelector.toFront (false);
    chart.keepShapesShown = true;
    chart.refreshUI();

    modeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    modeButton.setTooltip ("Mode\nCause the envelope to track constantly, or trigger full ADSR on crossing threshold");

    lfoGraph.rateParam = processor->autoFilter.lfo.freqParam;
    lfoGraph.depthParam = processor->autoFilter.lfo.ampParam;
    lfoGraph.refreshUI();
    lfoGraph.waveChooser.setVisible (true);

    for (int i = F::mixModIndex; i <= F::lfoAmpModIndex; ++i)
        sliders[i]->keepKnob = true;

    // Relies on attack, decay, sustain and release being consecutive in the enum, in this order.
    const char* envelopeNames[] = { "A", "D", "S", "R" };

    for (int i = 0; i < 4; ++i)
    {
        sliders[F::attackIndex + i]->setName (envelopeNames[i]);
        sliders[F::attackIndex + i]->showLabels();
    }

    // The labels, enablement and decay switch follow the mode as it is.
    processor->parameterValueChanged (F::modeIndex, processor->params[F::modeIndex]->getValue());

    // Triggers resized, which indexes the sliders, so they must all exist by now.
    setSize (400, 250);
}

FlexMorphUI::~FlexMorphUI() = default;

void FlexMorphUI::resized()
{
    using F = FlexMorphProcessor;
    const int W = getWidth(), H = getHeight();
    // A slider without a place is hidden (a slider keeps at least 10 x 10).
    auto place = [this] (int index, juce::Rectangle<int> b)
    {
        // Visibility is decided again at each resize, so a slider squeezed out of a small panel
        // returns once there is room.
        sliders[index]->setVisible (! b.isEmpty());
        sliders[index]->setBounds (b);
    };

    // At 400 x 250 this is 133 x 166, starting at x = 15 to leave the threshold slider its strip.
    const juce::Rectangle<int> graph (15, 0, W / 3, 2 * H / 3);
    envelopeGraph.setBounds (graph);
    place (F::thresholdIndex, { 0, graph.getY(), 15, graph.getHeight() });

    const int k = graph.getRight() + 4;

    for (int i = 0; i < 5; ++i)
        place (F::mixModIndex + i, { k, i * (H / 5), W / 6, H / 5 });

    modeButton.setBounds (0, graph.getBottom() + 4, graph.getWidth() + 15, 15);
    modeButton.toFront (false);

    // The 15 taken off the height is the row for the four envelope sliders: at a height of 250 the
    // shape runs from 185 to 235.
    const juce::Rectangle<int> shape (0, modeButton.getBottom(), graph.getRight(), H - 15 - modeButton.getBottom());
    shapeGraph.setBounds (shape);

    const int q = shape.getWidth() / 4;

    for (int i = 0; i < 4; ++i)
        place (F::attackIndex + i, { q * i, shape.getBottom(), q, 15 });

    // Read from the slider itself, so the depth sliders have to be placed first.
    const int r0 = sliders[F::freqModIndex]->getRight() + 4;
    place (F::resIndex, { r0, 0, 15, 2 * H / 3 - 15 });

    const int r1 = r0 + 15;
    // The 19 on the right is the "Mix" strip of 15 and a gap of 4.
    const juce::Rectangle<int> c (r1, 0, W - r1 - 19, 2 * H / 3 - 15);
    chart.setBounds (c);
    place (F::baseIndex, { c.getX(), c.getBottom(), c.getWidth(), 15 });

    const int lfoTop = c.getBottom() + 15 + 4;
    // Leaves 30 below for two rows, "Freq" and then "Skew" beside "Phase". At a height of 250 the
    // graph runs from 170 to 220.
    const juce::Rectangle<int> lfo (r1, lfoTop, c.getWidth(), H - lfoTop - 30);
    lfoGraph.setBounds (lfo);
    place (F::lfoFreqIndex, { lfo.getX(), lfo.getBottom(), lfo.getWidth(), 15 });
    place (F::lfoAmpIndex, { lfo.getX() - 15, lfo.getY(), 15, lfo.getHeight() });
    place (F::lfoSkewIndex, { lfo.getX(), lfo.getBottom() + 15, lfo.getWidth() / 2, 15 });
    place (F::lfoPhaseIndex, { lfo.getX() + lfo.getWidth() / 2, lfo.getBottom() + 15, lfo.getWidth() / 2, 15 });
    place (F::mixIndex, { W - 15, 0, 15, H });

    // An empty rectangle makes place hide the slider; modeButton stands in for the one of "Mode".
    for (const int hidden : { (int) F::modeIndex, (int) F::attackSlopeIndex, (int) F::releaseSlopeIndex })
        place (hidden, {});
}
