#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    Reads a tree in JUCE's binary ValueTree stream format from data that may be damaged.

    juce::ValueTree::readFromStream trusts the counts it reads: a damaged file can make it
    reserve gigabytes, loop for billions of steps or recurse until the stack runs out. This
    reader first walks the data with every count checked against the bytes that are left and
    the nesting depth bounded, and hands it to JUCE only when the walk finds a well-formed
    stream. Anything else gives an invalid tree.

    Well-formed also means: no negative count, type and property names that are valid UTF-8
    (a name JUCE cannot write back would make every later save unreadable), and no more work
    for JUCE's reader than a budget that grows with the size of the data. JUCE looks up each
    property among the ones of its tree read before it, so a tree with n properties costs n * n,
    and it inserts each name it has not seen into a sorted pool, so n distinct names cost about
    n * n / 2 as well; the budget keeps reading linear in the bytes given.

    Thread-safe (no state); any thread.
*/
class TreeStreamReader
{
public:
    /** The deepest nesting of trees and arrays accepted. */
    static constexpr int maxDepth = 256;

    /** The work allowed for any stream, and what each byte of it adds: a tree costs 1 plus the
        square of its number of properties, each value 1, the k-th distinct name k. A tree of
        2,000 properties always passes, and so do 10,000 distinct names in 500 kB; one tree of
        100,000 properties (about 1.7 MB) does not, nor do 100,000 trees of distinct types. */
    static constexpr juce::uint64 minimumWork = (juce::uint64) 1 << 24;
    static constexpr juce::uint64 workPerByte = 256;

    /** The work a stream of numBytes may cost. */
    static juce::uint64 getWorkBudget (size_t numBytes) noexcept;

    /** The tree the data holds, or an invalid tree when the data is not a well-formed stream.
        Bytes after the tree are ignored. */
    static juce::ValueTree read (const void* data, size_t numBytes);

    /** True when the data starts with a well-formed tree stream. */
    static bool isWellFormed (const void* data, size_t numBytes);

    /** True when the tree, written as a stream, reads back through this reader: a tree taken
        in from another form (XML) meets the same bounds, so what was accepted can be saved and
        read again. */
    static bool readsBack (const juce::ValueTree& tree);

private:
    TreeStreamReader() = delete;
};
