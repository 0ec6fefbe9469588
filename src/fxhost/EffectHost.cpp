#include "EffectHost.h"

#include "PluginContainer.h"
#include "core/globals.h"
#include "core/ScopedMessageManagerLock.h"

namespace
{
    // Hosts are numbered in creation order across the process; never decremented.
    std::atomic<int> effectsHostCount { 0 };

    constexpr int firstControlId = 2000;
    constexpr int controlsPerSlot = 50;
} // namespace

//==============================================================================
EffectsHost::EffectsHost()
    : fxMix ("FX Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      fxEnable ("FX Enable", buttonRange)
{
    name = "Effect Host " + juce::String (effectsHostCount.fetch_add (1) + 1);

    fxMix.setName ("Master FX Mix");
    fxMix.setRange (0.0f, 100.0f);
    fxMix.setUnits ("%");
    fxMix.setDefaultValue (100.0f);
    fxMix.param->setStoredValue (100.0f);

    fxEnable.param->integerOnly = true;
    fxEnable.setDefaultValue (1.0f);
    fxEnable.param->setStoredValue (1.0f);

    mixRamp.setCurrentAndTargetValue (1.0f);

    addEffect();
}

EffectsHost::~EffectsHost()
{
    masterReference.clear();

    for (auto* slot : slots)
        slot->removeChangeListener (this);

    slots.clear();
}

//==============================================================================
void EffectsHost::addEffect()
{
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained())
        return;

    PluginReferencer::Ptr slot (new PluginReferencer (this, slots.size() + 1));
    slots.add (slot);
    slot->addChangeListener (this);
    sendChangeMessage();
}

PluginReferencer* EffectsHost::getSlot (int index)
{
    while (slots.size() <= index)
    {
        const int before = slots.size();
        addEffect();

        if (slots.size() == before) // this thread may not take the message-manager lock
            return nullptr;
    }

    return index >= 0 ? slots[index].get() : nullptr;
}

void EffectsHost::setName (juce::String newName)
{
    name = newName;

    for (auto* slot : slots)
        slot->setHostName (newName);
}

MidiParam* EffectsHost::getControlParameter (int id) const
{
    const int k = id - firstControlId;
    const int slot = k / controlsPerSlot;
    const int index = k % controlsPerSlot;

    if (k < 0 || ! juce::isPositiveAndBelow (slot, slots.size()))
        return nullptr;

    return slots.getUnchecked (slot)->getEffect().getControlParameter (index);
}

juce::String EffectsHost::getControlParameterName (int id) const
{
    const int k = id - firstControlId;
    const int slot = k / controlsPerSlot;

    if (k < 0 || ! juce::isPositiveAndBelow (slot, slots.size())
        || ! slots.getUnchecked (slot)->getEffect().hasPlugin())
        return "hmmm";

    if (auto* p = getControlParameter (id))
        return p->getName (10).substring (0, 10);

    return "hmmm";
}

juce::StringArray EffectsHost::getListOfControls()                   { return {}; }
juce::Component* EffectsHost::createCustomControl (int)              { return nullptr; }
void EffectsHost::focus()                                            {}
juce::Array<juce::Component*> EffectsHost::buildUIArray()            { return {}; }

void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}
