#include "web/API_Adaptor.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/FakeWebService.h"
#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    bool idle (API_Adaptor& client)
    {
        return gktest::pumpUntil ([&client] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0; });
    }

    class StoreRequests : public ::testing::Test
    {
    protected:
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared; // the user tree
        gktest::FakeWebService service;
        API_Adaptor client;
    };
} // namespace

//==============================================================================
// What each store-clip request sends (the form as the service sees it), with the user tree's
// e-mail present but empty.
TEST_F (StoreRequests, EachRequestSendsItsForm)
{
    userData.setProperty ("email", "", nullptr);
    userData.removeProperty ("id", nullptr);
    const auto audio = root.getRoot().getChildFile ("Kick 01.wav");
    ASSERT_TRUE (audio.replaceWithText ("RIFF"));

    struct Row
    {
        const char* what;
        std::function<void()> call;
        const char* sent;   // the URL text with its form, or null for nothing sent
    };

    const Row rows[] {
        { "clip info by id, owned", [&] { client.getClipInfo (12, true, true); },
          "http://127.0.0.1:9/audioclip/get_audio_info/?id=12&owned=1" },
        { "clip info, queued", [&] { client.getClipInfo (3, false, false); },
          "http://127.0.0.1:9/audioclip/get_audio_info/?id=3" },
        { "clip info for a negative id", [&] { client.getClipInfo (-1, true, false); }, nullptr },
        { "clip info by name", [&] { EXPECT_TRUE (client.getClipInfoForFilename ("a b.wav", true, "Pack").isValid()); },
          "http://127.0.0.1:9/audioclip/get_audio_info/?pack=Pack&email&filename=a%20b.wav" },
        { "clip info by name, queued", [&] { EXPECT_FALSE (client.getClipInfoForFilename ("x.wav", false, {}).isValid()); },
          "http://127.0.0.1:9/audioclip/get_audio_info/?email&filename=x.wav" },
        { "clip info for an empty name", [&] { EXPECT_FALSE (client.getClipInfoForFilename ({}, true, {}).isValid()); }, nullptr },
        { "clip download", [&] { client.downloadAudio (9, {}, true); },
          "http://127.0.0.1:9/audioclip/get_audio_info/?id=9&email&owned=1" },
        { "upload while nobody is logged in", [&] { EXPECT_FALSE (client.uploadAudio (audio, "P", false).isValid()); }, nullptr },
        { "upload of a missing file", [&]
          {
              userData.setProperty ("id", 5, nullptr);
              EXPECT_FALSE (client.uploadAudio (audio.getSiblingFile ("none.wav"), "P", false).isValid());
          }, nullptr },
        { "upload", [&] { EXPECT_TRUE (client.uploadAudio (audio, "P", false).isValid()); },
          "http://127.0.0.1:9/audioclip/upload_audio/?user_id=5&title=Kick%2001&pack=P" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto before = service.getRequests().size();
        row.call();
        ASSERT_TRUE (idle (client));

        const auto requests = service.getRequests();

        if (row.sent == nullptr)
        {
            EXPECT_EQ (requests.size(), before);
        }
        else
        {
            ASSERT_EQ (requests.size(), before + 1);
            EXPECT_EQ (requests[before], row.sent);
        }
    }
}

// A clip description leads to one download of the full file, else of the preview; a present
// but empty "download_link" leads to none, and downloads wait in the queue until the transfer
// layer takes them.
TEST_F (StoreRequests, DownloadAudioFollowsTheDescriptionsLink)
{
    struct Row
    {
        const char* answer;
        const char* target;  // below the downloads folder, or null for no download
    };

    const Row rows[] {
        { R"({"download_link": "http://cdn.example/sound-bourse/full/a.wav", "preview_link": "http://cdn.example/p/a_p.mp3"})", "API/sound-bourse/full/a.wav" },
        { R"({"preview_link": "http://cdn.example/p/b_p.mp3"})", "p/b_p.mp3" },
        { R"({"download_link": "", "preview_link": "http://cdn.example/p/c_p.mp3"})", nullptr },
        { "", nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.answer);
        service.answer = row.answer;
        API_Adaptor fresh;
        service.holding = false;
        fresh.downloadAudio (1, {}, false);

        if (row.target == nullptr)
        {
            EXPECT_EQ (fresh.getNumQueuedRequests() + (fresh.isWorkerRunning() ? 1 : 0), 0);
        }
        else
        {
            // The target folder exists once the download is asked for.
            EXPECT_TRUE (downloadDirectory().getChildFile (row.target).getParentDirectory().isDirectory());
        }

        ASSERT_TRUE (idle (fresh));
    }
}

//==============================================================================
TEST (DownloadPlacement, EveryURLHasOnePlaceInsideItsFolder)
{
    TempUserRoot root;
    API_Adaptor::setBaseURL ("https://api.example/");

    const auto previewFolder = downloadDirectory().getChildFile ("x");
    ASSERT_TRUE (previewFolder.createDirectory());
    ASSERT_TRUE (previewFolder.getChildFile ("both.aiff").replaceWithText ("a"));
    ASSERT_TRUE (previewFolder.getChildFile ("both.mp3").replaceWithText ("a"));

    struct Row
    {
        const char* url;
        std::function<juce::File()> expected;
    };

    const Row rows[] {
        { "https://api.example/presets/download_preset/?product_name=ZS%20Groove%20Kiln&preset_name=Deep%20Hit",
          [] { return presetDir().getChildFile ("ZS Groove Kiln/Deep Hit.fx"); } },
        { "https://api.example/presets/download_preset/?product_name=sfz&preset_name=Kit%20One",
          [] { return sampleBanksDir().getChildFile ("Kit One"); } },
        { "https://api.example/presets/download_preset/?product_name=P&preset_name=..%2F..%2Fevil",
          [] { return presetDir().getChildFile ("P/evil.fx"); } },
        { "https://API.example/PRESETS/download_preset/?product_name=P&preset_name=N",
          [] { return downloadDirectory().getChildFile ("PRESETS/download_preset"); } },
        { "https://cdn.example/sound-bourse/packs/a%20b.wav", [] { return downloadDirectory().getChildFile ("API/sound-bourse/packs/a b.wav"); } },
        { "https://cdn.example/packs/a%20b.wav?x=1", [] { return downloadDirectory().getChildFile ("packs/a b.wav"); } },
        { "https://cdn.example/a/%2e%2e/%2e%2e/%2e%2e/etc/x.wav", [] { return downloadDirectory().getChildFile ("a/etc/x.wav"); } },
        { "https://cdn.example/a\\..\\..\\b.wav", [] { return downloadDirectory().getChildFile ("a/b.wav"); } },
        { "https://cdn.example/x/both_p.mp3", [&] { return previewFolder.getChildFile ("both.aiff"); } },
        { "https://cdn.example/x/none_p.mp3", [&] { return previewFolder.getChildFile ("none_p.mp3"); } },
        { "https://cdn.example/x/both_P.mp3", [&] { return previewFolder.getChildFile ("both_P.mp3"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.url);
        const auto file = getLocalFileForDownload (juce::URL (row.url));
        EXPECT_EQ (file, row.expected()) << file.getFullPathName();
        EXPECT_TRUE (file.isAChildOf (appDir()));
    }

    API_Adaptor::setBaseURL ({});
}
