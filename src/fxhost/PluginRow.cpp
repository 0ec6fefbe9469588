/*
 * Keeps a row subscribed to its slot's change messages for the row's whole lifetime and passes
 * each message to refreshUI; a null slot gives a row without a host.
 */
#include "PluginRow.h"

#include "PluginEffects.h"

PluginRow::PluginRow (PluginReferencer* s, juce::String name)
    : DynamicControl (name), slot (s)
{
    if (slot != nullptr)
        slot->addChangeListener (this);
}

PluginRow::~PluginRow()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void PluginRow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

EffectsHost* PluginRow::getEffectsHost()
{
    return slot != nullptr ? slot->getEffect().getOwner() : nullptr;
}
