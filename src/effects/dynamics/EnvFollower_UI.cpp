/*
 * Shows an envelope follower's level and envelope as two scrolling traces, and sets its editor out
 * as a graph above a row of knobs. A timer only asks for repaints; it is paint() that moves new
 * values from the processor's queues into two ring buffers, builds a path from each and scales it
 * to its band. A click or drag writes the bound parameter, whose value in turn sets the floor of
 * the next paint.
 */
#include "effects/dynamics/EnvFollower_UI.h"

#include "effects/shared/DynamicsCurveGraph.h"
#include "effects/dynamics/Envelope_Follower.h"
#include "core/AudioNode.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

EnvGraph::EnvGraph (EnvFollowerProcessor* p, MidiParam* param) : processor (p), dragParam (param)
{
    levelHistory.insertMultiple (0, 0.0f, historySize);
    envelopeHistory.insertMultiple (0, 0.0f, historySize);
    startTimer (40);
}

float EnvGraph::getFloor() const
{
    // A bound value of -40 gives a floor of -55; -90 would give -105 and is held at -100.
    return dragParam != nullptr ? juce::jlimit (-100.0f, 0.0f, AudioNode::realValueOf (*dragParam) - 15.0f) : -100.0f;
}

void EnvGraph::setFromMouse (const juce::MouseEvent& e)
{
    // Height is turned into a proportion with the top as 1: y = 30 in a graph 120 high gives 0.75.
    // jmax() avoids a division by zero while the graph has no height.
    if (dragParam != nullptr)
        dragParam->updateValue (1.0f - (float) e.getPosition().y / (float) juce::jmax (1, getHeight()), true);
}

void EnvGraph::mouseDown (const juce::MouseEvent& e)    { setFromMouse (e); }
void EnvGraph::mouseDrag (const juce::MouseEvent& e)    { setFromMouse (e); }

void EnvGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (darkBaseColourId));

    // Each position advances by the number of values its queue delivered and wraps: 298 plus 5
    // becomes 3. Afterwards it points at the oldest entry, which is where the loop below starts
    // reading.
    levelWritePos = (levelWritePos + processor->levelQueue.writeToArray (&levelHistory, levelWritePos)) % historySize;
    envelopeWritePos = (envelopeWritePos + processor->envelopeQueue.writeToArray (&envelopeHistory, envelopeWritePos)) % historySize;

    const float floor = getFloor();
    juce::Path level, envelope;
    // The first point of each path draws nothing but counts towards its bounds. Together with the
    // second it makes the level span at least 0 dB to the floor and the envelope 0 to 1, so the
    // scaling does not follow the data.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, -floor);
    envelope.startNewSubPath (0.0f, 0.0f);
    envelope.startNewSubPath (0.0f, 1.0f);

    for (int i = 0; i < historySize; ++i)
    {
        const int k = (levelWritePos + i) % historySize;
        // Screen y grows downwards, so the level is negated: -12 dB becomes 12 and lies above a
        // floor of -55 at 55.
        level.lineTo ((float) i, -juce::jmax (levelHistory[k], floor));
        envelope.lineTo ((float) i, envelopeHistory[(envelopeWritePos + i) % historySize]);
    }

    level.lineTo ((float) historySize - 1.0f, -floor);
    level.closeSubPath();
    envelope.lineTo ((float) historySize - 1.0f, 1.0f);

    // Scaling to fit divides by the height of the bounds. The level path can be flat when the
    // floor is 0, which happens for a bound value of 15 or more.
    if (level.getBounds().getHeight() >= 0.01f && envelope.getBounds().getHeight() >= 0.01f)
    {
        level.applyTransform (level.getTransformToScaleToFit ({ 4.0f, (float) (h / 3), (float) w - 8.0f, (float) ((2 * h) / 3 - 8) }, false));
        envelope.applyTransform (envelope.getTransformToScaleToFit ({ 4.0f, 8.0f, (float) w - 8.0f, (float) (h / 3) }, false));
    }

    const juce::PathStrokeType thin (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (findColour (textColourId).withBrightness (0.4f));
    g.strokePath (level, thin);
    g.setColour (findColour (accentColourId).withBrightness (0.4f));
    g.strokePath (envelope, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xC4));
    g.fillRect (0, h / 3 + (2 * h) / 3, w, 1);

    DynamicsCurveGraph::paintEdgeFades (g, *this, findColour (panelColourId));

    paintShine (g, this);
}

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p) : graph (p, nullptr), processor (p)
{
    // The graph was given no parameter to drag, so clicks on it do nothing and the threshold is
    // set with its knob here.
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    addAndMakeVisible (graph);
    setSize (480, 240);
}

EnvFollowerUI::~EnvFollowerUI() = default;

void EnvFollowerUI::resized()
{
    // At least 1, so that an empty row does not divide by zero. Whole-number widths may leave a
    // few pixels at the right: 7 knobs in 480 get 68 each and leave 4.
    const int w = getWidth(), h = getHeight(), n = juce::jmax (1, sliders.size());
    graph.setBounds (0, 0, w, h / 2);

    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (i * (w / n), h / 2, w / n, h / 2);
}
