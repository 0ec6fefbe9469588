#include "PluginEffects.h"

#include "EffectRowUI.h"
#include "PluginWindow.h"

#include "core/EnabledLiveSwitches.h"
#include "core/FloatCompare.h"
#include "core/InternalPlugin.h"
#include "core/PluginFactory.h"
#include "core/ScopedMessageManagerLock.h"

#include <thread>

namespace
{
    constexpr int wetRampSamples = 1000;

    bool isOn (const MidiParam& p)
    {
        return p.param != nullptr && p.getValue() != 0.0f;
    }

    /** True for a text like "-12.0": digits, points and minus signs only. */
    bool isPlainNumber (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789.-");
    }

    bool isGestureOpen (const MidiParam& p)
    {
        return p.param != nullptr && p.param->isGestureOpen();
    }

    /** Room for the blocks to come, so that processBlock need not allocate. */
    constexpr int minimumWorkSamples = 512;
} // namespace

//==============================================================================
PluginEffect::PluginEffect (EffectsHost* o)
    : owner (o),
      enabled ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mix ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      live ("Live", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    enabled.setName ("enabled");
    EnabledLiveSwitches::styleEnabled (enabled);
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

    EnabledLiveSwitches::styleLive (live);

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

    runningInstance = nullptr;
    plugin.reset();
    masterReference.clear();
}

//==============================================================================
void PluginEffect::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // Announced before the try: a message thread that swaps the instance sees it and waits for
    // this block before it deletes the instance it took out (see waitForBusyBlock).
    blockOutsideLock.store (true);
    const juce::ScopedTryLock tl (lock);

    if (! tl.isLocked())
    {
        // A swap or relink is under way on the message thread.
        runOnWhileBusy (block, midi);
        blockOutsideLock.store (false);
        return;
    }

    blockOutsideLock.store (false);

    // An empty strip passes its MIDI on untouched. Its entries still share value holders with
    // the effect just removed, whose own parameters leave those holders' listener lists as the
    // message thread deletes it, without this lock: nothing may write them now. Between the two
    // halves of a replacement the replaced instance runs on, as in a busy block.
    if (plugin == nullptr)
    {
        runOnWhileBusy (block, midi);
        return;
    }

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    midi.clear();

    mix.processMidi (localMidi, midi, {}, -1.0f);
    enabled.processMidi (localMidi, midi, {}, -1.0f);

    for (auto* p : params)
        p->processMidi (localMidi, midi, {}, -1.0f);

    followTouches();
    runEffect (block, midi, block.getNumSamples());
}

void PluginEffect::followTouches()
{
    if (! isOn (live) || enabled.param == nullptr || isGestureOpen (enabled))
        return;

    bool held = false;

    for (auto* p : params)
        if (p->param != nullptr && p->param != enabled.param && isGestureOpen (*p))
            held = true;

    if ((AudioNode::realValueOf (enabled) != 0.0f) != held)
        enabled.updateValue (held ? 1.0f : 0.0f, true, 0.0);
}

void PluginEffect::runEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n)
{
    const int wanted = juce::jmax (block.getNumChannels(), plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    // The work buffer only grows (a smaller block works on its first n samples), so that blocks of
    // changing length never allocate.
    if (audioBuffer.getNumSamples() < n || audioBuffer.getNumChannels() < wanted)
        audioBuffer.setSize (juce::jmax (wanted, audioBuffer.getNumChannels()), juce::jmax (n, audioBuffer.getNumSamples()), true, true, true);

    renderWet (*plugin, block, midi, n);

    float target = isOn (enabled) ? mix.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (mix)) : 0.0f;

    if (nativeEffect != nullptr && nativeEffect->isLoading())
        target = 0.0f;

    if (! approximatelyEqualRelative (target, wetRamp.getTargetValue()))
        wetRamp.setTargetValue (target);

    blend (block, n);
    calculateOutputLevels (n);
}

void PluginEffect::renderWet (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n)
{
    juce::AudioBuffer<float> work (audioBuffer.getArrayOfWritePointers(), audioBuffer.getNumChannels(), n);

    for (int c = 0; c < block.getNumChannels(); ++c)
        work.copyFrom (c, 0, block, c, 0, n);

    instance.processBlock (work, localMidi);

    for (const auto meta : localMidi)
        if (meta.samplePosition >= 0 && meta.samplePosition < n)
            midi.addEvent (meta.getMessage(), meta.samplePosition);
}

