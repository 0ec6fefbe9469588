/*
 * Turns the height of a click into a tab index, stores it and tells the listeners, while paint
 * leaves the selected tab without a right-hand edge and draws one for the others.
 */
#include "effects/filters/BasicSelector.h"

#include "ui/Style.h"

void BasicSelector::mouseDown (const juce::MouseEvent& e)
{
    // The cast binds before the division, so whole numbers are divided: a click at y 40.5 gives 40
    // / 17 = 2, the third tab.
    selectedIndex = (int) e.position.y / tabHeight;
    repaint();
    sendChangeMessage();
}

void BasicSelector::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (textColourId);

    g.setColour (text);
    // Continues the right-hand edge below the last tab; with three items it starts at y 51.
    g.drawLine (w, (float) (tabHeight * items.size()), w, h);

    for (int i = 0; i < items.size(); ++i)
    {
        const float y0 = (float) (tabHeight * i), y1 = y0 + (float) tabHeight;
        juce::Colour label = text.darker (0.4f);

        if (i == selectedIndex)
        {
            g.setColour (text);
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w, y0);
            g.drawLine (0.0f, y1, w, y1);
            label = findColour (accentColourId);
        }
        else
        {
            g.setColour (findColour (raisedColourId));
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w - 2.0f, y0);
            g.drawLine (0.0f, y1 - 1.0f, w - 2.0f, y1 - 1.0f);
            g.setColour (text);
            g.drawLine (w, y0, w, y1);
        }

        g.setColour (label);
        g.drawText (items[i], 5, (int) y0 + 1, 50, 15, juce::Justification::centredLeft, false);
    }
}
