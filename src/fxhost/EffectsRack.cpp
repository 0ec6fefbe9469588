/*
 * Shows a chain's first slots as equal-width panels side by side, and points the panels back at
 * their slots when the referencer reports a change.
 */
#include "EffectsRack.h"

#include "EffectHost.h"

EffectsRack::EffectsRack (EffectsHost* host)
    : referencer (new EffectsReferencer())
{
    setName ("Effects Rack");
    setComponentID ("Control5");
    setInterceptsMouseClicks (false, true);
    referencer->setEffectsHost (host);

    for (int k = 0; k < numPanels && host != nullptr; ++k)
        if (auto* slot = host->getSlot (k))
            addAndMakeVisible (panels.add (new EffectPanel (slot)));

    referencer->addChangeListener (this);
    refreshUI();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    // The referencer is reference-counted and may outlive the rack, so the rack must leave its
    // listener list first.
    referencer->removeChangeListener (this);

    for (int i = panels.size(); --i >= 0;)
        panels.remove (i);
}

void EffectsRack::refreshUI()
{
    auto* host = referencer->getEffectsHost();

    if (host == nullptr)
        return;

    for (int i = panels.size(); --i >= 0;)
        if (auto* slot = host->getSlot (i))
            panels.getUnchecked (i)->setSlot (slot);
}

void EffectsRack::resized()
{
    if (panels.isEmpty())
        return;

    // Positions and widths are truncated to whole pixels: 402 across four panels gives 100.5, so
    // they start at 0, 100, 201 and 301, each 100 wide.
    const float w = (float) getWidth() / (float) panels.size();

    for (int i = 0; i < panels.size(); ++i)
        panels.getUnchecked (i)->setBounds ((int) (w * (float) i), 0, (int) w, getHeight());
}

juce::String EffectsRack::getTooltip()
{
    return "Effects Rack\nQuick control of an effects chain";
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == referencer.get())
        refreshUI();
}
