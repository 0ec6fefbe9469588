#include "PluginEffects.h"

#include "EffectHost.h"
#include "core/FloatCompare.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "ui/Style.h"

juce::Array<juce::DocumentWindow*> activePluginWindows;

namespace
{
    const juce::Colour enabledColour = juce::Colour (0xffffd700).withAlpha ((juce::uint8) 0x80);
    const juce::Colour liveColour { 0xffadd8e6 };
    constexpr int wetRampSamples = 1000;

    /** Deletes the open plug-in windows whose editor shows instance, last first. */
    void closeWindowsOf (juce::AudioProcessor* instance)
    {
        for (int i = activePluginWindows.size(); --i >= 0;)
        {
            auto* window = activePluginWindows[i];
            auto* editor = window != nullptr ? dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent()) : nullptr;

            if (editor != nullptr && &editor->processor == instance)
                delete window; // a plug-in window takes itself out of the list
        }
    }

    bool isOn (const MidiParam& p)
    {
        return p.param != nullptr && p.getValue() != 0.0f;
    }
} // namespace

//==============================================================================
PluginEffect::PluginEffect (EffectsHost* o)
    : owner (o),
      enabled ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mix ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      live ("Live", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    auto& style = AudioNode::ensureStyleSheet();

    enabled.setName ("enabled");
    enabled.setTriggerMode (1);
    enabled.param->icon = style.powerIcon.getPath();
    enabled.param->colour = enabledColour;
    enabled.setDefaultValue (1.0f);
    enabled.param->setStoredValue (1.0f);
    enabled.setEnabled (true);

    mix.setName ("Mix");
    mix.setRange (0.0f, 100.0f);
    mix.setDefaultValue (100.0f);
    mix.param->setStoredValue (100.0f);
    mix.setUnits ("%");

    live.setName ("Live");

    if (AudioNode::realValueOf (live) != 0.0f)
        live.updateValue (0.0f, true, 0.0);

    live.setTriggerMode (1);
    live.param->icon = style.liveIcon.getPath();
    live.param->colour = liveColour;

    live.addChangeListener (this);
    enabled.addChangeListener (this);
    enabled.sendChangeMessage();

    for (int i = 0; i < 10; ++i)
    {
        auto* p = addParam (new MidiParam ("plugEffectParam" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setName ("p" + juce::String (i));
        p->addChangeListener (this);
    }

    wetRamp.reset (wetRampSamples);
    localMidi.ensureSize (4096);
}

PluginEffect::~PluginEffect()
{
    live.removeChangeListener (this);
    enabled.removeChangeListener (this);

    for (auto* p : params)
        p->removeChangeListener (this);

    if (plugin != nullptr && owner != nullptr)
    {
        plugin->removeListener (this);

        {
            const juce::ScopedLock cl (plugin->getCallbackLock());
            plugin->suspendProcessing (true);
        }

        plugin->releaseResources();
    }

    plugin.reset();
    masterReference.clear();
}

//==============================================================================
void PluginEffect::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    midi.clear();

    mix.processMidi (localMidi, midi, {}, -1.0f);
    enabled.processMidi (localMidi, midi, {}, -1.0f);

    for (auto* p : params)
        p->processMidi (localMidi, midi, {}, -1.0f);

    if (isOn (live) && enabled.param != nullptr && ! enabled.param->isGestureOpen())
    {
        bool held = false;

        for (auto* p : params)
            if (p->param != nullptr && p->param != enabled.param && p->param->isGestureOpen())
                held = true;

        if ((AudioNode::realValueOf (enabled) != 0.0f) != held)
            enabled.updateValue (held ? 1.0f : 0.0f, true, 0.0);
    }

    const juce::ScopedLock sl (lock);

    if (audioBuffer.getNumSamples() != n || audioBuffer.getNumChannels() < block.getNumChannels())
        audioBuffer.setSize (juce::jmax (block.getNumChannels(), audioBuffer.getNumChannels()), n, true, true, true);

    for (int c = 0; c < block.getNumChannels(); ++c)
        audioBuffer.copyFrom (c, 0, block, c, 0, n);

    if (plugin == nullptr)
        return;

    const int wanted = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    if (audioBuffer.getNumChannels() < wanted)
        audioBuffer.setSize (wanted, n, true, true, true);

    plugin->processBlock (audioBuffer, localMidi);

    for (const auto meta : localMidi)
        if (meta.samplePosition >= 0 && meta.samplePosition < n)
            midi.addEvent (meta.getMessage(), meta.samplePosition);

    float target = isOn (enabled) ? mix.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (mix)) : 0.0f;

    if (auto* effect = getNativeEffect(); effect != nullptr && effect->isLoading())
        target = 0.0f;

    if (! approximatelyEqualRelative (target, wetRamp.getTargetValue()))
        wetRamp.setTargetValue (target);

    blend (block, n);
    calculateOutputLevels (n);
}

