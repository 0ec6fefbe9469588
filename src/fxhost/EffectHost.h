#pragma once

#include "core/MySharedData.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class PluginReferencer;

//==============================================================================
/**
    An effects chain: an ordered list of slots (PluginReferencer), each holding one channel strip
    (PluginEffect) that runs the built-in effect loaded into it. The chain has no processing call
    of its own: its owner runs the slots. It also carries the chain-level "FX Mix" and
    "FX Enable" with a ramp and a dry buffer that an owner may use, and tells views and owners
    of any change in any slot through its change message.

    A chain always holds at least one slot and at most maxSlots; slots are only ever added at
    the end and never removed (a slot is emptied instead).

    A sampler deck runs its whole chain with prepareChain and processChain: every loaded slot in
    order, the block's MIDI passed from slot to slot, and the result blended with the dry block by
    "FX Mix" and "FX Enable" over a 50 ms ramp. The product runs single slots itself.

    Threads: addEffect, setName and getSlot on the message thread or a worker that can take the
    message-manager lock. The audio thread reads the slot list without a lock while it may grow:
    room for maxSlots is reserved at construction, so appending never moves the list, and the
    slot count is published only once the new slot is in place.
*/
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    /** A chain named "Effect Host " + its number in the process, with one empty slot. */
    EffectsHost();
    ~EffectsHost() override;

    //==============================================================================
    /** The most slots a chain holds (a deck's saved chain holds up to this many). */
    static constexpr int maxSlots = 12;

    /** Appends one empty slot and sends the change message. False when nothing was added: the
        chain is full, or the calling thread cannot get the message-manager lock (it was asked to
        stop), so callers that loop stop on it. */
    bool addEffect();

    /** Slot index, first adding slots until there are enough; null when that fails. Not on the
        audio thread. */
    PluginReferencer* getSlot (int index);

    /** The number of slots in place. Any thread (the audio thread included). */
    int getNumSlots() const noexcept                     { return numSlots.load (std::memory_order_acquire); }

    /** Whether any slot holds an effect now; without one the chain passes its block unchanged. */
    bool hasLoadedEffect() const noexcept;

    /** Slot index if it exists, else null; never adds. Any thread (the audio thread included). */
    PluginReferencer* getExistingSlot (int index) const noexcept;

    //==============================================================================
    /** Prepares every slot (its work buffer and its loaded effect) for the owner's own rate and
        block size, and the 50 ms ramp and the dry buffer; slots added later are prepared the
        same way. Called by the owner's prepare (not while it processes). */
    void prepareChain (double sampleRate, int blockSize);

    /** Runs every loaded slot in order on the block in place, the MIDI handed from slot to slot,
        then blends the result with the dry block by "FX Mix" and "FX Enable". With "FX Enable"
        off the chain is skipped once the ramp has reached 0. Audio thread; allocates nothing for
        blocks no larger than the prepared size. */
    void processChain (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    //==============================================================================
    /** Writes one child "effect" + index per slot into chainTree: the loaded effect's identifier
        ("pluginName") and state ("state", hexadecimal), the slot's "enabled", "Mix" and "Live"
        and an empty "linkages". Message thread (reads the hosted effects). */
    void saveChain (juce::ValueTree chainTree) const;

    /** Asks every slot for what chainTree saved for it: the effect found by its identifier (also
        under a former list name) with the saved state, or an empty slot. Grows the chain to the
        saved count and empties the slots beyond it. Any thread that may take the message-manager
        lock (a deck's scene load runs on its load/save worker). */
    void restoreChain (const juce::ValueTree& chainTree);

    /** Sets the name and copies it into every slot's host name. */
    void setName (juce::String newName);

    /** The parameter addressed by a control id: 2000 + 50 x slot + parameter index. */
    MidiParam* getControlParameter (int id) const override;

    /** "hmmm" for an empty slot or an id that addresses nothing, else the parameter's name (at
        most 10 characters). */
    juce::String getControlParameterName (int id) const override;

    /** The control pages, rows and custom controls of a chain; none for a plain chain. */
    virtual juce::StringArray getListOfControls();
    virtual juce::Component* createCustomControl (int id);
    virtual void focus();
    virtual juce::Array<juce::Component*> buildUIArray();

    /** Any slot's change: the chain sends its own change message. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> shared;
    juce::Value name;
    juce::ValueTree uiState { "UIState" };
    MidiParam fxMix;                         ///< "Master FX Mix", 0..100 %
    MidiParam fxEnable;                      ///< "FX Enable", on/off
    juce::LinearSmoothedValue<float> mixRamp; ///< the owner's audio thread (and its prepare)
    juce::AudioBuffer<float> dryBuffer;      ///< as mixRamp
    juce::String displayName;                ///< title the owner gives the chain

private:
    // Appended on the message thread (or under its lock), read by the audio thread up to
    // numSlots; its storage is reserved for maxSlots and never moves.
    juce::ReferenceCountedArray<PluginReferencer> slots;
    std::atomic<int> numSlots { 0 };
    std::atomic<double> preparedRate { 0.0 };   // written by prepareChain; read by addEffect
    std::atomic<int> preparedBlockSize { 0 };   // as preparedRate; 0 until the first prepare

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
