/*
 * Feeds hand-made store answers and finished downloads into a LibraryManager and checks what it
 * files, installs, refuses or leaves alone. The fixture starts the library against a fake web
 * service, waits until its start-up traffic is over and empties the client's answer list. A test
 * then queues answers and calls takeAnswers, which runs the library's callback, the messages
 * posted by it and the queued notices, so results can be checked straight after. The answer list
 * is shared with the client and touched under responseLock, while the library's trees have their
 * own libraryLock.
 */
#include "content/libraryManager.h"

#include "core/Sha256.h"
#include "core/globals.h"
#include "web/API_Adaptor.h"

#include "support/FakeWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    juce::ValueTree packRecord (int id, const juce::String& name, const juce::String& version = {})
    {
        juce::ValueTree pack ("pack", { { "id", id }, { "name", name } });
        // Without a version the property is left out altogether, so the record looks like one the
        // store sent with no version.
        if (version.isNotEmpty())
            pack.setProperty ("version", version, nullptr);
        return pack;
    }

    juce::ValueTree listOf (std::initializer_list<juce::ValueTree> packs)
    {
        juce::ValueTree answer ("response");
        juce::ValueTree list ("packs");
        // A tree node can have only one parent, so copies are appended and the caller's records
        // stay free for use elsewhere.
        for (const auto& p : packs)
            list.appendChild (p.createCopy(), nullptr);
        answer.appendChild (list, nullptr);
        return answer;
    }

    /** A zip of the given entries (stored names as they stand) in file. */
    void writeZip (const juce::File& file, const juce::StringArray& entries)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
        // and fails at its own checks.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::ZipFile::Builder builder;
        // The builder owns the stream, and the stream keeps its own copy of the four bytes because
        // the block is a temporary.
        for (const auto& name : entries)
            builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("data", 4), true), 9, name, juce::Time::getCurrentTime());
        // FileOutputStream opens an existing file at its end, so an old zip has to go first or the
        // new one would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    class LibraryManagerAnswers : public ::testing::Test
    {
    protected:
        LibraryManagerAnswers()
        {
            // Set before the library is made, because its constructor leads to a request that this
            // answer serves.
            service.answer = "{}";
            library = std::make_unique<LibraryManager>();
            // EXPECT rather than ASSERT, since ASSERT returns a value-less result and cannot be
            // used in a constructor.
            EXPECT_TRUE (gktest::pumpUntil ([this] { return ! library->isBusy(); }, 20000));

            // The start-up request's answer must not mix with the ones a test puts in.
            EXPECT_TRUE (gktest::pumpUntil ([this] { return library->api->getNumQueuedRequests() == 0 && ! library->api->isWorkerRunning(); }, 20000));
            clearAnswers();
        }

        void clearAnswers()
        {
            const juce::ScopedLock sl (library->api->responseLock);
            library->api->responses.clear();
        }

        void addAnswer (const juce::URL& url, const juce::ValueTree& tree, const juce::String& body = "{}")
        {
            API_Adaptor::Response r;
            r.url = url;
            r.tree = tree;
            r.body = body;
            r.time = juce::Time::getMillisecondCounter();
            const juce::ScopedLock sl (library->api->responseLock);
            library->api->responses.add (r);
        }

        // A finished download is an answer whose URL is the local file itself and whose body is
        // that file's full path; the tree carries no properties.
        void addFinishedDownload (const juce::File& file)
        {
            addAnswer (juce::URL (file), juce::ValueTree ("response"), file.getFullPathName());
        }

        /** A store answer that links the package downloaded into zip with its hash. */
        void announce (const juce::File& zip, const juce::String& hash)
        {
            const auto link = API_Adaptor::getBaseURL() + "packs/" + zip.getFileName();
            // The zip must lie exactly where the client would put a download of this link, in the
            // "packs" folder of the download directory, or the hash would belong to another file.
            ASSERT_EQ (getLocalFileForDownload (juce::URL (link)), zip);
            addAnswer (API_Adaptor::getEndpoint ("news/content/"),
                       juce::ValueTree ("response", { { "download_link", link }, { "sha256", hash } }));
        }

        void takeAnswers()
        {
            // Called directly instead of waiting for a change message, so the pass over the
            // answers is finished when this line returns. Notices are delivered last, after the
            // posted messages that may raise them.
            library->changeListenerCallback (library->api.get());
            ASSERT_TRUE (gktest::pumpQueuedMessages()); // what the answers posted to the message thread has run
            DisplayWindow::deliverQueuedNotices();
        }

        // Returns a handle to the library's own node, not a copy, so later changes show through
        // it. The lock covers only the lookup, and a product without a node gives an invalid tree.
        juce::ValueTree packsOf (const juce::String& product)
        {
            const juce::ScopedLock sl (library->libraryLock);
            return library->packsTree.getChildWithName (product);
        }

        // Members are destroyed in reverse order: the library goes first, while the notice
        // recorder, the service and the user root it works with still exist.
        TempUserRoot root;
        gktest::FakeWebService service;
        gktest::NoticeRecorder notices;
        std::unique_ptr<LibraryManager> library;
    };
} // namespace

