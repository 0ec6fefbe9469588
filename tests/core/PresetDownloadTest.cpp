#include "core/InternalPlugin.h"
#include "core/globals.h"

#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using gktest::LocalWebService;
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    /** A processor whose own client talks to a local service that serves preset files. */
    class PresetDownloads : public gktest::ParamTestFixture
    {
    protected:
        PresetDownloads()
        {
            service.useAsService();
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~PresetDownloads() override
        {
            host.reset();
        }

        TestProcessor& processor()      { return host->as<TestProcessor>(); }
        static juce::File folder()      { return presetDir().getChildFile ("Test Processor"); }

        /** The state of the processor with its level at the given value, as a file holds it. */
        juce::String stateWithLevel (float level)
        {
            auto& p = processor();
            p.level->param->setStoredValue (level);
            p.getMetaTree().setProperty ("name", "Scratch", nullptr);
            const auto saved = p.saveCurrentPreset();
            const auto hex = juce::parseXML (saved)->getStringAttribute ("state");
            saved.deleteFile();
            return hex;
        }

        static std::string presetText (const juce::String& name, const juce::String& pack, const juce::String& version,
                                       const juce::String& hex)
        {
            return ("<Preset name=\"" + name + "\" pack=\"" + pack + "\" product_name=\"Test Processor\" product_version=\""
                    + version + "\" state=\"" + hex + "\"><asset/></Preset>").toStdString();
        }

        /** Serves a preset file as the store does, its second half after a pause. */
        void serve (const std::string& body, bool cut = false)
        {
            LocalWebService::Reply reply (200, body, "application/octet-stream");
            reply.pauseMs = cut ? 0 : 8000; // long enough for the checks made while it arrives, on a busy machine too
            reply.cut = cut;
            service.answer ("/presets/download_preset/", reply);
        }

        size_t requestsFor (const juce::String& name) const
        {
            size_t n = 0;

            for (const auto& r : service.getRequests ("/presets/download_preset/"))
                n += r.value ("preset_name") == name ? 1u : 0u;

            return n;
        }

        bool downloading (const juce::File& file)
        {
            auto& c = processor().apiAdaptor;
            return gktest::pumpUntil ([&] { return c.isDownloading (file); }, 20000);
        }

        /** Waits until the service has seen the requests and the client has nothing left to do. */
        bool downloadsDone (const juce::String& name, size_t requests)
        {
            auto& c = processor().apiAdaptor;
            return gktest::pumpUntil ([&]
            {
                return requestsFor (name) >= requests && ! c.isWorkerRunning() && c.getNumActiveDownloads() == 0
                       && c.getNumQueuedRequests() == 0;
            }, 20000);
        }

        LocalWebService service;
        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
// A missing preset is fetched from the store by name through the processor's own client, and
// the load waits for it; asking again while the file is still arriving neither reads it nor fetches
// it twice, even after another name was asked for. Once it is whole it is imported into its pack
// and the waiting load completes.
TEST_F (PresetDownloads, AMissingPresetIsFetchedOnceImportedAndLoaded)
{
    auto& p = processor();
    const auto hex = stateWithLevel (0.3f);
    p.level->param->setStoredValue (0.8f);
    p.clearMetaAndState();
    serve (presetText ("Remote", "Drums", "8.30", hex));

    const auto loose = folder().getChildFile ("Remote.fx");
    p.loadPreset ("Remote");
    EXPECT_EQ (p.pendingPresetName, "Remote");
    ASSERT_TRUE (downloading (loose));

    const auto sent = service.getRequests ("/presets/download_preset/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "GET");
    EXPECT_EQ (sent[0].names().joinIntoString (","), "preset_name,product_name");
    EXPECT_EQ (sent[0].value ("product_name"), "Test Processor");

    // another name is asked for (the store has none), then this one again mid-download
    service.answer ("/presets/download_preset/", LocalWebService::Reply (404, "{}"));
    p.loadPreset ("Elsewhere");
    p.loadPreset ("Remote");
    EXPECT_EQ (p.pendingPresetName, "Remote");
    EXPECT_NE (p.getCurrentPresetName(), "Remote");
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.8f);

    ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.getCurrentPresetName() == "Remote"; }, 20000));
    ASSERT_TRUE (host->waitUntilIdle());
    ASSERT_TRUE (downloadsDone ("Elsewhere", 1));

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
    EXPECT_FALSE (loose.exists());
    EXPECT_TRUE (folder().getChildFile ("Drums").getChildFile ("Remote.fx").existsAsFile());
    EXPECT_EQ (requestsFor ("Remote"), 1u);
    EXPECT_EQ (requestsFor ("Elsewhere"), 1u);
}

