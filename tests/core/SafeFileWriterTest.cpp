#include "core/SafeFileWriter.h"

#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

TEST (SafeFileWriter, TemporaryFilesAreKnownByNameAndOnlyStaleOnesAreRemoved)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("presets");
    const auto inner = folder.getChildFile ("User");
    ASSERT_TRUE (inner.createDirectory());
    const auto target = inner.getChildFile ("Kick.fx");

    // a save killed mid-write leaves its file; it is no content of any kind
    ASSERT_TRUE (gktest::killedWritingPast (0, [&] { replaceWith (target, patternOf (5000, 3)); }));
    const auto leftovers = namesIn (inner);
    ASSERT_EQ (leftovers.size(), 1);
    EXPECT_TRUE (SafeFileWriter::isTemporaryFile (inner.getChildFile (leftovers[0])));
    EXPECT_FALSE (inner.getChildFile (leftovers[0]).hasFileExtension (".fx"));

    struct Case { const char* name; bool temporary; };

    // juce::TemporaryFile's lie beside their targets; without one the name is a user's own
    ASSERT_TRUE (folder.getChildFile ("Kick.fx").replaceWithText ("mine"));
    ASSERT_TRUE (folder.getChildFile ("user").replaceWithText ("mine"));

    for (const auto& c : { Case { "Kick_temp66b1f3c9.fx", true },     // juce::TemporaryFile's
                           Case { ".Kick_temp66b1f3c9.fx", true },
                           Case { "user_tempa", true },
                           Case { "Bass_temp1.fx", false },
                           Case { "Kick.fx", false },
                           Case { "Kick_temp.fx", false },
                           Case { "Kick_tempo.fx", false },
                           Case { "Kick_temp66B1F3C9.fx", false },
                           Case { "Kick_temp66b1f3c90.fx", false },
                           Case { ".Kick.fx.tmp", false },
                           Case { "Kick.fx.0123456789abcdef01234567.tmp", false } })
        EXPECT_EQ (SafeFileWriter::isTemporaryFile (folder.getChildFile (c.name)), c.temporary) << c.name;

    // a fresh leftover may belong to a save still writing: it stays until it is stale
    const auto juceLeftover = folder.getChildFile ("Kick_temp66b1f3c9.fx");
    ASSERT_TRUE (juceLeftover.replaceWithText ("<Preset/>"));
    ASSERT_TRUE (target.replaceWithText ("mine"));
    ASSERT_TRUE (folder.getChildFile ("Kick_tempo.fx").replaceWithText ("mine too"));
    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, true), 0);

    const auto stale = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (SafeFileWriter::leftoverAgeMs + 60000);

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        ASSERT_TRUE (file.setLastModificationTime (stale));

    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, false), 1);
    EXPECT_FALSE (juceLeftover.exists());
    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, true), 1);
    EXPECT_EQ (namesIn (inner), juce::StringArray ({ "Kick.fx" }));
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx", "Kick_tempo.fx", "user" }));
}

// Rival threads moving one file: exactly one of them moves it, and the target holds every byte.
// Without replacing, a file already at the target stays as it was.
TEST (SafeFileWriter, RivalMovesOfOneFileMoveItOnceAndWhole)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("moves");
    ASSERT_TRUE (folder.getChildFile ("pack").createDirectory());
    const auto data = patternOf (200000, 3);

    for (const bool mayReplace : { false, true })
    {
        for (int round = 0; round < 50; ++round)
        {
            const auto source = folder.getChildFile ("Loose" + juce::String (round) + ".fx");
            const auto target = folder.getChildFile ("pack").getChildFile (source.getFileName());
            target.deleteFile();
            ASSERT_TRUE (SafeFileWriter::replaceWithData (source, data.getData(), data.getSize()));

            std::atomic<int> moved { 0 };
            std::vector<std::thread> rivals;

            for (int t = 0; t < 4; ++t)
                rivals.emplace_back ([&] { moved += SafeFileWriter::moveFile (source, target, mayReplace) ? 1 : 0; });

            for (auto& rival : rivals)
                rival.join();

            EXPECT_EQ (moved.load(), 1) << mayReplace;
            EXPECT_FALSE (source.exists());
            EXPECT_EQ (bytesOf (target), data) << mayReplace << " " << round;
        }
    }

    const auto source = folder.getChildFile ("New.fx");
    const auto taken = folder.getChildFile ("pack").getChildFile ("Mine.fx");
    ASSERT_TRUE (source.replaceWithText ("new") && taken.replaceWithText ("mine"));
    EXPECT_FALSE (SafeFileWriter::moveFile (source, taken, false));
    EXPECT_EQ (taken.loadFileAsString(), "mine");
    EXPECT_EQ (source.loadFileAsString(), "new");
    EXPECT_TRUE (SafeFileWriter::moveFile (source, taken, true));
    EXPECT_EQ (taken.loadFileAsString(), "new");
    EXPECT_FALSE (SafeFileWriter::moveFile (source, taken, true)); // gone: nothing to move
}
