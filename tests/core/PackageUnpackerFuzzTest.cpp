/*
 * Builds zip packages byte by byte and checks how PackageUnpacker and start-up deal with them. A
 * package takes one of two routes: written into the per-user folder, where creating MySharedData
 * handles it, or unpacked straight into a separate target folder, where the returned result and
 * the files on disk are checked. Both folders lie under one temporary root, so a listing of that
 * root shows a stray write. The checks look at whole folders and at the full notice list, so loops
 * must clear what a case left before the next one.
 */
#include "core/MySharedData.h"
#include "core/PackageUnpacker.h"
#include "core/globals.h"
#include "support/Fuzz.h"
#include "support/NoticeRecorder.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

// Packages made by hand the way no zip tool would make them: broken names, lying sizes, entries
// sharing their data, bombs. None may crash start-up, write outside the folder or expand beyond
// the limits; each is set aside as "<name>.failed" with a notice.

namespace
{
    /** One entry of a hand-made package; the name is written byte for byte. */
    struct RawEntry
    {
        std::string name;
        juce::MemoryBlock content = {};
        bool deflate = false;
        juce::int64 declaredSize = -1;      ///< the size the directory states; -1 for the true one
        // An index into the same list that must name an entry further up: rawPackage copies the
        // record at that index, which exists only once that entry has been handled. The content,
        // deflate flag and declared size of the sharing entry are then not used.
        int sharesDataOf = -1;              ///< points at an earlier entry's header and data
    };

    juce::MemoryBlock zeros (size_t numBytes)
    {
        juce::MemoryBlock block (numBytes, true);
        return block;
    }

    /** A zip package as the format describes it (no data descriptors, no checksums: JUCE reads
        neither), with whatever the entries say. */
    juce::MemoryBlock rawPackage (const std::vector<RawEntry>& entries)
    {
        struct Written
        {
            juce::uint32 offset, compressedSize, size;
            bool deflated;
        };

        juce::MemoryOutputStream out;
        std::vector<Written> written;

        for (const auto& e : entries)
        {
            if (e.sharesDataOf >= 0)
            {
                // Only the record is repeated: with two.bin pointing at one.bin at index 0, both
                // directory entries get offset 0 and the same sizes, while the package holds one
                // header and one block of data.
                written.push_back (written[(size_t) e.sharesDataOf]);
                continue;
            }

            juce::MemoryBlock data;

            if (e.deflate)
            {
                // These two streams must be gone before data is read: the memory stream trims the
                // block to the bytes written when it is destroyed. The compressor is declared
                // second so that it goes first, while its output still exists.
                juce::MemoryOutputStream compressed (data, false);
                juce::GZIPCompressorOutputStream zip (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                zip.write (e.content.getData(), e.content.getSize());
                zip.flush();
            }
            else
            {
                data = e.content;
            }

            // Only the expanded size can lie; the compressed size further down stays true, so a
            // reader still finds where the data ends. The text "more than declared" with a
            // declared size of 4 gives a header that says 4 in front of 18 bytes.
            const auto size = (juce::uint32) (e.declaredSize >= 0 ? e.declaredSize : (juce::int64) e.content.getSize());
            // The position must be taken before the signature is written, as the directory has to
            // point at the header's first byte.
            written.push_back ({ (juce::uint32) out.getPosition(), (juce::uint32) data.getSize(), size, e.deflate });

            out.writeInt (0x04034b50);
            out.writeShort (20);
            out.writeShort (0x0800);
            out.writeShort (e.deflate ? 8 : 0);
            out.writeInt (0); // time, date
            out.writeInt (0); // checksum
            out.writeInt ((int) data.getSize());
            out.writeInt ((int) size);
            // The length counts bytes, not characters, and has 16 bits: the path of 3,000 folders
            // comes to 3000 * 2 + 5 = 6005 bytes and still fits.
            out.writeShort ((short) e.name.size());
            out.writeShort (0);
            out.write (e.name.data(), e.name.size());
            out.write (data.getData(), data.getSize());
        }

        const auto directoryStart = (juce::uint32) out.getPosition();

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];
            const auto& w = written[i];
            const bool isFolder = ! e.name.empty() && e.name.back() == '/';

            out.writeInt (0x02014b50);
            out.writeShort ((short) (3 << 8 | 20)); // made on Unix
            out.writeShort (20);
            out.writeShort (0x0800);
            out.writeShort (w.deflated ? 8 : 0);
            out.writeInt (0);
            out.writeInt (0);
            out.writeInt ((int) w.compressedSize);
            out.writeInt ((int) w.size);
            out.writeShort ((short) e.name.size());
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort (0);
            // With Unix as the maker, the upper 16 bits hold the file mode: a folder with 0755 or
            // a plain file with 0644. The unsigned constants keep the shift within range, as
            // 0x81a4 moved up by 16 does not fit a signed int.
            out.writeInt ((int) ((isFolder ? 0x41edu : 0x81a4u) << 16));
            out.writeInt ((int) w.offset);
            out.write (e.name.data(), e.name.size());
        }