void PluginEffect::runOnWhileBusy (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // The instance stays alive until this block has announced its end (blockOutsideLock); the work
    // buffer is only resized while no instance is offered here.
    auto* instance = runningInstance.load();
    const int n = block.getNumSamples();

    if (instance == nullptr || n == 0)
        return;

    const int wanted = juce::jmax (block.getNumChannels(), instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    if (audioBuffer.getNumSamples() < n || audioBuffer.getNumChannels() < wanted)
        return;

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    midi.clear();

    renderWet (*instance, block, midi, n);
    blend (block, n);
    calculateOutputLevels (n);
}

void PluginEffect::waitForBusyBlock() const noexcept
{
    while (blockOutsideLock.load())
        std::this_thread::yield();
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

    // Everything slow happens before the swap: the description is read once, here, and the
    // instance is prepared while the audio thread still runs the old one.
    const auto description = incoming->getPluginDescription();
    auto* native = PluginFactory::isBuiltIn (description) ? dynamic_cast<InternalPlugin*> (incoming.get()) : nullptr;
    const int blockSize = shared->deviceSetup.bufferSize;

    incoming->addListener (this);
    incoming->prepareToPlay (juce::jmax (shared->deviceSetup.sampleRate.load(), 44100.0), blockSize);
    incoming->setPlayHead (&shared->playHead);

    const int channels = juce::jmax (2, incoming->getTotalNumInputChannels(), incoming->getTotalNumOutputChannels());
    const int samples = juce::jmax (blockSize, minimumWorkSamples);
    std::unique_ptr<juce::AudioPluginInstance> replaced;

    if (plugin != nullptr)
        replaced = takePlugin (true);

    {
        const juce::ScopedLock sl (lock);

        enabled.setEnabled (true);
        identifier = description.createIdentifierString();

        if (audioBuffer.getNumChannels() < channels || audioBuffer.getNumSamples() < samples)
        {
            // A busy block may be using the work buffer: none may while it is resized.
            runningInstance = nullptr;
            waitForBusyBlock();
            audioBuffer.setSize (juce::jmax (channels, audioBuffer.getNumChannels()),
                                 juce::jmax (samples, audioBuffer.getNumSamples()), true, true, true);
        }

        plugin = std::move (incoming);
        nativeEffect = native;
        hosting = true;
        runningInstance = plugin.get();
        relinkLocked();
    }

    // Outside the lock, once no busy block runs it: the audio thread can no longer reach it, and
    // its destructor (which ends its own load/save worker first) may take its time without
    // holding the audio up.
    waitForBusyBlock();
    replaced.reset();

    plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    announceLink();
    sendChangeMessage();
}

void PluginEffect::removePlugin()
{
    if (! hasPlugin())
        return;

    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained() || plugin == nullptr)
        return;

    auto removed = takePlugin (false);
    waitForBusyBlock();
    removed.reset(); // outside the lock, as in a swap
    sendChangeMessage();
}

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::takePlugin (bool replacing)
{
    {
        const juce::ScopedLock cl (plugin->getCallbackLock());
        PluginWindow::closeWindowsOf (plugin.get());
        EffectRowUI::resetRowsShowing (plugin.get());
        plugin->removeListener (this);
    }

    const juce::ScopedLock sl (lock);

    if (AudioNode::realValueOf (enabled) != 0.0f)
        enabled.updateValue (0.0f, true, 0.0);

    enabled.setEnabled (false);
    nativeEffect = nullptr;
    hosting = false;
    identifier.clear();

    // A replaced instance runs on in busy blocks until its successor is installed.
    if (! replacing)
        runningInstance = nullptr;

    return std::move (plugin);
}

void PluginEffect::linkParameters()
{
    if (plugin == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        relinkLocked();
    }

    announceLink();
}

void PluginEffect::relinkLocked()
{
    const juce::ScopedLock cl (plugin->getCallbackLock());

    if (nativeEffect == nullptr)
    {
        mirrorExternalLocked();
        return;
    }

    enabled.linkToParam (&nativeEffect->enabledParam, true);
    mix.linkToParam (&nativeEffect->mixParam, true);
    linkToOtherParamArray (nativeEffect);

    for (auto* p : params)
        p->addChangeListener (this);
}

