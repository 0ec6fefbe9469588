#pragma once

#include <juce_data_structures/juce_data_structures.h>

class LibraryManager;

//==============================================================================
/**
    "Library Reader": loads the four index files into the library's trees once, right after the
    library is created.

    The files are read and checked (TreeStreamReader) without the library's lock; what was read
    is then merged in one go under libraryLock. A file that is missing leaves its tree as it is;
    a damaged one is set aside (LibraryManager::setIndexFileAside) and its tree written afresh
    later; one that is a folder, or cannot be moved, changes nothing, is never deleted, and the
    library does not write over it in this run.

    Its own thread; the library creates, starts and deletes it.
*/
class LibraryReader : public juce::Thread
{
public:
    LibraryReader (juce::ValueTree libraryTree, LibraryManager* library);
    ~LibraryReader() override;

    void run() override;

private:
    juce::ValueTree libraryTree;
    LibraryManager* library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryReader)
};
