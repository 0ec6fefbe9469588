/*
 * Builds one slider per host parameter and lays out the first.
 */
#include "GainUI.h"

#include "GainProcessor.h"
#include "ui/ZS_Slider.h"

GainUI::GainUI (GainProcessor* p)
    : processor (p)
{
    const int numHostParameters = processor->getParameters().size();

    for (int i = 0; i < numHostParameters; ++i)
    {
        auto* slider = sliders.add (new ZS_Slider (processor->getMidiParam (i)));
        slider->setVisible (true);
        slider->showLabels(); // the name, and the value in dB while it changes
        addAndMakeVisible (slider);
    }

    // Comes last because setSize calls resized(), which needs the slider to exist.
    setSize (150, 150);
}

GainUI::~GainUI() = default;

ZS_Slider* GainUI::getSlider (int i) const noexcept
{
    // OwnedArray returns null for an index out of range.
    return sliders[i];
}

void GainUI::resized()
{
    // At 150 x 150 the knob's corner is at 45, 45.
    if (auto* first = sliders.getFirst())
        first->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
}
