/*
 * Checks that replacing or moving a file either happens whole or leaves the old file as it was,
 * also when the write is cut short, the disk is full or the writer is killed. The tests share four
 * small helpers: patternOf makes known bytes, replaceWith saves them, and bytesOf and namesIn read
 * back what is on disk. A typical test saves one pattern, provokes a failure while saving another,
 * then compares the file's content and the folder's listing. The listing matters as much as the
 * content, because a temporary file left behind would show up there. Each test that touches the
 * disk works in a TempUserRoot of its own.
 */
#include "core/SafeFileWriter.h"

#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"
#include "support/WholeFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // A file that cannot be read gives an empty block, since the result of loading is ignored. The
    // patterns compared with it are never empty, so a missing file fails the comparison.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // The same size and seed give the same bytes on each run, so a failure can be repeated. Tests
    // use different seeds for old and new content so that one cannot pass for the other.
    juce::MemoryBlock patternOf (size_t size, int seed)
    {
        juce::MemoryBlock data (size);
        juce::Random random (seed);
        random.fillBitsRandomly (data.getData(), data.getSize());
        return data;
    }

    // Lists files directly inside the folder, not subfolders or what they hold. Hidden files are
    // included, which is needed here because the writer's temporary names begin with a dot.
    // Sorting makes the result independent of the order in which the file system lists entries.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());

        // Case counts in this order, so capitals come before small letters: "Samples" sorts ahead
        // of "filler". Expected lists must be written in that order.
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
    // The new content is longer than the old, so the limit of 6999 would let the whole old file
    // through and still stops the new one a single byte short.
    const auto old = patternOf (6881, 1);
    const auto next = patternOf (7000, 2);

    // a limit anywhere inside the new content: nothing written, one byte, half, all but one
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 1, (rlim_t) 3440, (rlim_t) 6999 })
    {
        // Written again on each turn and outside the limit, so that a turn that went wrong cannot
        // spoil the starting point of the next.
        ASSERT_TRUE (replaceWith (target, old));
        EXPECT_FALSE (gktest::runWithFileSizeLimit (limit, [&] { return replaceWith (target, next); })) << limit;
        EXPECT_EQ (bytesOf (target), old) << limit;
        EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx" })) << limit;
    }

    // A limit of exactly the new size is enough, which shows that the failures above came from the
    // missing bytes and not from running under a limit.
    EXPECT_TRUE (gktest::runWithFileSizeLimit (7000, [&] { return replaceWith (target, next); }));
    EXPECT_EQ (bytesOf (target), next);
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx" }));
}

