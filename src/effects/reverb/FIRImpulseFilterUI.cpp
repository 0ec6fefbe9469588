/*
 * Builds one child control per processor parameter plus a timer-driven strip, which do the drawing
 * while the panel's own paint and listener callbacks stay empty.
 */
#include "effects/reverb/FIRImpulseFilterUI.h"

#include "effects/reverb/FIRImpulseFilter.h"

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p)
    : histogram (p), processor (p)
{
    histogram.startTimer (500);
    addAndMakeVisible (histogram);

    for (int i = 0; i < processor->getParameters().size(); ++i)
        addAndMakeVisible (sliders.add (new ZS_Slider (processor->getControlParameter (i))));

    // Comes last: the size change calls resized() at once, which lays out the sliders added above.
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::paint (juce::Graphics&) {}
void FIRImpulseFilterUI::buttonClicked (juce::Button*) {}
void FIRImpulseFilterUI::changeListenerCallback (juce::ChangeBroadcaster*) {}

void FIRImpulseFilterUI::resized()
{
    if (! sliders.isEmpty())
        sliders[0]->setBounds (10, 10, 20, 100);

    // At 300 x 120 the strip starts at y = 48 and is 280 wide, ending 2 pixels above the bottom
    // edge.
    histogram.setBounds (10, getHeight() - 72, getWidth() - 20, 70);
}