void PluginEffect::blend (juce::AudioBuffer<float>& block, int n)
{
    const float w0 = wetRamp.getCurrentValue();
    wetRamp.skip (n);
    const float w1 = wetRamp.getCurrentValue();

    for (int c = 0; c < juce::jmin (2, block.getNumChannels()); ++c)
    {
        block.applyGainRamp (c, 0, n, 1.0f - w0, 1.0f - w1);

        if (approximatelyEqualRelative (w0, w1))
        {
            if (w0 != 0.0f)
                block.addFrom (c, 0, audioBuffer, c, 0, n, w0);
        }
        else
        {
            block.addFromWithRamp (c, 0, audioBuffer.getReadPointer (c), n, w0, w1);
        }
    }
}

//==============================================================================
void PluginEffect::setPlugin (juce::AudioPluginInstance* instance)
{
    std::unique_ptr<juce::AudioPluginInstance> incoming (instance);

    if (incoming == nullptr)
        return;

    const juce::ScopedLock sl (lock);

    if (plugin != nullptr)
        removePlugin();

    enabled.setEnabled (true);
    identifier = incoming->getPluginDescription().createIdentifierString();
    incoming->addListener (this);
    incoming->prepareToPlay (juce::jmax (shared->deviceSetup.sampleRate, 44100.0), shared->deviceSetup.bufferSize);
    incoming->setPlayHead (&shared->playHead);

    plugin = std::move (incoming);
    plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    linkParameters();
}

void PluginEffect::removePlugin()
{
    if (plugin == nullptr)
        return;

    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    if (! mml.lockWasGained())
        return;

    const juce::ScopedLock sl (lock);

    {
        const juce::ScopedLock cl (plugin->getCallbackLock());
        closeWindowsOf (plugin.get());
        plugin->removeListener (this);
    }

    if (AudioNode::realValueOf (enabled) != 0.0f)
        enabled.updateValue (0.0f, true, 0.0);

    enabled.setEnabled (false);

    plugin.reset();
    identifier.clear();
    sendChangeMessage();
}

void PluginEffect::linkParameters()
{
    if (plugin == nullptr)
        return;

    {
        const juce::ScopedLock cl (plugin->getCallbackLock());

        if (auto* effect = getNativeEffect())
        {
            enabled.linkToParam (&effect->enabledParam, true);
            mix.linkToParam (&effect->mixParam, true);
            linkToOtherParamArray (effect);

            for (auto* p : params)
                p->addChangeListener (this);

            effect->sendChangeMessage();
        }
    }

    plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void PluginEffect::setLiveMode (bool isLive)
{
    if ((AudioNode::realValueOf (live) != 0.0f) != isLive)
        live.updateValue (isLive ? 1.0f : 0.0f, true, 0.0);

    enabled.setTriggerMode (isLive ? 2 : 1);
    if (enabled.param != nullptr)
        enabled.param->colour = isLive ? liveColour : enabledColour;
    enabled.sendChangeMessage();
}

bool PluginEffect::isNativeEffect() const
{
    return plugin != nullptr && PluginFactory::isBuiltIn (plugin->getPluginDescription());
}

InternalPlugin* PluginEffect::getNativeEffect() const
{
    return isNativeEffect() ? dynamic_cast<InternalPlugin*> (plugin.get()) : nullptr;
}

bool PluginEffect::hasCustomUI() const
{
    return false;
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // Built-in effects share their value holders with the strip: nothing to copy.
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    sendChangeMessage();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == static_cast<juce::ChangeBroadcaster*> (&live))
    {
        setLiveMode (isOn (live));
    }
    else if (source == static_cast<juce::ChangeBroadcaster*> (&enabled))
    {
        const bool on = isOn (enabled);

        for (auto* p : params)
            if (p->isEnabled() != on)
                p->setEnabled (on);
    }
}

