#include "core/SafeFileWriter.h"

#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    juce::MemoryBlock patternOf (size_t size, int seed)
    {
        juce::MemoryBlock data (size);
        juce::Random random (seed);
        random.fillBitsRandomly (data.getData(), data.getSize());
        return data;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    bool replaceWith (const juce::File& target, const juce::MemoryBlock& data)
    {
        return SafeFileWriter::replaceWithData (target, data.getData(), data.getSize());
    }
} // namespace

//==============================================================================
TEST (SafeFileWriter, AWriteCutShortKeepsTheOldFileLeavesNothingAndFails)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("saves");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Kick.fx");
    const auto old = patternOf (6881, 1);
    const auto next = patternOf (7000, 2);

    // a limit anywhere inside the new content: nothing written, one byte, half, all but one
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 1, (rlim_t) 3440, (rlim_t) 6999 })
    {
        ASSERT_TRUE (replaceWith (target, old));
        EXPECT_FALSE (gktest::runWithFileSizeLimit (limit, [&] { return replaceWith (target, next); })) << limit;
        EXPECT_EQ (bytesOf (target), old) << limit;
        EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx" })) << limit;
    }

    EXPECT_TRUE (gktest::runWithFileSizeLimit (7000, [&] { return replaceWith (target, next); }));
    EXPECT_EQ (bytesOf (target), next);
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx" }));
}

TEST (SafeFileWriter, AFullFileSystemKeepsTheOldFile)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("small");

    const auto run = gktest::runOnSmallFileSystem (folder, 256 * 1024, [&]
    {
        const auto target = folder.getChildFile ("Samples");
        const auto old = patternOf (6881, 1);
        const auto next = patternOf (12000, 2); // less than JUCE's stream buffer: one write at the flush

        // a page to spare: the new content does not fit, the old stays whole
        if (! replaceWith (target, old) || ! gktest::fillUpTo (folder, 4096) || replaceWith (target, next))
            return false;

        if (bytesOf (target) != old || namesIn (folder) != juce::StringArray ({ "Samples", "filler" }))
            return false;

        // with room again the same save goes through
        return folder.getChildFile ("filler").deleteFile() && replaceWith (target, next) && bytesOf (target) == next;
    });

    if (run == gktest::SmallFileSystemRun::notAllowed)
        GTEST_SKIP() << "this machine allows no tmpfs mount";

    EXPECT_EQ (run, gktest::SmallFileSystemRun::passed);
}
