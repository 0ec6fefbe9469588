// The administrator's content tool on a processor whose client talks to the local web service.
// The tool works on a juce::Thread of its own: this file belongs to the thread sanitizer's suite too.
#include "core/Preset_Scanner.h"

#include "content/libraryManager.h"
#include "core/InternalPlugin.h"
#include "core/Sha256.h"
#include "core/globals.h"
#include "ui/AP_Layout.h"

#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/ShortWrites.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::LocalWebService;
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class Preset_ScannerJobs : public gktest::ParamTestFixture
    {
    protected:
        Preset_ScannerJobs()
        {
            service.useAsService();

            for (const auto* path : { "/presets/get_preset/", "/audioclip/get_audio_info/", "/presets/upload_preset/",
                                      "/presets/list_packs/" })
                service.answer (path, "{}");

            MySharedData::setAdministrators ({ "admin@x.y" });
            shared->userTree.setProperty ("id", 3, nullptr);
            shared->userTree.setProperty ("email", "admin@x.y", nullptr);

            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            EXPECT_TRUE (host->waitUntilIdle());
        }

        ~Preset_ScannerJobs() override
        {
            host.reset();
            MySharedData::setAdministrators ({});
            shared->userTree.removeProperty ("id", nullptr);
            shared->userTree.removeProperty ("email", nullptr);
            Preset_Scanner::getLogFile().deleteFile();
            Preset_Scanner::getPackInstallerFolder().deleteRecursively();
        }

        TestProcessor& processor()      { return host->as<TestProcessor>(); }
        static juce::File folder()      { return presetDir().getChildFile ("Test Processor"); }

        /** Saves a preset of that name into a pack (as an administrator's save does), then writes
            the given version into its file. */
        juce::File makePreset (const juce::String& name, const juce::String& pack, const juce::String& version = "8.30",
                               const juce::String& link = {})
        {
            auto& p = processor();
            p.clearMetaAndState();
            p.getMetaTree().setProperty ("name", name, nullptr);
            p.getMetaTree().setProperty ("pack", pack, nullptr);
            p.getMetaTree().setProperty ("price", 3, nullptr);

            if (link.isNotEmpty())
            {
                p.getMetaTree().setProperty ("download_link", link, nullptr);
                p.getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("download_link", link, nullptr);
            }

            const auto file = p.saveCurrentPreset();
            auto xml = juce::parseXML (file);

            if (version.isEmpty())
                xml->removeAttribute ("product_version");
            else
                xml->setAttribute ("product_version", version);

            xml->writeTo (file);
            return file;
        }

        /** Makes the library's list for the plug-in hold these presets, in this order. */
        void listPresets (const juce::Array<juce::File>& files)
        {
            auto* library = shared->getLibrary();

            {
                const juce::ScopedLock sl (library->libraryLock);
                auto list = library->getPresetsListFor ("Test Processor");
                list.removeAllChildren (nullptr);

                for (const auto& f : files)
                {
                    auto entry = juce::ValueTree::fromXml (*juce::parseXML (f));
                    entry.removeProperty ("state", nullptr);
                    entry.setProperty ("path", f.getFullPathName(), nullptr);
                    list.appendChild (entry, nullptr);
                }
            }

            processor().refreshPresetsTree (true);
        }

        bool runTool (int mode)
        {
            processor().startContentTool (mode);
            return gktest::pumpUntil ([this] { return processor().getNumRunningContentTools() == 0; }, 120000);
        }

        LocalWebService service;
        gktest::NoticeRecorder notices;
        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
// The menu's items 7 to 11 are the tool's five modes, and the tool names its own files: a plain
// staging folder beside the log. Every new tool empties the log; a tool whose user is not an
// administrator (asked again when it starts) does nothing.
TEST_F (Preset_ScannerJobs, MenuItemsMapToModesAndEveryToolEmptiesTheLog)
{
    for (int id = 0; id <= 12; ++id)
        EXPECT_EQ (Preset_Scanner::modeFor (id), id >= 7 && id <= 11 ? id - 7 : -1) << id;

    EXPECT_EQ (AP_Layout::contentToolJobFor (9).outputFolder, Preset_Scanner::getPackInstallerFolder());
    EXPECT_EQ (Preset_Scanner::getPackInstallerFolder().getFileName(), "pack_installers");

    const auto older = makePreset ("Old", "Drums", "7.0");
    listPresets ({ older });

    ASSERT_TRUE (Preset_Scanner::getLogFile().create());
    ASSERT_TRUE (Preset_Scanner::getLogFile().replaceWithText ("earlier"));
    MySharedData::setAdministrators ({});
    ASSERT_TRUE (runTool (1));
    EXPECT_EQ (Preset_Scanner::getLogFile().getSize(), 0);
    EXPECT_TRUE (notices.startingWith ("REFRESH").isEmpty());
    EXPECT_TRUE (service.getRequests ("/presets/upload_preset/").empty());
}

// "Refresh All Presets" over four presets of which the second is new: three notices with their
// share of the list, three log lines, and each refreshed preset saved and uploaded twice.
TEST_F (Preset_ScannerJobs, RefreshAllRefreshesSavesAndUploadsTheOlderPresets)
{
    const juce::Array<juce::File> files { makePreset ("P1", "Drums", "7.0"), makePreset ("P2", "Drums", "8.3"),
                                          makePreset ("P3", "Drums", ""), makePreset ("P4", "Bass", "7.9") };
    listPresets (files);
    service.clearRequests();

    ASSERT_TRUE (runTool (1));

    EXPECT_EQ (notices.startingWith ("REFRESH"), juce::StringArray ({ "REFRESH - P1 25.0", "REFRESH - P3 75.0", "REFRESH - P4 100.0" }));
    EXPECT_EQ (Preset_Scanner::getLogFile().loadFileAsString(), ":preset: P1\r\n:preset: P3\r\n:preset: P4\r\n");

    ASSERT_TRUE (gktest::pumpUntil ([this] { return service.getRequests ("/presets/upload_preset/").size() >= 6; }, 20000));
    juce::StringArray uploaded;

    for (const auto& r : service.getRequests ("/presets/upload_preset/"))
        uploaded.add (r.value ("name"));

    uploaded.sort (false);
    EXPECT_EQ (uploaded, juce::StringArray ({ "P1", "P1", "P3", "P3", "P4", "P4" }));
    EXPECT_EQ (juce::parseXML (files[1])->getStringAttribute ("product_version"), "8.3") << "the new preset is left alone";
}

// "Export All Packs" stages every pack but "User" with each preset once (a preset whose record
// names another pack is saved into its folder's pack first), without what the store keeps
// private, and zips each staged pack, replacing the older zip. Each zip passes the library's
// own package check.
TEST_F (Preset_ScannerJobs, ExportAllPacksStagesAndZipsEveryPack)
{
    makePreset ("Kick", "Drums", "8.30", service.getBaseURL() + "files/kick.wav");
    const auto snare = makePreset ("Snare", "Drums");
    makePreset ("Mine", "User");
    listPresets ({ snare });

    {
        // the list's record of Snare names another pack than its folder
        auto record = processor().getMetaForPreset ("Snare");
        record.setProperty ("pack", "Other", nullptr);
    }

    ASSERT_TRUE (runTool (4));

    const auto staging = Preset_Scanner::getPackInstallerFolder().getChildFile ("Test_Processor");
    const auto stagedKick = staging.getChildFile ("Drums/Presets/Test Processor/Drums/Kick.fx");
    ASSERT_TRUE (stagedKick.existsAsFile());
    EXPECT_TRUE (staging.getChildFile ("Drums/Presets/Test Processor/Drums/Snare.fx").existsAsFile());
    EXPECT_FALSE (staging.getChildFile ("User").exists());

    const auto xml = juce::parseXML (stagedKick);
    EXPECT_TRUE (xml->hasAttribute ("state"));
    EXPECT_FALSE (xml->hasAttribute ("price"));
    EXPECT_FALSE (xml->hasAttribute ("download_link"));
    EXPECT_FALSE (xml->getChildByName ("asset")->hasAttribute ("download_link"));

    EXPECT_EQ (juce::parseXML (folder().getChildFile ("Drums/Snare.fx"))->getStringAttribute ("pack"), "Drums");
    EXPECT_EQ (notices.startingWith ("EXPORT - Drums : "), juce::StringArray ({ "EXPORT - Drums : Kick 0.0%", "EXPORT - Drums : Snare 50.0%" }));

    // the missing clip was asked for (and is staged by a later export)
    EXPECT_FALSE (service.getRequests ("/audioclip/get_audio_info/").empty());

    const auto zip = staging.getChildFile ("Drums.zip");
    ASSERT_TRUE (zip.existsAsFile());
    juce::StringArray entries;

    {
        juce::ZipFile archive (zip);

        for (int i = 0; i < archive.getNumEntries(); ++i)
            entries.add (archive.getEntry (i)->filename);
    }

    entries.sort (false);
    EXPECT_EQ (entries, juce::StringArray ({ "Presets/Test Processor/Drums/Kick.fx", "Presets/Test Processor/Drums/Snare.fx" }));
    EXPECT_TRUE (LibraryManager::installPackage (zip, Sha256::ofFile (zip)).wasOk());

    // again: the zip is replaced, and the packs list each preset once
    ASSERT_TRUE (runTool (4));
    EXPECT_EQ (juce::ZipFile (zip).getNumEntries(), 2);

    auto* library = shared->getLibrary();
    const juce::ScopedLock sl (library->libraryLock);
    const auto drums = library->packsTree.getChildWithName ("Test Processor").getChildWithName ("Drums").getChildWithName ("presets");
    EXPECT_EQ (drums.getNumChildren(), 2);
}

// "Download All Pack Presets" loads every preset the store lists for the plug-in's packs but
// "User" (in any case), which fetches the ones not on disk.
TEST_F (Preset_ScannerJobs, DownloadAllPackPresetsFetchesEveryListedPreset)
{
    service.answer ("/presets/list_packs/",
                    R"({"packs": [{"name": "user", "presets": ["U1"]}, {"name": "Drums", "presets": ["R1", "R2"]}]})");
    service.answer ("/presets/download_preset/", LocalWebService::Reply (404, "{}"));

    ASSERT_TRUE (runTool (2));

    const auto sent = service.getRequests ("/presets/list_packs/");
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back().value ("product"), "Test Processor");

    juce::StringArray asked;

    for (const auto& r : service.getRequests ("/presets/download_preset/"))
        asked.add (r.value ("preset_name"));

    EXPECT_EQ (asked, juce::StringArray ({ "R1", "R2" }));
}

