#include "content/libraryManager.h"
#include "core/InternalPlugin.h"
#include "core/globals.h"

#include "support/FakeWebService.h"
#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    /** A tree of the given type from "key=value;key=value". */
    juce::ValueTree record (const juce::String& pairs, const juce::String& type = "Preset")
    {
        juce::ValueTree tree (type);

        for (const auto& pair : juce::StringArray::fromTokens (pairs, ";", {}))
            if (pair.contains ("="))
                tree.setProperty (pair.upToFirstOccurrenceOf ("=", false, false),
                                  pair.fromFirstOccurrenceOf ("=", false, false), nullptr);

        return tree;
    }

    /** The properties of a tree as "key=value;key=value", in its order. */
    juce::String describe (const juce::ValueTree& tree)
    {
        juce::StringArray pairs;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            pairs.add (tree.getPropertyName (i).toString() + "=" + tree.getProperty (tree.getPropertyName (i)).toString());

        return pairs.joinIntoString (";");
    }

    class PresetStore : public gktest::ParamTestFixture
    {
    protected:
        PresetStore()
        {
            service.answer = "{}";
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~PresetStore() override
        {
            host.reset();
        }

        TestProcessor& processor()      { return host->as<TestProcessor>(); }
        static juce::File folder()      { return presetDir().getChildFile ("Test Processor"); }

        bool clientIdle()
        {
            auto& c = processor().apiAdaptor;
            return gktest::pumpUntil ([&c] { return ! c.isWorkerRunning() && c.getNumQueuedRequests() == 0; }, 20000);
        }

        /** Puts an answer into the processor's own client, as its worker would. */
        void answer (const juce::String& path, const juce::String& json)
        {
            processor().apiAdaptor.saveResponse (API_Adaptor::getEndpoint (path), json);
        }

        int countRequests (const juce::String& path) const
        {
            int n = 0;

            for (const auto& r : service.getRequests())
                n += r.contains (path) ? 1 : 0;

            return n;
        }

        gktest::FakeWebService service;
        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
TEST_F (PresetStore, PresetListNamesPacksAndRecords)
{
    auto& p = processor();

    for (const auto* path : { "User/Kick.fx", "Drums/kick.fx", "Drums/b2.fx", "Drums/B10.fx", "Drums/a1.fx", "Loose.fx", "Empty/x.txt" })
    {
        folder().getChildFile (path).getParentDirectory().createDirectory();
        folder().getChildFile (path).replaceWithText ("<Preset/>");
    }

    p.refreshPresetsTree (true);
    ASSERT_EQ (p.presetNames.size(), 5) << p.presetNames.joinIntoString (",");  // Kick and kick are one
    EXPECT_EQ (p.presetNames.indexOf ("kick", true), 3);
    EXPECT_EQ (p.presetNames[4], "Loose");
    EXPECT_EQ (p.getPresetsTree(), shared->getLibrary()->getPresetsListFor ("Test Processor"));

    EXPECT_EQ (p.getPresetsInPack ("Drums"), juce::StringArray ({ "a1", "b2", "B10", "kick" }));
    EXPECT_EQ (p.getPresetsInPack (""), juce::StringArray ({ "Loose" }));
    EXPECT_TRUE (p.getPresetsInPack ("Nowhere").isEmpty());
    EXPECT_TRUE (p.getPresetsInPack ("..").isEmpty());

    // the current name in other case gives the current record; an unknown name a new one
    auto kick = p.getMetaForPreset ("Kick");
    p.getMetaTree().setProperty ("name", "Kick", nullptr);
    EXPECT_EQ (p.getMetaForPreset ("KICK"), kick);
    const auto before = p.getPresetsTree().getNumChildren();
    const auto unknown = p.getMetaForPreset ("Fresh");
    EXPECT_EQ (describe (unknown), "name=Fresh");
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), before + 1);

    p.clearMetaAndState();
    EXPECT_TRUE (p.getCurrentPresetName().isEmpty());

    // a preset whose file has gone is no longer stepped onto
    folder().getChildFile ("Loose.fx").deleteFile();
    p.refreshPresetsTree (true);
    EXPECT_FALSE (p.presetNames.contains ("Loose"));
}

