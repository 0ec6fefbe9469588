#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    SHA-256 (FIPS 180-4) of a file or a block of bytes, as 64 lower-case hex digits: what the
    store gives to check that a downloaded package is the one it sent.

    No state; any thread.
*/
class Sha256
{
public:
    static juce::String of (const void* data, size_t numBytes);

    /** Empty when the file cannot be read. */
    static juce::String ofFile (const juce::File& file);

private:
    Sha256() = delete;
};
