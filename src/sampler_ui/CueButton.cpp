/*
 * Paints a deck parameter's button and tints it while hasCue is set.
 */
#include "CueButton.h"

// DeckParamHolder is the first base, so heldParam exists before ZS_Button receives it.
CueButton::CueButton (SamplePlayer* deck, int paramIndex)
    : DeckParamHolder (deck, paramIndex),
      ZS_Button (heldParam)
{
    setConnectedEdges (3);
}

void CueButton::paint (juce::Graphics& g)
{
    ZS_Button::paint (g);

    if (! hasCue)
        return;

    const auto c = findColour (juce::TextButton::buttonColourId).withBrightness (0.5f).withSaturation (0.6f);
    g.setColour (c.withAlpha ((juce::uint8) 0x66));
    g.fillAll();
    g.setColour (c);
    g.drawRect (getLocalBounds(), 1);
}