ParameterValueObject* PluginEffect::getParamAsValue (int index) const
{
    auto* p = plugin != nullptr ? getControlParameter (index) : nullptr;
    return p != nullptr ? p->param.get() : nullptr;
}

//==============================================================================
PluginReferencer::PluginReferencer (EffectsHost* host, int number)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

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
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    masterReference.clear();
    loadRequest.removeChangeListener (this);
    effect->removeChangeListener (this);
    effect = nullptr;
}

void PluginReferencer::valueChanged (juce::Value&) {}

//==============================================================================
void PluginReferencer::loadPlugin (juce::PluginDescription& newDescription, bool resetState)
{
    if (newDescription.name.isEmpty())
        return;

    if (resetState)
    {
        effect->stateTree = juce::ValueTree();

        if (AudioNode::realValueOf (effect->enabled) != 1.0f)
            effect->enabled.updateValue (1.0f, true, 0.0);
    }

    description = newDescription;

    // A built-in description from an older list without type numbers: the list is rebuilt.
    if (description.uniqueId == 0 && description.category == PluginFactory::categoryName)
    {
        shared->knownPlugins.clear();
        AddNativePlugs (&shared->knownPlugins);
    }

    loadRequest.sendChangeMessage();
}

void PluginReferencer::removePlugin()
{
    if (effect->plugin == nullptr)
        return;

    removing = true;

    if (AudioNode::realValueOf (effect->enabled) != 0.0f)
        effect->enabled.updateValue (0.0f, true, 0.0);

    description = juce::PluginDescription();
    effect->stateTree = juce::ValueTree();
    loadRequest.sendChangeMessage();
}

void PluginReferencer::refreshLoadedPlugin()
{
    const int current = effect->plugin != nullptr ? effect->plugin->getPluginDescription().uniqueId : 0;

    if (current != description.uniqueId)
    {
        if (description.uniqueId == 0)
        {
            destroyPlugin();
            return;
        }

        // Only built-in effects can be created; other descriptions leave the slot as it is.
        if (description.category != PluginFactory::categoryName)
            return;

        std::unique_ptr<InternalPlugin> created (InternalPlugin::CreatePluginInstance (description.uniqueId));

        if (created == nullptr)
            return;

        // The replaced effect is deleted inside: its destructor first ends its own load/save
        // worker, so an effect never goes in the middle of its own load.
        effect->setPlugin (created.release());
    }

    if (effect->plugin == nullptr)
        return;

    {
        const juce::ScopedTryLock tl (effect->lock);

        if (tl.isLocked())
        {
            effect->linkParameters();

            if (auto* native = effect->getNativeEffect())
                restoreSlotState (*native);

            effect->sendChangeMessage();
        }
    }

    linkToOtherParamArray (effect.get());
    sendChangeMessage();
}

void PluginReferencer::restoreSlotState (InternalPlugin& native)
{
    auto& tree = effect->stateTree;

    if (! tree.isValid())
    {
        if (native.loadsDefaultPreset)
            native.loadPreset (native.defaultPresetName);

        return;
    }

    effect->enabled.loadScene (tree);
    effect->mix.loadScene (tree);
    effect->live.loadScene (tree);
    effect->setLiveMode (isOn (effect->live));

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
    const juce::ScopedLock sl (effect->lock);

    if (effect->plugin == nullptr)
        return;

    // As in a swap, the effect's destructor ends its load/save worker before it goes.
    effect->removePlugin();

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
        p->sendChangeMessage();
    }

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
        const bool on = isOn (effect->enabled) && effect->plugin != nullptr;

        for (auto* p : params)
            if (p->isEnabled() != on)
                p->setEnabled (on);
    }

    sendChangeMessage();
}