// The merge of an incoming record into the list record of its name, and back into "meta" when
// it is the current preset's.
TEST_F (PresetStore, MergeRules)
{
    struct Row
    {
        const char* what;
        const char* held;       // the list record of "Bass" before (null: none)
        const char* incoming;
        const char* expected;   // the list record after (null: no record)
        const char* type = "Preset";
    };

    const juce::String me = "product_name=Test Processor;";

    const Row rows[] {
        { "another plug-in", "name=Bass;id=3", "name=Bass;id=3;product_name=Other;tags=x", "name=Bass;id=3" },
        { "no id", "name=Bass", "name=Bass;product_name=Test Processor;tags=x", "name=Bass" },
        { "no name", nullptr, "id=3;product_name=Test Processor", nullptr },
        { "a clip record", "name=Bass", "name=Bass;id=3;product_name=Test Processor", "name=Bass", "asset" },
        { "older than held", "name=Bass;id=3;product_version=8.3", "name=Bass;id=3;product_name=Test Processor;product_version=8.2;tags=x",
          "name=Bass;id=3;product_version=8.3" },
        { "held version 1 takes any", "name=Bass;id=3;product_version=1", "name=Bass;id=3;product_name=Test Processor;product_version=0.5;tags=x",
          "name=Bass;id=3;product_version=0.5;product_name=Test Processor;tags=x" },
        { "owned is never cleared", "name=Bass;owned=1", "name=Bass;id=3;product_name=Test Processor;owned=0",
          "name=Bass;owned=1;id=3;product_name=Test Processor" },
        { "owned is taken", "name=Bass", "name=Bass;id=3;product_name=Test Processor;owned=1",
          "name=Bass;id=3;product_name=Test Processor;owned=1" },
        { "fx links are skipped", "name=Bass", "name=Bass;id=3;product_name=Test Processor;download_link=http://s/a.fx",
          "name=Bass;id=3;product_name=Test Processor" },
        { "wav links are copied", "name=Bass", "name=Bass;id=3;product_name=Test Processor;download_link=http://s/a.wav",
          "name=Bass;id=3;product_name=Test Processor;download_link=http://s/a.wav" },
        { "another id, same name and pack: replaced", "name=Bass;id=7;pack=Core;tags=old", "name=bass;id=12;product_name=Test Processor;pack=core",
          "name=bass;id=12;product_name=Test Processor;pack=core" },
        { "another id, another pack: untouched", "name=Bass;id=7;pack=Core", "name=Bass;id=12;product_name=Test Processor;pack=Drums",
          "name=Bass;id=7;pack=Core" },
        { "an id of -1 stays", "name=Bass;id=-1", "name=Bass;id=12;product_name=Test Processor", "name=Bass;id=-1;product_name=Test Processor" },
        { "legacy keys go", "name=Bass;group=g;userEmail=e;pluginVersion=1", "name=Bass;id=3;product_name=Test Processor;preset_name=",
          "name=Bass;id=3;product_name=Test Processor" },
    };

    auto& p = processor();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        p.getPresetsTree().removeAllChildren (nullptr);
        p.clearMetaAndState();
        p.getMetaTree().setProperty ("name", "Bass", nullptr); // the current preset

        if (row.held != nullptr)
            p.getPresetsTree().appendChild (record (row.held), nullptr);

        p.updateMetadata (record (row.incoming, row.type));
        const auto after = p.getPresetsTree().getChildWithProperty ("name", "Bass").isValid()
                         ? p.getPresetsTree().getChildWithProperty ("name", "Bass")
                         : p.getPresetsTree().getChildWithProperty ("name", "bass");

        if (row.expected == nullptr)
            EXPECT_EQ (p.getPresetsTree().getNumChildren(), 0);
        else
            EXPECT_EQ (describe (after), row.expected);
    }
}

