#include "PluginContainer.h"

#include "EffectHost.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "core/ScopedMessageManagerLock.h"

//==============================================================================
PluginReferencer::PluginReferencer (EffectsHost* host, int number)
{
    const ScopedMessageManagerLock mml;

    effect = new PluginEffect (host);

    if (host != nullptr)
        hostName = host->displayName;

    removing = false;

    for (int i = 0; i < 10; ++i)
    {
        const auto suffix = juce::String (number) + "." + juce::String (i);
        addParam (new MidiParam ("FX" + suffix, juce::NormalisableRange<float> (0.0f, 1.0f)))->setName ("Param " + suffix);
    }

    loadRequest.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const ScopedMessageManagerLock mml;

    masterReference.clear();
    loadRequest.removeChangeListener (this);
    effect->removeChangeListener (this);
    effect = nullptr;
}

void PluginReferencer::valueChanged (juce::Value&) {}

juce::PluginDescription PluginReferencer::getDescription() const
{
    const juce::ScopedLock sl (requestLock);
    return description;
}

//==============================================================================
void PluginReferencer::loadPlugin (juce::PluginDescription& newDescription, bool resetState)
{
    if (newDescription.name.isEmpty())
        return;

    if (resetState)
    {
        effect->setStateTree ({});
        effect->setSwitch (true);
    }

    {
        const juce::ScopedLock sl (requestLock);
        description = newDescription;
    }

    // A built-in description from an older list without type numbers: the list is rebuilt.
    if (newDescription.uniqueId == 0 && newDescription.category == PluginFactory::categoryName)
    {
        shared->knownPlugins.clear();
        AddNativePlugs (&shared->knownPlugins);
    }

    loadRequest.sendChangeMessage();
}

void PluginReferencer::removePlugin()
{
    if (! effect->hasPlugin())
        return;

    removing = true;
    effect->setSwitch (false);

    {
        const juce::ScopedLock sl (requestLock);
        description = juce::PluginDescription();
    }

    effect->setStateTree ({});
    loadRequest.sendChangeMessage();
}

void PluginReferencer::refreshLoadedPlugin()
{
    const auto wanted = getDescription();
    auto* hosted = effect->getPlugin();
    const int current = hosted != nullptr ? hosted->getPluginDescription().uniqueId : 0;

    if (current != wanted.uniqueId)
    {
        if (wanted.uniqueId == 0)
        {
            destroyPlugin();
            return;
        }

        // Only built-in effects can be created; other descriptions leave the slot as it is.
        if (wanted.category != PluginFactory::categoryName)
            return;

        std::unique_ptr<InternalPlugin> created (InternalPlugin::CreatePluginInstance (wanted.uniqueId));

        if (created == nullptr)
            return;

        // The replaced effect is deleted inside, after the swap: its destructor first ends its
        // own load/save worker, so an effect never goes in the middle of its own load.
        effect->setPlugin (created.release());
    }

    if (effect->getPlugin() == nullptr)
        return;

    // The strip relinks under its lock, which the audio thread only tries, so the refresh always
    // happens (at most one block of the audio thread's is waited for).
    effect->linkParameters();

    if (auto* native = effect->getNativeEffect())
        restoreSlotState (*native);

    effect->sendChangeMessage();
    linkToStrip();
    sendChangeMessage();
}

void PluginReferencer::linkToStrip()
{
    // The slot's entries attach to value holders that the audio thread writes through the strip.
    const juce::ScopedLock sl (effect->getLock());
    linkToOtherParamArray (effect.get());
}

void PluginReferencer::restoreSlotState (InternalPlugin& native)
{
    const auto tree = effect->getStateTree();

    if (! tree.isValid())
    {
        if (native.loadsDefaultPreset)
            native.loadPreset (native.defaultPresetName);

        return;
    }

    {
        // The scenes change ranges and values the audio thread uses while it runs the strip.
        const juce::ScopedLock sl (effect->getLock());
        effect->getEnabledParam().loadScene (tree);
        effect->getMixParam().loadScene (tree);
        effect->getLiveParam().loadScene (tree);
        effect->setLiveMode (effect->isLiveOn());
    }

    // Outside the lock: the effect may first stop a load of its own.
    const auto hex = tree.getProperty ("state").toString();

    if (hex.isNotEmpty())
    {
        juce::MemoryBlock state;
        state.loadFromHexString (hex);

        if (state.getSize() > 0)
            native.setStateInformation (state.getData(), (int) state.getSize());
    }
}

void PluginReferencer::destroyPlugin()
{
    if (effect->getPlugin() == nullptr)
        return;

    // As in a swap, the effect's destructor ends its load/save worker before it goes.
    effect->removePlugin();

    {
        const juce::ScopedLock sl (effect->getLock());

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = params.getUnchecked (i);
            p->setName ("p." + juce::String (i));

            if (p->param != nullptr)
            {
                auto& props = p->param->getActiveProps();
                props.fullRange = juce::NormalisableRange<float> (0.0f, 1.0f);
                props.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);
            }

            p->setRange (0.0f, 1.0f);
            p->setUnits ("");
        }
    }

    for (auto* p : params)
        p->sendChangeMessage();

    sendChangeMessage();
    removing = false;
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadRequest)
    {
        refreshLoadedPlugin();
    }
    else if (source == static_cast<juce::ChangeBroadcaster*> (effect.get()))
    {
        const bool on = effect->isSwitchedOn() && effect->hasPlugin();

        for (auto* p : params)
            if (p->isEnabled() != on)
                p->setEnabled (on);
    }

    sendChangeMessage();
}
