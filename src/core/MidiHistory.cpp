/*
 * Keeps recent short MIDI messages in a ring of atomic words: adding claims an index and stores a
 * packed word, and reading loads one word and rebuilds the message, so neither side waits for the
 * other.
 */
#include "MidiHistory.h"

MidiHistory::MidiHistory (int n, const juce::MidiMessage& placeholder)
    : numEntries (juce::jmax (0, n)),
      entries (new std::atomic<juce::uint32>[(size_t) juce::jmax (1, n)])
{
    const auto word = pack (placeholder);

    for (int i = 0; i < numEntries; ++i)
        entries[(size_t) i].store (word);
}

juce::uint32 MidiHistory::pack (const juce::MidiMessage& m) noexcept
{
    const int length = m.getRawDataSize();

    if (length < 1 || length > 3)
        return (2u << 24) | (0xf0u << 16) | (0xf7u << 8);

    const auto* data = m.getRawData();
    juce::uint32 word = (juce::uint32) length << 24;

    // The first byte lands in bits 16 to 23, whatever the length: 90 3C 64 becomes 0x03903C64.
    for (int i = 0; i < length; ++i)
        word |= (juce::uint32) data[i] << (16 - 8 * i);

    return word;
}

juce::MidiMessage MidiHistory::unpack (juce::uint32 word) noexcept
{
    const int length = (int) (word >> 24);

    if (length < 1 || length > 3)
        return {};

    const juce::uint8 data[3] = { (juce::uint8) (word >> 16), (juce::uint8) (word >> 8), (juce::uint8) word };
    return { data, length };
}

void MidiHistory::add (const juce::MidiMessage& m) noexcept
{
    if (numEntries == 0)
        return;

    int i = writeIndex.load();

    // A failed exchange reloads i, so the next index is recomputed and concurrent writers claim
    // successive entries.
    while (! writeIndex.compare_exchange_weak (i, (i + 1) % numEntries))
    {}

    entries[(size_t) i].store (pack (m));
}

juce::MidiMessage MidiHistory::operator[] (int i) const noexcept
{
    if (! juce::isPositiveAndBelow (i, numEntries))
        return {};

    return unpack (entries[(size_t) i].load());
}

int MidiHistory::entryFor (int k, int w, int n) noexcept
{
    if (n <= 0)
        return -1;

    // The remainder of a negative number is negative in C++, hence the added n: w = 0, k = 0, n =
    // 8 gives -1, then 7.
    return (((w - 1 - k) % n) + n) % n;
}

juce::MidiMessage MidiHistory::getMostRecent (int k) const noexcept
{
    return (*this)[entryFor (k, getWriteIndex(), numEntries)];
}

void MidiHistory::setWriteIndex (int i) noexcept
{
    writeIndex = numEntries > 0 ? ((i % numEntries) + numEntries) % numEntries : 0;
}
