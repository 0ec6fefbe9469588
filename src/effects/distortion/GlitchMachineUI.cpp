/*
 * Builds the Glitch Machine's editor and lays it out. The constructor makes one slider for each
 * processor parameter, in the processor's order, so a ParameterIndex value picks the matching
 * entry of the slider array everywhere below. Sliders without a place in the panel are hidden
 * rather than left out, which keeps those indices true. The layout hangs each view on bounds set
 * just before it, so the order of the calls in it matters, and painting takes the header positions
 * from the sliders that the layout has placed.
 */
#include "effects/distortion/GlitchMachineUI.h"

#include "effects/distortion/GlitchMachine.h"
#include "ui/StylePainting.h"

#include <tuple>

using P = GlitchProcessor;

GlitchMachineUI::GlitchMachineUI (GlitchProcessor* p)
    : processor (p),
      recordingView (p),
      sequenceView (&p->sequencer),
      dryMeter (p->getDryLevel (0), p->getDryLevel (1)),
      wetMeter (&p->wetNode, {}, true),
      chart (&p->filter),
      envelopePanel (&p->envelope)
{
    setTooltip ("Glitch Machine\nA simple glitch effect, used to stutter short portions of the audio");

    addAndMakeVisible (recordingView);
    addAndMakeVisible (sequenceView);
    sequenceView.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    // The meters carry the gains; the parameters' shown names were set by the processor.
    for (auto [meter, index, name] : { std::tuple { &dryMeter, (int) P::dryIndex, "Thru" },
                                       std::tuple { &wetMeter, (int) P::wetIndex, "Glitches" } })
    {
        meter->addSliderParam (processor->params[index], true);

        // The slider exists only once a parameter has been attached, and the pointer is tested
        // before it is named.
        if (auto* slider = meter->getVolumeSlider())
        {
            slider->setName (name);
            slider->showLabels();
        }

        addAndMakeVisible (*meter);
    }

    addAndMakeVisible (chart);
    showChartSelector();

    auto& lfo = processor->filter.lfo;
    graph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGen);
    // An LFO with fewer than two parameters leaves the missing pointer null instead of reading
    // past the end of its array.
    graph->rateParam = lfo.params.size() > 0 ? lfo.params[0] : nullptr;
    graph->depthParam = lfo.params.size() > 1 ? lfo.params[1] : nullptr;
    addAndMakeVisible (*graph);
    graph->refreshUI();
    graph->waveChooser.setVisible (true);
    graph->hideChooserWhileDragging = true;

    // The array owns the sliders and must stay in parameter order: nothing may be skipped or
    // inserted here, or names, visibility and bounds would go to the wrong control.
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    const std::pair<int, const char*> names[] = {
        { P::dryIndex, "Thru" }, { P::wetIndex, "Wet" }, { P::pitchChanceIndex, "Chance" },
        { P::pitchShiftIndex, "Amount" }, { P::pitchRampIndex, "Ramp" }, { P::reverseChanceIndex, "Reverse" },
        { P::filterLfoAmpIndex, "%" }, { P::filterFreqIndex, "Freq" }, { P::filterResIndex, "Res" },
        { P::filterLfoFreqIndex, "Freq" }, { P::filterWarpIndex, "Skew" },
    };

    for (const auto& [index, name] : names)
    {
        sliders[index]->setName (name);
        sliders[index]->showLabels();
    }

    for (const int index : { P::lengthIndex, P::repeatsIndex, P::decayIndex, P::panIndex, P::pitchChanceIndex,
                             P::pitchShiftIndex, P::pitchRampIndex, P::reverseChanceIndex })
        sliders[index]->keepKnob = true;

    // These have no place in the panel: the meters carry the gains, the envelope panel its own
    // sliders. A knob never shrinks below 10 px, so they are hidden rather than left in a corner.
    for (const int index : { P::enabledIndex, P::dryIndex, P::wetIndex, P::filterEnabledIndex, P::filterMixIndex,
                             P::filterPhaseIndex, P::attackIndex, P::envelopeDecayIndex, P::sustainIndex, P::releaseIndex })
        sliders[index]->setVisible (false);

    addAndMakeVisible (envelopePanel);
    // This comes last because setting the size runs the layout at once, which uses the graph and
    // the sliders.
    setSize (720, 300);
}

GlitchMachineUI::~GlitchMachineUI()
{
    // Deletes the graph and then the sliders while the other views still exist, instead of leaving
    // them to the reverse order of the members.
    graph.reset();
    sliders.clear();
}

