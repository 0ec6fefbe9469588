#include "libraryManager.h"

LibraryManager::LibraryManager()
{
    libraryTree.appendChild (packsTree, nullptr);
    libraryTree.appendChild (presetsTree, nullptr);
    libraryTree.appendChild (samplesTree, nullptr);
    libraryTree.appendChild (tracksTree, nullptr);
}

LibraryManager::~LibraryManager() = default;