// "meta" is this processor's own copy: a merge reaches it, its dirty flag stays its own, and a
// merge that finds the worker busy is applied once the job has ended.
TEST_F (PresetStore, MergesReachTheCurrentRecordAndWaitForABusyWorker)
{
    auto& p = processor();
    p.getPresetsTree().appendChild (record ("name=Bass"), nullptr);
    p.getMetaTree().setProperty ("name", "Bass", nullptr);
    p.getMetaTree().setProperty ("dirty", true, nullptr);

    {
        gktest::LockHolder<juce::CriticalSection> busy ({ &p.getWorkerLock() });
        p.updateMetadata (record ("name=Bass;id=4;product_name=Test Processor;tags=t"));
        EXPECT_FALSE (p.getMetaForPreset ("Bass").hasProperty ("tags"));
    }

    ASSERT_TRUE (gktest::pumpUntil ([&p] { return p.getMetaForPreset ("Bass").hasProperty ("tags"); }, 20000));
    EXPECT_EQ (p.getMetaTree()["tags"].toString(), "t");
    EXPECT_TRUE ((bool) p.getMetaTree()["dirty"]);
    EXPECT_FALSE (p.getMetaForPreset ("Bass").hasProperty ("dirty"));
}

TEST_F (PresetStore, OwnershipRule)
{
    struct Row
    {
        const char* meta;
        const char* asset;
        int userId;
        bool owned;
    };

    const Row rows[] {
        { "dirty=0;price=0", "", -1, true },
        { "dirty=1;price=0", "", -1, false },
        { "price=0", "", -1, true },          // a free store record has no "dirty" at all
        { "pack=Core", "", -1, true },
        { "price=2", "", -1, false },
        { "dirty=0;pack=Core", "", -1, true },
        { "dirty=0;pack=core", "", -1, false },
        { "dirty=1;owned=1", "", -1, true },
        { "dirty=1", "owned=1", -1, true },
        { "dirty=1", "producer_id=8", 8, true },
        { "dirty=1", "producer_id=8", 9, false },
        { "dirty=1", "", -1, false },
        { "dirty=1", "", -11, true }, // an absent producer reads as -11
    };

    for (const auto& row : rows)
    {
        auto meta = record (row.meta, "meta");
        meta.appendChild (record (row.asset, "asset"), nullptr);
        EXPECT_EQ (LibraryManager::isPresetOwned (meta, row.userId), row.owned) << row.meta << " / " << row.asset << " / " << row.userId;
    }

    // a clip owned only in the library makes the record's clip owned as well
    auto& p = processor();
    EXPECT_TRUE (p.isAssetOwned()); // no clip
    p.getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 31, nullptr);
    EXPECT_FALSE (p.isAssetOwned());
    shared->getLibrary()->getClip (31).setProperty ("owned", true, nullptr);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_TRUE ((bool) p.getMetaTree().getChildWithName ("asset")["owned"]);
}

TEST_F (PresetStore, AssetAddressMergeAndRefresh)
{
    struct Row
    {
        const char* asset;
        const char* url;
    };

    const Row rows[] {
        { "download_link=http://127.0.0.1:9/d.wav;preview_link=http://127.0.0.1:9/p.mp3", "http://127.0.0.1:9/d.wav" },
        { "preview_link=http://127.0.0.1:9/p.mp3", "http://127.0.0.1:9/p.mp3" },
        { "download_link=;audio_link=http://127.0.0.1:9/a.wav", "" },
        { "audio_link=http://127.0.0.1:9/a.wav;preview_link=http://127.0.0.1:9/p.mp3", "http://127.0.0.1:9/a.wav" },
        { "", "" },
    };

    auto& p = processor();

    for (const auto& row : rows)
    {
        p.clearMetaAndState();
        p.getMetaTree().appendChild (record (row.asset, "asset"), nullptr);
        EXPECT_EQ (p.getAssetURL().toString (false), row.url) << row.asset;
    }

    // without a clip: -1, and an empty "asset" child is left behind
    p.clearMetaAndState();
    EXPECT_EQ (p.getAssetId(), -1);
    EXPECT_TRUE (p.getMetaTree().getChildWithName ("asset").isValid());

    // id 5 merges into a child of id 5 or of none, never into one of id 6
    for (const auto& [held, merges] : { std::pair<int, bool> { 5, true }, { -1, true }, { 6, false } })
    {
        p.clearMetaAndState();
        auto child = p.getMetaTree().getOrCreateChildWithName ("asset", nullptr);

        if (held != -1)
            child.setProperty ("id", held, nullptr);

        p.addAssetMetaData (record ("id=5;title=T;owned=0", "asset"));
        EXPECT_EQ (child.hasProperty ("title"), merges) << held;
    }

    // an owned preset's clip is owned whatever the record says; a missing file is fetched
    p.clearMetaAndState();
    p.getMetaTree().setProperty ("owned", true, nullptr);
    p.addAssetMetaData (record ("id=5;owned=0;download_link=http://127.0.0.1:9/media/k.wav", "asset"));
    EXPECT_TRUE ((bool) p.getMetaTree().getChildWithName ("asset")["owned"]);
    EXPECT_TRUE (p.getAssetFile().getParentDirectory().isDirectory());

    // an old marketplace address asks for the record again and keeps the one held meanwhile
    p.getMetaTree().getChildWithName ("asset").setProperty ("download_link", "http://127.0.0.1:9/sound-bourse/k.wav", nullptr);
    EXPECT_EQ (p.getAssetURL().toString (false), "http://127.0.0.1:9/sound-bourse/k.wav");
    ASSERT_TRUE (clientIdle());
    EXPECT_EQ (countRequests ("audioclip/get_audio_info/?id=5"), 1);
    EXPECT_EQ (p.getAssetId(), 5);

    // the answer for the asked id merges over it
    answer ("audioclip/get_audio_info/", R"({"id": 5, "title": "New"})");
    p.APIAdaptorFinished();
    EXPECT_EQ (p.getMetaTree().getChildWithName ("asset")["title"].toString(), "New");
}