        const auto directoryEnd = (juce::uint32) out.getPosition();

        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) entries.size());
        out.writeShort ((short) entries.size());
        out.writeInt ((int) (directoryEnd - directoryStart));
        out.writeInt ((int) directoryStart);
        out.writeShort (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock text (const char* t)
    {
        return { t, std::strlen (t) };
    }

    /** Every file and folder below root, as paths relative to it, leaving out `except`. */
    juce::StringArray listFiles (const juce::File& root, const juce::File& except = {})
    {
        juce::StringArray paths;

        // With the default File() nothing is left out; otherwise the folder itself goes as well as
        // what lies in it, so changes inside it cannot show in the list.
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (except == juce::File() || (f != except && ! f.isAChildOf (except)))
                paths.add (f.getRelativePathFrom (root));

        paths.sort (false);
        return paths;
    }

    juce::int64 totalBytes (const juce::File& folder)
    {
        juce::int64 total = 0;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            total += f.getSize();

        return total;
    }

    class HostilePackages : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            appDir().createDirectory();
            target = root.getRoot().getChildFile ("target");
            target.createDirectory();
            package = root.getRoot().getChildFile ("package.zip");
            package.create();
        }

        /** Writes the package into the per-user folder and runs the shared object's start-up. */
        void startUpWith (const juce::MemoryBlock& data, const char* fileName = "hostile.zip")
        {
            ASSERT_TRUE (appDir().getChildFile (fileName).replaceWithData (data.getData(), data.getSize()));
            juce::SharedResourcePointer<MySharedData> sharedData;
        }

        /** Start-up set the package aside, said so once, and wrote nothing of it. */
        void expectSetAside (const juce::String& name)
        {
            EXPECT_FALSE (appDir().getChildFile ("hostile.zip").exists()) << name;
            EXPECT_TRUE (appDir().getChildFile ("hostile.zip.failed").existsAsFile()) << name;
            EXPECT_EQ (notices.get().size(), 1) << name;

            // Start-up may leave its own files, but an entry such as fine.txt fails here: a
            // package with one bad name must be refused as a whole.
            for (const auto& path : listFiles (appDir()))
                EXPECT_TRUE (path == "hostile.zip.failed" || path == "plugins.xml" || path.startsWith ("Settings"))
                    << name << ": " << path;

            appDir().getChildFile ("hostile.zip.failed").deleteFile();
            notices.clear();
        }

        /** Unpacks the package from the scratch folder into `target`. */
        juce::Result unpackIntoTarget (const juce::MemoryBlock& data)
        {
            package.replaceWithData (data.getData(), data.getSize());
            package.create(); // JUCE deletes the file for empty data
            return PackageUnpacker::unpack (package, target, { "crashLog" });
        }

        TempUserRoot root;
        juce::File target, package;
        gktest::NoticeRecorder notices;
    };
} // namespace

//==============================================================================
TEST_F (HostilePackages, NamesThatAreNotUtf8AreSetAsideAtStartUp)
{
    // Some literals are split because a hex escape takes in as many hex digits as follow: "\x80b"
    // would be one escape, not a byte and the letter b.
    const char* names[] = { "\xff.txt", "a\x80" "b.txt", "\xc0\xaf..\xc0\xaf" "escape.txt", "dir/\xed\xa0\x80.txt",
                            "cut\xe2\x82", "\xf8\x88\x80\x80\x80/x.txt" };

    for (const auto* name : names)
    {
        startUpWith (rawPackage ({ { "fine.txt", text ("ok") }, { name, text ("x") } }));
        expectSetAside (juce::String::toHexString (name, (int) std::strlen (name)));
    }
}

