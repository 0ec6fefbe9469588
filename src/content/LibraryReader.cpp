#include "LibraryReader.h"

#include "libraryManager.h"

#include "core/globals.h"

LibraryReader::LibraryReader (juce::ValueTree tree, LibraryManager* owner)
    : juce::Thread ("Library Reader"), libraryTree (std::move (tree)), library (owner)
{
}

LibraryReader::~LibraryReader()
{
    // The library stops the thread before deleting it; this only catches a reader never started.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void LibraryReader::run()
{
    juce::Array<juce::ValueTree> trees;
    juce::StringArray unreadable;

    for (const auto& name : LibraryManager::getIndexNames())
    {
        if (threadShouldExit())
            break;

        const auto file = libraryDir().getChildFile (name);
        auto tree = LibraryManager::readTreeFile (file);

        // A damaged file is set aside, and its tree saved again; what cannot be moved is kept.
        if (! tree.isValid() && file.exists() && ! LibraryManager::setIndexFileAside (file))
            unreadable.add (name);

        trees.add (tree);
    }

    // Names not reached (exit request) must not be written over with what this run holds.
    for (int i = trees.size(); i < LibraryManager::getIndexNames().size(); ++i)
    {
        trees.add ({});
        unreadable.add (LibraryManager::getIndexNames()[i]);
    }

    library->indexRead (trees, unreadable);
}