// The answers of the processor's own client, newest first, each consumed once.
TEST_F (PresetStore, StoreAnswersAreAppliedNewestFirst)
{
    gktest::NoticeRecorder notices;
    auto& p = processor();
    p.getMetaTree().setProperty ("name", "Bass", nullptr);
    p.getMetaTree().setProperty ("id", 3, nullptr);
    p.getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 9, nullptr);

    // an older pack record, a preset answer without a record, a newer clip purchase
    answer ("presets/get_pack/", R"({"name": "Drums", "id": 4, "price": 2})");
    answer ("presets/get_preset/", R"({"message": "unknown"})");
    answer ("clips/purchase", R"({"clip_id": 9, "balance": 12.5})");
    p.APIAdaptorFinished();

    EXPECT_TRUE ((bool) p.getMetaTree().getChildWithName ("asset")["owned"]);
    EXPECT_FALSE ((bool) p.getMetaTree()["owned"]);
    EXPECT_DOUBLE_EQ ((double) shared->userTree.getChildWithName ("Crateworks")["balance"], 12.5);
    EXPECT_FALSE (p.getMetaTree().hasProperty ("id"));         // the stale id is forgotten...
    EXPECT_EQ ((int) p.getPacksTree().getChildWithName ("Drums")["id"], 4); // ...and the walk went on
    for (const auto& r : p.apiAdaptor.getResponses())          // consumed: only the new request's answer may have come since
        EXPECT_TRUE (r.url.toString (false).contains ("presets/get_preset/")) << r.url.toString (true);

    ASSERT_TRUE (clientIdle());
    EXPECT_EQ (countRequests ("presets/get_preset/"), 1);       // asked once more

    for (const auto& r : p.apiAdaptor.getResponses())          // its answer is not part of what follows
        p.apiAdaptor.removeResponse (r);

    // a purchase names its preset (in the answer or in its request); an error changes nothing
    p.getMetaTree().setProperty ("id", 3, nullptr);
    const auto purchase = API_Adaptor::getEndpoint ("presets/purchase/");

    for (const auto& [url, json, owned] : { std::tuple<juce::URL, const char*, bool> { purchase, R"({"error_message": "no", "preset_id": 3})", false },
                                            { purchase.withParameter ("preset_id", "8"), R"({"balance": 3})", false },
                                            { purchase, R"({"preset_id": 9, "balance": 4})", false },
                                            { purchase.withParameter ("preset_id", "3"), R"({"balance": 2})", true } })
    {
        p.apiAdaptor.saveResponse (url, json);
        p.APIAdaptorFinished();
        EXPECT_EQ ((bool) p.getMetaTree()["owned"], owned) << json;
    }

    EXPECT_DOUBLE_EQ ((double) shared->userTree.getChildWithName ("Crateworks")["balance"], 2.0);
    EXPECT_TRUE ((bool) p.getMetaForPreset ("Bass")["owned"]);

    answer ("presets/upload_preset/", R"({"preset": {"name": "Bass", "id": 8, "product_name": "Test Processor"}})");
    p.APIAdaptorFinished();
    EXPECT_EQ ((int) p.getMetaForPreset ("Bass")["id"], 8);
    ASSERT_TRUE (gktest::pumpUntil ([&notices] { return notices.get().contains ("Preset Saved"); }, 20000));
}