//==============================================================================
TEST_F (LibraryManagerAnswers, PacksAndPurchasesAreFiledNewestFirst)
{
    const auto listPacks = API_Adaptor::getEndpoint ("presets/list_packs/").withParameter ("product", "Chorus");
    addAnswer (listPacks, listOf ({ packRecord (1, "A", "old"), packRecord (3, "C") }));
    // Queued second, so it is the newer answer and is filed first: "A" new, then "B". The record
    // with id 4 has no name and is not filed.
    addAnswer (listPacks, listOf ({ packRecord (1, "A", "new"), packRecord (2, "B"), juce::ValueTree ("pack", { { "id", 4 } }) }));
    addAnswer (API_Adaptor::getEndpoint ("pack/get_pack_info/").withParameter ("id", "5"),
               juce::ValueTree ("response", { { "id", 5 }, { "name", "Drums" } }));
    addAnswer (API_Adaptor::getEndpoint ("clips/purchase"), juce::ValueTree ("response", { { "clip_id", 321 } }));
    // A purchase answer without a clip_id marks nothing, which the sample count below confirms.
    addAnswer (API_Adaptor::getEndpoint ("clips/purchase"), juce::ValueTree ("response", { { "balance", 3 } }));
    addAnswer (API_Adaptor::getEndpoint ("audioclip/search_audio/"), listOf ({ packRecord (9, "Z") }));

    // The lambda is called on the spot so that the lock is held for the count alone and is free
    // again before the answers are taken.
    const auto before = [this] { const juce::ScopedLock sl (library->libraryLock); return library->samplesTree.getNumChildren(); }();
    takeAnswers();

    const auto chorus = packsOf ("Chorus");
    ASSERT_EQ (chorus.getNumChildren(), 3);
    // Filing the older answer second updates pack 1 in place and appends "C", so A new, B becomes
    // A old, B, C.
    EXPECT_EQ (chorus.getChild (0).getProperty ("version").toString(), "old");   // the older answer is filed last
    EXPECT_EQ (chorus.getChild (1).getProperty ("name").toString(), "B");
    EXPECT_EQ (chorus.getChild (2).getProperty ("name").toString(), "C");

    // The pack info answer names no product, and its pack goes under "Sample Player".
    EXPECT_EQ (packsOf ("Sample Player").getChildWithProperty ("id", 5).getProperty ("name").toString(), "Drums");

    const auto clip = library->getClip (321);
    EXPECT_TRUE (clip.hasType ("clip"));
    // This is the check that proves the purchase: getClip makes a placeholder for an unknown id,
    // so a clip of the right type would come back anyway.
    EXPECT_EQ ((int) clip.getProperty ("owned"), 1);

    const juce::ScopedLock sl (library->libraryLock);
    EXPECT_EQ (library->samplesTree.getNumChildren(), before + 1);
    // The two products are Chorus and Sample Player; the pack in the search answer has been filed
    // under neither of them nor under a third.
    EXPECT_EQ (library->packsTree.getNumChildren(), 2);
}

TEST_F (LibraryManagerAnswers, AListWithoutProductEndsThePass)
{
    addAnswer (API_Adaptor::getEndpoint ("presets/list_packs/").withParameter ("product", "Chorus"), listOf ({ packRecord (1, "A") }));
    // Being the newest, this list is met first and the pass stops there, so the valid Chorus list
    // queued before it is never filed.
    addAnswer (API_Adaptor::getEndpoint ("presets/list_packs/"), listOf ({ packRecord (2, "B") }));
    takeAnswers();
    EXPECT_FALSE (packsOf ("Chorus").isValid());
}

