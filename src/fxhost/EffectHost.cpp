/*
 * Runs an ordered list of effect slots over an audio block and writes that list to a value tree or
 * rebuilds it from one. The list grows under the message-manager lock, while processing reads it
 * without a lock up to the published count. Preparing sizes the slots, the ramp and the dry buffer
 * that processing then uses. Restoring adds missing slots and asks each slot to load or empty
 * itself, and slot changes are passed on as the chain's own change message.
 */
#include "EffectHost.h"

#include "PluginContainer.h"
#include "core/PluginFactory.h"
#include "core/globals.h"
#include "core/ScopedMessageManagerLock.h"
#include "ui/DisplayWindow.h"

namespace
{
    // Hosts are numbered in creation order across the process; never decremented.
    std::atomic<int> effectsHostCount { 0 };

    constexpr int firstControlId = 2000;
    constexpr int controlsPerSlot = 50;
    constexpr double chainRampSeconds = 0.05;

    juce::Identifier slotChildName (int index)
    {
        return juce::Identifier ("effect" + juce::String (index));
    }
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

    // Matches the defaults of 100 % and on, so a new chain starts fully wet instead of fading in.
    mixRamp.setCurrentAndTargetValue (1.0f);

    // The audio thread reads the list while it grows: it must never move.
    slots.ensureStorageAllocated (maxSlots);
    addEffect();
}

EffectsHost::~EffectsHost()
{
    // Makes weak references to this host read null before its slots go, so nobody reaches a
    // half-destroyed chain through one.
    masterReference.clear();

    // Slots are reference counted and can outlive the chain, for instance while a panel holds one,
    // so they must not keep a pointer to this listener.
    for (auto* slot : slots)
        slot->removeChangeListener (this);

    numSlots = 0;
    slots.clear();
}

//==============================================================================
bool EffectsHost::addEffect()
{
    const ScopedMessageManagerLock mml;

    if (! mml.lockWasGained() || slots.size() >= maxSlots)
        return false;

    PluginReferencer::Ptr slot (new PluginReferencer (this, slots.size() + 1));

    // Before the audio thread can reach it, so that its first effect needs no larger buffer.
    if (const int blockSize = preparedBlockSize.load(); blockSize > 0)
        slot->getEffect().prepareToPlay (preparedRate.load(), blockSize, 2);

    slots.add (slot);
    slot->addChangeListener (this);
    // The release pairs with the acquire in getNumSlots: a thread that sees the new count also
    // sees the prepared slot and its entry in the list. Storing the count before the add would let
    // the audio thread read an unset entry.
    numSlots.store (slots.size(), std::memory_order_release);
    sendChangeMessage();
    return true;
}

PluginReferencer* EffectsHost::getSlot (int index)
{
    if (! juce::isPositiveAndBelow (index, maxSlots))
        return nullptr;

    // getSlot (4) on a chain of one slot adds four. If adding fails part way, the slots already
    // added stay.
    while (getNumSlots() <= index)
        if (! addEffect())
            return nullptr;

    return getExistingSlot (index);
}

PluginReferencer* EffectsHost::getExistingSlot (int index) const noexcept
{
    // Reads only the reserved storage, never the array's own size, which a growing list writes.
    return juce::isPositiveAndBelow (index, getNumSlots()) ? slots.begin()[index] : nullptr;
}

//==============================================================================
void EffectsHost::prepareChain (double sampleRate, int blockSize)
{
    // A slot added from now on is prepared as it joins.
    preparedRate = sampleRate;
    // Stored after the rate, because addEffect tests the size first: a positive size means that a
    // rate has been stored as well.
    preparedBlockSize = blockSize;

    for (int i = 0; i < getNumSlots(); ++i)
        getExistingSlot (i)->getEffect().prepareToPlay (sampleRate, blockSize, 2);

    mixRamp.reset (sampleRate, chainRampSeconds);
    mixRamp.setCurrentAndTargetValue (mixRamp.getTargetValue());
    dryBuffer.setSize (2, juce::jmax (1, blockSize));
    dryBuffer.clear();
}

bool EffectsHost::hasLoadedEffect() const noexcept
{
    for (int i = 0; i < getNumSlots(); ++i)
        if (getExistingSlot (i)->getEffect().hasPlugin())
            return true;

    return false;
}