// The user tree is written to the "user" file in clear: a user-info answer gives it only account data.
TEST_F (PresetStore, AUserInfoAnswerLeavesItsTokenAndPasswordOutOfTheUserTree)
{
    answer ("registration/get_user_info/",
            R"({"email": "u@x.y", "user_name": "Una", "session_token": "tok-123", "password": "hunter2",
                "Crateworks": {"balance": 7}})");
    processor().APIAdaptorFinished();

    const auto& user = shared->userTree;
    EXPECT_EQ (user["email"].toString(), "u@x.y");
    EXPECT_EQ (user["user_name"].toString(), "Una");
    EXPECT_DOUBLE_EQ ((double) user.getChildWithName ("Crateworks")["balance"], 7.0);
    EXPECT_FALSE (user.hasProperty ("session_token"));
    EXPECT_FALSE (user.hasProperty ("password"));
    EXPECT_FALSE (user.toXmlString().contains ("tok-123") || user.toXmlString().contains ("hunter2"));
}

// A missing preset is asked for once; its finished download is imported and, as its load
// waits, loaded. A failed one no longer holds the load.
TEST_F (PresetStore, AFinishedPresetDownloadLoadsThePendingPreset)
{
    auto& p = processor();
    p.level->param->setStoredValue (0.3f);
    p.getMetaTree().setProperty ("name", "Source", nullptr);
    const auto saved = p.saveCurrentPreset();
    ASSERT_TRUE (saved.existsAsFile());
    const auto hex = juce::parseXML (saved)->getStringAttribute ("state");
    p.level->param->setStoredValue (0.8f);
    p.clearMetaAndState();

    p.loadPreset ("Remote");
    p.loadPreset ("Remote");
    EXPECT_EQ (p.pendingPresetName, "Remote");

    const auto arrived = folder().getChildFile ("Remote.fx");
    arrived.replaceWithText ("<Preset name=\"Remote\" pack=\"Drums\" product_version=\"8.30\" state=\"" + hex + "\"><asset/></Preset>");
    p.apiAdaptor.saveResponse (juce::URL (arrived), arrived.getFullPathName());
    answer ("presets/get_pack/", R"({"name": "Drums", "id": 4})");
    p.APIAdaptorFinished();
    ASSERT_TRUE (host->waitUntilIdle());

    // The import reaches the preset list through the refresh worker, then the waiting load runs.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return p.getCurrentPresetName() == "Remote" && host->waitUntilIdle(); }));
    EXPECT_TRUE (folder().getChildFile ("Drums").getChildFile ("Remote.fx").existsAsFile());
    EXPECT_EQ (p.getCurrentPresetName(), "Remote");
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);

    // a download that ends without a file frees the name
    p.loadPreset ("Gone");
    EXPECT_EQ (p.pendingPresetName, "Gone");
    const auto missing = folder().getChildFile ("Gone.fx");
    p.apiAdaptor.saveResponse (juce::URL (missing), missing.getFullPathName());
    p.APIAdaptorFinished();
    EXPECT_TRUE (p.pendingPresetName.isEmpty());
    EXPECT_TRUE (p.downloadPreset ("Gone"));
}

