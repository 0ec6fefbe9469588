/*
 * Checks what the client sends and fetches for store clips and presets: the form of each request,
 * the download a clip description leads to, the place on disk for an address, and the parts of a
 * preset upload. Most requests go to a fake service that records them as address text and gives a
 * preset answer; the last test uses a real local connection to see the names, types and contents
 * of the parts. The placement tests need no client, only a base address and a temporary root. The
 * login is read from the user tree, which tests must set before calling.
 */
#include "web/API_Adaptor.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/FakeWebService.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // Waits for the worker and the queue only; active downloads are not counted, so a true result
    // says nothing about transfers still running.
    bool idle (API_Adaptor& client)
    {
        return gktest::pumpUntil ([&client] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0; });
    }

    class StoreRequests : public ::testing::Test
    {
    protected:
        TempUserRoot root;
        // Declared before the client and therefore destroyed after it, so the user tree outlives
        // the client that reads it.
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
    // The "id" property decides whether somebody is logged in. Without it uploads are refused,
    // whatever the e-mail says.
    userData.removeProperty ("id", nullptr);
    const auto audio = root.getRoot().getChildFile ("Kick 01.wav");
    ASSERT_TRUE (audio.replaceWithText ("RIFF"));

    struct Row
    {
        const char* what;
        std::function<void()> call;
        const char* sent;   // the URL text with its form, or null for nothing sent
    };

    // The rows depend on their order: the refused upload needs the missing id, and the row for the
    // missing file sets an id that the last row then uses. An empty e-mail appears as a bare
    // "email" without a value, and the title of an upload is its file name without the extension.
    // The lookup by name returns a valid result only when it waits for the answer, not when it is
    // queued.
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
              // Logging in first makes the missing file the only reason left to refuse this
              // upload. The id stays set and appears as user_id=5 in the next row.
              userData.setProperty ("id", 5, nullptr);
              EXPECT_FALSE (client.uploadAudio (audio.getSiblingFile ("none.wav"), "P", false).isValid());
          }, nullptr },
        { "upload", [&] { EXPECT_TRUE (client.uploadAudio (audio, "P", false).isValid()); },
          "http://127.0.0.1:9/audioclip/upload_audio/?user_id=5&title=Kick%2001&pack=P" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The service keeps its requests from row to row, so the count taken before the call is
        // also the index of the request that the row adds.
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
            // Asserted, because the line after it reads the request at that index.
            ASSERT_EQ (requests.size(), before + 1);
            EXPECT_EQ (requests[before], row.sent);
        }
    }
}

