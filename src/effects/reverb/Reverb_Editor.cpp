/*
 * Builds a slider for each parameter before "Freeze", takes the panel of the processor's embedded
 * filter and places them all in resized.
 */
#include "effects/reverb/Reverb_Editor.h"

#include "effects/filters/AutoFilterUI.h"
#include "effects/reverb/Reverb.h"

Reverb_Editor::Reverb_Editor (ReverbProcessor& p)
    : processor (p)
{
    // "Freeze" has the last index, so stopping before it keeps each slider's index equal to its
    // parameter's.
    for (int i = 0; i < ReverbProcessor::freezeIndex; ++i)
    {
        auto* param = processor.getControlParameter (i);
        auto* slider = sliders.add (new ZS_Slider (param));
        slider->setName (param->getName (30));
        slider->showLabels();
        addAndMakeVisible (slider);
    }

    filterPanel.reset (processor.autoFilter.createNativeUI());

    // Set before the setSize below first lays the panel out.
    if (auto* panel = dynamic_cast<AutoFilterUI*> (filterPanel.get()))
        panel->compactLayout = true;

    addAndMakeVisible (*filterPanel);

    setSize (400, 200);
    resized();
}

Reverb_Editor::~Reverb_Editor()
{
    filterPanel.reset();
    sliders.clear();
}

void Reverb_Editor::resized()
{
    using P = ReverbProcessor;

    if (sliders.size() < P::freezeIndex || filterPanel == nullptr)
        return;

    const int w = getWidth(), h = getHeight(), c = h / 2;

    sliders[P::sizeIndex]->setBounds (0, 0, c, c);
    sliders[P::dampingIndex]->setBounds (c, 0, c, c);
    sliders[P::widthIndex]->setBounds (0, c, c, c);
    sliders[P::preDelayIndex]->setBounds (c, c, c, c);

    // At 400 x 200, c is 100 and x is 204: the panel is 168 wide and ends at 372, and "Mix" runs
    // from 376 to 396.
    const int x = sliders[P::dampingIndex]->getRight() + 4;
    filterPanel->setBounds (x, 0, w - x - 28, h);
    sliders[P::mixIndex]->setBounds (filterPanel->getRight() + 4, 0, 20, h);
}