// A newer store record fetches the store's copy without touching the local file; the request for
// a record names the preset and the logged-in user, and only the top-level processor asks.
TEST_F (PresetStore, ANewerRecordKeepsTheLocalFileAndOnlyTheTopLevelAsks)
{
    auto& p = processor();
    const auto local = folder().getChildFile ("Drums").getChildFile ("Bass.fx");
    local.getParentDirectory().createDirectory();
    local.replaceWithText ("mine");
    p.getPresetsTree().appendChild (record ("name=Bass;pack=Drums;id=3;product_version=8.2"), nullptr);

    p.updateMetadata (record ("name=Bass;pack=Drums;id=3;product_name=Test Processor;product_version=8.3;tags=new"));
    EXPECT_EQ (local.loadFileAsString(), "mine");
    EXPECT_EQ (p.getMetaForPreset ("Bass")["tags"].toString(), "new");

    struct Row
    {
        const char* meta;
        bool topLevel;
        const char* sent;   // null: nothing asked
    };

    const Row rows[] {
        { "name=Bass", true, "presets/get_preset/?preset_name=Bass&product_name=Test%20Processor&user_email=u%40x.y" },
        { "preset_name=Old", true, "presets/get_preset/?preset_name=Old&product_name=Test%20Processor&user_email=u%40x.y" },
        { "", true, nullptr },
        { "name=Bass", false, nullptr },
    };

    shared->userTree.setProperty ("email", "u@x.y", nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.meta);
        p.clearMetaAndState();
        p.getMetaTree().copyPropertiesFrom (record (row.meta), nullptr);
        p.isTopLevel = row.topLevel;
        const auto before = service.getRequests().size();
        p.refreshPresetMeta (false);
        ASSERT_TRUE (clientIdle());

        const auto sent = service.getRequests();

        if (row.sent == nullptr)
        {
            EXPECT_EQ (sent.size(), before);
        }
        else
        {
            ASSERT_EQ (sent.size(), before + 1);
            EXPECT_EQ (sent[before], "http://127.0.0.1:9/" + juce::String (row.sent));
        }
    }

    p.isTopLevel = true;
    shared->userTree.removeProperty ("email", nullptr);
}

namespace
{
    /** Counts the store hooks a subclass sees. */
    struct HookedProcessor : TestProcessor
    {
        void API_InfoFinished (API_Adaptor::Response) override      { ++infos; }
        void API_DownloadFinished (API_Adaptor::Response) override  { ++downloads; }

        int infos = 0, downloads = 0;
    };
} // namespace

// Handled records and purchases reach the info hook, every finished download the download hook;
// a clip record without an id asks for its sample bank's file by name.
TEST_F (PresetStore, SubclassesHearHandledAnswersAndSampleBanksAreAskedByName)
{
    ProcessorTestHost hooked (std::make_unique<HookedProcessor>());
    ASSERT_TRUE (hooked.waitUntilIdle());
    auto& p = hooked.as<HookedProcessor>();

    p.apiAdaptor.saveResponse (API_Adaptor::getEndpoint ("presets/get_pack/"), R"({"name": "Drums", "id": 4})");
    p.apiAdaptor.saveResponse (API_Adaptor::getEndpoint ("audioclip/get_audio_info/"), R"({"id": 77})");
    p.apiAdaptor.saveResponse (API_Adaptor::getEndpoint ("marketing/get_news/"), R"({"news": 1})");
    const auto wav = folder().getChildFile ("clip.wav");
    p.apiAdaptor.saveResponse (juce::URL (wav), wav.getFullPathName());
    p.APIAdaptorFinished();

    EXPECT_EQ (p.infos, 2);
    EXPECT_EQ (p.downloads, 1);
    EXPECT_EQ (p.apiAdaptor.getResponses().size(), 1) << "an answer of another kind stays for its owner";

    p.getMetaTree().setProperty ("SampleBankName", "Drums", nullptr);
    p.refreshAssetMeta (false);
    ASSERT_TRUE (clientIdle());
    EXPECT_EQ (countRequests ("filename=Drums_sample.flac"), 1);
}

// From ten stored answers on, those older than five seconds are dropped before the walk.
TEST_F (PresetStore, OldAnswersGoOnlyOnceTenAreStored)
{
    auto& p = processor();

    for (const int count : { 9, 10 })
    {
        SCOPED_TRACE (count);
        {
            const juce::ScopedLock sl (p.apiAdaptor.responseLock);
            p.apiAdaptor.responses.clear();

            for (int i = 0; i < count; ++i)
            {
                API_Adaptor::Response r;
                r.url = API_Adaptor::getEndpoint ("marketing/item" + juce::String (i) + "/");
                r.time = juce::Time::getMillisecondCounter() - (i < 3 ? 6000u : 0u);
                p.apiAdaptor.responses.add (r);
            }
        }

        p.APIAdaptorFinished();
        EXPECT_EQ (p.apiAdaptor.getResponses().size(), count == 10 ? 7 : 9);
    }
}