void EffectsHost::processChain (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const bool on = AudioNode::realValueOf (fxEnable) != 0.0f;

    // Switching off does not stop the slots at once, as they must keep sounding while the mix
    // fades. At 48 kHz the ramp takes 2400 samples, so with blocks of 512 the fifth block finishes
    // it and the sixth returns here, leaving the block dry and the MIDI untouched.
    if (! on && mixRamp.getCurrentValue() == 0.0f)
        return;

    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    const float target = on ? fxMix.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (fxMix)) : 0.0f;

    // A new target starts a fresh ramp from the current value, so moving the mix during a fade
    // bends the fade rather than making it jump.
    if (target != mixRamp.getTargetValue())
        mixRamp.setTargetValue (target);

    // With no effect loaded the wet signal is the dry one: the block passes as it is, and the
    // mix moves on as if it had been applied.
    if (! hasLoadedEffect())
    {
        mixRamp.skip (n);
        return;
    }

    // Sized at prepare; only a block larger than announced makes it grow here.
    dryBuffer.setSize (juce::jmax (channels, dryBuffer.getNumChannels()), n, false, false, true);

    // The dry copy has to be taken before the loop below, since the slots overwrite the block in
    // place.
    for (int c = 0; c < channels; ++c)
        dryBuffer.copyFrom (c, 0, block, c, 0, n);

    // Each slot takes the MIDI the slot before it left, so an event passes the chain once.
    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto& strip = getExistingSlot (i)->getEffect();

        if (strip.hasPlugin())
            strip.processBlock (block, midi);
    }

    // The ramp is read at the block's two ends and applied as a straight line between them. Fading
    // out at 48 kHz with blocks of 480, the first block takes the wet gain from 1 to 0.8 and the
    // dry gain from 0 to 0.2, so the two add up to 1 throughout.
    const float w0 = mixRamp.getCurrentValue();
    mixRamp.skip (n);
    const float w1 = mixRamp.getCurrentValue();

    for (int c = 0; c < channels; ++c)
    {
        block.applyGainRamp (c, 0, n, w0, w1);
        block.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - w0, 1.0f - w1);
    }
}

//==============================================================================
void EffectsHost::saveChain (juce::ValueTree chainTree) const
{
    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto& strip = getExistingSlot (i)->getEffect();
        auto node = chainTree.getOrCreateChildWithName (slotChildName (i), nullptr);
        // A child left from an earlier save is reused, so it is emptied first. Otherwise a slot
        // that is now empty would keep its old pluginName, and restoreChain would load that effect
        // again.
        node.removeAllProperties (nullptr);
        node.removeAllChildren (nullptr);

        if (auto* plugin = strip.getPlugin())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            node.setProperty ("pluginName", strip.getIdentifier(), nullptr);
            node.setProperty ("state", juce::String::toHexString (state.getData(), (int) state.getSize()), nullptr);
        }

        strip.getEnabledParam().saveScene (node);
        strip.getMixParam().saveScene (node);
        strip.getLiveParam().saveScene (node);
        node.getOrCreateChildWithName ("linkages", nullptr);
    }
}

void EffectsHost::restoreChain (const juce::ValueTree& chainTree)
{
    int saved = 0;

    // Counting stops at the first gap: with effect0, effect1 and effect3 present, saved is 2 and
    // effect3 is not read.
    while (chainTree.getChildWithName (slotChildName (saved)).isValid())
        ++saved;

    // With two saved slots and a chain of five, slots 0 and 1 are restored and slots 2 to 4 are
    // emptied.
    for (int i = 0; i < juce::jmax (saved, getNumSlots()); ++i)
    {
        auto* slot = i < saved ? getSlot (i) : getExistingSlot (i);

        if (slot == nullptr)
            return; // this thread was asked to stop, or the chain is full

        const auto node = i < saved ? chainTree.getChildWithName (slotChildName (i)).createCopy() : juce::ValueTree();
        const auto found = node.isValid()
                               ? PluginFactory::findType (shared->knownPlugins, node.getProperty ("pluginName").toString())
                               : nullptr;

        // Reached for a slot beyond the saved ones, one saved empty and one whose effect is
        // unknown. Only the last has a name to report, and the slot is emptied in each case.
        if (found == nullptr)
        {
            if (const auto lost = node.getProperty ("pluginName").toString(); lost.isNotEmpty())
                displayMessageWindow ("No effect found for \"" + lost + "\"");

            slot->removePlugin();
            continue;
        }

        // The state is handed over before the load is requested, so it is already in place
        // whenever the load runs.
        slot->getEffect().setStateTree (node);
        slot->loadPlugin (*found, false);
    }
}

void EffectsHost::setName (juce::String newName)
{
    name = newName;

    for (int i = 0; i < getNumSlots(); ++i)
        getExistingSlot (i)->setHostName (newName);
}

MidiParam* EffectsHost::getControlParameter (int id) const
{
    // Id 2103 gives k = 103, which is slot 2, parameter 3.
    const int k = id - firstControlId;
    const int slot = k / controlsPerSlot;
    const int index = k % controlsPerSlot;

    // The sign of k needs its own test because integer division rounds towards zero: id 1999 gives
    // k = -1 and slot 0, which would pass the slot check.
    if (k < 0 || ! juce::isPositiveAndBelow (slot, getNumSlots()))
        return nullptr;

    return getExistingSlot (slot)->getEffect().getControlParameter (index);
}

juce::String EffectsHost::getControlParameterName (int id) const
{
    const int k = id - firstControlId;
    const int slot = k / controlsPerSlot;

    if (k < 0 || ! juce::isPositiveAndBelow (slot, getNumSlots())
        || ! getExistingSlot (slot)->getEffect().hasPlugin())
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