TEST_F (LibraryManagerAnswers, APackWithANewIdMovesToTheEndAndUnknownPacksAreAskedFor)
{
    library->updatePackMeta ("Chorus", packRecord (1, "A"));
    library->updatePackMeta ("Chorus", packRecord (2, "B"));
    // Pack 7 has the name of pack 1 and takes its place, but at the end: 1 A, 2 B becomes 2 B, 7
    // A. The record without an id that follows changes nothing.
    library->updatePackMeta ("Chorus", packRecord (7, "A", "2"));
    library->updatePackMeta ("Chorus", juce::ValueTree ("pack", { { "name", "No id" } }));

    const auto chorus = packsOf ("Chorus");
    ASSERT_EQ (chorus.getNumChildren(), 2);
    EXPECT_EQ ((int) chorus.getChild (1).getProperty ("id"), 7);

    // A known id with a new name is updated where it stands, and the handle taken earlier sees the
    // change. Comparing trees with == asks whether they are the same node, not whether their
    // contents match.
    library->updatePackMeta ("Chorus", packRecord (2, "B2"));
    EXPECT_EQ (chorus.getChild (0).getProperty ("name").toString(), "B2");
    EXPECT_EQ (library->getPackMeta ("Chorus", 7), chorus.getChild (1));
    EXPECT_EQ (library->getPackMeta ("Chorus", juce::String ("B2")), chorus.getChild (0));

    EXPECT_FALSE (library->getPackMeta ("Flanger", 9).isValid());
    // Asking for an unknown pack returns an invalid tree, yet the product's node is made on the
    // way.
    EXPECT_TRUE (packsOf ("Flanger").isValid());
    EXPECT_FALSE (library->getPackMeta ("Sample Player", juce::String ("Kits & Loops")).isValid());

    // The two failed lookups send their requests in the background, one by id and one by name. Of
    // the name only "Kits" is compared, because the space after it is escaped in a URL.
    EXPECT_TRUE (gktest::pumpUntil ([this] { return service.getRequests().size() >= 3; }, 20000));
    const auto requests = service.getRequests().joinIntoString ("\n");
    EXPECT_TRUE (requests.contains ("presets/get_pack/?pack_id=9")) << requests;
    EXPECT_TRUE (requests.contains ("pack/get_pack_info/?name=Kits")) << requests;
}

