#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

//==============================================================================
/**
    The local content library: the index of the user's samples, tracks, presets and store
    packs, shared by every plug-in instance of the process.

    Created by the shared object on first request (MySharedData::getLibrary) and deleted by it.
    This is the shape the framework core and the presets rely on: the index trees exist, each
    plug-in's preset list lives under "Presets", store clips under "Samples", and listeners may
    register. Reading and writing the index files in the library folder, the reader and scanner
    workers and the store answers come with the content library itself; until then the library
    writes nothing.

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

    //==============================================================================
    /** The preset list of one plug-in: the child of "Presets" named after it, created when
        missing. The shared tree itself (not a copy). Under libraryLock. */
    juce::ValueTree getPresetsListFor (const juce::String& productName);

    /** The "Samples" node of a store clip, created (type "clip", with its "id") when missing;
        an invalid tree for id -1. Under libraryLock. */
    juce::ValueTree getClip (int id);

    /** True when the library holds the clip and marks it "owned". Under libraryLock. */
    bool isClipOwned (int id);

    /** The ownership rule of a preset record, first match wins: clean and free, clean and of the
        "Core" pack, "owned", its clip "owned", or its clip produced by the user. Any thread. */
    static bool isPresetOwned (juce::ValueTree meta, int userId);

    /** Recursive lock of the index. */
    juce::CriticalSection libraryLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