void PluginEffect::mirrorExternalLocked()
{
    const auto& sources = plugin->getParameters();

    for (int i = 0; i < sources.size(); ++i)
    {
        if (i >= params.size())
            addParam (new MidiParam ("plugEffectParam" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)))->addChangeListener (this);

        auto* source = sources.getUnchecked (i);
        auto* entry = params.getUnchecked (i);
        const auto low = source->getText (0.0f, 10);
        const auto high = source->getText (1.0f, 10);
        entry->setName (source->getName (10));

        if (isPlainNumber (low) && isPlainNumber (high) && high.getFloatValue() > low.getFloatValue())
        {
            setPlainRange (*entry, low.getFloatValue(), high.getFloatValue(), source->getLabel());
            entry->setDefaultValue (entry->getNormalisableRange().convertFrom0to1 (source->getDefaultValue()));
        }
        else
        {
            // Texts such as "Off" and "On": the value itself, 0..1.
            setPlainRange (*entry, 0.0f, 1.0f, {});
            const float value = source->getValue();
            entry->updateValue (std::abs (value) < 1.0e-8f ? 0.0f : value, true, 0.0);
        }
    }
}

void PluginEffect::setPlainRange (MidiParam& p, float low, float high, const juce::String& units)
{
    if (p.param != nullptr)
    {
        auto& props = p.param->getActiveProps();
        props.fullRange = juce::NormalisableRange<float> (low, high);
        props.currentRange = juce::NormalisableRange<float> (low, high);
    }

    p.setRange (low, high);
    p.setUnits (units);
}

void PluginEffect::announceLink()
{
    if (nativeEffect != nullptr)
        nativeEffect->sendChangeMessage();

    plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void PluginEffect::setLiveMode (bool isLive)
{
    const juce::ScopedLock sl (lock);

    if ((AudioNode::realValueOf (live) != 0.0f) != isLive)
        live.updateValue (isLive ? 1.0f : 0.0f, true, 0.0);

    EnabledLiveSwitches::showLiveMode (enabled, isLive, EnabledLiveSwitches::Owner::slot);
}

void PluginEffect::setSwitch (bool on)
{
    const float wanted = on ? 1.0f : 0.0f;
    const juce::ScopedLock sl (lock);

    if (AudioNode::realValueOf (enabled) != wanted)
        enabled.updateValue (wanted, true, 0.0);
}

bool PluginEffect::isSwitchedOn() const noexcept  { return isOn (enabled); }
bool PluginEffect::isLiveOn() const noexcept      { return isOn (live); }

bool PluginEffect::isNativeEffect() const noexcept
{
    return nativeEffect != nullptr;
}

InternalPlugin* PluginEffect::getNativeEffect() const noexcept
{
    return nativeEffect;
}

juce::ValueTree PluginEffect::getStateTree() const
{
    const juce::ScopedLock sl (stateLock);
    return stateTree;
}

void PluginEffect::setStateTree (juce::ValueTree newState)
{
    const juce::ScopedLock sl (stateLock);
    stateTree = newState;
}

bool PluginEffect::hasCustomUI() const
{
    return false;
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // Built-in effects share their value holders with the strip: only another instance's
    // parameters are copied, the way the host's own automation writes (no notification).
    if (nativeEffect != nullptr || plugin == nullptr || ! juce::isPositiveAndBelow (index, params.size()))
        return;

    if (auto* entry = params.getUnchecked (index); entry->getValue() != newValue)
        entry->updateValue (newValue, false, 0.0);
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
    else if (plugin != nullptr && nativeEffect == nullptr)
    {
        // An entry moved: another instance's parameter follows it by value.
        const auto& targets = plugin->getParameters();
        const int index = params.indexOf (dynamic_cast<MidiParam*> (source));

        if (juce::isPositiveAndBelow (index, targets.size()))
            if (auto* target = targets.getUnchecked (index); target->getValue() != params.getUnchecked (index)->getValue())
                target->setValue (params.getUnchecked (index)->getValue());
    }
}

ParameterValueObject* PluginEffect::getParamAsValue (int index) const
{
    auto* p = plugin != nullptr ? getControlParameter (index) : nullptr;
    return p != nullptr ? p->param.get() : nullptr;
}
