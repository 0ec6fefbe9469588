#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <set>

class LibraryManager;

//==============================================================================
/**
    "Audio Scanner": walks a list of folders and enters every readable audio file into the
    library, as a "Sample" (shorter than 60 s) or a "Track" (60 s and longer).

    Files are opened and measured without the library's lock; the results are merged under
    libraryLock in short batches, so nobody waits for a whole scan. It waits for the reader
    first, so the index files never replace what a scan found.

    Skipped: files directly inside a folder named "Orrery Keys" and names ending "_p" (store
    preview copies). A node found again keeps its "UID"; new nodes take the library's nextUID.
    With removeMissing, a walk that completes removes the "Sample" and "Track" entries under the
    scanned folders whose files it did not find.

    Its own thread; the library creates, starts and deletes it.
*/
class AudioScanner : public juce::Thread
{
public:
    AudioScanner (LibraryManager* library, juce::StringArray folders, bool removeMissing = false);
    ~AudioScanner() override;

    void run() override;

    /** Files merged in one hold of libraryLock. */
    static constexpr int batchSize = 32;

    /** What the walk learnt of one file, before it is merged. */
    struct Found
    {
        juce::File file;
        bool isTrack = false;
        double seconds = 0.0;
    };

private:
    void merge (const juce::Array<Found>& batch);
    void removeEntriesNotFound();

    LibraryManager* library;
    juce::StringArray folders;
    bool removeMissing;
    std::set<juce::String> foundPaths;   // this thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScanner)
};