TEST_F (HostilePackages, LongDeepAndProtectedNamesAreRefusedBeforeAnythingIsWritten)
{
    const auto repeated = [] (const std::string& part, int times)
    {
        std::string s;

        for (int i = 0; i < times; ++i)
            s += part;

        return s;
    };

    // The file name counts as one step of the depth: with a limit of 4, a/a/a/f.txt would pass and
    // a/a/a/a/f.txt would not, which is why this list repeats the folder maxPathDepth times and
    // the accepted path below one time less.
    const std::pair<const char*, std::string> cases[] = {
        { "3,000 folders deep", repeated ("a/", 3000) + "f.txt" },
        { "deeper than the limit", repeated ("a/", PackageUnpacker::maxPathDepth) + "f.txt" },
        { "a 255-byte name", std::string (255, 'n') },
        { "a name longer than the limit", std::string (PackageUnpacker::maxNameBytes + 1, 'n') },
        { "a folder name longer than the limit", std::string (PackageUnpacker::maxNameBytes + 1, 'd') + "/f.txt" },
        { "the MIDI maps", "Midi Maps/Groove Kiln" },
        { "the MIDI maps in other case", "midi maps/planted.map" },
    };

    for (const auto& [name, path] : cases)
    {
        startUpWith (rawPackage ({ { "fine.txt", text ("ok") }, { path, text ("x") } }));
        expectSetAside (name);
    }

    // just within the limits is fine
    const auto longest = std::string (PackageUnpacker::maxNameBytes, 'n');
    const auto deepest = repeated ("a/", PackageUnpacker::maxPathDepth - 1) + "f.txt";
    startUpWith (rawPackage ({ { longest, text ("long") }, { deepest, text ("deep") } }));

    EXPECT_FALSE (appDir().getChildFile ("hostile.zip").exists());
    EXPECT_EQ (appDir().getChildFile (longest).loadFileAsString(), "long");
    EXPECT_EQ (appDir().getChildFile (deepest).loadFileAsString(), "deep");
    EXPECT_TRUE (notices.get().isEmpty());
}

// Both packages are in place before the one start-up, so a refusal must not end the run. The
// expected files are the same whichever package is taken first, and the single notice belongs to
// the refused one.
TEST_F (HostilePackages, StartUpGoesOnPastARefusedPackage)
{
    const auto bad = rawPackage ({ { "\xff", text ("x") } });
    ASSERT_TRUE (appDir().getChildFile ("a-bad.zip").replaceWithData (bad.getData(), bad.getSize()));
    const auto good = rawPackage ({ { "good.txt", text ("good") } });
    ASSERT_TRUE (appDir().getChildFile ("b-good.zip").replaceWithData (good.getData(), good.getSize()));

    {
        juce::SharedResourcePointer<MySharedData> sharedData;
    }

    EXPECT_TRUE (appDir().getChildFile ("a-bad.zip.failed").existsAsFile());
    EXPECT_FALSE (appDir().getChildFile ("b-good.zip").exists());
    EXPECT_FALSE (appDir().getChildFile ("b-good.zip.failed").exists());
    EXPECT_EQ (appDir().getChildFile ("good.txt").loadFileAsString(), "good");
    EXPECT_EQ (notices.get().size(), 1);
}

