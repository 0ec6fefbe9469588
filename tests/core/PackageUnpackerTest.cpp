/*
 * Drops packages made with JUCE's own zip builder into the per-user folder, starts the shared
 * object up and checks which files appeared, changed or stayed. Most tests fill the folder through
 * writePackage, call startUp, then read the disk; the last one calls PackageUnpacker directly
 * instead. The table of harmful packages compares listings of the whole temporary root from before
 * and after, so each package must be in place before its first listing and its set-aside copy
 * removed before the next case.
 */
#include "core/MySharedData.h"
#include "core/PackageUnpacker.h"
#include "core/globals.h"
#include "support/TempUserRoot.h"
#include "support/NoticeRecorder.h"

#include <gtest/gtest.h>

namespace
{
    /** One entry of a test package: a path and its text, or a symbolic link to `linkTarget`. */
    struct Entry
    {
        juce::String path, text;
        // A default File() marks a text entry; with a target set, the text is ignored.
        juce::File linkTarget = {};
    };

    void writePackage (const juce::File& package, const std::vector<Entry>& entries, const juce::File& scratch)
    {
        juce::ZipFile::Builder builder;

        for (const auto& e : entries)
        {
            if (e.linkTarget != juce::File())
            {
                // Each link gets a free name, as a package may hold several, and stays in scratch
                // because the builder reads it only when the package is written.
                const auto link = scratch.getNonexistentChildFile ("link", "");
                ASSERT_TRUE (e.linkTarget.createSymbolicLink (link, true));
                builder.addFile (link, 0, e.path);
            }
            else
            {
                builder.addEntry (new juce::MemoryInputStream (e.text.toRawUTF8(), e.text.getNumBytesAsUTF8(), true),
                                  6, e.path, juce::Time::getCurrentTime());
            }
        }

        package.getParentDirectory().createDirectory();
        package.deleteFile();
        // A JUCE file stream adds to the end of an existing file, so without the delete above an
        // older package's bytes would come first.
        juce::FileOutputStream out (package);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    /** Every file below root, as paths relative to it. */
    juce::StringArray listFiles (const juce::File& root)
    {
        juce::StringArray paths;

        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (f.getRelativePathFrom (root));

        paths.sort (false);
        return paths;
    }

    class DroppedPackages : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            scratch = root.getRoot().getChildFile ("scratch");
            scratch.createDirectory();
            appDir().createDirectory();
        }

        // The object lives only to the closing brace, so each call creates it, runs its start-up
        // and destroys it again, as long as no other pointer holds it.
        void startUp() { juce::SharedResourcePointer<MySharedData> sharedData; }

        TempUserRoot root;
        juce::File scratch;
        gktest::NoticeRecorder notices;
    };
} // namespace

//==============================================================================
TEST_F (DroppedPackages, PackageIsUnpackedOverOlderFilesAndDeleted)
{
    ASSERT_TRUE (appDir().getChildFile ("Presets/old.fx").create());
    ASSERT_TRUE (appDir().getChildFile ("Presets/old.fx").replaceWithText ("old"));
    writePackage (appDir().getChildFile ("pack.zip"),
                  { { "Presets/old.fx", "new" }, { "Presets/Drums/", "" }, { "readme.txt", "hello" } }, scratch);

    startUp();

    EXPECT_FALSE (appDir().getChildFile ("pack.zip").exists());
    EXPECT_EQ (appDir().getChildFile ("Presets/old.fx").loadFileAsString(), "new");
    EXPECT_TRUE (appDir().getChildFile ("Presets/Drums").isDirectory());
    EXPECT_EQ (appDir().getChildFile ("readme.txt").loadFileAsString(), "hello");
    EXPECT_TRUE (notices.get().isEmpty());
}

TEST_F (DroppedPackages, OnlyLowerCaseZipFilesDirectlyInTheFolderAreTaken)
{
    writePackage (appDir().getChildFile ("Upper.ZIP"), { { "upper.txt", "u" } }, scratch);
    writePackage (appDir().getChildFile ("Presets/nested.zip"), { { "nested.txt", "n" } }, scratch);

    startUp();

    EXPECT_TRUE (appDir().getChildFile ("Upper.ZIP").existsAsFile());
    EXPECT_TRUE (appDir().getChildFile ("Presets/nested.zip").existsAsFile());
    EXPECT_FALSE (appDir().getChildFile ("upper.txt").exists());
    // Looked for in both places, since a nested package might be unpacked into the top folder or
    // beside itself.
    EXPECT_FALSE (appDir().getChildFile ("nested.txt").exists());
    EXPECT_FALSE (appDir().getChildFile ("Presets/nested.txt").exists());
}

