/*
 * Lays out the chorus's sliders and the LFO's graph, and draws the delay line's state over them.
 * The sliders and the graph work on the parameters directly, so no value passes through this
 * class; the overlay polls the processor whenever it is painted.
 */
#include "effects/modulation/ChorusUI.h"

#include "effects/modulation/Chorus.h"

ChorusUI::ChorusUI (ChorusProcessor& p)
    : processor (p)
{
    // One slider per parameter in parameter order, so a slider's index is also its ParameterIndex;
    // resized depends on that.
    for (int k = 0; k < processor.getParameters().size(); ++k)
        addAndMakeVisible (sliders.add (new ZS_Slider (processor.getControlParameter (k))));

    processor.useBlepCorrection = true;

    auto& lfo = processor.getLfo();
    graph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGen);
    graph->rateParam = lfo.getControlParameter (WaveGenProcessor::freqIndex);
    graph->depthParam = lfo.getControlParameter (WaveGenProcessor::ampIndex);
    graph->refreshUI();
    addAndMakeVisible (*graph);

    // Comes last, since setting the size calls resized, which dereferences graph.
    setSize (250, 150);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::paint (juce::Graphics&) {}
void ChorusUI::timerCallback()               { repaint(); }
void ChorusUI::buttonClicked (juce::Button*) {}
void ChorusUI::valueChanged (juce::Value&)   {}

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);

    const int q = w / 4;
    // Serves as both top and height. At 250 x 150 it is 71 and each slider is 62 wide, so the row
    // overlaps the graph by 4 pixels and ends at 142.
    const int y = (int) (h / 2 - 4.0);

    for (int k = 0; k < juce::jmin (4, sliders.size()); ++k)
        sliders[k]->setBounds (k * q, y, q, y);

    // "Stereo" has no place on the panel: MIDI and the host reach it.
    for (int k = 4; k < sliders.size(); ++k)
        sliders[k]->setVisible (false);

    for (auto* s : sliders)
        s->showLabels();
}

juce::Array<int> ChorusUI::overlayMarks (int w, int ringLength, double modulation, float delaySamples)
{
    // An unknown ring length puts all three marks at the centre. With w = 250 and a ring of 48000,
    // a delay of 480 samples lies about 50 pixels right of the centre and a modulation of -240
    // about 25 left of it.
    const float perSample = ringLength > 0 ? (float) w / (float) ringLength : 0.0f;
    return { w / 2, (int) (perSample * modulation * 20.0 + w / 2), (int) (perSample * delaySamples * 20.0f + (float) (w / 2)) };
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    // Shows the first channel's modulation only. The values are separate atomics, so a repaint
    // during a block can combine values from two chunks.
    const auto marks = overlayMarks (getWidth(), processor.getRingLength(), processor.getLastModulation (0),
                                     processor.getLastDelaySamples());
    const juce::Colour colours[] = { juce::Colours::white, juce::Colours::yellowgreen, juce::Colours::red };

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colours[i]);
        g.fillRect (marks[i], 0, 1, 40);
    }
}
