/*
 * Lets one control learn MIDI messages and then turns matching messages into normalised values.
 * Arming sets a flag; processMidi then captures the next note or controller into learnedSlot and
 * raises a notice, and the message thread moves the slot into the mapping list and the settings
 * tree. Writers copy the list, change the copy and swap it in under writeLock, while readers only
 * raise a counter that delays deletion of the old list. The slot changes hands through
 * learnPending: the audio thread fills it while the flag is false, and the message thread clears
 * the flag once the list holds the mapping.
 */
#include "MidiLearners.h"

#include "core/MySharedData.h"
#include "ui/DisplayWindow.h"

#include <cmath>
#include <thread>

namespace
{
    constexpr int addTriggerItem = 221;
    constexpr int clearShortcutsItem = 222;

    const juce::String waitingNotice (" Waiting for Midi ");

    bool isLearnable (const juce::MidiMessage& msg) noexcept
    {
        return msg.isNoteOnOrOff() || msg.isController();
    }
} // namespace

//==============================================================================
MidiLearner::MidiLearner()
    : notices (std::make_unique<MessageThreadNotifier> ([this] { handleNotices (pendingNotices.exchange (0)); }))
{
    // From here until the destructor the pointer is not null, which is why readers and writers
    // dereference it without a check.
    liveMappings = new MappingList();
}

MidiLearner::~MidiLearner()
{
    // The notifier's callback uses this object, so it goes before anything else. Clearing
    // masterReference then makes a learn menu that is still open find a null learner instead of a
    // deleted one.
    stopNotices();
    masterReference.clear();

    // The owner no longer runs processMidi once it is being destroyed.
    delete liveMappings.exchange (nullptr);
}

void MidiLearner::sendChangeMessage()
{
    if (MessageThreadNotifier::isThisTheMessageThread())
    {
        // The qualified name is needed: the method hides the base one, so a plain call would
        // recurse.
        juce::ChangeBroadcaster::sendChangeMessage();
        return;
    }

    requestNotices (changeNotice);
}

void MidiLearner::requestNotices (int work) noexcept
{
    // The bits go in before the trigger, so the callback it causes finds them. Requests made
    // before that callback merge: learnedNotice (1) and changeNotice (2) arrive together as 3.
    pendingNotices.fetch_or (work);
    notices->triggerAsyncUpdate();
}

int MidiLearner::takeNotices (int bits) noexcept
{
    // fetch_and returns the value from before the change, so masking it tells which bits were
    // really withdrawn. With 3 pending, taking 2 leaves 1 and returns 2.
    return pendingNotices.fetch_and (~bits) & bits;
}

void MidiLearner::stopNotices()
{
    notices.reset();
}

void MidiLearner::handleNotices (int work)
{
    if ((work & learnedNotice) != 0)
        takeLearnedMapping();

    if ((work & changeNotice) != 0)
        juce::ChangeBroadcaster::sendChangeMessage();
}

void MidiLearner::onMidiMatched (float, double) {}
int MidiLearner::getMidiValue() { return 0; }
void MidiLearner::incrementEncoder() {}
void MidiLearner::decrementEncoder() {}

//==============================================================================
juce::String MidiLearner::filterIdentifier (const juce::String& s)
{
    return s.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void MidiLearner::setName (juce::String newName)
{
    name = newName;
    const auto filtered = filterIdentifier (newName);

    // Only the first usable name sets the identifier: "Filter Cutoff" gives "FilterCutoff", and
    // later names leave it alone, so the settings node found through it stays the same.
    if (filtered.isNotEmpty() && id == juce::Identifier ("none"))
        id = filtered;
}

void MidiLearner::setId (juce::String s)
{
    const auto filtered = filterIdentifier (s);

    // An Identifier must not be empty, so a text without usable characters changes neither the
    // identifier nor the name.
    if (filtered.isEmpty())
        return;

    id = filtered;

    if (name.isEmpty() || name == "none")
        setName (s);
}

//==============================================================================
juce::PopupMenu MidiLearner::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (addTriggerItem, "Add Midi Trigger");
    menu.addItem (clearShortcutsItem, "Clear Shortcuts");

    const auto mappings = getMappings();

    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");

        // Ids start at 3 because JUCE reports 0 when a menu is dismissed without a choice.
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem (i + 3, mappings.getReference (i).message.getDescription(), juce::Colours::green);
    }

    return menu;
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* target)
{
    if (armed)
    {
        displayMessageWindow (waitingNotice);
        sendChangeMessage();
        return true;
    }

    const auto mods = juce::ModifierKeys::getCurrentModifiers();

    if (! (mods.isRightButtonDown() || mods.isCtrlDown()))
        return false;

    showLearnMenu (buildMenu(), target);
    return true;
}

void MidiLearner::showLearnMenu (juce::PopupMenu menu, juce::Component* target)
{
    // The menu returns at once and its callback runs later, when the learner may already be
    // deleted, so the lambda holds a weak reference rather than this.
    juce::WeakReference<MidiLearner> weakThis (this);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [weakThis] (int result)
                        {
                            if (auto* learner = weakThis.get())
                                myMenuCallback (result, learner);
                        });
}

