#include "PluginContainer.h"

#include "EffectRowUI.h"
#include "EffectHost.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "core/ScopedMessageManagerLock.h"
#include "ui/DisplayWindow.h"

namespace
{
    /** How soon a refresh that had to wait for an effect's own load/save worker is tried again. */
    constexpr int retryDelayMs = 20;

    PluginReferencer::FailureReporter& failureReporter()
    {
        static PluginReferencer::FailureReporter reporter;
        return reporter;
    }
} // namespace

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

    // This load supersedes a removal still pending: the slot is no longer on its way to empty.
    removing = false;

    // A built-in description from an older list without type numbers: the built-in entries are
    // repaired, the user's other known plug-ins stay.
    if (newDescription.uniqueId == 0 && newDescription.category == PluginFactory::categoryName)
        PluginFactory::repairBuiltIns (shared->knownPlugins);

    loadRequest.sendChangeMessage();
}

void PluginReferencer::loadPlugin (int menuResult, const juce::Array<juce::PluginDescription>& shown)
{
    juce::PluginDescription chosen;

    if (PluginFactory::getDescriptionChosenByMenu (shown, menuResult, chosen))
        loadPlugin (chosen, true);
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
            if (hostedEffectMayGo())
                destroyPlugin();

            return;
        }

        // Only built-in effects can be created; other descriptions leave the slot as it is.
        if (wanted.category != PluginFactory::categoryName)
        {
            refuseExternal (wanted);
            return;
        }

        if (! hostedEffectMayGo())
            return;

        std::unique_ptr<InternalPlugin> created (InternalPlugin::CreatePluginInstance (wanted.uniqueId));

        if (created == nullptr)
        {
            displayMessageWindow ("\"" + wanted.name + "\" cannot be loaded yet");
            return;
        }

        // The replaced effect is deleted inside, after the swap; its worker is idle by now.
        refusedIdentifier.clear();
        effect->setPlugin (created.release());
    }

    if (effect->getPlugin() == nullptr)
        return;

    // The strip relinks with the audio thread kept off its parameters (it runs the effect on
    // meanwhile), so the refresh always happens (at most one block of the audio thread's is
    // waited for).
    effect->linkParameters();

    if (auto* native = effect->getNativeEffect())
        restoreSlotState (*native);

    effect->sendChangeMessage();
    linkToStrip();
    sendChangeMessage();
}

bool PluginReferencer::hostedEffectMayGo()
{
    auto* native = effect->getNativeEffect();

    if (native == nullptr)
        return true;

    // Waiting for the effect's own job here could deadlock with a job that needs the message
    // thread: the job is asked to stop, and the refresh comes back once the worker is idle.
    bool idle = ! native->getLoadSaveWorker().isRunning() || native->getLoadSaveWorker().stop (0);

    if (idle)
    {
        const juce::ScopedTryLock tl (native->getWorkerLock());
        idle = tl.isLocked();
    }

    if (! idle)
    {
        juce::Timer::callAfterDelay (retryDelayMs, [weak = juce::WeakReference<PluginReferencer> (this)]
                                     {
                                         if (auto* slot = weak.get())
                                             slot->loadRequest.sendChangeMessage();
                                     });
    }

    return idle;
}

void PluginReferencer::refuseExternal (const juce::PluginDescription& wanted)
{
    const auto id = wanted.createIdentifierString();

    if (id == refusedIdentifier)
        return; // told once already

    refusedIdentifier = id;
    const auto found = PluginFactory::findType (shared->knownPlugins, id);

    if (found == nullptr)
    {
        displayMessageWindow ("\"" + wanted.name + "\" is not a known plug-in");
        return;
    }

    // No plug-in format is registered, so the framework refuses it and says why.
    juce::AudioPluginFormatManager formats;
    juce::String error;
    const std::unique_ptr<juce::AudioPluginInstance> refused (
        formats.createPluginInstance (*found, juce::jmax (shared->deviceSetup.sampleRate.load(), 44100.0),
                                      shared->deviceSetup.bufferSize.load(), error));

    if (refused == nullptr)
        reportLoadFailure ("Sorry, Plugin cannot load.\n\n" + error);
}

PluginReferencer::FailureReporter PluginReferencer::setFailureReporter (FailureReporter reporter)
{
    return std::exchange (failureReporter(), std::move (reporter));
}

void PluginReferencer::reportLoadFailure (const juce::String& text)
{
    if (const auto& reporter = failureReporter())
    {
        reporter (text);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error", text, "OK");
}

void PluginReferencer::linkToStrip()
{
    // The slot's entries attach to value holders that the audio thread writes through the strip.
    const PluginEffect::ScopedRelink relink (*effect);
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
        const PluginEffect::ScopedRelink relink (*effect);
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
        const PluginEffect::ScopedRelink relink (*effect);

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = params.getUnchecked (i);
            p->setName ("p." + juce::String (i));
            PluginEffect::setPlainRange (*p, 0.0f, 1.0f, {});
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

EffectRowUI* PluginReferencer::getEffectRowItem()
{
    return new EffectRowUI (this);
}
