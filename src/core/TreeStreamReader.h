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

    Thread-safe (no state); any thread.
*/
class TreeStreamReader
{
public:
    /** The deepest nesting of trees and arrays accepted. */
    static constexpr int maxDepth = 256;

    /** The tree the data holds, or an invalid tree when the data is not a well-formed stream.
        Bytes after the tree are ignored. */
    static juce::ValueTree read (const void* data, size_t numBytes);

    /** True when the data starts with a well-formed tree stream. */
    static bool isWellFormed (const void* data, size_t numBytes);

private:
    TreeStreamReader() = delete;
};