TEST_F (HostilePackages, ExpansionStaysWithinTheLimitsWhateverTheEntriesDeclare)
{
    // Three entries sharing a block of this size expand to one and a half times minRatioAllowance,
    // though each alone stays below it.
    const auto half = (size_t) PackageUnpacker::minRatioAllowance / 2;
    const auto bomb = (size_t) PackageUnpacker::minRatioAllowance * 10;

    struct Case
    {
        const char* name;
        std::vector<RawEntry> entries;
    };

    const Case cases[] = {
        { "expands a thousand times", { { "bomb.bin", zeros (bomb), true } } },
        { "three entries share one header",
          { { "one.bin", zeros (half), true }, { "two.bin", {}, false, -1, 0 }, { "three.bin", {}, false, -1, 0 } } },
        { "declares one byte", { { "small.bin", zeros (bomb), true, 1 } } },
        { "declares less than it holds", { { "small.txt", text ("more than declared"), false, 4 } } },
        { "declares more than it holds", { { "big.txt", text ("short"), false, 1000 } } },
        { "declares more than an entry may hold", { { "huge.txt", text ("x"), false, PackageUnpacker::maxEntryBytes + 1 } } },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (unpackIntoTarget (rawPackage (c.entries)).failed()) << c.name;
        // A refusal must also leave nothing behind, so data written before the lie showed has to
        // be gone again.
        EXPECT_TRUE (listFiles (target).isEmpty()) << c.name;
        target.deleteRecursively();
        target.createDirectory();
    }

    // a package that keeps to the limits is unpacked whole, a shared header included
    EXPECT_TRUE (unpackIntoTarget (rawPackage ({ { "one.bin", zeros (half / 2), true }, { "two.bin", {}, false, -1, 0 } })).wasOk());
    // Two files of half / 2 bytes each: shared data counts once per entry that unpacks it.
    EXPECT_EQ (totalBytes (target), (juce::int64) half);
}

TEST_F (HostilePackages, TooManyEntriesAreRefused)
{
    std::vector<RawEntry> entries;

    for (int i = 0; i <= PackageUnpacker::maxEntries; ++i)
        entries.push_back ({ "e" + std::to_string (i) });

    EXPECT_TRUE (unpackIntoTarget (rawPackage (entries)).failed());
    EXPECT_TRUE (listFiles (target).isEmpty());
}

TEST_F (HostilePackages, FuzzedPackagesNeverWriteOutsideTheFolderNorBeyondTheLimits)
{
    // package.zip exists since SetUp and is made again after an empty input, so it is in this list
    // and in the later ones. Only paths are compared, not contents.
    const auto outsideBefore = listFiles (root.getRoot(), target);

    juce::MemoryBlock built;
    {
        const juce::Time time (2026, 0, 1, 12, 0);
        juce::ZipFile::Builder builder;
        // The builder owns the streams, and true makes each keep its own copy, as the block is a
        // temporary that ends with the statement.
        builder.addEntry (new juce::MemoryInputStream (text ("preset text"), true), 9, "Presets/a.fx", time);
        builder.addEntry (new juce::MemoryInputStream (zeros (4096), true), 6, "Samples/zero.wav", time);
        builder.addEntry (new juce::MemoryInputStream (text ("stored"), true), 0, "readme.txt", time);
        juce::MemoryOutputStream out (built, false);
        builder.writeToStream (out, nullptr);
    }

    const std::vector<juce::MemoryBlock> seeds {
        built,
        rawPackage ({ { "dir/", {} }, { "dir/one.bin", zeros (20000), true }, { "dir/two.bin", {}, false, -1, 1 } }),
        rawPackage ({ { "a.txt", text ("declared short"), false, 3 }, { "b.bin", zeros (5000), true, 10 } }),
    };

    // A fixed seed repeats the same choices, so the index printed on failure is enough to find an
    // input again.
    juce::Random random (120);
    gktest::SlowestInput slowest ("packages");
    const int count = gktest::fuzzCount (150);

    for (int i = 0; i < count; ++i)
    {
        const auto input = gktest::mutate (seeds[(size_t) random.nextInt ((int) seeds.size())], random);

        slowest.time (i, [&] { unpackIntoTarget (input); });

        ASSERT_EQ (listFiles (root.getRoot(), target).joinIntoString ("\n"), outsideBefore.joinIntoString ("\n")) << i;
        // The allowance comes from the mutated input's own size, not from the seed's. Clearing
        // target after each round keeps the total that of one package.
        ASSERT_LE (totalBytes (target), PackageUnpacker::getExpansionAllowance ((juce::int64) input.getSize())) << i;

        target.deleteRecursively();
        target.createDirectory();
    }
}
