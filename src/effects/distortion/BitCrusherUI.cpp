/*
 * Lays out the controls of the bit crusher and keeps the noise button in step with its parameter.
 * The constructor makes one slider per parameter, in parameter order, so the processor's index
 * names also pick sliders. A click on the button writes the parameter, and a change message from
 * the processor sets the button and wave chooser without writing anything back. Placement works
 * outwards from the first knob, each control taking its position from those placed before it.
 */
#include "effects/distortion/BitCrusherUI.h"

#include "effects/distortion/BitCrusher.h"
#include "core/AudioNode.h"
#include "ui/Style.h"

using P = BitCrusherProcessor;

BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p)
    : processor (p),
      scope (&p->leftScopeQueue, &p->rightScopeQueue),
      noiseButton ("noise", juce::DrawableButton::ImageFitted)
{
    // Every parameter gets a slider, even those hidden below, so that a slider's position in the
    // array equals its parameter index.
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    // These have no place in the panel (the button and the header switch stand for two of them);
    // a knob never shrinks below 10 px, so they are hidden rather than left in a corner.
    for (const int unplaced : { P::enabledIndex, P::noiseModeIndex, P::filterEnabledIndex, P::filterMixIndex })
        sliders[unplaced]->setVisible (false);

    chart = std::make_unique<BrickWallChart> (&processor->noiseFilter);
    addAndMakeVisible (*chart);
    chart->shapeSelector.setVisible (true);
    chart->shapeSelector.toFront (false);
    chart->keepShapesShown = true;
    chart->refreshUI();

    auto& lfo = processor->noiseFilter.lfo;
    graph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGen);
    graph->rateParam = lfo.params[0];
    graph->depthParam = lfo.params[1];
    addAndMakeVisible (*graph);
    graph->refreshUI();
    graph->waveChooser.setVisible (true);

    addAndMakeVisible (scope);
    scope.xParam = processor->params[P::noiseIndex];
    scope.yParam = processor->params[P::spreadIndex];

    auto& style = AudioNode::ensureStyleSheet();
    auto off = StyleSheet::copyIcon (style.noiseIcon, juce::Colours::orange.withSaturation (0.4f));
    auto on = StyleSheet::copyIcon (style.sineIcon, juce::Colours::lightgreen);
    // The stroke widths are set before setImages, because the button makes its own copies of the
    // drawables; later changes to these two would not show.
    off->setStrokeThickness (2.0f);
    on->setStrokeThickness (2.0f);
    // The first image is for the button switched off and the fifth for switched on.
    noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    noiseButton.addListener (this);
    noiseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    noiseButton.setWantsKeyboardFocus (false);
    noiseButton.setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    // The toggle state changes before listeners are called, so buttonClicked reads the new state.
    noiseButton.setClickingTogglesState (true);
    addAndMakeVisible (noiseButton);

    // Short captions to fit the narrow strips. They rename the sliders only, so "Freq" can stand
    // under both the chart and the wave.
    const std::pair<int, const char*> names[] = {
        { P::rateReductionIndex, "Rate Redux" }, { P::filterFreqIndex, "Freq" }, { P::filterResIndex, "Res" },
        { P::filterLfoFreqIndex, "Freq" }, { P::filterLfoAmpIndex, "%" }, { P::filterWarpIndex, "Skew" },
        { P::filterPhaseIndex, "Phase" },
    };

    for (const auto& [index, name] : names)
    {
        sliders[index]->setName (name);
        sliders[index]->showLabels();
    }

    processor->addChangeListener (this);
    // Called directly once to show the current state, since no message has arrived yet. The
    // callback uses graph and noiseButton, so both must exist by now.
    changeListenerCallback (processor);
    // Setting the size calls resized, which uses the sliders, chart and graph, so it comes after
    // they are made.
    setSize (450, 250);
}

BitCrusherUI::~BitCrusherUI()
{
    // Without this the processor would keep a pointer to a deleted listener and call it at the
    // next change message.
    processor->removeChangeListener (this);
}

void BitCrusherUI::buttonClicked (juce::Button* b)
{
    if (b != &noiseButton)
        return;

    auto* mode = processor->params[P::noiseModeIndex];
    const float state = noiseButton.getToggleState() ? 1.0f : 0.0f;

    // The parameter is written only when it differs, and the real value 0 or 1 is first converted
    // to the normalised one that updateValue is given here.
    if (state != AudioNode::realValueOf (*mode))
        mode->updateValue (mode->getNormalisableRange().convertTo0to1 (state), true);
}

void BitCrusherUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const int wave = processor->noiseFilter.lfo.waveGen.getWaveType();

    // A negative wave type leaves the chooser alone, and an unchanged one saves a refresh.
    if (wave >= 0 && wave != graph->waveChooser.selected)
    {
        graph->refreshUI();
        graph->repaint();
    }

    // No notification is sent, or showing the parameter's state would come back through
    // buttonClicked as if the user had clicked.
    noiseButton.setToggleState (AudioNode::realValueOf (*processor->params[P::noiseModeIndex]) != 0.0f,
                                juce::dontSendNotification);
}

void BitCrusherUI::resized()
{
    // At 450 by 250, s is 83: "Bits" takes 0..83 across, and the scope starts at 93, is 235 px
    // square and ends at 328.
    const int w = getWidth(), h = getHeight(), s = h / 3;
    const auto place = [this] (int index, int x, int y, int width, int height) { sliders[index]->setBounds (x, y, width, height); };

    place (P::bitsIndex, 0, h / 12, s, s);
    place (P::rateReductionIndex, 0, h / 12 + h / 2, s, s);

    const auto bitsBounds = sliders[P::bitsIndex]->getBounds();
    scope.setBounds (bitsBounds.getRight() + 10, 0, h - 15, h - 15);
    place (P::spreadIndex, scope.getX() - 15, scope.getY(), 15, scope.getHeight());
    place (P::noiseIndex, scope.getX(), scope.getBottom(), scope.getWidth(), 15);

    noiseButton.setBounds (w - 70, 0, 40, 25);

    // The 25 px gap leaves room for the 15 px resonance strip on the chart's left. By default x0
    // is 353 and the chart is 450 - 353 - 30 = 67 px wide.
    const int x0 = scope.getRight() + 25;
    chart->setBounds (x0, noiseButton.getBottom() + 2, w - x0 - 30, h / 2 + 10);
    place (P::filterResIndex, chart->getX() - 15, chart->getY(), 15, chart->getHeight());
    place (P::filterFreqIndex, chart->getX(), chart->getBottom(), chart->getWidth(), 15);

    const int freqBottom = sliders[P::filterFreqIndex]->getBottom();
    // The height leaves 15 px below the graph for its three strips: by default it runs from 181 to
    // 235, and the strips from 235 to 250.
    graph->setBounds (x0, freqBottom + 4, w - x0 - 30, h - freqBottom - 15 - 4);

    const int third = graph->getWidth() / 3;
    place (P::filterLfoAmpIndex, graph->getX() - 15, graph->getY(), 15, graph->getHeight());
    place (P::filterLfoFreqIndex, graph->getX(), graph->getBottom(), third, 15);
    place (P::filterWarpIndex, graph->getX() + third, graph->getBottom(), third, 15);
    // Multiplies before dividing, so rounding differs from adding two thirds: a width of 67 gives
    // an offset of 44, with each strip 22 px wide.
    place (P::filterPhaseIndex, graph->getX() + (2 * graph->getWidth()) / 3, graph->getBottom(), third, 15);

    place (P::mixIndex, w - 20, 0, 20, h - 15);
}

juce::Rectangle<int> BitCrusherUI::getNoiseModeLabelArea() const
{
    // From the chart's left edge up to the button, as the button's label.
    const int x = scope.getRight() + 25;
    // The scope grows with the height, so in a tall, narrow window x can pass the button; the
    // width is then 0, not negative.
    return { x, noiseButton.getY(), juce::jmax (0, noiseButton.getX() - x), noiseButton.getHeight() };
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    const auto area = getNoiseModeLabelArea();

    // At the default size the strip is only 27 px wide: the label then takes two short lines.
    if (getWidth() < 50 || getHeight() < 50 || area.getWidth() < 20)
        return;

    refreshColors();
    g.setColour (findColour (panelColourId));
    g.fillRect (area);
    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (10.0f));
    g.drawFittedText ("Noise Mode", area.reduced (1, 0), juce::Justification::centred, 2, 0.8f);
}
