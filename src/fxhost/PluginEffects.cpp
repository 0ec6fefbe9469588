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

    liveChain = nullptr;
    chain.reset();
    plugin.reset();
    masterReference.clear();
}

//==============================================================================
void PluginEffect::prepareToPlay (double sampleRate, int maximumBlockSize, int numChannels)
{
    // Under the lock: the message thread may be replacing or deleting the instance.
    const juce::ScopedLock sl (lock);
    preparedRate = sampleRate;
    preparedBlockSize = maximumBlockSize;
    int channels = numChannels;

    if (plugin != nullptr)
    {
        plugin->prepareToPlay (sampleRate, maximumBlockSize);
        channels = juce::jmax (channels, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    }

    AudioNode::prepare (juce::jmax (maximumBlockSize, minimumWorkSamples), channels);

    // The strip's own buffer now holds what a chain brought its own buffer for.
    if (chain != nullptr && chain->work != nullptr)
    {
        auto next = std::make_unique<Chain>();
        next->instance = chain->instance;
        next->native = chain->native;
        publishChain (std::move (next));
    }
}

void PluginEffect::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // Announced before the chain is read: a message thread that swaps the chain or opens a relink
    // waits for this block's end before it frees the old chain or touches the parameters.
    struct Announced
    {
        explicit Announced (std::atomic<juce::uint32>& e) : epoch (e)  { epoch.fetch_add (1); }
        ~Announced()                                                   { epoch.fetch_add (1); }
        std::atomic<juce::uint32>& epoch;
    } announced (blockEpoch);

    // An empty strip passes the block and its MIDI on untouched.
    const auto* running = liveChain.load();

    if (running == nullptr || running->instance == nullptr)
        return;

    if (openRelinks.load() > 0)
    {
        // A relink is under way on the message thread: the effect runs on without the strip's
        // parameters.
        runOnWhileBusy (*running, block, midi);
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
    runEffect (*running, block, midi, block.getNumSamples());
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

juce::AudioBuffer<float>& PluginEffect::workBufferOf (const Chain& running) noexcept
{
    return running.work != nullptr ? *running.work : audioBuffer;
}

void PluginEffect::runEffect (const Chain& running, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n)
{
    auto& instance = *running.instance;
    auto& work = workBufferOf (running);
    const int wanted = juce::jmax (block.getNumChannels(), instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    // Sized at prepare (or by the swap) for the instance: only a block larger than announced
    // grows it here, and it never shrinks, so that blocks of changing length never allocate.
    if (work.getNumSamples() < n || work.getNumChannels() < wanted)
        work.setSize (juce::jmax (wanted, work.getNumChannels()), juce::jmax (n, work.getNumSamples()), true, true, true);

    renderWet (instance, work, block, midi, n);

    float target = isOn (enabled) ? mix.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (mix)) : 0.0f;

    if (running.native != nullptr && running.native->isLoading())
        target = 0.0f;

    if (! approximatelyEqualRelative (target, wetRamp.getTargetValue()))
        wetRamp.setTargetValue (target);

    blend (block, work, n);
    meterWet (work, n);
}

void PluginEffect::renderWet (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& work,
                              juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n)
{
    juce::AudioBuffer<float> wet (work.getArrayOfWritePointers(), work.getNumChannels(), n);

    for (int c = 0; c < block.getNumChannels(); ++c)
        wet.copyFrom (c, 0, block, c, 0, n);

    instance.processBlock (wet, localMidi);

    for (const auto meta : localMidi)
        if (meta.samplePosition >= 0 && meta.samplePosition < n)
            midi.addEvent (meta.getMessage(), meta.samplePosition);
}

void PluginEffect::runOnWhileBusy (const Chain& running, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    auto& instance = *running.instance;
    auto& work = workBufferOf (running);
    const int n = block.getNumSamples();
    const int wanted = juce::jmax (block.getNumChannels(), instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    // The work buffer grows only while the strip's parameters are the block's (runEffect).
    if (n == 0 || work.getNumSamples() < n || work.getNumChannels() < wanted)
        return;

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);
    midi.clear();

    renderWet (instance, work, block, midi, n);
    blend (block, work, n);
    meterWet (work, n);
}

void PluginEffect::meterWet (juce::AudioBuffer<float>& work, int n)
{
    // Channels beyond the prepared meters stay unmetered: growing the meters here would allocate.
    const juce::AudioBuffer<float> metered (work.getArrayOfWritePointers(), juce::jmin (work.getNumChannels(), outputRMS.size()), n);
    calculateOutputLevels (metered, n);
}

void PluginEffect::waitForBlock() const noexcept
{
    // Only the block running now: a later one sees what was published before it started.
    if (const auto epoch = blockEpoch.load(); (epoch & 1u) != 0)
        while (blockEpoch.load() == epoch)
            std::this_thread::yield();
}

void PluginEffect::publishChain (std::unique_ptr<Chain> next)
{
    liveChain = next.get();
    std::swap (chain, next);

    // `next` now holds the chain replaced; a block that read it ends before it goes.
    waitForBlock();
}

PluginEffect::ScopedRelink::ScopedRelink (PluginEffect& s)
    : strip (s), hold (s.lock)
{
    strip.openRelinks.fetch_add (1);
    strip.waitForBlock();
}

PluginEffect::ScopedRelink::~ScopedRelink()
{
    strip.openRelinks.fetch_sub (1);
}

void PluginEffect::blend (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& work, int n)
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
                block.addFrom (c, 0, work, c, 0, n, w0);
        }
        else
        {
            block.addFromWithRamp (c, 0, work.getReadPointer (c), n, w0, w1);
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
    // A prepared slot prepares its effects for its owner's rate and block size: the shared ones
    // are those of whichever processor the host prepared last.
    const bool prepared = preparedBlockSize.load() > 0;
    const double sampleRate = prepared ? preparedRate.load() : juce::jmax (shared->deviceSetup.sampleRate.load(), 44100.0);
    const int blockSize = prepared ? preparedBlockSize.load() : shared->deviceSetup.bufferSize.load();

    incoming->addListener (this);
    incoming->prepareToPlay (sampleRate, blockSize);
    incoming->setPlayHead (&shared->playHead);

    const int channels = juce::jmax (2, incoming->getTotalNumInputChannels(), incoming->getTotalNumOutputChannels());
    const int samples = juce::jmax (blockSize, minimumWorkSamples);
    auto next = std::make_unique<Chain>();
    next->instance = incoming.get();
    next->native = native;
    std::unique_ptr<juce::AudioPluginInstance> replaced;

    {
        // One relink from the old effect to the new: the blocks meanwhile run the old one on at
        // its wet share, then the new one from the block after the swap.
        const ScopedRelink relink (*this);

        if (plugin != nullptr)
            replaced = takePlugin();

        enabled.setEnabled (true);
        identifier = description.createIdentifierString();

        // The strip's buffer changes only at prepare, and the blocks run the old effect in it
        // meanwhile: an instance it cannot hold brings a buffer of its own.
        if (audioBuffer.getNumChannels() < channels || audioBuffer.getNumSamples() < samples)
        {
            next->work = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (channels, audioBuffer.getNumChannels()),
                                                                     juce::jmax (samples, audioBuffer.getNumSamples()));
            next->work->clear();
        }

        plugin = std::move (incoming);
        nativeEffect = native;
        hosting = true;
        relinkLocked();
        publishChain (std::move (next));
    }

    // Outside the lock: no block can reach it any more, and its destructor (which ends its own
    // load/save worker first) may take its time.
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

    std::unique_ptr<juce::AudioPluginInstance> removed;

    {
        const ScopedRelink relink (*this);
        removed = takePlugin();
        publishChain (nullptr);
        hosting = false;
    }

    removed.reset(); // outside the lock, as in a swap, once no block runs it
    sendChangeMessage();
}

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::takePlugin()
{
    {
        const juce::ScopedLock cl (plugin->getCallbackLock());
        PluginWindow::closeWindowsOf (plugin.get());
        EffectRowUI::resetRowsShowing (plugin.get());
        plugin->removeListener (this);
    }

    // The caller holds a relink open: a replaced effect runs on in the blocks until its successor
    // is published, at the wet share it had, whatever its switch says now.
    if (AudioNode::realValueOf (enabled) != 0.0f)
        enabled.updateValue (0.0f, true, 0.0);

    // `hosting` stays until the chain changes: a chain skips a strip that hosts nothing.
    enabled.setEnabled (false);
    nativeEffect = nullptr;
    identifier.clear();

    return std::move (plugin);
}

void PluginEffect::linkParameters()
{
    if (plugin == nullptr)
        return;

    {
        const ScopedRelink relink (*this);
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
        p.param->noteRangeReplaced();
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
