/*
 * Shows the pitch slider and lays itself out again on each change message from the processor.
 */
#include "effects/reverb/VocoderUI.h"

#include "effects/reverb/Vocoder.h"

VocoderUI::VocoderUI (Vocoder& p)
    : processor (p)
{
    // "Mix" gets a slider too, though resized hides it, so that slider and parameter indices
    // match.
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (processor.getControlParameter (i)));
        slider->showLabels();
        addAndMakeVisible (slider);
    }

    processor.addChangeListener (this);
    resized();
    setSize (800, 400);
    setSize (400, 200);
}

VocoderUI::~VocoderUI()
{
    // The processor holds a pointer to this listener, which must be gone before the panel is.
    processor.removeChangeListener (this);
    sliders.clear();
}

void VocoderUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

void VocoderUI::resized()
{
    if (sliders.size() < Vocoder::numParameters)
        return;

    sliders[Vocoder::pitchIndex]->setBounds (10, 10, 80, 80);
    sliders[Vocoder::mixIndex]->setVisible (false); // the host's wet share; no place on the panel
}
