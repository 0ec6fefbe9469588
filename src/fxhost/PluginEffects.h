#pragma once

#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class EffectsHost;
class InternalPlugin;

//==============================================================================
/** The open plug-in windows, in opening order. Message thread only. The top-level processor's
    destructor deletes every one still open, last first. */
extern juce::Array<juce::DocumentWindow*> activePluginWindows;

//==============================================================================
/**
    The audio part of one effects slot: a channel strip that hosts the slot's effect instance,
    runs it on the block in place and blends it with the dry signal under the slot's switch
    "enabled" and amount "Mix" (a 1000-sample ramp), and exposes the effect's parameters through
    its own parameter array.

    Only built-in effects (InternalPlugin, category "Native") are hosted. The strip's own
    "Volume", "Pan", "Solo" and "Mute" do not act on the audio; its output meters show the
    processed signal.

    Threads: processBlock on the audio thread that runs the chain (it takes lock); setPlugin,
    removePlugin and linkParameters on the message thread, under lock.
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
        on a copy, then the wet/dry blend. Audio thread. */
    void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    /** Installs a new instance (taking ownership): prepared, given the shared play head and its
        parameters linked. Message thread. */
    void setPlugin (juce::AudioPluginInstance* instance);

    /** Deletes the hosted instance and switches the slot off. Any thread that can take the
        message-manager lock. */
    void removePlugin();

    /** Binds "enabled", "Mix" and the array to the hosted built-in effect's parameters. */
    void linkParameters();

    /** Live: "enabled" becomes a momentary light-blue button; otherwise a gold toggle. */
    void setLiveMode (bool isLive);

    /** True when an instance is hosted and its description's category is "Native". */
    bool isNativeEffect() const;

    /** The hosted instance as a built-in effect, or null. */
    InternalPlugin* getNativeEffect() const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The value holder of entry index while an instance is hosted, else null. */
    ParameterValueObject* getParamAsValue (int index) const override;

    bool hasCustomUI() const;

    //==============================================================================
    EffectsHost* owner;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::LinearSmoothedValue<float> wetRamp;
    juce::ValueTree stateTree { "plugEffectNode" };
    juce::CriticalSection lock;
    MidiParam enabled;
    MidiParam mix;
    MidiParam live;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String identifier;

private:
    void blend (juce::AudioBuffer<float>& block, int n);

    juce::MidiBuffer localMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEffect)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};

//==============================================================================
/**
    One slot of an effects chain: what the slot should hold (a description), its channel strip
    and its own exposed parameters. Loading and emptying are requests from any thread; the work
    (creating the effect through the built-in factory, preparing and linking it, restoring the
    slot's saved state) runs later on the message thread in refreshLoadedPlugin.

    Only built-in effects can be loaded; other descriptions leave the slot as it is.
*/
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::Value::Listener,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    /** Slot number (1-based) of host; builds the strip under the message-manager lock. */
    PluginReferencer (EffectsHost* host, int number);
    ~PluginReferencer() override;

    /** Asks for the described effect (an empty name does nothing); with resetState the saved
        slot state is forgotten and the slot switched on. Any thread. */
    void loadPlugin (juce::PluginDescription& newDescription, bool resetState);

    /** Asks for the slot to be emptied. Any thread. */
    void removePlugin();

    /** Brings the strip in line with the wanted description. Message thread. */
    void refreshLoadedPlugin();

    /** Empties the strip. Message thread. */
    void destroyPlugin();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueChanged (juce::Value&) override;

    //==============================================================================
    PluginEffect::Ptr effect;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::ChangeBroadcaster loadRequest;
    juce::PluginDescription description;
    bool removing = false;
    juce::String hostName { "host" };

private:
    void restoreSlotState (InternalPlugin& effectInstance);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
