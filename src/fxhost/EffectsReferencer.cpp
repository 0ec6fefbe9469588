/*
 * Follows one chain through a weak reference, linking its parameters and relaying its change
 * messages to this object's own listeners.
 */
#include "EffectsReferencer.h"

#include "EffectHost.h"

EffectsReferencer::EffectsReferencer() = default;

EffectsReferencer::~EffectsReferencer()
{
    if (auto* h = host.get())
        h->removeChangeListener (this);

    masterReference.clear();
}

EffectsHost* EffectsReferencer::getEffectsHost() const noexcept
{
    return host.get();
}

void EffectsReferencer::setEffectsHost (EffectsHost* newHost)
{
    auto* previous = host.get();

    // A chain already deleted reads as null here, so passing null then returns without a message.
    if (previous == newHost)
        return;

    if (previous != nullptr)
        previous->removeChangeListener (this);

    host = newHost;

    if (newHost != nullptr)
    {
        newHost->addChangeListener (this);
        linkToOtherParamArray (newHost);
    }

    // This object no longer listens to it, so nothing is relayed.
    if (previous != nullptr)
        previous->sendChangeMessage();

    sendChangeMessage();
}

void EffectsReferencer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}