// A clip description leads to one download of the full file, else of the preview; a present
// but empty "download_link" leads to none, nor does a link to another host, and downloads wait
// in the queue until the transfer layer takes them.
TEST_F (StoreRequests, DownloadAudioFollowsTheDescriptionsLink)
{
    struct Row
    {
        const char* answer;
        const char* target;  // below the downloads folder, or null for no download
    };

    // The link is chosen by whether "download_link" is present, not by whether it has text. The
    // third row therefore gets nothing, although it has a usable preview, while the second,
    // without the property, falls back to the preview.
    const Row rows[] {
        { R"({"download_link": "http://127.0.0.1:9/sound-bourse/full/a.wav", "preview_link": "http://127.0.0.1:9/p/a_p.mp3"})", "API/sound-bourse/full/a.wav" },
        { R"({"preview_link": "http://127.0.0.1:9/p/b_p.mp3"})", "p/b_p.mp3" },
        { R"({"download_link": "", "preview_link": "http://127.0.0.1:9/p/c_p.mp3"})", nullptr },
        { R"({"download_link": "http://cdn.example/sound-bourse/full/d.wav"})", nullptr },
        { "", nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.answer);
        service.answer = row.answer;
        // A new client for each row keeps the stored answers of earlier rows out of the result.
        API_Adaptor fresh;
        service.holding = false;
        fresh.downloadAudio (1, {}, false);

        if (row.target == nullptr)
        {
            // Checked without pumping first: by the time the call returns, the description has
            // been fetched and judged, and no download may be waiting or running.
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
namespace
{
    /** One address and where it lands: below folder (a function, since the folders follow the
        temporary root), or nowhere (an empty File) when where is null. */
    struct Placement
    {
        const char* url;
        std::function<juce::File()> folder;
        const char* where;
    };

    // Sets the base address, compares the place of each address with the expected one, and resets
    // the base so that the next test does not inherit it. An empty base is allowed and stands for
    // having no service.
    void checkPlacements (const juce::String& base, std::initializer_list<Placement> rows)
    {
        API_Adaptor::setBaseURL (base);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.url) + " with the service at " + base);
            const auto file = getLocalFileForDownload (juce::URL (row.url));

            if (row.where == nullptr)
            {
                // An empty File is how the function says that an address has no place.
                EXPECT_EQ (file, juce::File()) << file.getFullPathName();
            }
            else
            {
                EXPECT_EQ (file, row.folder().getChildFile (row.where)) << file.getFullPathName();
                // The comparison alone would also pass if an expected path climbed out of its
                // folder with "..", so being inside is checked separately.
                EXPECT_TRUE (file.isAChildOf (row.folder()));
            }
        }

        API_Adaptor::setBaseURL ({});
    }

    // These are functions because they are initialised before any test has made its temporary
    // root; each call asks for the folder of the root in force.
    const auto downloads = [] { return downloadDirectory(); };
    const auto presets = [] { return presetDir(); };
    const auto banks = [] { return sampleBanksDir(); };
    // An empty function, which must not be called. It is paired with a null place, and
    // checkPlacements does not ask for the folder then.
    const std::function<juce::File()> nowhere;
} // namespace

TEST (DownloadPlacement, EveryURLOfTheServiceHasOnePlaceInsideItsFolder)
{
    TempUserRoot root;
    // These files decide where a preview address "_p.mp3" lands, as a full file already present is
    // taken instead. For "both" the aiff wins over the mp3, for "wav" the wav wins over the aiff,
    // and a folder named like a wav does not count, so "folder_p.mp3" keeps its own name.
    const auto previewFolder = downloadDirectory().getChildFile ("x");
    ASSERT_TRUE (previewFolder.createDirectory());
    ASSERT_TRUE (previewFolder.getChildFile ("both.aiff").replaceWithText ("a"));
    ASSERT_TRUE (previewFolder.getChildFile ("both.mp3").replaceWithText ("a"));
    ASSERT_TRUE (previewFolder.getChildFile ("wav.wav").replaceWithText ("a"));
    ASSERT_TRUE (previewFolder.getChildFile ("wav.aiff").replaceWithText ("a"));
    ASSERT_TRUE (previewFolder.getChildFile ("folder.wav").createDirectory());

    // Preset addresses are known by their exact path and read by parameter name, in either order.
    // The product sfz, in any case, leads to a bank folder without an extension. Slashes are
    // dropped from preset names, so "../../evil" becomes the harmless name "....evil.fx".
    // Elsewhere backslashes count as separators, while a drive, a single dot and characters
    // illegal in file names fall away: "C:/x/./y.wav" becomes "x/y.wav". The port is not compared,
    // and "_P.mp3" in capitals is no preview.
    checkPlacements ("http://127.0.0.1:9/", {
        { "http://127.0.0.1:9/presets/download_preset/?product_name=ZS%20Groove%20Kiln&preset_name=Deep%20Hit", presets, "ZS Groove Kiln/Deep Hit.fx" },
        { "http://127.0.0.1:9/presets/download_preset/?preset_name=Deep%20Hit&x=1&product_name=ZS%20Groove%20Kiln", presets, "ZS Groove Kiln/Deep Hit.fx" },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=sfz&preset_name=Kit%20One", banks, "Kit One" },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=SfZ&preset_name=Kit%20One", banks, "Kit One" },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=P", presets, "P/.fx" },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=P&preset_name=AC%2FDC", presets, "P/ACDC.fx" },   // as the save names it
        { "http://127.0.0.1:9/presets/download_preset/?product_name=P&preset_name=..%2F..%2Fevil", presets, "P/....evil.fx" },
        { "http://127.0.0.1:9/PRESETS/download_preset/?product_name=P&preset_name=N", downloads, "PRESETS/download_preset" },
        { "http://127.0.0.1:9/sound-bourse/packs/a%20b.wav", downloads, "API/sound-bourse/packs/a b.wav" },
        { "http://127.0.0.1:9/packs/a%20b.wav?x=1", downloads, "packs/a b.wav" },
        { "http://127.0.0.1:9/a\\b//c.wav", downloads, "a/b/c.wav" },
        { "http://127.0.0.1:9/C:/x/./y.wav", downloads, "x/y.wav" },
        { "http://127.0.0.1:9/packs/Kick%3F%2A%22.wav", downloads, "packs/Kick.wav" },
        { "http://127.0.0.1:8080/other/port.png", downloads, "other/port.png" },
        { "HTTP://127.0.0.1:9/scheme/case.png", downloads, "scheme/case.png" },
        { "http://127.0.0.1:9/x/both_p.mp3", downloads, "x/both.aiff" },
        { "http://127.0.0.1:9/x/wav_p.mp3", downloads, "x/wav.wav" },
        { "http://127.0.0.1:9/x/folder_p.mp3", downloads, "x/folder_p.mp3" },
        { "http://127.0.0.1:9/x/none_p.mp3", downloads, "x/none_p.mp3" },
        { "http://127.0.0.1:9/x/both_P.mp3", downloads, "x/both_P.mp3" },
    });

    // The host is matched without regard to case, but a preset address must begin with the base
    // exactly as it was set. The first row differs in case and so lands among the plain downloads,
    // under its path with "v2" included.
    checkPlacements ("https://Api.Example/v2/", {
        { "https://api.example/v2/presets/download_preset/?product_name=P&preset_name=N", downloads, "v2/presets/download_preset" },
        { "https://Api.Example/v2/presets/download_preset/?product_name=P&preset_name=N", presets, "P/N.fx" },
        { "https://api.example/sound-bourse/a.png", downloads, "API/sound-bourse/a.png" },
    });
}

// Whatever an address says, it never places a file outside its folder: other hosts, other
// schemes, "..", separators hidden in escapes, home-relative and illegal names have no place.
TEST (DownloadPlacement, AddressesThatCouldLeaveTheFolderHaveNoPlace)
{
    TempUserRoot root;

    // Segments are judged after unescaping and after illegal characters are removed: ".%3F." loses
    // its question mark and is refused as "..", and "%3F%3F" leaves no name at all. A user name
    // before the host is refused even when the host is right. A bank has no extension to make a
    // name of "..", and without a preset name its place would be the banks folder itself, so both
    // are refused, while another product without a name still gets ".fx".
    checkPlacements ("http://127.0.0.1:9/", {
        { "http://cdn.example/sound-bourse/packs/a.wav", nowhere, nullptr },
        { "http://127.0.0.1.evil.example/a.wav", nowhere, nullptr },
        { "http://evil.example/127.0.0.1:9/a.wav", nowhere, nullptr },
        { "http://127.0.0.1:9@evil.example/a.wav", nowhere, nullptr },
        { "http://user@127.0.0.1:9/a.wav", nowhere, nullptr },
        { "ftp://127.0.0.1:9/a.wav", nowhere, nullptr },
        { "file:///127.0.0.1/a.wav", nowhere, nullptr },
        { "127.0.0.1/a.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/../../../etc/x.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/%2e%2e/%2e%2e/%2e%2e/etc/x.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a\\..\\..\\b.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/..%2F..%2Fb.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/..%5C..%5Cb.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/%2Fetc%2Fpasswd", nowhere, nullptr },
        { "http://127.0.0.1:9/~/.profile", nowhere, nullptr },
        { "http://127.0.0.1:9/%7Eroot/x.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/.%3F./b.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/a/%3F%3F", nowhere, nullptr },
        { "http://127.0.0.1:9/a/line%0Abreak.wav", nowhere, nullptr },
        { "http://127.0.0.1:9/", nowhere, nullptr },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=..&preset_name=N", nowhere, nullptr },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=%2Fetc&preset_name=N", nowhere, nullptr },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=~&preset_name=N", nowhere, nullptr },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=SFZ&preset_name=..", nowhere, nullptr },
        { "http://127.0.0.1:9/presets/download_preset/?product_name=SFZ", nowhere, nullptr },
    });

    // An https service is never left for plain http, and without a service nothing is placed.
    checkPlacements ("https://api.example/", { { "http://api.example/a.png", nowhere, nullptr } });
    checkPlacements ({}, { { "http://127.0.0.1:9/a.png", nowhere, nullptr } });
}