// A list record newer than the local file fetches the store's copy while the local one loads;
// the pack's file is replaced only by a download that arrived whole, and a user's own preset is
// never fetched over.
TEST_F (PresetDownloads, ANewerStoreCopyReplacesThePacksFileOnlyWhenWhole)
{
    auto& p = processor();
    const auto oldHex = stateWithLevel (0.3f);
    const auto newHex = stateWithLevel (0.6f);

    struct Row
    {
        const char* name;
        const char* pack;
        bool cut;
        bool fetched, replaced;
    };

    const Row rows[] {
        { "Bass", "Drums", false, true, true },
        { "Snare", "Drums", true, true, false },
        { "Mine", "User", false, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto local = folder().getChildFile (row.pack).getChildFile (juce::String (row.name) + ".fx");
        local.getParentDirectory().createDirectory();
        const auto localText = presetText (row.name, row.pack, "8.20", oldHex);
        ASSERT_TRUE (local.replaceWithText (localText));
        p.refreshPresetsTree (true);
        p.getMetaForPreset (row.name, row.pack).setProperty ("product_version", 8.5f, nullptr);
        serve (presetText (row.name, row.pack, "8.50", newHex), row.cut);

        p.loadPreset (row.name);
        ASSERT_TRUE (host->waitUntilIdle());
        EXPECT_EQ (p.getCurrentPresetName(), row.name);
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f); // the local copy loads meanwhile

        const auto loose = folder().getChildFile (juce::String (row.name) + ".fx");

        if (row.fetched && ! row.cut)
        {
            ASSERT_TRUE (downloading (loose));
            EXPECT_EQ (local.loadFileAsString().toStdString(), localText); // not while it arrives
        }

        ASSERT_TRUE (downloadsDone (row.name, row.fetched ? 1u : 0u));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! loose.exists(); }, 20000));

        EXPECT_EQ (requestsFor (row.name), row.fetched ? 1u : 0u);
        EXPECT_EQ (local.loadFileAsString().toStdString() == localText, ! row.replaced);
        EXPECT_TRUE (local.existsAsFile());

        // nothing half-written is left behind
        for (const auto& f : folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            EXPECT_FALSE (f.getFileName().endsWith (".part")) << f.getFullPathName();
    }
}

// The store knows the product without the maker's initials, but the product's preset arrives in
// the processor's own folder, named in full, where the waiting load finds it.
TEST_F (PresetDownloads, AProductsPresetArrivesInItsOwnFolder)
{
    host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor> ("ZS Test Kiln"));
    ASSERT_TRUE (host->waitUntilIdle());

    auto& p = processor();
    const auto hex = stateWithLevel (0.3f);
    p.level->param->setStoredValue (0.8f);
    p.clearMetaAndState();
    service.answer ("/presets/download_preset/",
                    LocalWebService::Reply (200, presetText ("Remote", "Drums", "8.30", hex), "application/octet-stream"));

    p.loadPreset ("Remote");
    ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.getCurrentPresetName() == "Remote"; }, 20000));
    ASSERT_TRUE (host->waitUntilIdle());

    const auto sent = service.getRequests ("/presets/download_preset/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].value ("product_name"), "Test Kiln");
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_TRUE (presetDir().getChildFile ("ZS Test Kiln").getChildFile ("Drums").getChildFile ("Remote.fx").existsAsFile());
    EXPECT_FALSE (presetDir().getChildFile ("Test Kiln").exists());
}

