#pragma once

#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class EffectsHost;
class InternalPlugin;

//==============================================================================
/**
    The audio part of one effects slot: a channel strip that hosts the slot's effect instance,
    runs it on the block in place and blends it with the dry signal under the slot's switch
    "enabled" and amount "Mix" (a 1000-sample ramp), and exposes the effect's parameters through
    its own parameter array.

    The slot loads only built-in effects (InternalPlugin, category "Native"), whose parameters
    the strip shares. Any other instance given to setPlugin has its parameters mirrored by value
    instead, both ways. The strip's own
    "Volume", "Pan", "Solo" and "Mute" do not act on the audio; its output meters show the
    processed signal.

    An empty strip passes the block and its MIDI on untouched.

    Threads: processBlock runs on the audio thread and only ever tries the strip's lock. While
    the lock is busy the block does not fall back to dry: the instance that ran last runs on
    (through runningInstance) at the wet share it had, leaving the strip's own parameters alone,
    and only a strip being emptied at that moment passes dry. Everything else the audio thread
    reads (the instance, the switch, amount and Live parameters, the parameter array and the
    value holders they are linked to) changes only on the message thread under that lock, and
    only for as long as a pointer swap or a relink takes: a new instance is prepared before, and
    a replaced one is deleted after, the lock is held, and only once no block runs it any more. The strip's own writes to those value
    holders from other threads (setSwitch, setLiveMode, the switch-off of a removal) go under the
    lock as well, so they never meet the audio thread's. While the strip is empty the audio
    thread touches none of its parameters.
*/
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public AudioNode,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    explicit PluginEffect (EffectsHost* owner);
    ~PluginEffect() override;

    //==============================================================================
    /** Runs the slot on the block in place: MIDI learn, Live mode, the effect's own block frame
        on a copy, then the wet/dry blend. Audio thread; allocates nothing once the work buffer
        has the block's size, and takes no lock but a try-lock. */
    void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    /** Installs a new instance (taking ownership): prepared and given the shared play head
        before the audio thread can see it, then swapped in with its parameters linked; the
        instance it replaces is deleted after the swap, outside the lock. Message thread. */
    void setPlugin (juce::AudioPluginInstance* instance);

    /** Takes the hosted instance out, switches the slot off and deletes the instance outside
        the lock. Any thread that can take the message-manager lock. */
    void removePlugin();

    /** Binds "enabled", "Mix" and the array to the hosted built-in effect's parameters, under
        the lock. Message thread. */
    void linkParameters();

    /** Live: "enabled" becomes a momentary light-blue button; otherwise a gold toggle. Under
        the lock. Any thread but the audio thread. */
    void setLiveMode (bool isLive);

    /** Sets the slot's switch (when it differs), under the lock, so that it never meets a
        relink. Any thread but the audio thread. */
    void setSwitch (bool on);

    /** True when an instance is hosted and its description's category is "Native" (decided
        once, when it is installed). Message thread, or the audio thread inside processBlock. */
    bool isNativeEffect() const noexcept;

    /** The hosted instance as a built-in effect, or null. Same threads as isNativeEffect. */
    InternalPlugin* getNativeEffect() const noexcept;

    /** The hosted instance, or null. Message thread. */
    juce::AudioPluginInstance* getPlugin() const noexcept      { return plugin.get(); }

    /** True while an instance is hosted. Any thread. */
    bool hasPlugin() const noexcept                            { return hosting.load(); }

    /** The identifier string of the hosted instance's description; empty while the strip is
        empty. Message thread. */
    const juce::String& getIdentifier() const noexcept         { return identifier; }

    //==============================================================================
    /** The slot's switch, amount and momentary switch. Bound controls and MIDI learn use them on
        the message thread; their value holders are relinked only under getLock(). */
    MidiParam& getEnabledParam() noexcept                     { return enabled; }
    MidiParam& getMixParam() noexcept                         { return mix; }
    MidiParam& getLiveParam() noexcept                        { return live; }

    /** True when the switch presents a non-zero value; false without a value holder. */
    bool isSwitchedOn() const noexcept;

    /** True when the momentary switch presents a non-zero value. */
    bool isLiveOn() const noexcept;

    /** The slot's saved state (layout in PluginReferencer); an invalid tree when there is none.
        Any thread. */
    juce::ValueTree getStateTree() const;
    void setStateTree (juce::ValueTree newState);

    /** The lock the audio thread tries once per block. Held by the message thread for swaps and
        relinks only; never held while an instance is prepared or deleted. */
    juce::CriticalSection& getLock() noexcept                  { return lock; }

    /** The chain the slot belongs to; fixed at construction. */
    EffectsHost* getOwner() const noexcept                     { return owner; }

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The value holder of entry index while an instance is hosted, else null. Message thread. */
    ParameterValueObject* getParamAsValue (int index) const override;

    bool hasCustomUI() const;

    /** Gives p a plain linear range low..high (full and current) and the units. */
    static void setPlainRange (MidiParam& p, float low, float high, const juce::String& units);

private:
    //==============================================================================
    void runEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n);

    /** A block while the lock is busy: the instance last installed runs without the strip's
        parameters (no MIDI learn, the wet share held). Audio thread. */
    void runOnWhileBusy (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    /** Runs the instance on the block's copy in the work buffer and hands its MIDI on. */
    void renderWet (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n);

    /** Waits until no block runs an instance outside the lock (at most the rest of one block).
        Not the audio thread. */
    void waitForBusyBlock() const noexcept;
    void followTouches();
    void blend (juce::AudioBuffer<float>& block, int n);

    /** Links the parameters to the hosted built-in effect, or mirrors another instance's; the
        caller holds the lock. */
    void relinkLocked();
    void mirrorExternalLocked();

    /** Tells the effect's views and listeners that the link changed. Message thread. */
    void announceLink();

    /** Unhooks the hosted instance (windows, listener, switch) and takes it out under the lock;
        the caller deletes it. Message thread. */
    std::unique_ptr<juce::AudioPluginInstance> takePlugin (bool replacing);

    EffectsHost* const owner;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::LinearSmoothedValue<float> wetRamp;                  // audio thread, under lock
    juce::ValueTree stateTree { "plugEffectNode" };            // guarded by stateLock
    juce::CriticalSection lock;
    MidiParam enabled;                                         // see getEnabledParam
    MidiParam mix;
    MidiParam live;
    std::unique_ptr<juce::AudioPluginInstance> plugin;         // written under lock (message thread); audio thread under lock
    juce::String identifier;                                   // message thread
    InternalPlugin* nativeEffect = nullptr;                    // as plugin
    std::atomic<bool> hosting { false };                       // plugin != null; written under lock
    std::atomic<juce::AudioPluginInstance*> runningInstance { nullptr }; // written under lock, read by busy blocks
    std::atomic<bool> blockOutsideLock { false };              // audio thread: a block may be running runningInstance
    juce::MidiBuffer localMidi;                                // audio thread
    mutable juce::CriticalSection stateLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEffect)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
