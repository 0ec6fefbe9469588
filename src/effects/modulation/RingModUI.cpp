/*
 * Builds the ring modulator's panel and keeps its stage switches and the processor's parameters in
 * step, in both directions. One slider is made per processor parameter in the same order, so a
 * ParameterIndex addresses the slider as well as the parameter, and layout, naming and greying
 * rely on that. A click on a switch writes the stage's "Enabled" parameter. Change messages run
 * the other way through refreshUI(), which reads the parameters back without notifying, so the two
 * paths don't feed each other.
 */
#include "effects/modulation/RingModUI.h"

#include "core/AudioNode.h"
#include "ui/Style.h"

namespace
{
    using Stage = RingModProcessor::Stage;

    // Each value also indexes stageButtons, knobNames and the constructor's names and colours, so
    // those must keep this order.
    constexpr Stage stages[] = { RingModProcessor::flangerStage, RingModProcessor::chorusStage, RingModProcessor::filterStage };

    /** The stage knobs' short names, after each stage's "Enabled". */
    constexpr const char* knobNames[RingModProcessor::numStages][3] = {
        { "Mix", "Freq", "Feedback" }, { "Mix", "Freq", "Depth" }, { "Mix", "Freq", "Res" }
    };

    // True for the effect's own "Enabled" too, which has no button on this panel.
    bool isSwitch (int index) noexcept
    {
        return index == RingModProcessor::enabledIndex || index == RingModProcessor::flangerEnableIndex
               || index == RingModProcessor::chorusEnableIndex || index == RingModProcessor::filterEnableIndex;
    }

    // A missing parameter counts as off.
    bool isOn (const MidiParam* enabled) noexcept
    {
        return enabled != nullptr && AudioNode::realValueOf (*enabled) != 0.0f;
    }
} // namespace

// The graph and the scope work directly on the processor's carrier and parameters, so the
// processor must outlive this panel.
RingModUI::RingModUI (RingModProcessor& p)
    : processor (p),
      graph (&p.carrier.waveGen),
      scope (p.getControlParameter (RingModProcessor::freqIndex), p.getControlParameter (RingModProcessor::mixIndex), &p)
{
    graph.rateParam = processor.getControlParameter (RingModProcessor::freqIndex);
    graph.depthParam = processor.getControlParameter (RingModProcessor::mixIndex);
    addAndMakeVisible (graph);
    addAndMakeVisible (scope);

    const char* names[] = { "Flanger", "Chorus", "Filter" };
    const juce::Colour colours[] = { juce::Colours::darkred, juce::Colours::darkgreen, juce::Colours::darkblue };

    for (const auto stage : stages)
    {
        auto& b = stageButtons[stage];
        addAndMakeVisible (b);
        b.setButtonText (names[stage]);
        b.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // The button flips its state before its listeners are called, so buttonClicked() reads the
        // new state.
        b.setClickingTogglesState (true);
        b.addListener (this);
        b.setColour (juce::TextButton::buttonColourId, colours[stage]);
        b.setColour (raisedColourId, colours[stage]);
    }

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (i)));
        slider->style = SliderGeometry::automaticStyle;
        // True from index 8 on, the first stage knob; the sliders before it are the strips and the
        // carrier's shape sliders.
        slider->keepKnob = i >= RingModProcessor::flangerMixIndex;

        // The "Enabled" sliders get no place: the stage switches stand in for them.
        if (isSwitch (i))
            addChildComponent (slider);
        else
            addAndMakeVisible (slider);
    }

    // The chorus, for example, has its switch at 7 + 4 * 1 = 11, so sliders 12, 13 and 14 become
    // "Mix", "Freq" and "Depth".
    for (const auto stage : stages)
        for (int k = 0; k < 3; ++k)
            if (auto* knob = sliders[RingModProcessor::enableIndexOf (stage) + 1 + k])
            {
                knob->setName (knobNames[stage][k]);
                knob->showLabels();
            }

    processor.carrier.addChangeListener (this);
    graph.waveChooser.addChangeListener (this);
    processor.addChangeListener (this);
    refreshUI();

    // Comes last because it calls resized(), which places nothing until all the sliders exist.
    setSize (620, 400);
}

