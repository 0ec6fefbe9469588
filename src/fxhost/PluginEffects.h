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

    Threads: processBlock runs on the audio thread and takes no lock. What it runs is a chain
    published through an atomic pointer: the instance (and the built-in effect it is) that the
    message thread prepares aside and swaps in with one pointer exchange; the instance it replaces
    is deleted on the message thread once the block that may still run it has ended (each block
    announces itself through a counter, so the message thread waits at most the rest of one
    block). The strip's parameters (the switch, amount and Live parameters, the parameter array
    and the value holders they are linked to) are relinked on the message thread inside a
    ScopedRelink: while one is open the blocks keep away from them and run the published
    instance on at the wet share it had (no MIDI learn, no Live mode for those blocks), so a relink
    never drops a block to dry and never makes the audio thread wait. getLock() serialises the
    threads other than the audio thread: swaps, relinks, setSwitch and setLiveMode.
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
    /** Prepares the slot for its owner's rate and block size: the work buffer holds blocks of up
        to maximumBlockSize samples of numChannels channels (or the hosted instance's, when it has
        more), the hosted instance is prepared under the lock, and an effect loaded later is
        prepared the same way. Called where the owner prepares, never while it processes. */
    void prepareToPlay (double sampleRate, int maximumBlockSize, int numChannels);

    /** Runs the slot on the block in place: MIDI learn, Live mode, the effect's own block frame
        on a copy, then the wet/dry blend. Audio thread; allocates nothing for blocks within the
        prepared size, and takes no lock. */
    void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    /** Installs a new instance (taking ownership): prepared (for the slot's own rate and block
        size once the slot has been prepared, else the shared ones) and given the shared play head
        before the audio thread can see it, then published with one pointer exchange once its
        parameters are linked; the instance it replaces runs on until then and is deleted after
        the swap, outside the lock, once no block runs it. An instance with more channels than
        the work buffer holds brings a work buffer of its own, built here and published with it,
        so no block passes dry while a buffer grows. Message thread. */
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
        once, when it is installed). Message thread. */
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

    /** Serialises swaps, relinks and switch changes among the threads other than the audio
        thread, which never takes it; never held while an instance is prepared or deleted. */
    juce::CriticalSection& getLock() noexcept                  { return lock; }

    /** Holds getLock() and keeps the audio thread off the strip's parameters while they (or the
        value holders they share) are relinked, renamed or given new ranges: blocks meanwhile run
        the effect on without them. Waits for a block that is using them to end (at most the rest
        of one block). Nests. Any thread but the audio thread. */
    class ScopedRelink
    {
    public:
        explicit ScopedRelink (PluginEffect& strip);
        ~ScopedRelink();

    private:
        PluginEffect& strip;
        const juce::ScopedLock hold;

        JUCE_DECLARE_NON_COPYABLE (ScopedRelink)
    };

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
    /** What a block runs: the instance and, when it is one, the built-in effect, and a work buffer
        of its own when the strip's is too small for the instance. Immutable once published
        (only a block longer than prepared grows the buffer it works in). */
    struct Chain
    {
        juce::AudioPluginInstance* instance = nullptr;
        InternalPlugin* native = nullptr;
        std::unique_ptr<juce::AudioBuffer<float>> work;
    };

    /** The buffer the chain's blocks work in: its own, else the strip's. Audio thread. */
    juce::AudioBuffer<float>& workBufferOf (const Chain& running) noexcept;

    void runEffect (const Chain& running, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n);

    /** A block during a relink: the published instance runs without the strip's parameters (no
        MIDI learn, the wet share held). Audio thread. */
    void runOnWhileBusy (const Chain& running, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    /** Runs the instance on the block's copy in the work buffer and hands its MIDI on. */
    void renderWet (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& work,
                    juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int n);

    /** Waits until the block running now (if any) has ended. Not the audio thread. */
    void waitForBlock() const noexcept;

    /** Publishes what the blocks run from now on; the chain it replaces is freed once no block
        runs it. Message thread, holding the lock. */
    void publishChain (std::unique_ptr<Chain> next);
    void followTouches();
    void blend (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& work, int n);

    /** The wet part's meters, on the channels the strip was prepared for. Audio thread. */
    void meterWet (juce::AudioBuffer<float>& work, int n);

    /** Links the parameters to the hosted built-in effect, or mirrors another instance's; the
        caller holds the lock. */
    void relinkLocked();
    void mirrorExternalLocked();

    /** Tells the effect's views and listeners that the link changed. Message thread. */
    void announceLink();

    /** Unhooks the hosted instance (windows, listener, switch) and takes it out; the caller holds
        a ScopedRelink and deletes it once it is no longer published. Message thread. */
    std::unique_ptr<juce::AudioPluginInstance> takePlugin();

    EffectsHost* const owner;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::LinearSmoothedValue<float> wetRamp;                  // audio thread
    juce::ValueTree stateTree { "plugEffectNode" };            // guarded by stateLock
    juce::CriticalSection lock;
    MidiParam enabled;                                         // see getEnabledParam
    MidiParam mix;
    MidiParam live;
    std::unique_ptr<juce::AudioPluginInstance> plugin;         // message thread, under lock
    juce::String identifier;                                   // message thread
    InternalPlugin* nativeEffect = nullptr;                    // as plugin
    std::atomic<bool> hosting { false };                       // plugin != null; written under lock
    std::unique_ptr<Chain> chain;                              // message thread, under lock: what liveChain points to
    std::atomic<Chain*> liveChain { nullptr };                 // read by the audio thread at each block's start
    std::atomic<juce::uint32> blockEpoch { 0 };                // audio thread: odd while a block runs
    std::atomic<int> openRelinks { 0 };                        // ScopedRelinks open: blocks keep off the parameters
    std::atomic<double> preparedRate { 0.0 };                  // written by prepareToPlay, under lock; 0 until then
    std::atomic<int> preparedBlockSize { 0 };                  // as preparedRate
    juce::MidiBuffer localMidi;                                // audio thread
    mutable juce::CriticalSection stateLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEffect)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