// A tool whose processor goes mid-job stops at its next step and never touches it again (run
// under the thread sanitizer).
TEST_F (Preset_ScannerJobs, AToolWhoseProcessorGoesStops)
{
    juce::Array<juce::File> files;

    for (int i = 0; i < 6; ++i)
        files.add (makePreset ("Old " + juce::String (i), "Drums", "7.0"));

    listPresets (files);
    processor().startContentTool (1);
    ASSERT_TRUE (gktest::pumpUntil ([this] { return ! notices.startingWith ("REFRESH").isEmpty(); }, 20000));

    host.reset(); // stops the tool
    ASSERT_TRUE (gktest::settleNotices()); // what it posted before it stopped has come
    EXPECT_LT (notices.startingWith ("REFRESH").size(), 6);
}

// "Refresh Current Preset" asks the store for the current preset's records; "Export Current"
// stages the current preset alone.
TEST_F (Preset_ScannerJobs, TheCurrentPresetIsRefreshedAndExported)
{
    const auto kick = makePreset ("Kick", "Drums");
    listPresets ({ kick });
    processor().loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    ASSERT_EQ (processor().getCurrentPresetName(), "Kick");
    service.clearRequests();

    ASSERT_TRUE (runTool (0));
    EXPECT_FALSE (service.getRequests ("/presets/get_preset/").empty());

    ASSERT_TRUE (runTool (3));
    const auto staging = Preset_Scanner::getPackInstallerFolder().getChildFile ("Test_Processor");
    EXPECT_TRUE (staging.getChildFile ("Drums/Presets/Test Processor/Drums/Kick.fx").existsAsFile());
    EXPECT_FALSE (staging.getChildFile ("Drums.zip").exists()) << "only the whole export zips";
}

