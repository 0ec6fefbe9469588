#pragma once

#include "MessagePump.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"

namespace gktest
{
    inline juce::PluginDescription multiBandEQDescription()
    {
        return PluginFactory::createDescription ({ "MultiBand EQ", multiBandEQType });
    }

    inline juce::PluginDescription gainEffectDescription()
    {
        return PluginFactory::createDescription ({ "Gain", gainType });
    }

    /** Loads a description into slot and lets the message thread build the effect; the loaded
        instance, or null. */
    inline juce::AudioPluginInstance* loadIntoSlot (PluginReferencer& slot, juce::PluginDescription d)
    {
        slot.loadPlugin (d, true);
        pumpUntil ([&] { auto* p = slot.getEffect().getPlugin();
                         return p != nullptr && p->getPluginDescription().uniqueId == d.uniqueId; }, 20000);
        return slot.getEffect().getPlugin();
    }

    /** Empties slot and waits until it is empty. */
    inline bool emptySlot (PluginReferencer& slot)
    {
        slot.removePlugin();
        return pumpUntil ([&] { return ! slot.getEffect().hasPlugin() && ! slot.isRemoving(); }, 20000);
    }
} // namespace gktest