// The client fetches nothing for an address without a place, and makes no folder for it.
TEST_F (StoreRequests, ARefusedAddressIsNotDownloaded)
{
    // Holding the answer keeps the worker busy with this first request, so downloads added next
    // stay in the queue and can be counted.
    service.holding = true;
    client.addRequest (API_Adaptor::getEndpoint ("news/"), API_Adaptor::RequestType::formCall);
    // The request must have reached the service first; until then it could still be counted as
    // queued.
    ASSERT_TRUE (gktest::pumpUntil ([this] { return service.getRequests().size() == 1; }));

    client.download (juce::URL ("http://cdn.example/elsewhere/a.png"));
    client.download (juce::URL ("http://127.0.0.1:9/inside/%2e%2e/%2e%2e/a.png"));
    // Refused addresses are dropped before they enter the queue, so there is nothing for the
    // worker to skip later.
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
    EXPECT_FALSE (downloadDirectory().getChildFile ("elsewhere").exists());

    client.download (juce::URL ("http://127.0.0.1:9/inside/a.png"));
    EXPECT_EQ (client.getNumQueuedRequests(), 1);
    // The folder is made when the download is asked for, while the transfer itself still waits
    // behind the held request.
    EXPECT_TRUE (downloadDirectory().getChildFile ("inside").isDirectory());

    // The flag is cleared before the signal, so the download that follows is not held in turn.
    service.holding = false;
    service.released.signal();
    ASSERT_TRUE (idle (client));
}