// On a full disk (a file-size limit) "Export Current" leaves no part of the preset staged (a part
// would count as staged for every later export, and be zipped) and says so; a copy staged
// earlier stays as it was.
TEST_F (Preset_ScannerJobs, AFullDiskStagesNoPartOfAPresetAndSaysSo)
{
    const auto snare = makePreset ("Snare", "Drums");
    listPresets ({ makePreset ("Kick", "Drums"), snare });
    processor().loadPreset ("Snare");
    ASSERT_TRUE (host->waitUntilIdle());

    const auto pack = Preset_Scanner::getPackInstallerFolder().getChildFile ("Test_Processor/Drums/Presets/Test Processor/Drums");
    const auto earlier = pack.getChildFile ("Kick.fx");
    ASSERT_TRUE (pack.createDirectory() && earlier.replaceWithText ("staged earlier"));

    // The tool runs a thread and the message loop: in this process, not in a forked child.
    ASSERT_TRUE (gktest::runInProcessWithFileSizeLimit ((rlim_t) snare.getSize() / 2, [&] { return runTool (3); }));
    EXPECT_EQ (notices.startingWith ("EXPORT - "), juce::StringArray ({ "EXPORT - Snare.fx could not be staged" }));

    juce::StringArray staged;

    for (const auto& f : pack.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        staged.add (f.getFileName());

    EXPECT_EQ (staged, juce::StringArray ({ "Kick.fx" })) << "no part of Snare.fx, no temporary file";
    EXPECT_EQ (earlier.loadFileAsString(), "staged earlier");
}

// "Export Current" of a preset whose clip is on disk stages the clip beside it, at its place
// below the user folder, and asks the store for nothing.
TEST_F (Preset_ScannerJobs, AClipOnDiskIsStagedBesideItsPreset)
{
    const auto link = service.getBaseURL() + "files/kick.wav";
    const auto kick = makePreset ("Kick", "Drums", "8.30", link);
    const auto clip = getLocalFileForDownload (juce::URL (link));
    ASSERT_TRUE (clip.isAChildOf (appDir()));
    ASSERT_TRUE (clip.getParentDirectory().createDirectory() && clip.replaceWithText ("clip"));
    listPresets ({ kick });
    processor().loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    service.clearRequests();

    ASSERT_TRUE (runTool (3));

    const auto pack = Preset_Scanner::getPackInstallerFolder().getChildFile ("Test_Processor/Drums");
    EXPECT_TRUE (pack.getChildFile ("Presets/Test Processor/Drums/Kick.fx").existsAsFile());
    EXPECT_EQ (pack.getChildFile (clip.getRelativePathFrom (appDir())).loadFileAsString(), "clip");
    EXPECT_TRUE (service.getRequests ("/audioclip/get_audio_info/").empty());
}

// "Export All Packs" indexes into the processor's own packs when it has some; a processor
// without packs takes the library's list of the plug-in as its own, and the store's pack
// records then land in that shared list.
TEST_F (Preset_ScannerJobs, ExportAllPacksIndexesIntoTheProcessorsPacks)
{
    listPresets ({ makePreset ("Kick", "Drums") });
    auto* library = shared->getLibrary();
    const auto libraryList = [library]
    {
        const juce::ScopedLock sl (library->libraryLock);
        return library->getPacksListFor ("Test Processor");
    };

    ASSERT_EQ (processor().getPacksTree().getNumChildren(), 0);
    ASSERT_TRUE (runTool (4));
    EXPECT_EQ (processor().getPacksTree(), libraryList());
    EXPECT_TRUE (libraryList().getChildWithName ("Drums").getChildWithName ("presets").getChildWithProperty ("name", "Kick").isValid());

    processor().apiAdaptor.saveResponse (API_Adaptor::getEndpoint ("presets/get_pack/"), R"({"name": "Bass", "id": 4})");
    processor().APIAdaptorFinished();
    EXPECT_EQ ((int) libraryList().getChildWithName ("Bass")["id"], 4);

    // a processor that knows packs keeps its own tree
    host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
    ASSERT_TRUE (host->waitUntilIdle());
    auto own = processor().getPacksTree();
    own.appendChild (juce::ValueTree ("Pads", { { "name", "Pads" } }), nullptr);

    ASSERT_TRUE (runTool (4));
    EXPECT_EQ (processor().getPacksTree(), own);
    EXPECT_TRUE (own.getChildWithName ("Drums").getChildWithName ("presets").getChildWithProperty ("name", "Kick").isValid());
    EXPECT_NE (own, libraryList());
}

namespace
{
    /** A store answer held back until the message thread has run a message posted after the
        request came in: a client that waits for it on the message thread never gets it in time. */
    LocalWebService::Reply answeredOnceTheMessageThreadRuns (const std::string& body)
    {
        LocalWebService::Reply reply (200, body);
        reply.beforeAnswer = []
        {
            const auto ran = std::make_shared<juce::WaitableEvent> (true);
            juce::MessageManager::callAsync ([ran] { ran->signal(); });
            ran->wait (20000);
        };

        return reply;
    }

    constexpr const char* kickRecord = R"({"Preset": {"name": "Kick", "product_name": "Test Processor", "id": 5,
                                                       "product_version": "8.30", "tags": "refreshed"}})";
    constexpr const char* clipRecord = R"({"id": 12, "title": "Refreshed clip"})";
} // namespace

