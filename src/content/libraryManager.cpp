#include "libraryManager.h"

LibraryManager::LibraryManager()
{
    libraryTree.appendChild (packsTree, nullptr);
    libraryTree.appendChild (presetsTree, nullptr);
    libraryTree.appendChild (samplesTree, nullptr);
    libraryTree.appendChild (tracksTree, nullptr);
}

LibraryManager::~LibraryManager() = default;

juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& productName)
{
    const juce::ScopedLock sl (libraryLock);
    const auto type = productName.isEmpty() ? juce::String ("unnamed") : productName;
    return presetsTree.getOrCreateChildWithName (type, nullptr);
}

juce::ValueTree LibraryManager::getClip (int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (libraryLock);

    if (auto clip = samplesTree.getChildWithProperty ("id", id); clip.isValid())
        return clip;

    juce::ValueTree clip ("clip");
    clip.setProperty ("id", id, nullptr);
    samplesTree.appendChild (clip, nullptr);
    return clip;
}

bool LibraryManager::isClipOwned (int id)
{
    const juce::ScopedLock sl (libraryLock);
    return (bool) samplesTree.getChildWithProperty ("id", id).getProperty ("owned", false);
}

bool LibraryManager::isPresetOwned (juce::ValueTree meta, int userId)
{
    const bool clean = meta.hasProperty ("dirty") && ! (bool) meta.getProperty ("dirty");
    const auto asset = meta.getChildWithName ("asset");

    return (clean && (int) meta.getProperty ("price", 1) == 0)
        || (clean && meta.getProperty ("pack").toString() == "Core")
        || (bool) meta.getProperty ("owned", false)
        || (bool) asset.getProperty ("owned", false)
        || (int) asset.getProperty ("producer_id", -11) == userId;
}
