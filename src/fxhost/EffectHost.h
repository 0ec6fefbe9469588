#pragma once

#include "core/MySharedData.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginReferencer;

//==============================================================================
/**
    An effects chain: an ordered list of slots (PluginReferencer), each holding one channel strip
    (PluginEffect) that runs the built-in effect loaded into it. The chain has no processing call
    of its own: its owner runs the slots. It also carries the chain-level "FX Mix" and
    "FX Enable" with a ramp and a dry buffer that an owner may use, and tells views and owners
    of any change in any slot through its change message.

    A chain always holds at least one slot; slots are only ever added at the end and never
    removed (a slot is emptied instead).

    This is the part of the chain the processor base uses; control pages, rows and the racks come
    with the effects chain's own views.

    Threads: addEffect, setName and getSlot on the message thread or a worker that can take the
    message-manager lock; the slot list is read without a lock on the audio thread, so it may grow
    only while the owner is not running it.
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
    /** Appends one empty slot and sends the change message. Does nothing when the calling thread
        cannot get the message-manager lock (it was asked to stop). */
    void addEffect();

    /** Slot index, first adding slots until there are enough. */
    PluginReferencer* getSlot (int index);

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
    juce::LinearSmoothedValue<float> mixRamp;
    juce::AudioBuffer<float> dryBuffer;
    juce::String displayName;                ///< title the owner gives the chain
    juce::ReferenceCountedArray<PluginReferencer> slots;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
