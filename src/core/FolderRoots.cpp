/*
 * Resolves the data roots from a process-wide override when one is active, otherwise from JUCE's
 * special locations. One spin lock guards the flag and both paths.
 */
#include "FolderRoots.h"

namespace
{
    struct RootOverride
    {
        juce::SpinLock lock;
        bool active = false;
        juce::File userRoot, commonRoot;
    };

    RootOverride& getOverride()
    {
        // Built on first use, so it is ready even for callers that run during static
        // initialisation.
        static RootOverride o;
        return o;
    }
} // namespace

juce::File FolderRoots::getUserDataRoot()
{
    auto& o = getOverride();
    {
        const juce::SpinLock::ScopedLockType sl (o.lock);
        // The returned File is copied before the lock is released, so a concurrent setOverride
        // cannot change it half way.
        if (o.active)
            return o.userRoot;
    }
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File FolderRoots::getCommonDataRoot()
{
    auto& o = getOverride();
    {
        const juce::SpinLock::ScopedLockType sl (o.lock);
        if (o.active)
            return o.commonRoot;
    }
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
}

juce::File FolderRoots::getMakerFolder (const juce::File& dataRoot)
{
   #if JUCE_MAC
    // On macOS JUCE's application-data locations are the Library folders themselves, hence the
    // extra level.
    return dataRoot.getChildFile ("Application Support").getChildFile (makerFolderName);
   #else
    return dataRoot.getChildFile (makerFolderName);
   #endif
}

void FolderRoots::setOverride (const juce::File& userRoot, const juce::File& commonRoot)
{
    auto& o = getOverride();
    const juce::SpinLock::ScopedLockType sl (o.lock);
    // All three change under one lock, so no reader finds the override active with an old path.
    o.active = true;
    o.userRoot = userRoot;
    o.commonRoot = commonRoot;
}

void FolderRoots::clearOverride()
{
    auto& o = getOverride();
    const juce::SpinLock::ScopedLockType sl (o.lock);
    o.active = false;
    o.userRoot = juce::File();
    o.commonRoot = juce::File();
}

bool FolderRoots::hasOverride()
{
    auto& o = getOverride();
    const juce::SpinLock::ScopedLockType sl (o.lock);
    return o.active;
}
