#pragma once

#include "MidiGlowEffect.h"
#include "MidiMessageParsed.h"
#include "core/MessageThreadNotifier.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MySharedData;

//==============================================================================
/**
    MIDI learn for one control: its identifier and shown name, an inverted flag, and the list of
    learned mappings, each written into the per-plug-in settings tree as a "mapEntry" of the
    control's "midiMap".

    The user arms learning (mapNextMidi, menu item 221); the next note or controller message that
    processMidi sees becomes a mapping and is announced by a notice. From then on every matching
    message is turned into a normalised value and handed to onMidiMatched.

    Threads: processMidi runs on the audio thread; the menu, arming, mapMidiCommand and clearMap on
    the message thread; the settings reader (MidiParam::loadSettings) on the processor's load/save
    worker. The mapping list is published as an immutable snapshot: writers build a new list under
    a writer lock and swap it in, and the audio thread reads whichever snapshot is current without
    locking or allocating. A mapping learned on the audio thread waits in a one-entry slot (already
    matched from the next event on) until the message thread has added it to the list, written
    its settings entry and shown the notice.
*/
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    /** Called with a matched mapping's normalised value and the event's sample position, on the
        thread that runs processMidi (the audio thread). Does nothing here. */
    virtual void onMidiMatched (float value, double time);

    /** The owner's value as a MIDI value 0..127; 0 here. */
    virtual int getMidiValue();

    /** Encoder steps; nothing calls them, they do nothing here. */
    virtual void incrementEncoder();
    virtual void decrementEncoder();

    //==============================================================================
    /** The change message of the controls that follow this learner. Any thread: on the message
        thread it is the broadcaster's own; elsewhere (the audio thread) it only sets a flag, and
        the message thread sends it. Hides ChangeBroadcaster::sendChangeMessage. */
    void sendChangeMessage();

    //==============================================================================
    /** Sets the shown name; while the identifier is still "none" it becomes the name kept to
        letters, digits and underscore. Message thread (or the owner's constructor). */
    void setName (juce::String newName);

    /** Sets the identifier to s kept to letters, digits and underscore (nothing when that is
        empty); while the name is empty or "none", s unfiltered becomes the name. */
    void setId (juce::String s);

    const juce::String& getName() const noexcept           { return name; }
    const juce::Identifier& getId() const noexcept         { return id; }

    /** s kept to the letters A-Z, a-z, the digits and "_". */
    static juce::String filterIdentifier (const juce::String& s);

    //==============================================================================
    /** Called by controls on mouse-down. While armed: the notice " Waiting for Midi ", a change
        message, true. Otherwise a popup-menu click (right button or ctrl) shows the learn menu
        for target and returns true; any other click returns false. Message thread. */
    bool displayMenuIfAppropriate (juce::Component* target);

    /** The learn menu: 221 "Add Midi Trigger", 222 "Clear Shortcuts", and under "Mapped:" one
        green item per mapping, newest first, with id index + 3. */
    juce::PopupMenu buildMenu() const;

    /** Shows the learn menu asynchronously for target; the choice goes to myMenuCallback unless
        the learner is gone by then. Overridable where no desktop is available. */
    virtual void showLearnMenu (juce::PopupMenu menu, juce::Component* target);

    /** Arms learning: the next note or controller message becomes a mapping. Message thread. */
    void mapNextMidi();

    /** Adds m to the mappings (no duplicate check), disarms, records its device name, writes its
        "mapEntry" at index 0 of the settings node's "midiMap" and sends a change message.
        Message thread or load/save worker. */
    void mapMidiCommand (MidiMessageParsed& m);

    /** Deletes every mapping and the "midiMap" entries of the settings node, and disarms. No
        change message; the device list stays. Message thread or load/save worker. */
    void clearMap();

    /** Learning and matching for one block. Audio thread: no lock, no allocation (a learned
        mapping is handed to the message thread). value is the owner's normalised value, or -1. */
    void processMidi (juce::MidiBuffer& midiIn, juce::MidiBuffer& midiOut, juce::String deviceName, float value);

    /** Note-on with velocity above 0: velocity / 127; controller: value / 127; otherwise 0. */
    static float getNormalizedValue (const juce::MidiMessage& msg) noexcept;

    /** The learn menu's callback: 221 arms, 222 clears, anything else does nothing. */
    static void myMenuCallback (int result, MidiLearner* learner);

    //==============================================================================
    /** A copy of the current mappings, in learning order. Not for the audio thread. */
    juce::Array<MidiMessageParsed> getMappings() const;

    /** The number of mappings (a learned mapping still being handed over counts). Any thread. */
    int getNumMappings() const noexcept;

    /** True when some mapping last matched with exactly 1.0. Any thread; meant for the owner's
        onMidiMatched. */
    bool anyMappingHeldAtFull() const noexcept;

    /** Adds a mapping read from a settings tree unless an equal one (isEqualTo) with an empty or
        the same device name exists; returns whether it was added. Writes no settings entry.
        Load/save worker or message thread. */
    bool addMappingIfNew (const MidiMessageParsed& m);

    /** The inverted flag (also reachable as MidiLearner::inverted). Any thread. */
    bool isInverted() const noexcept                        { return inverted.load(); }
    void setInverted (bool shouldInvert) noexcept           { inverted = shouldInvert; }

    //==============================================================================
    std::atomic<bool> armed { false };      ///< learning: the next suitable message becomes a mapping
    MidiGlowEffect glow;                    ///< a glow a control may attach
    double lastMidiTime = 0.0;              ///< sample position of the last learned or matched message (audio thread)
    juce::MidiBuffer pendingOut;            ///< events queued for output; drained by processMidi (audio thread)
    juce::StringArray deviceNames;          ///< device names of the mappings, each once
    float currentValue = -1.0f;             ///< owner's value as passed to processMidi; base of fine mappings (audio thread)
    juce::ValueTree settings { "settings" }; ///< the tree mappings are written to (the owner's settings node)
    std::atomic<bool> inverted { false };   ///< the owner applies values as 1 - v