//==============================================================================
TEST_F (LibraryManagerAnswers, PackagesInstallOnlyWhenWholeSafeAndTheOnesTheStoreSent)
{
    struct Case
    {
        const char* name;
        juce::StringArray entries;
        const char* hash;        // "" none, "right", or a wrong one
        bool installs;
    };

    // The cases with bad paths carry the right hash, so the path alone is the reason for refusal.
    // In "parent" a harmless preset travels with the bad entry and must not be installed either: a
    // package goes in whole or not at all.
    const Case cases[] = {
        { "good", { "Presets/Groove Kiln/Drums/Kick.fx", "SampleBanks/Kit/a.wav" }, "right", true },
        { "unannounced", { "Presets/Groove Kiln/Drums/Snare.fx" }, "", false },
        { "wrong hash", { "Presets/Groove Kiln/Drums/Hat.fx" }, "00", false },
        { "parent", { "Presets/ok.fx", "../outside.fx" }, "right", false },
        { "sneaky parent", { "Presets/../../outside.fx" }, "right", false },
        { "absolute", { "/tmp/gk-absolute.fx" }, "right", false },
        { "settings", { "Settings/user" }, "right", false },
        { "index", { "Library/Samples" }, "right", false },
        { "loose", { "plugins.xml" }, "right", false },
    };

    ASSERT_TRUE (settingsDir().createDirectory());
    // Gives the "settings" case something to overwrite; the text is checked again after the loop.
    ASSERT_TRUE (settingsDir().getChildFile ("user").replaceWithText ("mine"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearAnswers();
        notices.clear();

        // The name becomes part of a link, so spaces are replaced: "wrong hash" gives
        // wrong_hash.zip.
        const auto zip = downloadDirectory().getChildFile ("packs").getChildFile (juce::String (c.name).replace (" ", "_") + ".zip");
        writeZip (zip, c.entries);

        if (juce::String (c.hash).isNotEmpty())
            announce (zip, juce::String (c.hash) == "right" ? Sha256::ofFile (zip) : juce::String (c.hash));

        addFinishedDownload (zip);
        takeAnswers();

        // The zip is removed whether it was installed or refused, and the user gets exactly one
        // notice either way.
        EXPECT_FALSE (zip.exists());
        ASSERT_EQ (notices.get().size(), 1);
        EXPECT_EQ (notices.get()[0].startsWith ("New Presets Installed"), c.installs) << notices.get()[0];

        for (const auto& entry : c.entries)
        {
            // Entries that point outside the application folder are checked by their resolved
            // paths after the loop.
            if (! entry.contains ("..") && ! entry.startsWith ("/"))
            {
                // One comparison serves both outcomes: an installed entry reads "data", while a
                // refused one is absent or, for the settings file, still reads "mine".
                EXPECT_EQ (appDir().getChildFile (entry).loadFileAsString() == "data", c.installs) << entry;
            }
        }

        const juce::ScopedLock sl (library->api->responseLock);
        EXPECT_FALSE (std::any_of (library->api->responses.begin(), library->api->responses.end(),
                                   [&zip] (const API_Adaptor::Response& r) { return r.body == zip.getFullPathName(); }));
    }

    EXPECT_EQ (settingsDir().getChildFile ("user").loadFileAsString(), "mine");
    // Both "../outside.fx" and "Presets/../../outside.fx" resolve to this one place beside the
    // application folder.
    EXPECT_FALSE (appDir().getParentDirectory().getChildFile ("outside.fx").exists());
    EXPECT_FALSE (juce::File ("/tmp/gk-absolute.fx").exists());

    // Neither the installed package nor the refused ones may leave a ".package" folder behind in
    // the application folder.
    juce::Array<juce::File> staging;
    for (const auto& entry : juce::RangedDirectoryIterator (appDir(), false, ".package*", juce::File::findDirectories))
        staging.add (entry.getFile());
    EXPECT_TRUE (staging.isEmpty());
}

// The user's own preset and download stay as they were and the store copies land beside them;
// a copy the same as the file in place adds nothing; a pack's preset is the store's to update.
TEST_F (LibraryManagerAnswers, APackageReplacesOnlyThePresetsOfItsPack)
{
    const auto mine = presetDir().getChildFile ("Groove Kiln/User/Mine.fx");
    const auto notes = downloadDirectory().getChildFile ("my-notes.txt");
    const auto same = presetDir().getChildFile ("Groove Kiln/Drums/Same.fx");
    const auto older = presetDir().getChildFile ("Groove Kiln/Drums/Older.fx");

    for (const auto& [file, text] : { std::pair<juce::File, const char*> { mine, "mine" }, { notes, "my notes" },
                                      { same, "data" }, { older, "older" } })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    const auto zip = downloadDirectory().getChildFile ("packs/store.zip");
    // Every entry holds "data", so a file's text tells whether it is the store's copy or what
    // stood there before.
    writeZip (zip, { "Presets/Groove Kiln/User/Mine.fx", "Downloads/my-notes.txt", "Presets/Groove Kiln/Drums/Same.fx",
                     "Presets/Groove Kiln/Drums/Older.fx" });
    announce (zip, Sha256::ofFile (zip));
    addFinishedDownload (zip);
    takeAnswers();

    ASSERT_EQ (notices.get(), juce::StringArray ("New Presets Installed"));
    EXPECT_EQ (mine.loadFileAsString(), "mine");
    EXPECT_EQ (notes.loadFileAsString(), "my notes");
    EXPECT_EQ (mine.getSiblingFile ("Mine(2).fx").loadFileAsString(), "data");
    EXPECT_EQ (notes.getSiblingFile ("my-notes(2).txt").loadFileAsString(), "data");
    EXPECT_EQ (older.loadFileAsString(), "data");
    // Same.fx and Older.fx are the only files here; a numbered copy of Same.fx would make it
    // three.
    EXPECT_EQ (same.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (LibraryManagerAnswers, DownloadsThatAreNotPackagesOrNotTheClientsAreLeftAlone)
{
    const auto upper = downloadDirectory().getChildFile ("Upper.ZIP");
    const auto elsewhere = root.getRoot().getChildFile ("Elsewhere").getChildFile ("pack.zip");
    writeZip (upper, { "Presets/a.fx" });
    writeZip (elsewhere, { "Presets/a.fx" });

    // None of these is announced. An unannounced package would be deleted with a notice, so files
    // that stay without one were not taken for packages: one for its upper-case extension, one for
    // lying outside the download folder.
    addFinishedDownload (upper);
    addFinishedDownload (elsewhere);
    addFinishedDownload (downloadDirectory().getChildFile ("gone.zip"));
    takeAnswers();

    EXPECT_TRUE (upper.existsAsFile());
    EXPECT_TRUE (elsewhere.existsAsFile());
    EXPECT_FALSE (appDir().getChildFile ("Presets").getChildFile ("a.fx").exists());
    EXPECT_TRUE (notices.get().isEmpty());
}
