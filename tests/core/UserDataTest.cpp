/*
 * Checks that the user data tree is loaded, merged and saved correctly, even when the user file is
 * damaged or a save is interrupted, and that account queries and the administrator check read it
 * properly. Each test first creates a TempUserRoot, then a SharedData pointer. The first such
 * pointer creates the one shared object, which loads the user file, and the last to go destroys
 * it, which saves the tree again. Tests therefore prepare files before creating a pointer, and use
 * inner scopes to force a shutdown or a fresh load.
 */
#include "core/MySharedData.h"
#include "core/SafeFileWriter.h"
#include "core/globals.h"
#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    using SharedData = juce::SharedResourcePointer<MySharedData>;

    void writeUserFile (const juce::ValueTree& tree)
    {
        const auto file = MySharedData::getUserFile();
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so an old one has to go first or the new
        // tree would sit unread behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        tree.writeToStream (out);
    }

    // Gives an invalid tree when the file cannot be opened. Its properties read as void, so a
    // missing file fails the expectations rather than crashing the test.
    juce::ValueTree readUserFile()
    {
        juce::FileInputStream in (MySharedData::getUserFile());
        return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
    }

    // The administrator list is static and outlives the shared object, so the destructor empties
    // it; otherwise the entries would leak into later tests.
    struct AdministratorList
    {
        explicit AdministratorList (const juce::StringArray& emails) { MySharedData::setAdministrators (emails); }
        ~AdministratorList() { MySharedData::setAdministrators ({}); }
    };
} // namespace

//==============================================================================
TEST (UserData, FirstStartGivesAFreshTreeWithTheProductVersion)
{
    // Declared before the pointer so that it is destroyed after it: the save at shutdown still
    // finds the temporary root in place.
    TempUserRoot root;
    SharedData sharedData;

    EXPECT_TRUE (MySharedData::getUserFile().existsAsFile());
    EXPECT_TRUE (sharedData->userTree.hasType ("userData"));
    ASSERT_EQ (sharedData->userTree.getNumChildren(), 1);

    const auto product = sharedData->userTree.getChild (0);
    EXPECT_TRUE (product.hasType ("GrooveKiln"));
    // This is 8.3 as a float, widened to double. An exact comparison with the double 8.3 would
    // fail.
    EXPECT_EQ ((double) product["version"], 8.300000190734863);
    // ValueTree equality means the same underlying node, not equal contents, so a copy would fail
    // here and in the userData check below.
    EXPECT_EQ (product, sharedData->getProductNode());

    EXPECT_EQ (sharedData->getEmail(), MySharedData::loggedOutEmail);
    EXPECT_EQ (sharedData->getUserId(), -1);
    EXPECT_EQ (sharedData->getUserName(), "");
    EXPECT_EQ (userData, sharedData->userTree);
    EXPECT_EQ (MySharedData::getCurrentProductName(), "Groove Kiln");
}

TEST (UserData, AccessorsReadTheStoredAccount)
{
    // One stored account and what the accessors should give for it. The fill function starts from
    // a bare "userData" tree, so whatever it leaves out is missing from the file.
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> fill;
        juce::String email, userName;
        int id;
    };

    // A missing property and an empty one differ: without "email" the placeholder is returned, but
    // a stored "" stays "". In the same way an empty "name" still hides "user_name". A missing id
    // gives -1, while "abc" is present and converts to 0.
    const Case cases[] = {
        { "empty name wins over user_name", [] (juce::ValueTree& t) { t.setProperty ("name", "", nullptr); t.setProperty ("user_name", "jo", nullptr); }, MySharedData::loggedOutEmail, "", -1 },
        { "user_name without name", [] (juce::ValueTree& t) { t.setProperty ("user_name", "jo", nullptr); }, MySharedData::loggedOutEmail, "jo", -1 },
        { "logged in", [] (juce::ValueTree& t) { t.setProperty ("email", "a@b.c", nullptr); t.setProperty ("id", 17, nullptr); t.setProperty ("name", "Ann", nullptr); }, "a@b.c", "Ann", 17 },
        { "empty e-mail is kept", [] (juce::ValueTree& t) { t.setProperty ("email", "", nullptr); }, "", "", -1 },
        { "non-numeric id", [] (juce::ValueTree& t) { t.setProperty ("id", "abc", nullptr); }, MySharedData::loggedOutEmail, "", 0 },
    };

    for (const auto& c : cases)
    {
        TempUserRoot root;
        juce::ValueTree stored ("userData");
        c.fill (stored);
        writeUserFile (stored);

        SharedData sharedData;
        EXPECT_EQ (sharedData->getEmail(), c.email) << c.name;
        EXPECT_EQ (sharedData->getUserName(), c.userName) << c.name;
        EXPECT_EQ (sharedData->getUserId(), c.id) << c.name;
    }
}

