#pragma once

#include "PluginEffects.h"

#include <atomic>
#include <functional>

class EffectsHost;
class EffectRowUI;
class InternalPlugin;

//==============================================================================
/**
    One slot of an effects chain: what the slot should hold (a description), its channel strip
    and its own exposed parameters. Loading and emptying are requests from any thread; the work
    (creating the effect through the built-in factory, preparing and linking it, restoring the
    slot's saved state) runs later on the message thread in refreshLoadedPlugin.

    Only built-in effects can be loaded. A description of another kind leaves the slot as it
    is: one the known-plug-ins list holds ends in the load-failure alert (no plug-in format is
    registered), any other in a short notice; so does a built-in type without a class yet.

    Threads: the wanted description is handed from the requesting thread to the message thread
    under a lock of its own; the slot's own parameters share value holders with the strip's, which
    the audio thread writes, so they are relinked inside the strip's ScopedRelink.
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
        slot state is forgotten and the slot switched on. Any thread but the audio thread. */
    void loadPlugin (juce::PluginDescription& newDescription, bool resetState);

    /** Loads (with the state reset) the effect an effects menu offered under menuResult; the menu
        was built with juce::KnownPluginList::addToMenu over shown, the list it keeps. A result
        that is not one of its items does nothing. Any thread but the audio thread. */
    void loadPlugin (int menuResult, const juce::Array<juce::PluginDescription>& shown);

    /** Asks for the slot to be emptied. Any thread but the audio thread. */
    void removePlugin();

    /** A new row showing this slot; the caller owns it. Message thread. */
    EffectRowUI* getEffectRowItem();

    /** Brings the strip in line with the wanted description. Message thread. */
    void refreshLoadedPlugin();

    /** Empties the strip. Message thread. */
    void destroyPlugin();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueChanged (juce::Value&) override;

    //==============================================================================
    /** Shows why an effect could not be loaded ("Sorry, Plugin cannot load.\n\n" + reason). */
    using FailureReporter = std::function<void (const juce::String& text)>;

    /** Replaces the load-failure alert (an asynchronous "Error" alert with an OK button) and
        returns the previous reporter; an empty function restores the alert. Tests capture the
        texts with it. Message thread. */
    static FailureReporter setFailureReporter (FailureReporter reporter);

    //==============================================================================
    /** The slot's channel strip, the same for the slot's whole life. Any thread. */
    PluginEffect& getEffect() const noexcept                   { return *effect; }

    /** A copy of the wanted description; uniqueId 0 when no effect is wanted. Any thread. */
    juce::PluginDescription getDescription() const;

    /** True from an emptying request until the slot has been emptied. Any thread. */
    bool isRemoving() const noexcept                           { return removing.load(); }

    /** The chain's name as the slot shows it. Message thread (or a holder of the message-manager
        lock). */
    const juce::String& getHostName() const noexcept           { return hostName; }
    void setHostName (const juce::String& newName)             { hostName = newName; }

private:
    //==============================================================================
    void restoreSlotState (InternalPlugin& effectInstance);
    void linkToStrip();
    /** A description of another kind: the alert when the known list holds it (once per
        identifier), else a notice; the slot keeps what it has. Message thread. */
    void refuseExternal (const juce::PluginDescription& wanted);
    static void reportLoadFailure (const juce::String& text);

    /** True when the hosted built-in effect may go now; otherwise its own load/save worker has
        been asked to stop and the refresh is posted again. Message thread. */
    bool hostedEffectMayGo();

    PluginEffect::Ptr effect;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::ChangeBroadcaster loadRequest;
    juce::PluginDescription description;     // guarded by requestLock
    std::atomic<bool> removing { false };
    juce::String hostName { "host" };        // message thread
    juce::String refusedIdentifier;          // message thread: the external description last refused
    mutable juce::CriticalSection requestLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