// Puts the chart's shape selector back on top and refreshes the chart; the layout calls it again
// each time the chart gets new bounds.
void GlitchMachineUI::showChartSelector()
{
    chart.shapeSelector.setVisible (true);
    chart.shapeSelector.toFront (false);
    chart.keepShapesShown = true;
    chart.refreshUI();
}

void GlitchMachineUI::paint (juce::Graphics& g)
{
    const auto headerOver = [this, &g] (const char* title, int first, int last)
    {
        // The strip runs from the left edge of the first knob to the right edge of the last, in
        // the 10 px above them; the layout leaves 16 px there.
        const auto a = sliders[first]->getBounds(), b = sliders[last]->getBounds();
        paintHeader (g, this, title, { (float) a.getX(), (float) (a.getY() - 10), (float) (b.getRight() - a.getX()), 10.0f });
    };

    // The same limit as in the layout, which places nothing below 50 px, so the knob bounds would
    // not fit the current size.
    if (getWidth() < 50 || getHeight() < 50)
        return;

    headerOver ("Grain", P::lengthIndex, P::panIndex);
    headerOver ("Pitch Shift", P::pitchChanceIndex, P::pitchRampIndex);
}

void GlitchMachineUI::resized()
{
    // In float, as the layout was drawn up: 361, not 360, for the seventh knob.
    const float W = (float) getWidth(), H = (float) getHeight();

    if (W < 50 || H < 50)
        return;

    const int h1 = (int) ((double) H * 0.67);
    dryMeter.setBounds (0, 0, 40, h1);
    wetMeter.setBounds ((int) (W - 40), 0, 40, h1);

    // At 720 x 300 the left edge is 44 and the centre column 421.3 wide, two thirds of the 632 px
    // between the margins.
    const float left = (float) dryMeter.getWidth() + 4.0f;
    const float cw = (W - 2.0f * left) * 2.0f / 3.0f;
    recordingView.setBounds ((int) left, 0, (int) cw, (int) (H * 2.0f / 9.0f - 4.0f));
    sequenceView.setBounds ((int) left, recordingView.getBottom() + 4, (int) cw, (int) (H * 0.5f));

    // One eighth of the column less the 4 px gap between the two groups of four knobs: about 52.2
    // px at the default width.
    const float kw = (cw - 4.0f) * 0.125f;
    const int top = sequenceView.getBottom() + 4 + 12;
    const int height = (int) (H - (float) top);
    const float left2 = left + 4.0f * kw + 4.0f;
    const std::pair<int, float> knobs[] = {
        { P::lengthIndex, left }, { P::repeatsIndex, left + kw }, { P::decayIndex, left + 2.0f * kw }, { P::panIndex, left + 3.0f * kw },
        { P::pitchChanceIndex, left2 }, { P::pitchShiftIndex, left2 + kw }, { P::pitchRampIndex, left2 + 2.0f * kw },
        { P::reverseChanceIndex, left2 + 3.0f * kw },
    };

    for (const auto& [index, x] : knobs)
        sliders[index]->setBounds ((int) x, top, (int) kw, height);

    const int rx = sequenceView.getRight() + 4;
    const int rw = (int) W - rx - 40 - 4;

    // The 10 px taken off the left and the bottom hold the depth slider and the rate and skew
    // sliders.
    graph->setBounds (rx + 10, 0, rw - 10, recordingView.getHeight() - 10);
    const auto g = graph->getBounds();
    const int hw = g.getWidth() / 2 - 2;
    sliders[P::filterLfoFreqIndex]->setBounds (g.getX(), g.getBottom(), hw, 10);
    sliders[P::filterWarpIndex]->setBounds (g.getX() + hw + 4, g.getBottom(), hw, 10);
    sliders[P::filterLfoAmpIndex]->setBounds (g.getX() - 10, g.getY(), 10, g.getHeight());

    chart.setBounds (g.getX() + 2, sequenceView.getY(), rw - 10, sequenceView.getHeight() - 10);
    showChartSelector();
    const auto c = chart.getBounds();
    sliders[P::filterFreqIndex]->setBounds (c.getX(), c.getBottom(), c.getWidth(), 10);
    sliders[P::filterResIndex]->setBounds (c.getX() - 10, c.getY(), 10, c.getHeight());

    // Starts 14 px below the chart, clear of the 10 px frequency slider, and takes the remaining
    // height: 80 px at the default size.
    envelopePanel.setBounds (c.getX() - 10, c.getBottom() + 14, rw, (int) H - (c.getBottom() + 14));
}
