/*
 * Lays out the gate's editor, with the step chances in the upper half and one knob for each
 * processor parameter below.
 */
#include "effects/distortion/GaterMachineUI.h"

#include "effects/distortion/Gater.h"

GaterMachineUI::GaterMachineUI (GaterProcessor* p) : sequenceView (&p->sequencer), processor (p)
{
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");

    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new ZS_Slider (param)));

    addAndMakeVisible (sequenceView);
    // Comes last because setSize calls resized, which places the children made above.
    setSize (250, 200);
}

GaterMachineUI::~GaterMachineUI()
{
    sliders.clear();
}

void GaterMachineUI::resized()
{
    sequenceView.setBounds (0, 0, getWidth(), getHeight() / 2);

    // At 250 by 200 the lower half gives knobs of side 100, at x = 0 and x = 100.
    const int bottom = sequenceView.getBottom();
    const int side = getHeight() - bottom;

    for (int i = 0; i < juce::jmin (2, sliders.size()); ++i)
        sliders[i]->setBounds (i * side, bottom + 5, side, side);
}
