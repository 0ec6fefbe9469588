#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    The ring of the last MIDI messages the top-level processors received, shown by the MIDI
    monitor.

    The audio thread writes it while the monitor reads it on the message thread, so nothing here
    is a juce::MidiMessage (whose copy may allocate and which cannot be read while it is being
    replaced): each entry is one atomic word holding up to three message bytes and their count. A
    longer message (system exclusive) is kept as an empty one, F0 F7. An entry is read in its old
    or its new form, never torn.

    The write index names the next entry to overwrite, so the newest message is the one just
    before it. Writers claim their entry by moving the index first, so two processors' audio
    threads may add at once; a reader may then see the claimed entry's previous message for one
    read.
*/
class MidiHistory
{
public:
    /** numEntries entries (0 keeps nothing), each the given placeholder; write index 0. */
    explicit MidiHistory (int numEntries, const juce::MidiMessage& placeholder = juce::MidiMessage());
    ~MidiHistory() = default;

    /** Writes m at the write index and advances the index modulo the size. Audio thread (any
        thread); no lock, no allocation. */
    void add (const juce::MidiMessage& m) noexcept;

    /** The number of entries (fixed at construction). */
    int size() const noexcept                   { return numEntries; }

    /** A copy of entry i (an empty message for an index out of range). Any thread. */
    juce::MidiMessage operator[] (int i) const noexcept;

    /** The k-th most recent message, k = 0 the newest. Any thread. */
    juce::MidiMessage getMostRecent (int k) const noexcept;

    /** The next entry to overwrite. Any thread. */
    int getWriteIndex() const noexcept          { return writeIndex.load(); }

    /** Moves the write index (to i modulo the size). Tests and set-up. */
    void setWriteIndex (int i) noexcept;

    /** The entry of the k-th most recent message for a write index, in a ring of n: (w - 1 - k)
        modulo n, or -1 for an empty ring. Pure. */
    static int entryFor (int k, int writeIndex, int n) noexcept;

    /** A message as one entry word, and back. Pure. */
    static juce::uint32 pack (const juce::MidiMessage& m) noexcept;
    static juce::MidiMessage unpack (juce::uint32 word) noexcept;

private:
    const int numEntries;
    std::unique_ptr<std::atomic<juce::uint32>[]> entries;
    std::atomic<int> writeIndex { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiHistory)
};