protected:
    juce::SharedResourcePointer<MySharedData> sharedData;

    //==============================================================================
    // Work left for the message thread by any thread (the audio thread included): one notifier per
    // learner, shared with a subclass, whose own bits start at firstOwnerNotice.
    static constexpr int firstOwnerNotice = 4;

    /** Asks for handleNotices on the message thread with these bits. Any thread; never posts. */
    void requestNotices (int work) noexcept;

    /** Withdraws these bits before their callback; returns those of them that were pending. */
    int takeNotices (int bits) noexcept;

    /** The bits requested since the last call. Message thread. An override calls the base. */
    virtual void handleNotices (int work);

    /** Ends the callbacks for good: a subclass whose handleNotices uses its own members calls it
        first in its destructor. Message thread. */
    void stopNotices();

private:
    //==============================================================================
    struct MappingList
    {
        juce::OwnedArray<MidiMessageParsed> items;
    };


    /** Holds off the deletion of a replaced list while the audio thread may still read it. */
    struct ScopedAudioRead
    {
        explicit ScopedAudioRead (const MidiLearner& l) : owner (l)
        {
            owner.audioReaders.fetch_add (1);
            list = owner.liveMappings.load();
        }

        ~ScopedAudioRead()                  { owner.audioReaders.fetch_sub (1); }

        const MidiLearner& owner;
        const MappingList* list;
    };

    template <typename Modifier>
    void changeMappings (Modifier&& modify);
    void publish (std::unique_ptr<MappingList> next);
    void takeLearnedMapping();
    void learnFrom (const juce::MidiMessage& msg, const juce::String& deviceName, int samplePosition);
    const MidiMessageParsed* findMatch (const MappingList& list, const juce::MidiMessage& msg,
                                        const juce::String& deviceName, bool includeFine) const noexcept;
    juce::ValueTree getMidiMapNode();

    juce::Identifier id { "none" };
    juce::String name { "none" };

    mutable juce::CriticalSection writeLock;
    std::atomic<MappingList*> liveMappings { nullptr };
    mutable std::atomic<int> audioReaders { 0 };

    MidiMessageParsed learnedSlot;              // written by the audio thread while learnPending is false
    std::atomic<bool> learnPending { false };

    // Work the audio thread leaves for the message thread.
    enum Notices
    {
        learnedNotice = 1,      // learnedSlot holds a new mapping
        changeNotice  = 2       // the controls get a change message
    };

    std::atomic<int> pendingNotices { 0 };
    std::unique_ptr<MessageThreadNotifier> notices; // reset by stopNotices, first in the destructor

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};
