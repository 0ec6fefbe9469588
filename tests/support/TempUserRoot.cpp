#include "TempUserRoot.h"

#include "core/FolderRoots.h"

namespace
{
    juce::File& processRootStorage()
    {
        static juce::File f;
        return f;
    }

    void useProcessRoot()
    {
        const auto& r = processRootStorage();
        FolderRoots::setOverride (r.getChildFile ("user"), r.getChildFile ("common"));
    }
} // namespace

TempUserRoot::TempUserRoot()
{
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("gk-test-root-", "", false);
    root.createDirectory();
    FolderRoots::setOverride (getUserRoot(), getCommonRoot());
}

TempUserRoot::~TempUserRoot()
{
    useProcessRoot();
    root.deleteRecursively();
}

void TempUserRoot::setProcessRoot (const juce::File& processRoot)
{
    processRootStorage() = processRoot;
    useProcessRoot();
}
