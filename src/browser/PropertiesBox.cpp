/*
 * Keeps the given result and asks the user card's client about its maker; the card takes the lower
 * third.
 */
#include "PropertiesBox.h"

PropertiesBox::PropertiesBox (juce::ValueTree item)
{
    addAndMakeVisible (userCard);
    setItem (item);
}

PropertiesBox::~PropertiesBox() = default;

int PropertiesBox::getUserIdOf (const juce::ValueTree& n)
{
    return (int) n.getProperty ("user_id", 0);
}

void PropertiesBox::setItem (juce::ValueTree item)
{
    node = item;

    if (! node.isValid())
        return;

    if (const auto userId = getUserIdOf (node); userId >= 1)
        userCard.getClient().getUserInfo (userId, false);

    userCard.setVisible (true);
    repaint();
}

void PropertiesBox::resized()
{
    // For a height of 300 the card starts at 220 and is 72 high.
    const auto y = 2 * getHeight() / 3 + 20;
    userCard.setBounds (4, y, getWidth() - 8, getHeight() - y - 8);
}
