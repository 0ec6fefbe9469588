#include "TempUserRoot.h"

#include "core/FolderRoots.h"

#include <cstdlib>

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
    root = createUniqueFolder ("gk-test-root-");
    FolderRoots::setOverride (getUserRoot(), getCommonRoot());
}

TempUserRoot::~TempUserRoot()
{
    useProcessRoot();
    root.deleteRecursively();
}

juce::File TempUserRoot::createUniqueFolder (const juce::String& prefix)
{
    // mkdtemp picks and creates the name in one step: two processes can never get the same folder
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile (prefix + "XXXXXX").getFullPathName();
    juce::HeapBlock<char> name (pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (name.get(), pattern.getNumBytesAsUTF8() + 1);

    // without a folder of its own a test would write into real folders: stop the run instead
    if (::mkdtemp (name.get()) == nullptr)
        std::abort();

    return juce::File (juce::String::fromUTF8 (name.get()));
}

void TempUserRoot::setProcessRoot (const juce::File& processRoot)
{
    processRootStorage() = processRoot;
    useProcessRoot();
}