//==============================================================================
// A preset upload sends the record's own fields, never what the store keeps private, and
// nothing at all while nobody is logged in.
TEST_F (StoreRequests, PresetUploadSendsOnlyTheRecordsOwnFields)
{
    const auto file = root.getRoot().getChildFile ("Kick.fx");
    ASSERT_TRUE (file.replaceWithText ("<Preset/>"));

    // Of these fields only name, pack and id may reach the service. The empty tags are left out,
    // and owned, price, download_link, license_key and state belong to the store or to this user's
    // copy.
    juce::ValueTree meta ("meta");
    for (const auto& [key, value] : { std::pair<const char*, const char*> { "name", "Kick" }, { "pack", "User" },
                                      { "tags", "" }, { "owned", "1" }, { "price", "3" }, { "download_link", "http://x/y.fx" },
                                      { "license_key", "SECRET" }, { "state", "0a" }, { "id", "12" } })
        meta.setProperty (key, value, nullptr);
    // The id of the clip sits in a child of the record and is sent as audio_clip, apart from the
    // record's own id of 12.
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr);

    userData.removeProperty ("id", nullptr);
    userData.setProperty ("email", "a@b.c", nullptr);
    client.uploadPreset (meta, file);
    ASSERT_TRUE (idle (client));
    EXPECT_TRUE (service.getRequests().isEmpty());
    // A refused upload must leave the record untouched, so the version is not written before the
    // login has been checked.
    EXPECT_FALSE (meta.hasProperty ("product_version"));

    userData.setProperty ("id", 7, nullptr);
    client.uploadPreset (meta, file);
    ASSERT_TRUE (idle (client));
    ASSERT_EQ (service.getRequests().size(), 1);
    EXPECT_EQ (service.getRequests()[0],
               "http://127.0.0.1:9/presets/upload_preset/?name=Kick&pack=User&id=12&product_version=8.30&audio_clip=5&user_email=a%40b.c");
    // The version is written into the caller's record as well as sent, since a ValueTree is a
    // handle to shared data and not a copy.
    EXPECT_EQ (meta["product_version"].toString(), "8.30");
}