void MidiLearner::myMenuCallback (int result, MidiLearner* learner)
{
    if (learner == nullptr)
        return;

    if (result == addTriggerItem)
        learner->mapNextMidi();
    else if (result == clearShortcutsItem)
        learner->clearMap();
}

void MidiLearner::mapNextMidi()
{
    armed = true;
    displayMessageWindow (waitingNotice);
    sendChangeMessage();
}

//==============================================================================
template <typename Modifier>
void MidiLearner::changeMappings (Modifier&& modify)
{
    // The lock is re-entrant, so addMappingIfNew and mapMidiCommand can call this while already
    // holding it. It also keeps the list from being swapped by another writer between the copy and
    // the publish.
    const juce::ScopedLock sl (writeLock);

    auto next = std::make_unique<MappingList>();

    for (auto* m : liveMappings.load()->items)
        next->items.add (new MidiMessageParsed (*m));

    modify (next->items);
    publish (std::move (next));
}

void MidiLearner::publish (std::unique_ptr<MappingList> next)
{
    // A reader that started before the swap may still hold the old list; one that starts after
    // it sees the new one. Once the count has been seen at zero, nobody holds the old list.
    std::unique_ptr<MappingList> old (liveMappings.exchange (next.release()));

    // Waits for every ScopedAudioRead to end, after which old is deleted on return. A thread that
    // is itself inside such a read must not get here, for example by calling clearMap from
    // onMidiMatched: it would wait for itself forever.
    while (audioReaders.load() != 0)
        std::this_thread::yield();
}

juce::Array<MidiMessageParsed> MidiLearner::getMappings() const
{
    const juce::ScopedLock sl (writeLock);
    juce::Array<MidiMessageParsed> copy;

    for (auto* m : liveMappings.load()->items)
        copy.add (*m);

    return copy;
}

int MidiLearner::getNumMappings() const noexcept
{
    const ScopedAudioRead read (*this);
    return read.list->items.size() + (learnPending.load() ? 1 : 0);
}

bool MidiLearner::anyMappingHeldAtFull() const noexcept
{
    const ScopedAudioRead read (*this);

    for (auto* m : read.list->items)
        if (m->lastValue.load (std::memory_order_relaxed) == 1.0f)
            return true;

    // The test is for exact equality: a controller at 127 gives 127 / 127 = 1.0, one at 126 does
    // not count. The value stays until the mapping matches again, so a controller left at the top
    // keeps counting.
    return learnPending.load() && learnedSlot.lastValue.load (std::memory_order_relaxed) == 1.0f;
}

bool MidiLearner::addMappingIfNew (const MidiMessageParsed& m)
{
    // Held across both the search and the add, so two threads loading the same entry cannot both
    // find it absent. An existing mapping without a device name blocks the new one whatever its
    // device.
    const juce::ScopedLock sl (writeLock);

    for (auto* existing : liveMappings.load()->items)
        if (existing->isEqualTo (m.message)
            && (existing->deviceName.isEmpty() || existing->deviceName == m.deviceName))
            return false;

    changeMappings ([&m] (juce::OwnedArray<MidiMessageParsed>& items) { items.add (new MidiMessageParsed (m)); });
    deviceNames.addIfNotAlreadyThere (m.deviceName);
    return true;
}

juce::ValueTree MidiLearner::getMidiMapNode()
{
    // The node is looked up by the current identifier and created when absent, so changing the
    // identifier makes later writes go to another child of settings.
    return settings.getOrCreateChildWithName (id, nullptr)
                   .getOrCreateChildWithName ("midiMap", nullptr);
}

void MidiLearner::mapMidiCommand (MidiMessageParsed& m)
{
    {
        const juce::ScopedLock sl (writeLock);
        changeMappings ([&m] (juce::OwnedArray<MidiMessageParsed>& items) { items.add (new MidiMessageParsed (m)); });
        deviceNames.addIfNotAlreadyThere (m.deviceName);
    }

    armed = false;

    // Entries go in at the front, so the settings tree lists the newest mapping first while the
    // list in memory keeps learning order.
    getMidiMapNode().addChild (m.toMapEntry(), 0, nullptr);
    sendChangeMessage();
}

void MidiLearner::clearMap()
{
    // A mapping learned just before the clear goes with the others.
    pendingNotices.fetch_and (~learnedNotice);
    learnPending = false;

    changeMappings ([] (juce::OwnedArray<MidiMessageParsed>& items) { items.clear(); });

    auto map = getMidiMapNode();

    // Counting down keeps the remaining indices valid as children are removed.
    for (int i = map.getNumChildren(); --i >= 0;)
        map.removeChild (i, nullptr);

    armed = false;
}