TEST (UserData, DamagedUserFilesGiveAFreshTreeAndAreReplacedAtShutDown)
{
    juce::MemoryOutputStream valid;
    juce::ValueTree sample ("userData");
    sample.setProperty ("email", "a@b.c", nullptr);
    sample.appendChild (juce::ValueTree ("purchases"), nullptr);
    sample.writeToStream (valid);

    // Properties are written before children, so the cut falls in the "purchases" child and the
    // e-mail is still whole in the bytes. Finding no e-mail later shows that a partly readable
    // tree is dropped entirely.
    const auto truncated = juce::MemoryBlock (valid.getData(), valid.getDataSize() - 3);
    const juce::uint8 hugeCounts[] = { 'u', 0, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 hugeChildren[] = { 'u', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };

    const juce::MemoryBlock files[] = { {}, truncated, { hugeCounts, sizeof (hugeCounts) },
                                        { hugeChildren, sizeof (hugeChildren) }, { "garbage bytes", 13 } };

    for (const auto& contents : files)
    {
        TempUserRoot root;
        MySharedData::getUserFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (MySharedData::getUserFile().replaceWithData (contents.getData(), contents.getSize()));

        {
            SharedData sharedData;
            EXPECT_TRUE (sharedData->userTree.hasType ("userData"));
            EXPECT_FALSE (sharedData->userTree.hasProperty ("email"));
        }

        // Read only after the inner scope has destroyed the shared object, because no save is
        // called explicitly here.
        const auto saved = readUserFile();
        EXPECT_TRUE (saved.hasType ("userData"));
        EXPECT_TRUE (saved.getChildWithName ("GrooveKiln").isValid());
    }
}

TEST (UserData, AFileThatCannotBeReadIsNeverReplaced)
{
    TempUserRoot root;
    ASSERT_TRUE (MySharedData::getUserFile().createDirectory()); // "user" is a folder here
    ASSERT_TRUE (MySharedData::getUserFile().getChildFile ("keep").replaceWithText ("mine"));

    {
        // Two saves are tried against the folder: the explicit one and the one when this scope
        // ends.
        SharedData sharedData;
        sharedData->saveUserData();
    }

    EXPECT_EQ (MySharedData::getUserFile().getChildFile ("keep").loadFileAsString(), "mine");
}

TEST (UserData, SaveWritesTheTreeAndTheLastDirectoryWithoutLeftovers)
{
    TempUserRoot root;
    const auto chosen = root.getRoot().getChildFile ("Samples");
    chosen.createDirectory();

    {
        SharedData sharedData;
        sharedData->lastDirectory = chosen;
        sharedData->userTree.setProperty ("name", "Ann", nullptr);
        sharedData->saveUserData();

        // Read while the shared object is still alive, so this tests the explicit save and not the
        // one at shutdown.
        const auto saved = readUserFile();
        EXPECT_EQ (saved["name"].toString(), "Ann");
        EXPECT_EQ (saved["directory"].toString(), chosen.getFullPathName());
        EXPECT_EQ (settingsDir().findChildFiles (juce::File::findFiles, false, "user*").size(), 1);
    }

    // The earlier object is gone, so the directory can only come from the file.
    SharedData again;
    EXPECT_EQ (again->lastDirectory, chosen);
}

// The account and product data survive a full disk: a save cut short keeps the old file and
// says it failed.
TEST (UserData, ASaveCutShortKeepsTheOldFileAndFails)
{
    TempUserRoot root;
    SharedData sharedData;
    sharedData->userTree.setProperty ("email", "ann@example.test", nullptr);
    ASSERT_TRUE (sharedData->saveUserData());
    // The old file's size becomes the limit. The headline adds 200 * 6 = 1200 characters, so the
    // new tree cannot fit and its write stops part way.
    const auto before = MySharedData::getUserFile().getSize();

    sharedData->userTree.setProperty ("userHeadline", juce::String::repeatedString ("drums ", 200), nullptr);
    EXPECT_FALSE (gktest::runWithFileSizeLimit ((rlim_t) before, [&sharedData] { return sharedData->saveUserData(); }));
    EXPECT_EQ (readUserFile()["email"].toString(), "ann@example.test");
    EXPECT_FALSE (readUserFile().hasProperty ("userHeadline"));
    // The leading wildcard also counts temporary files whose names put something before "user".
    EXPECT_EQ (settingsDir().findChildFiles (juce::File::findFiles, false, "*user*").size(), 1);
}

TEST (UserData, ASaveKilledMidWriteLeavesAFileThatTheNextStartRemoves)
{
    TempUserRoot root;

    {
        SharedData sharedData;
        ASSERT_TRUE (sharedData->saveUserData());
        // With a limit of 0 the first byte is already too many, so the save dies with its
        // temporary file still on disk.
        ASSERT_TRUE (gktest::killedWritingPast (0, [&sharedData] { sharedData->saveUserData(); }));
    }

    // Scans the folder anew on each call, so it can be compared before and after the next start.
    const auto leftovers = []
    {
        int n = 0;

        for (const auto& file : settingsDir().findChildFiles (juce::File::findFiles, false, "*"))
            n += SafeFileWriter::isTemporaryFile (file) ? 1 : 0;

        return n;
    };

    // The scope above has already closed, so an ordinary shutdown does not clear the leftover
    // either.
    ASSERT_EQ (leftovers(), 1);

    // Every file is made an hour old, the user file included. That one must survive the next
    // start, so age alone may not decide what is removed. Removal of a recent leftover is not
    // covered here.
    for (const auto& file : settingsDir().findChildFiles (juce::File::findFiles, false, "*"))
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    SharedData again;
    EXPECT_EQ (leftovers(), 0);
    EXPECT_TRUE (MySharedData::getUserFile().existsAsFile());
}

TEST (UserData, MergingAnAnswerReplacesPropertiesAndChildrenOfTheSameType)
{
    TempUserRoot root;
    SharedData sharedData;

    juce::ValueTree answer ("userData");
    answer.setProperty ("email", "a@b.c", nullptr);
    answer.setProperty ("id", 3, nullptr);
    juce::ValueTree purchases ("purchases");
    purchases.appendChild (juce::ValueTree ("object"), nullptr);
    answer.appendChild (purchases, nullptr);

    // Merging the same answer twice must not add a second "purchases" child.
    sharedData->update_ZS_UserData (answer);
    sharedData->update_ZS_UserData (answer);

    EXPECT_EQ (sharedData->getEmail(), "a@b.c");
    EXPECT_EQ (sharedData->getUserId(), 3);
    EXPECT_EQ (sharedData->userTree.getNumChildren(), 2); // the product node and one "purchases"

    // an answer without "email" keeps it; one with another e-mail replaces it
    juce::ValueTree update ("userData");
    update.setProperty ("name", "Ann", nullptr);
    juce::ValueTree newer ("purchases");
    newer.appendChild (juce::ValueTree ("object"), nullptr);
    newer.appendChild (juce::ValueTree ("object"), nullptr);
    update.appendChild (newer, nullptr);
    sharedData->update_ZS_UserData (update);

    EXPECT_EQ (sharedData->getEmail(), "a@b.c");
    // The old list held one object and the new one holds two. A count of 2 shows replacement;
    // joining the lists would give 3.
    EXPECT_EQ (sharedData->userTree.getChildWithName ("purchases").getNumChildren(), 2);
    EXPECT_EQ (sharedData->userTree.getNumChildren(), 2);
    EXPECT_TRUE (sharedData->userTree.getChild (0).hasType ("GrooveKiln"));

    update.setProperty ("email", "x@y.z", nullptr);
    sharedData->update_ZS_UserData (update);
    EXPECT_EQ (sharedData->getEmail(), "x@y.z");
}

TEST (UserData, AdministratorOnlyOnExactEmailIgnoringCase)
{
    TempUserRoot root;
    SharedData sharedData;

    EXPECT_FALSE (sharedData->isUserAdmin()); // empty list

    // The placeholder and the empty string are listed on purpose: a plain lookup would make a
    // logged-out user or one with an empty e-mail an administrator.
    const AdministratorList admins ({ "boss@zentrafold.example", MySharedData::loggedOutEmail, "" });
    EXPECT_FALSE (sharedData->isUserAdmin()) << "the logged-out placeholder";

    sharedData->userTree.setProperty ("email", "", nullptr);
    EXPECT_FALSE (sharedData->isUserAdmin()) << "an empty e-mail";

    sharedData->userTree.setProperty ("email", "the.boss@zentrafold.example.org", nullptr);
    EXPECT_FALSE (sharedData->isUserAdmin()) << "merely contains an entry";

    sharedData->userTree.setProperty ("email", "Boss@Zentrafold.Example", nullptr);
    EXPECT_TRUE (sharedData->isUserAdmin());
}