// The upload links the preset to its store clip as "audio_clip", only for a clip the store
// knows, and sends the preset file as a "txt" part after the fields.
TEST (PresetUpload, LinksTheStoreClipAndSendsTheFileAsText)
{
    // This test uses a real connection, because the file part, its type and its position show in
    // the form as it arrives.
    TempUserRoot root;
    juce::SharedResourcePointer<MySharedData> shared;
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();
    service.answer ("/presets/upload_preset/", "{}");
    userData.setProperty ("id", 7, nullptr);
    userData.setProperty ("email", "a@b.c", nullptr);

    const auto file = root.getRoot().getChildFile ("Kick.fx");
    ASSERT_TRUE (file.replaceWithText ("<Preset/>"));

    // Each row changes a new record through asset; clip is the expected audio_clip value, or null
    // when the field must be missing altogether.
    struct Row { const char* what; std::function<void (juce::ValueTree&)> asset; const char* clip; };
    const Row rows[] {
        { "a store clip", [] (juce::ValueTree& m) { m.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr); }, "5" },
        { "a clip of no store id", [] (juce::ValueTree& m) { m.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", -1, nullptr); }, nullptr },
        { "an asset without id", [] (juce::ValueTree& m) { m.getOrCreateChildWithName ("asset", nullptr); }, nullptr },
        { "no asset", [] (juce::ValueTree&) {}, nullptr },
    };

    API_Adaptor client;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The requests are cleared for each row, so waiting for one request waits for the upload
        // of this row and not for an earlier one.
        service.clearRequests();
        juce::ValueTree meta ("meta");
        meta.setProperty ("name", "Kick", nullptr);
        row.asset (meta);

        client.uploadPreset (meta, file);
        ASSERT_TRUE (service.waitForRequests (1));
        const auto sent = service.getRequests ("/presets/upload_preset/");
        // Asserted so that the first element can be read in the checks after it.
        ASSERT_EQ (sent.size(), 1u);

        const auto names = sent[0].names();
        EXPECT_FALSE (names.contains ("asset_id"));
        // The whole list is compared, so an extra field, a missing one or a changed order fails.
        // The clip comes between the version and the e-mail, and the file is last.
        EXPECT_EQ (names.joinIntoString (","), row.clip != nullptr ? "name,product_version,audio_clip,user_email,preset_file"
                                                                   : "name,product_version,user_email,preset_file");

        if (row.clip != nullptr)
        {
            EXPECT_EQ (sent[0].value ("audio_clip"), row.clip);
        }

        EXPECT_EQ (sent[0].fields.back().contentType, "txt");
        EXPECT_EQ (sent[0].fields.back().value, "<Preset/>");
        // The client is shared by the rows, so its run has to end before the next row clears the
        // requests and starts another.
        ASSERT_TRUE (idle (client));
    }

    // Takes the login out again, so it does not last beyond this test if something else still
    // holds the shared data.
    userData.removeProperty ("id", nullptr);
    userData.removeProperty ("email", nullptr);
}
