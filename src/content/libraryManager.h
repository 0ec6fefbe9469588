#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

//==============================================================================
/**
    The local content library: the index of the user's samples, tracks, presets and store
    packs, shared by every plug-in instance of the process.

    Created by the shared object on first request (MySharedData::getLibrary) and deleted by it.
    This is the shape the framework core relies on: the index trees exist, empty, and listeners
    may register. Reading and writing the index files in the library folder, the reader and
    scanner workers and the store answers come with the content library itself; until then the
    library writes nothing.

    Message thread, except where its own lock is taken.
*/
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** Root of the index: "Packs", "Presets", "Samples", "Tracks". */
    juce::ValueTree libraryTree { "Library" };
    juce::ValueTree samplesTree { "Samples" };
    juce::ValueTree tracksTree { "Tracks" };
    juce::ValueTree presetsTree { "Presets" };
    juce::ValueTree packsTree { "Packs" };

    /** Recursive lock of the index. */
    juce::CriticalSection libraryLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