TEST (SafeFileWriter, AFullFileSystemKeepsTheOldFile)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("small");

    // The body reports through its return value and leaves at the first step that goes wrong. That
    // result comes back as passed or not, while notAllowed is kept apart so that a machine without
    // the needed rights skips the test instead of failing it.
    const auto run = gktest::runOnSmallFileSystem (folder, 256 * 1024, [&]
    {
        const auto target = folder.getChildFile ("Samples");
        const auto old = patternOf (6881, 1);
        const auto next = patternOf (12000, 2); // less than JUCE's stream buffer: one write at the flush

        // a page to spare: the new content does not fit, the old stays whole
        if (! replaceWith (target, old) || ! gktest::fillUpTo (folder, 4096) || replaceWith (target, next))
            return false;

        // The filler is still there because it is what keeps the file system full. Any third name
        // would be a temporary file that the failed save left behind.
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
    // The name is not known beforehand, so it is taken from the listing. The target itself was
    // never written before the kill, hence a single entry.
    const auto leftovers = namesIn (inner);
    ASSERT_EQ (leftovers.size(), 1);
    EXPECT_TRUE (SafeFileWriter::isTemporaryFile (inner.getChildFile (leftovers[0])));
    EXPECT_FALSE (inner.getChildFile (leftovers[0]).hasFileExtension (".fx"));

    struct Case { const char* name; bool temporary; };

    // only this writer's own forms; juce::TemporaryFile's form is also a name a user may give a
    // file ("Bass_temp1.fx" beside "Bass.fx"), so it is never taken for one
    ASSERT_TRUE (folder.getChildFile ("Kick.fx").replaceWithText ("mine"));

    // The names that count have a leading dot, exactly 24 lowercase hex digits and ".tmp" at the
    // end. The near misses each break one part: 23 digits, capitals, no leading dot, or no digits
    // at all.
    for (const auto& c : { Case { ".gk#0123456789abcdef01234567.tmp", true },
                           Case { ".Kick.fx.0123456789abcdef01234567.tmp", true }, // older versions'
                           Case { "Kick_temp66b1f3c9.fx", false },
                           Case { ".Kick_temp66b1f3c9.fx", false },
                           Case { "Kick.fx", false },
                           Case { ".gk#0123456789abcdef0123456.tmp", false },
                           Case { ".gk#0123456789ABCDEF01234567.tmp", false },
                           Case { "gk#0123456789abcdef01234567.tmp", false },
                           Case { ".Kick.fx.tmp", false },
                           Case { "Kick.fx.0123456789abcdef01234567.tmp", false } })
        EXPECT_EQ (SafeFileWriter::isTemporaryFile (folder.getChildFile (c.name)), c.temporary) << c.name;

    // a fresh leftover may belong to a save still writing: it stays until it is stale
    ASSERT_TRUE (target.replaceWithText ("mine"));

    for (const auto* name : { "Kick_temp66b1f3c9.fx", "Kick_tempo.fx", "user_tempa" })
        ASSERT_TRUE (gktest::writeWholeFile (folder.getChildFile (name), "mine too"));

    // This is the second temporary file: one now lies in the outer folder and one in the inner.
    // Both are fresh, so even the recursive sweep below removes nothing.
    ASSERT_TRUE (gktest::writeWholeFile (folder.getChildFile (".Kick.fx.0123456789abcdef01234567.tmp"), "<Preset/>"));
    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, true), 0);

    // One minute beyond the age limit, so the time the test itself takes and coarse file times
    // cannot bring a file back under it.
    const auto stale = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (SafeFileWriter::leftoverAgeMs + 60000);

    // The user's files are aged too. What saves them in the sweeps below is therefore their name
    // and not their date.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        ASSERT_TRUE (file.setLastModificationTime (stale));

    // The order shows what the flag does: the flat sweep takes the outer leftover and must not
    // reach into "User", so one is left for the recursive sweep. Swapped, the counts would be 2
    // and 0.
    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, false), 1);
    EXPECT_EQ (SafeFileWriter::removeLeftovers (folder, true), 1);
    EXPECT_EQ (namesIn (inner), juce::StringArray ({ "Kick.fx" }));
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Kick.fx", "Kick_temp66b1f3c9.fx", "Kick_tempo.fx", "user_tempa" }));
}

// A save keeps what the file was: its permissions exactly (the umask does not apply), and a link
// (also a chain of them, or one to a file not there yet) stays, its file replaced. A name as long
// as the file system takes has room for the temporary file beside it.
TEST (SafeFileWriter, ASaveKeepsTheModeTheLinkAndAnyNameTheFileSystemTakes)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("kept");
    const auto elsewhere = root.getRoot().getChildFile ("elsewhere");
    ASSERT_TRUE (folder.createDirectory() && elsewhere.createDirectory());
    const auto data = patternOf (3000, 4);

    for (const mode_t mode : { (mode_t) 0600, (mode_t) 0640, (mode_t) 0604, (mode_t) 0755 })
    {
        const auto file = folder.getChildFile ("Mode.fx");
        // The file has to exist before its mode is changed, since it is the second save that must
        // carry the mode over to the new content.
        ASSERT_TRUE (replaceWith (file, patternOf (10, 5)));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_TRUE (replaceWith (file, data));

        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type bits that stat reports along with the permissions, but
        // keeps the set-id and sticky bits, so an unexpected one of those fails the test too.
        EXPECT_EQ (info.st_mode & 07777, mode);
        EXPECT_EQ (bytesOf (file), data);
    }

    const auto real = elsewhere.getChildFile ("Real.fx");
    const auto link = folder.getChildFile ("Link.fx");
    const auto linkToLink = folder.getChildFile ("LinkToLink.fx");
    ASSERT_TRUE (replaceWith (real, patternOf (10, 6)));
    ASSERT_TRUE (real.createSymbolicLink (link, false) && link.createSymbolicLink (linkToLink, false));

    for (const auto& through : { link, linkToLink })
    {
        // A different seed for each link, so the second turn cannot pass on the content that the
        // first one wrote.
        const auto next = patternOf (2000, through == link ? 7 : 8);
        ASSERT_TRUE (replaceWith (through, next));
        EXPECT_TRUE (through.isSymbolicLink());
        EXPECT_EQ (bytesOf (real), next);
        // The save came through a link in another folder, yet nothing may be left beside the real
        // file either.
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray ({ "Real.fx" }));
    }

    const auto notYet = elsewhere.getChildFile ("NotYet.fx");
    const auto dangling = folder.getChildFile ("Dangling.fx");
    ASSERT_TRUE (notYet.createSymbolicLink (dangling, false));
    ASSERT_TRUE (replaceWith (dangling, data));
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (bytesOf (notYet), data);

    // One byte per letter, so the name is exactly at the limit. A temporary name made by adding to
    // it would be refused by the file system.
    const auto longest = folder.getChildFile (juce::String::repeatedString ("n", SafeFileWriter::maxFileNameBytes));
    EXPECT_TRUE (replaceWith (longest, data));
    EXPECT_EQ (bytesOf (longest), data);
}

