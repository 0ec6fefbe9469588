/*
 * Takes its first size from the child, so the first layout shrinks that child by eight pixels each
 * way.
 */
#include "SimpleHolder.h"

SimpleHolder::SimpleHolder (juce::Component* c)
    : held (c)
{
    addAndMakeVisible (*held);
    setBounds (getX(), getY(), held->getWidth(), held->getHeight());
}

void SimpleHolder::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    held->setBounds (4, 4, (int) (w - 8.0f), (int) (h - 8.0f));
}