TEST_F (DroppedPackages, HostilePackagesWriteNothingAndAreKeptWithANotice)
{
    const auto secret = root.getRoot().getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("private"));

    // a link planted earlier inside the folder must not be written through either
    const auto outside = root.getRoot().getChildFile ("outside");
    outside.createDirectory();
    ASSERT_TRUE (outside.createSymbolicLink (appDir().getChildFile ("Elsewhere"), true));

    // outside the per-user folder, but inside the test root should the check fail
    const auto absoluteTarget = root.getRoot().getChildFile ("absolute-escape.txt");

    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
    };

    // Some cases lead with a good entry, fine.txt, which must not be written either: one bad entry
    // refuses the package as a whole.
    const Case cases[] = {
        { "parent steps", { { "fine.txt", "ok" }, { "../escaped.txt", "x" } } },
        { "deep parent steps", { { "a/../../escaped.txt", "x" } } },
        { "absolute path", { { absoluteTarget.getFullPathName(), "x" } } },
        { "link to a secret", { { "fine.txt", "ok" }, { "crashlog-link", "", secret } } },
        { "crash log", { { "crashLog", "planted" } } },
        { "known plug-ins", { { "plugins.xml", "<KNOWNPLUGINS/>" } } },
        { "user tree", { { "Settings/user", "planted" } } },
        { "user tree in other case", { { "settings/user", "planted" } } },
        { "through a planted link", { { "Elsewhere/escaped.txt", "x" } } },
        { "not a zip", {} },
    };

    for (const auto& c : cases)
    {
        notices.clear();
        const auto package = appDir().getChildFile ("hostile.zip");

        // An empty list marks the case that is no zip at all.
        if (c.entries.empty())
            ASSERT_TRUE (package.replaceWithText ("this is not a zip file"));
        else
            writePackage (package, c.entries, scratch);

        // Taken with the package in place. Once hostile.zip is removed from this list and
        // hostile.zip.failed from the later one, the two must match, so a stray file or folder
        // elsewhere under the root shows.
        const auto before = listFiles (root.getRoot());
        startUp();

        auto after = listFiles (root.getRoot());
        after.removeString ("user/Zentrafold Software/hostile.zip.failed");
        auto expected = before;
        expected.removeString ("user/Zentrafold Software/hostile.zip");

        // start-up itself writes "plugins.xml", "crashLog" stays absent, Settings gets its files
        for (auto* own : { "plugins.xml", "Settings", "Settings/user", "Settings/Groove Kiln.settings" })
        {
            // The first start-up adds these, so at first they are only in the later list and from
            // then on in both. Dropping them from both sides works for either.
            const auto path = juce::String ("user/Zentrafold Software/") + own;
            after.removeString (path);
            expected.removeString (path);
        }

        EXPECT_EQ (after, expected) << c.name;
        EXPECT_FALSE (package.exists()) << c.name;
        EXPECT_TRUE (appDir().getChildFile ("hostile.zip.failed").existsAsFile()) << c.name;
        EXPECT_FALSE (appDir().getChildFile ("crashLog").exists()) << c.name;
        // The listings hold names only, so a changed file would go unseen there; this and the
        // check of the secret look at contents.
        EXPECT_NE (MySharedData::getUserFile().loadFileAsString(), "planted") << c.name;
        EXPECT_FALSE (outside.getChildFile ("escaped.txt").exists()) << c.name;
        EXPECT_FALSE (absoluteTarget.exists()) << c.name;
        EXPECT_EQ (secret.loadFileAsString(), "private") << c.name;
        EXPECT_EQ (notices.get().size(), 1) << c.name;
        EXPECT_TRUE (notices.get()[0].contains ("hostile.zip.failed")) << c.name;

        // With this file left over, the next package would be set aside under another name and the
        // listings would differ.
        appDir().getChildFile ("hostile.zip.failed").deleteFile();
    }
}

TEST_F (DroppedPackages, AFailedPackageNeverReplacesAnEarlierFailedOne)
{
    ASSERT_TRUE (appDir().getChildFile ("bad.zip.failed").replaceWithText ("first"));
    ASSERT_TRUE (appDir().getChildFile ("bad.zip").replaceWithText ("second"));

    const auto result = PackageUnpacker::unpack (appDir().getChildFile ("bad.zip"), appDir(), {});
    EXPECT_TRUE (result.failed());

    PackageUnpacker::unpackDroppedPackages (appDir(), {});

    EXPECT_EQ (appDir().getChildFile ("bad.zip.failed").loadFileAsString(), "first");
    // The second file is the package just set aside, under a free name that still matches the
    // pattern.
    EXPECT_EQ (appDir().findChildFiles (juce::File::findFiles, false, "bad*.failed").size(), 2);
}