// A name is cut to the file system's bytes by whole characters, the extension kept; the
// characters a file name may not hold go.
TEST (SafeFileWriter, LegalFileNamesFitTheFileSystemInWholeCharacters)
{
    // One character of three bytes in UTF-8, so that a cut at a byte limit can fall inside it.
    const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe9\xbc\x93"));
    // The limit is 255 bytes including the extension. 84 characters of three bytes are 252, and
    // ".fx" fills it exactly. With an "a" in front, 84 would make 256, so 83 are kept and the name
    // ends at 253 bytes. A name with no legal character left gives an empty result, without even
    // the extension.
    struct Case { juce::String name, extension, expected; };

    for (const auto& c : { Case { "AC/DC", ".fx", "ACDC.fx" },
                           Case { "Deep House #2", ".fx", "Deep House 2.fx" },
                           Case { "Groove_temp2", ".fx", "Groove_temp2.fx" },
                           Case { juce::String::repeatedString ("a", 252), ".fx", juce::String::repeatedString ("a", 252) + ".fx" },
                           Case { juce::String::repeatedString ("a", 300), ".fx", juce::String::repeatedString ("a", 252) + ".fx" },
                           Case { juce::String::repeatedString ("a", 300), "", juce::String::repeatedString ("a", 255) },
                           Case { juce::String::repeatedString (cjk, 90), ".fx", juce::String::repeatedString (cjk, 84) + ".fx" },
                           Case { "a" + juce::String::repeatedString (cjk, 90), ".fx", "a" + juce::String::repeatedString (cjk, 83) + ".fx" },
                           Case { "/?", ".fx", "" } })
    {
        const auto legal = SafeFileWriter::legalFileName (c.name, c.extension);
        EXPECT_EQ (legal, c.expected) << c.name;
        EXPECT_LE (legal.getNumBytesAsUTF8(), (size_t) SafeFileWriter::maxFileNameBytes);
    }
}

// Rival threads moving one file: exactly one of them moves it, and the target holds every byte.
// Without replacing, a file already at the target stays as it was.
TEST (SafeFileWriter, RivalMovesOfOneFileMoveItOnceAndWhole)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("moves");
    ASSERT_TRUE (folder.getChildFile ("pack").createDirectory());
    // Large enough that a move done by copying would take several writes, giving a rival the
    // chance to meet a half-written target.
    const auto data = patternOf (200000, 3);

    for (const bool mayReplace : { false, true })
    {
        for (int round = 0; round < 50; ++round)
        {
            const auto source = folder.getChildFile ("Loose" + juce::String (round) + ".fx");
            const auto target = folder.getChildFile ("pack").getChildFile (source.getFileName());
            // The second pass uses the same names as the first, so the targets of that pass are
            // still there and have to go before the rivals start.
            target.deleteFile();
            ASSERT_TRUE (SafeFileWriter::replaceWithData (source, data.getData(), data.getSize()));

            // Counts the calls that report success. It is atomic because the rivals add to it at
            // the same time, and it is read after they have been joined.
            std::atomic<int> moved { 0 };
            std::vector<std::thread> rivals;

            // The rivals hold references to this round's locals, so they must be joined before the
            // round ends.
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
    // A refused move must leave both sides alone: the target keeps "mine" and the source is still
    // there for the next attempt.
    EXPECT_FALSE (SafeFileWriter::moveFile (source, taken, false));
    EXPECT_EQ (taken.loadFileAsString(), "mine");
    EXPECT_EQ (source.loadFileAsString(), "new");
    EXPECT_TRUE (SafeFileWriter::moveFile (source, taken, true));
    EXPECT_EQ (taken.loadFileAsString(), "new");
    EXPECT_FALSE (SafeFileWriter::moveFile (source, taken, true)); // gone: nothing to move
}