// "Refresh Current Preset" never holds the message thread for the store: both answers come
// only once the message thread has run meanwhile, and are in the preset's and its clip's
// records when the job ends.
TEST_F (Preset_ScannerJobs, TheStoreRefreshesNeverHoldTheMessageThread)
{
    const auto kick = makePreset ("Kick", "Drums");
    listPresets ({ kick });
    processor().loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    auto asset = processor().getMetaTree().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 12, nullptr);

    service.answer ("/presets/get_preset/", answeredOnceTheMessageThreadRuns (kickRecord));
    service.answer ("/audioclip/get_audio_info/", answeredOnceTheMessageThreadRuns (clipRecord));

    ASSERT_TRUE (runTool (0));
    EXPECT_EQ (processor().getMetaTree()["tags"].toString(), "refreshed");
    EXPECT_EQ (processor().getMetaForPreset ("Kick")["tags"].toString(), "refreshed");
    EXPECT_EQ (processor().getMetaTree().getChildWithName ("asset")["title"].toString(), "Refreshed clip");

    const auto clipAsked = service.getRequests ("/audioclip/get_audio_info/");
    ASSERT_EQ (clipAsked.size(), 1u);
    EXPECT_EQ (clipAsked.front().value ("id"), "12");
}

// Store refreshes whose processor goes before, while and after their requests are out, while the
// message thread edits the preset's record (run under the thread sanitizer).
TEST_F (Preset_ScannerJobs, StoreRefreshesWhileTheProcessorGoes)
{
    LocalWebService::Reply preset (200, kickRecord), clip (200, clipRecord);
    preset.delayMs = clip.delayMs = 5;
    service.answer ("/presets/get_preset/", preset);
    service.answer ("/audioclip/get_audio_info/", clip);

    for (int round = 0; round < 6; ++round)
    {
        if (host == nullptr)
        {
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            ASSERT_TRUE (host->waitUntilIdle());
        }

        auto meta = processor().getMetaTree();
        meta.setProperty ("name", "Kick", nullptr);
        meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 12, nullptr);
        service.clearRequests();
        processor().startContentTool (0);

        // gone at once, with the preset's request out, with the clip's request out
        const auto requestsBeforeItGoes = (size_t) (round % 3);

        ASSERT_TRUE (gktest::pumpUntil ([&]
        {
            meta.setProperty ("edits", (int) meta["edits"] + 1, nullptr);
            return service.getRequests().size() >= requestsBeforeItGoes;
        }));

        host.reset();
    }
}