RingModUI::~RingModUI()
{
    processor.carrier.removeChangeListener (this);
    graph.waveChooser.removeChangeListener (this);
    processor.removeChangeListener (this);

    for (auto& b : stageButtons)
        b.removeListener (this);

    sliders.clear();
}

//==============================================================================
void RingModUI::resized()
{
    // The sliders are used below without null checks, so the full set must be there.
    if (sliders.size() < RingModProcessor::numParameters)
        return;

    const int w = getWidth(), h = getHeight();

    sliders[RingModProcessor::mixIndex]->setBounds (0, 0, 13, h - 13);
    scope.setBounds (13, 0, 2 * w / 3, h - 13);
    sliders[RingModProcessor::freqIndex]->setBounds (13, h - 13, scope.getWidth(), 13);

    const int s = scope.getRight();
    graph.setBounds (s, 0, w - s, h / 4);

    const int half = (w - s) / 2, g = graph.getBottom();
    sliders[RingModProcessor::skewIndex]->setBounds (s, g, half, 20);
    sliders[RingModProcessor::phaseIndex]->setBounds (s + half, g, half, 20);
    sliders[RingModProcessor::toneIndex]->setBounds (s, g + 24, half, 20);
    sliders[RingModProcessor::toneDepthIndex]->setBounds (s + half, g + 24, half, 20);

    const float c = (float) s + 4.0f;
    // At 620 x 400 the scope ends at s = 426, so c = 430 and a column is 190 / 3 = 63.3 wide; e2
    // is 172, which leaves 76 for each of the three knobs.
    const float column = ((float) w - c) / 3.0f;
    const float e = (float) sliders[RingModProcessor::toneDepthIndex]->getBottom() + 8.0f;
    const float e2 = e + 20.0f;
    const float knobHeight = ((float) h - e2) / 3.0f;

    for (const auto stage : stages)
    {
        const float x = c + column * (float) stage;
        stageButtons[stage].setBounds ((int) x, (int) e, (int) column, 20);

        for (int k = 0; k < 3; ++k)
            sliders[RingModProcessor::enableIndexOf (stage) + 1 + k]->setBounds ((int) x, (int) (e2 + knobHeight * (float) k),
                                                                              (int) column, (int) knobHeight);
    }
}

//==============================================================================
void RingModUI::refreshUI()
{
    graph.refreshUI();

    for (const auto stage : stages)
    {
        const bool on = isOn (processor.getControlParameter (RingModProcessor::enableIndexOf (stage)));
        // Notifying here would come back as a click and write the parameter again.
        stageButtons[stage].setToggleState (on, juce::dontSendNotification);
        enableKnobs (stage, on);
    }
}

// Offset 0 is the stage's switch, so its knobs are at 1 to 3.
void RingModUI::enableKnobs (Stage stage, bool on)
{
    for (int k = 1; k <= 3; ++k)
        if (auto* knob = sliders[RingModProcessor::enableIndexOf (stage) + k])
            knob->setEnabled (on);
}

void RingModUI::buttonClicked (juce::Button* button)
{
    for (const auto stage : stages)
    {
        if (button != &stageButtons[stage])
            continue;

        const bool on = button->getToggleState();
        auto* enabled = processor.getControlParameter (RingModProcessor::enableIndexOf (stage));

        // Written only on a real change; updateValue() is given the normalised value, hence the
        // conversion.
        if (enabled != nullptr && isOn (enabled) != on)
            enabled->updateValue (enabled->convertTo0to1 (on ? 1.0f : 0.0f));

        enableKnobs (stage, on);
    }
}

// The sender doesn't matter: a refresh rereads everything.
void RingModUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}