// A name holding characters a file name may not hold maps to one file name for the store's
// download, the writer and the search: a failed download frees it, a fetched one loads under its
// own name, a saved one is found locally, and a name the download has no place for asks nothing
// and waits for nothing.
TEST_F (PresetDownloads, ANameAFileNameMayNotHoldIsFetchedFoundAndFreedByItsFileName)
{
    auto& p = processor();
    const auto hex = stateWithLevel (0.3f);
    p.level->param->setStoredValue (0.8f);
    p.clearMetaAndState();

    service.answer ("/presets/download_preset/", LocalWebService::Reply (404, "{}"));
    p.loadPreset ("Deep House #2");
    EXPECT_EQ (p.pendingPresetName, "Deep House #2");
    ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.pendingPresetName.isEmpty(); }, 20000));

    service.answer ("/presets/download_preset/", LocalWebService::Reply (200, presetText ("Deep House #2", "Drums", "8.30", hex),
                                                                          "application/octet-stream"));
    p.loadPreset ("Deep House #2");
    ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.getCurrentPresetName() == "Deep House #2"; }, 20000));
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
    EXPECT_TRUE (folder().getChildFile ("Drums").getChildFile ("Deep House 2.fx").existsAsFile());
    EXPECT_EQ (requestsFor ("Deep House #2"), 2u);

    p.level->param->setStoredValue (0.6f);
    p.getMetaTree().setProperty ("name", "Kick, Snare", nullptr);
    EXPECT_EQ (p.saveCurrentPreset(), folder().getChildFile ("User").getChildFile ("Kick Snare.fx"));
    p.level->param->setStoredValue (0.1f);
    p.clearMetaAndState();
    p.loadPreset ("Kick, Snare");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "Kick, Snare");
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.6f);

    // stepping goes by the files and finds its place from either name
    p.refreshPresetsTree (true);
    ASSERT_EQ (p.presetNames, juce::StringArray ({ "Deep House 2", "Kick Snare" }));

    for (const auto* next : { "Deep House #2", "Kick, Snare" })
    {
        p.nextPreset();
        ASSERT_TRUE (host->waitUntilIdle());
        EXPECT_EQ (p.getCurrentPresetName(), next);
    }

    ASSERT_TRUE (downloadsDone ("Deep House #2", 2));
    EXPECT_EQ (service.getRequests ("/presets/download_preset/").size(), 2u);
}

// A store name is fetched into the file its save would write: a "/" is left out ("AC/DC" in
// "ACDC.fx"), a name too long for the file system is cut by whole characters. It then loads by
// its name. A name with nothing a file name may hold is not asked for, and says so.
TEST_F (PresetDownloads, AStoreNameIsFetchedIntoTheFileItsSaveWouldWrite)
{
    gktest::NoticeRecorder notices;
    auto& p = processor();
    const auto hex = stateWithLevel (0.3f);
    const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe9\xbc\x93"));

    struct Case { juce::String name, fileName; };

    for (const auto& c : { Case { "AC/DC", "ACDC.fx" },
                           Case { juce::String::repeatedString (cjk, 90), juce::String::repeatedString (cjk, 84) + ".fx" } })
    {
        p.level->param->setStoredValue (0.8f);
        p.clearMetaAndState();
        service.answer ("/presets/download_preset/", LocalWebService::Reply (200, presetText (c.name, "Drums", "8.30", hex),
                                                                              "application/octet-stream"));
        p.loadPreset (c.name);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return p.getCurrentPresetName() == c.name; }, 20000)) << c.fileName;
        ASSERT_TRUE (host->waitUntilIdle());
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
        EXPECT_TRUE (folder().getChildFile ("Drums").getChildFile (c.fileName).existsAsFile()) << c.fileName;
        EXPECT_EQ (requestsFor (c.name), 1u);
        ASSERT_TRUE (downloadsDone (c.name, 1));
    }

    p.loadPreset ("//?");
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
    EXPECT_EQ (notices.startingWith ("The preset \"//?\"").size(), 1);
    EXPECT_EQ (requestsFor ("//?"), 0u);
}

// A preset fetched once whose file went later (removed, or set aside as unreadable) is fetched
// again when it is asked for, instead of waiting for a download that is never sent.
TEST_F (PresetDownloads, APresetWhoseDownloadedFileWentIsFetchedAgain)
{
    auto& p = processor();
    const auto hex = stateWithLevel (0.3f);
    service.answer ("/presets/download_preset/",
                    LocalWebService::Reply (200, presetText ("Remote", "Drums", "8.30", hex), "application/octet-stream"));
    const auto file = folder().getChildFile ("Drums").getChildFile ("Remote.fx");

    const std::function<bool()> removals[] {
        [] { return true; }, // the first fetch
        [&file] { return file.deleteFile(); },
        [&file] { return file.replaceWithText ("not a preset"); },
    };

    size_t requests = 0;

    for (const auto& remove : removals)
    {
        ASSERT_TRUE (remove());
        p.level->param->setStoredValue (0.8f);
        p.clearMetaAndState();
        p.loadPreset ("Remote"); // an unreadable file is set aside here
        p.loadPreset ("Remote");

        ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.getCurrentPresetName() == "Remote"; }, 20000)) << requests;
        ASSERT_TRUE (host->waitUntilIdle());
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
        ASSERT_TRUE (downloadsDone ("Remote", ++requests));
        EXPECT_EQ (requestsFor ("Remote"), requests);
    }
}