//==============================================================================
float MidiLearner::getNormalizedValue (const juce::MidiMessage& msg) noexcept
{
    // JUCE does not count a note-on with velocity 0 as isNoteOn, so it falls through to 0 like a
    // note-off. Velocity 64 gives about 0.504.
    if (msg.isNoteOn())
        return msg.getVelocity() * (1.0f / 127.0f);

    if (msg.isController())
        return (float) msg.getControllerValue() / 127.0f;

    return 0.0f;
}

void MidiLearner::learnFrom (const juce::MidiMessage& msg, const juce::String& deviceName, int samplePosition)
{
    armed = false;

    learnedSlot.deviceName = deviceName;
    learnedSlot.message = msg; // notes and controllers fit in the message's own storage
    learnedSlot.deviceMode = 0;
    learnedSlot.fine = false;
    learnedSlot.lastValue.store (-1.0f, std::memory_order_relaxed);
    learnedSlot.midiValueNormalized = msg.isNoteOn() ? msg.getVelocity() * (1.0f / 127.0f)
                                    : msg.isController() ? (float) msg.getControllerValue()
                                                         : 0.0f;

    // This store comes after all the slot's fields are written: a thread that sees true may read
    // the slot, and the audio thread leaves its message alone until the flag is false again.
    learnPending.store (true);
    requestNotices (learnedNotice);
    lastMidiTime = samplePosition;
}

void MidiLearner::takeLearnedMapping()
{
    if (! learnPending.load())
        return;

    // Works on a copy, added to the list before the slot is released. publish has by then waited
    // for readers of the old list, so every block finds the mapping in the list or in the slot.
    MidiMessageParsed learned (learnedSlot);
    mapMidiCommand (learned);
    learnPending.store (false); // the list holds it now; the slot may be reused

    displayMessageWindow ("Mapped " + learned.deviceName + learned.message.getDescription());
}

const MidiMessageParsed* MidiLearner::findMatch (const MappingList& list, const juce::MidiMessage& msg,
                                                 const juce::String& deviceName, bool includeFine) const noexcept
{
    // An empty deviceName argument skips the device test; otherwise the names must be equal. The
    // list is searched in learning order and the slot last, so a mapping present in both is
    // matched once, through the list.
    auto matches = [&] (const MidiMessageParsed& m)
    {
        return (includeFine || ! m.fine)
            && (deviceName.isEmpty() || m.deviceName == deviceName)
            && m.isEqualTo (msg);
    };

    for (auto* m : list.items)
        if (matches (*m))
            return m;

    if (learnPending.load() && matches (learnedSlot))
        return &learnedSlot;

    return nullptr;
}

void MidiLearner::processMidi (juce::MidiBuffer& midiIn, juce::MidiBuffer& midiOut, juce::String deviceName, float value)
{
    currentValue = value;

    // Lives until the method returns, so the list stays valid for the whole block and a writer
    // replacing it waits that long.
    const ScopedAudioRead read (*this);
    const auto& list = *read.list;

    if ((! armed.load() && list.items.isEmpty() && ! learnPending.load()) || midiIn.isEmpty())
        return;

    for (const auto metadata : midiIn)
    {
        const auto msg = metadata.getMessage();
        const double time = metadata.samplePosition;

        if (! isLearnable (msg))
            continue;

        // While an earlier learned mapping is still being handed over, learning waits for it.
        if (armed.load() && ! learnPending.load())
        {
            // The message that teaches a mapping is not applied as a value; matching starts with
            // the next event.
            learnFrom (msg, deviceName, metadata.samplePosition);
            continue;
        }

        const float v = getNormalizedValue (msg);

        if (auto* coarse = findMatch (list, msg, deviceName, false))
        {
            // lastValue is the one field written in a published mapping; it is atomic, so other
            // threads can read it meanwhile.
            const_cast<MidiMessageParsed*> (coarse)->lastValue.store (v, std::memory_order_relaxed);
            // A fine message later in the same block then refines this new value instead of the
            // one passed in.
            currentValue = v;
            onMidiMatched (v, time);
            lastMidiTime = time;
            continue;
        }

        // Coarse mappings were tried above without success, so whatever this finds is a fine one.
        if (auto* fine = findMatch (list, msg, deviceName, true))
        {
            const_cast<MidiMessageParsed*> (fine)->lastValue.store (v, std::memory_order_relaxed);
            const float step = 1.0f / 127.0f;
            // Rounds currentValue down to a multiple of 1/127 and adds the fine value as a
            // fraction of one such step. With currentValue 0.5 the base is 63/127, about 0.4961; a
            // fine controller at 64 adds about 0.0040, giving about 0.5000.
            onMidiMatched (v / 127.0f + (currentValue - std::fmod (currentValue, step)), time);
            lastMidiTime = time;
        }
    }

    if (! pendingOut.isEmpty())
    {
        for (const auto metadata : pendingOut)
        {
            if (metadata.samplePosition < 0)
                continue;

            // MidiBuffer keeps its events in time order, so nothing after this one can lie below
            // 1000.
            if (metadata.samplePosition >= 1000)
                break;

            midiOut.addEvent (metadata.getMessage(), metadata.samplePosition);
        }

        pendingOut.clear();
    }
}
