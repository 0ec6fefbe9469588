// Every request of the web client's catalogue, as the local service receives it.
#include "web/API_Adaptor.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/FakeWebService.h"
#include "support/InertProcessor.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Service = gktest::LocalWebService;

    // A processor whose name the test picks. downloadPreset takes a pointer to one, and the
    // product_name expected in the form follows from getName(): "Sample Player" goes out whole,
    // "ZS Groove Kiln" as "Groove Kiln".
    class NamedProcessor : public gktest::InertProcessor<juce::AudioProcessor>
    {
    public:
        explicit NamedProcessor (juce::String n) : name (std::move (n)) {}
        const juce::String getName() const override { return name; }

    private:
        juce::String name;
    };

    // Gives a test its own user folder, a running local service and a client to send requests to
    // it. A test calls the client, then reads back what arrived through sentForm(), or through the
    // service itself when more than one request is expected.
    class Catalogue : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp keeps the test body from running, so nothing is sent when
            // the service did not start.
            ASSERT_TRUE (service.isRunning());
            service.useAsService();
            // Tests set "id" and "email" here and purchases leave a "Crateworks" child with a
            // balance. Properties and children both have to go, as several expected forms hold for
            // a user who is not logged in (user_id=-1, user_email=).
            userData.removeAllProperties (nullptr);
            userData.removeAllChildren (nullptr);
        }

        void TearDown() override
        {
            userData.removeAllProperties (nullptr);
            userData.removeAllChildren (nullptr);
        }

        // Pumps messages until the worker has stopped, the queue is empty and no download is
        // active. All three are asked, since a request may be waiting in one place while the
        // others look finished. The result is false if that state is not reached within the limit.
        bool idle()
        {
            return gktest::pumpUntil ([this] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0
                                                      && client.getNumActiveDownloads() == 0; }, 20000);
        }

        /** "name=value,..." of the one request the service got, in the order it came. */
        juce::String sentForm()
        {
            // Queued requests arrive some time after the call returns, so the list is read after
            // the client has come to rest. Clearing it makes the next call to sentForm() count
            // from zero.
            EXPECT_TRUE (idle());
            const auto requests = service.getRequests();
            service.clearRequests();

            // Any count but one becomes text instead of a form. A row can thus expect "requests:
            // 0", and a request sent twice fails with "requests: 2" in the message.
            if (requests.size() != 1)
                return "requests: " + juce::String ((int) requests.size());

            juce::StringArray fields;

            // An uploaded file is shown by its name in angle brackets and not by its content, as
            // in audio_file=<Kick 01.wav>.
            for (const auto& f : requests[0].fields)
                fields.add (juce::String (f.name) + "=" + (f.fileName.empty() ? juce::String (f.value) : "<" + juce::String (f.fileName) + ">"));

            return juce::String (requests[0].path) + " " + fields.joinIntoString (",");
        }

        // Members are destroyed in reverse order: the client goes first, while the service, the
        // shared data and the user folder still exist.
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        Service service;
        API_Adaptor client;
    };

    struct Row
    {
        const char* what;
        std::function<void (API_Adaptor&)> call;
        // A plain pointer: text built at run time must be held in a variable that outlives the
        // rows.
        const char* sent;   // path and form, or "requests: 0"
    };

    // Runs the rows in order on one client, so what a call leaves in the client is there for the
    // next row; the paging rows of Searches depend on this. sentForm comes in as a function
    // because it belongs to the fixture.
    void runRows (const Row* begin, const Row* end, API_Adaptor& client, std::function<juce::String()> sentForm)
    {
        for (auto* row = begin; row != end; ++row)
        {
            row->call (client);
            EXPECT_EQ (sentForm(), juce::String (row->sent)) << row->what;
        }
    }

    /** "name=value,..." of the first of requests. */
    juce::String formOf (const std::vector<Service::Request>& requests)
    {
        // Unlike sentForm(), this neither waits nor clears, and it ignores all requests after the
        // first. The caller has to be sure the requests have arrived.
        if (requests.empty())
            return "none";

        juce::StringArray fields;

        for (const auto& f : requests[0].fields)
            fields.add (juce::String (f.name) + "=" + juce::String (f.value));

        return fields.joinIntoString (",");
    }

    SearchParameters kind (int k)
    {
        SearchParameters q;
        q.kind = k;
        return q;
    }
} // namespace

//==============================================================================
TEST_F (Catalogue, Searches)
{
    // The expected form has bpm_high=92.5 but no bpm_low, because 79 lies under the 80 from which
    // a clip search sends its lower bound.
    auto clips = kind (0);
    clips.search = "kick";
    clips.bpmLow = 79.0f;
    clips.bpmHigh = 92.5f;
    clips.artistId = 12;
    clips.artist = "Name";
    clips.genre = "house";

    // A copy of the clip search, so text, tempo and genre carry over; the artist is reset to keep
    // it out of the form. Here the lower bound of 79 is sent, so the limit on clip searches does
    // not hold for packs.
    auto packs = clips;
    packs.kind = 1;
    packs.pageCount = 0;
    packs.artistId = -1;
    packs.artist = {};

    auto presets = kind (2);
    presets.productName = "Groove Kiln";
    presets.packId = 4;
    presets.ownedOnly = true;

    auto presetPacks = kind (3);
    presetPacks.productName = "Groove Kiln";
    presetPacks.pageCount = 0;

    // With a pack id the search text must not go out: the form is expected to hold pack=7 and an
    // empty search, while page 3 is kept.
    auto packView = kind (0);
    packView.packId = 7;
    packView.page = 3;
    packView.search = "dropped";

    const Row rows[] {
        { "clips", [&] (API_Adaptor& c) { c.refreshSearch (clips); },
          "/audioclip/search_audio/ search=kick,searchPlatform=ZS Groove Kiln,page=1,bpm_high=92.5,artist=12,genre=house" },
        { "packs", [&] (API_Adaptor& c) { c.refreshSearch (packs); },
          "/pack/search/ search=kick,searchPlatform=ZS Groove Kiln,bpm_low=79,bpm_high=92.5,genre=house" },
        { "presets", [&] (API_Adaptor& c) { c.refreshSearch (presets); },
          "/presets/get_presets/ product_name=Groove Kiln,user_email=,page=1,pack_id=4,owned_only=1" },
        { "preset packs", [&] (API_Adaptor& c) { c.refreshSearch (presetPacks); },
          "/presets/search_packs/ search=,product_name=Groove Kiln,page=1" },
        { "an unknown kind", [&] (API_Adaptor& c) { c.refreshSearch (kind (4)); }, "requests: 0" },
        { "a pack view by search", [&] (API_Adaptor& c) { c.refreshSearch (packView); },
          "/audioclip/search_audio/ pack=7,search=,searchPlatform=ZS Groove Kiln,page=3" },
        { "the next page of a pack view", [&] (API_Adaptor& c) { c.nextPageOfSearchResults(); },
          "/audioclip/search_audio/ pack=7,search=,searchPlatform=ZS Groove Kiln,page=1" },
        { "no page after the last", [&] (API_Adaptor& c)
          {
              // Page equal to page count marks the last page, so the call that follows must send
              // nothing.
              c.currentSearch.page = c.currentSearch.pageCount = 2; // as the answer's pagination says
              c.nextPageOfSearchResults();
          }, "requests: 0" },
    };

    runRows (std::begin (rows), std::end (rows), client, [this] { return sentForm(); });
    // The refused call must leave the page at 2 and not step to 3. The dropped search text has to
    // be gone from the stored search too, not just from the form that was sent.
    EXPECT_EQ (client.currentSearch.page, 2);
    EXPECT_EQ (client.currentSearch.packId, 7);
    EXPECT_TRUE (client.currentSearch.search.isEmpty());

    // with a user: the tempo bounds from 80 and 85, and the e-mail
    userData.setProperty ("email", "u@example.org", nullptr);
    // The reverse of the first row: 80 reaches its limit and is sent as bpm_low=80, while 84 stays
    // under 85 and bpm_high is left out.
    clips.bpmLow = 80.0f;
    clips.bpmHigh = 84.0f;
    client.refreshSearch (clips);
    EXPECT_EQ (sentForm(), "/audioclip/search_audio/ search=kick,searchPlatform=ZS Groove Kiln,page=1,bpm_low=80,artist=12,genre=house,email=u@example.org");
}

TEST_F (Catalogue, EachPanelKeepsItsOwnSearchAnswer)
{
    // Both searches get the same answer, so the tag given with the request is what tells the two
    // responses apart.
    service.answer ("/audioclip/search_audio/", R"({"items": 1})");
    SearchParameters left, right;
    left.search = "left";
    right.search = "right";

    // Both requests are made before any waiting, so the second must not replace the first or its
    // answer.
    client.refreshSearch (left, "left panel");
    client.refreshSearch (right, "right panel");
    ASSERT_TRUE (idle());

    const auto answers = client.getResponses();
    // Stops the test here if an answer is missing, as the next lines index both. They also expect
    // the answers in the order of the requests.
    ASSERT_EQ (answers.size(), 2);
    EXPECT_EQ (answers[0].tree.getProperty ("query").toString(), "left panel");
    EXPECT_EQ (answers[1].tree.getProperty ("query").toString(), "right panel");

    for (const auto& r : service.getRequests())
        EXPECT_FALSE (r.names().contains ("query")); // the tag stays at home
}

TEST_F (Catalogue, AccountAndInformationRequests)
{
    // The empty bio and the password are there to be left out: the expected form holds name and
    // email, with the email repeated as user_email.
    juce::ValueTree profile ("userData");
    profile.setProperty ("name", "Ann", nullptr);
    profile.setProperty ("email", "ann@example.org", nullptr);
    profile.setProperty ("bio", "", nullptr);
    profile.setProperty ("password", "hunter2", nullptr);

    NamedProcessor zs ("ZS Groove Kiln"), player ("Sample Player");
    // Kept in a named string because the row stores its c_str(). The OS field is asked from the
    // client, so the expected text fits whichever platform runs the test.
    const auto versions = ("/updates/get_all_current_versions/ OS=" + API_Adaptor::getOSField (false)).toStdString();

    const Row rows[] {
        { "registration", [] (API_Adaptor&) { EXPECT_TRUE (API_Adaptor::customerRegistration ("a@b.c", "Ann", "pw").isValid()); },
          "/customer/register/ email=a@b.c,password=pw,user_name=Ann" },
        { "user by id", [] (API_Adaptor& c) { EXPECT_FALSE (c.getUserInfo (5, true).isValid()); },
          "/registration/get_user_info/ user_id=5" },
        { "user id 0", [] (API_Adaptor& c) { c.getUserInfo (0, false); }, "requests: 0" },
        { "profile", [&] (API_Adaptor&) { API_Adaptor::setUserInfo (profile); },
          "/registration/set_user_info/ user_email=ann@example.org,name=Ann,email=ann@example.org" },
        { "error report", [] (API_Adaptor&) { API_Adaptor::sendEmail ("Subject", "Text"); },
          "/send_error_email/ subject=Subject,message=Text" },
        { "versions", [] (API_Adaptor& c) { c.getAllCurrentVersions(); },
          versions.c_str() },
        { "preset pack", [] (API_Adaptor& c) { c.getPresetPackInfo (3); }, "/presets/get_pack/ pack_id=3" },
        { "pack", [] (API_Adaptor& c) { c.getPackInfo (4); }, "/pack/get_pack_info/ id=4" },
        { "purchased", [] (API_Adaptor& c) { c.setPresetPurchased (9); }, "/presets/CW_asset_purchased/ user_id=-1,id=9" },
        { "preset download, maker's initials dropped", [&] (API_Adaptor& c) { c.downloadPreset ("Warm Up", &zs); },
          "/presets/download_preset/ preset_name=Warm Up,product_name=Groove Kiln" },
        { "preset download", [&] (API_Adaptor& c) { c.downloadPreset ("Warm Up", &player); },
          "/presets/download_preset/ preset_name=Warm Up,product_name=Sample Player" },
    };

    // Some of these calls are synchronous and others are queued; sentForm() waits for the client
    // to be idle, so one loop serves both.
    runRows (std::begin (rows), std::end (rows), client, [this] { return sentForm(); });

    // the registration's password is neither queued nor stored
    for (const auto& r : client.getResponses())
        EXPECT_FALSE (r.url.toString (true).contains ("pw")) << r.url.toString (true);
}

TEST_F (Catalogue, Purchases)
{
    // Has to exist before the first purchase, whose "Not Logged In!" is expected as the first
    // notice.
    gktest::NoticeRecorder notices;
    struct Case { const char* answer; bool bought; const char* notice; };

    // A balance decides for success even beside an error message, and even when it is 0. Without
    // one, the exact text "Already Owned" still counts as bought, with no notice; the lower-case
    // text is a failure and is shown as it came.
    const Case cases[] {
        { R"({"balance": 9.99})", true, "Purchase Complete!" },
        { R"({"balance": 0, "error_message": "x"})", true, "Purchase Complete!" },
        { R"({"error_message": "Already Owned"})", true, nullptr },
        { R"({"error_message": "already owned"})", false, "already owned" },
        { R"({"other": 1})", false, "Purchase Failed!" },
        { "", false, "Purchase Failed!" },
    };

    // Without an "id" property the purchase is refused before anything is sent.
    EXPECT_FALSE (client.purchaseAudioClip (5));
    EXPECT_TRUE (service.getRequests().empty());
    userData.setProperty ("id", 0, nullptr); // 0 is somebody

    for (const auto& c : cases)
    {
        // Clip and preset purchases get the same answer and must judge it alike.
        service.answer ("/clips/purchase", c.answer);
        service.answer ("/presets/purchase/", c.answer);
        EXPECT_EQ (client.purchaseAudioClip (5), c.bought) << c.answer;
        EXPECT_EQ (client.purchase_preset (6), c.bought) << c.answer;
    }

    // Notices may still be on their way through the message loop when the purchases return. The
    // result is not checked here, since the count below reports any shortage.
    gktest::pumpUntil ([&] { return notices.get().size() >= 11; });
    const auto shown = notices.get();
    EXPECT_EQ (shown[0], "Not Logged In!");
    EXPECT_TRUE (shown.contains ("Purchase Complete!"));
    EXPECT_TRUE (shown.contains ("already owned"));
    // One notice for the purchase without a user, then two (clip and preset) for five of the six
    // answers; "Already Owned" shows none. That makes 11.
    EXPECT_EQ (shown.size(), 1 + 2 * 5);

    EXPECT_EQ (formOf (service.getRequests ("/clips/purchase")), "user_id=0,clip_id=5");
    EXPECT_EQ (formOf (service.getRequests ("/presets/purchase/")), "user_id=0,preset_id=6");
    // The first answer sets 9.99 and the second 0. The later ones carry no balance and must leave
    // the 0 alone.
    EXPECT_EQ ((float) userData.getChildWithName ("Crateworks").getProperty ("balance"), 0.0f);
}

TEST_F (Catalogue, AnInterfacePurchaseWaitsForTheConfirmationNamingTheClip)
{
    service.answer ("/clips/purchase", R"({"balance": 4.5})");
    userData.setProperty ("id", 3, nullptr);

    juce::StringArray asked;
    bool agree = false;
    // Stands in for the question put to the user and answers at once. It holds agree by reference,
    // so changing the variable later changes the next answer.
    API_Adaptor::setPurchaseConfirmation ([&] (const juce::String& item, std::function<void (bool)> answer)
    {
        asked.add (item);
        answer (agree);
    });

    int results = 0;
    // Starts as true so that the false expected after the refusal must come from the callback.
    bool last = true;
    auto done = [&] (bool bought) { ++results; last = bought; };

    client.purchaseAudioClip (5, "Kick 01", done);
    // Checked without pumping: a refusal has to reach the callback before purchaseAudioClip
    // returns.
    EXPECT_EQ (results, 1);
    EXPECT_FALSE (last);
    EXPECT_TRUE (service.getRequests().empty()); // declined: nothing sent

    agree = true;
    client.purchaseAudioClip (5, "Kick 01", done);
    // Once agreed, the purchase goes to the service, and its result is waited for with the message
    // loop running.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return results == 2; }, 20000));
    EXPECT_TRUE (last);
    // Asked once for each purchase: an earlier answer is not remembered.
    EXPECT_EQ (asked, juce::StringArray ({ "Kick 01", "Kick 01" }));
    EXPECT_FLOAT_EQ ((float) userData.getChildWithName ("Crateworks").getProperty ("balance"), 4.5f);

    // The confirmation is set for the whole class and refers to locals of this test, so it must be
    // removed before they go out of scope.
    API_Adaptor::setPurchaseConfirmation ({});
}

TEST_F (Catalogue, InformationAndUploads)
{
    userData.setProperty ("id", 3, nullptr);
    // An empty e-mail is still sent as "email=" by the look-up by file name, unlike the empty bio
    // of a profile.
    userData.setProperty ("email", "", nullptr);
    const auto audio = root.getRoot().getChildFile ("Kick 01.wav");
    ASSERT_TRUE (audio.replaceWithText ("RIFF"));
    // The two ids differ, so the value returned shows which answer it was read from: 12 for
    // information, 13 for the upload.
    service.answer ("/audioclip/get_audio_info/", R"({"id": 12, "title": "Kick"})");
    service.answer ("/audioclip/upload_audio/", R"({"id": 13})");

    EXPECT_EQ ((int) client.getClipInfo (12, true, true).getProperty ("id"), 12); // its own answer's tree
    EXPECT_EQ (sentForm(), "/audioclip/get_audio_info/ id=12,owned=1");

    EXPECT_EQ ((int) client.getClipInfoForFilename ("a.wav", true, "P").getProperty ("id"), 12);
    EXPECT_EQ (sentForm(), "/audioclip/get_audio_info/ pack=P,email=,filename=a.wav");

    // The title is the file's name without its extension, and the form carries the id of the user
    // set above.
    EXPECT_EQ ((int) client.uploadAudio (audio, "Pack", false).getProperty ("id"), 13);
    EXPECT_EQ (sentForm(), "/audioclip/upload_audio/ user_id=3,title=Kick 01,pack=Pack,audio_file=<Kick 01.wav>");
}

// The time-outs of the synchronous requests, through the transport seam (a real wait of 20 s
// is no test).
TEST (API_AdaptorCatalogue, SynchronousRequestsUseTheirTimeOuts)
{
    TempUserRoot root;
    gktest::FakeWebService fake;
    API_Adaptor client;
    // Purchases without an id send nothing, so they would record no time-out and shift the rows
    // after them.
    userData.setProperty ("id", 3, nullptr);
    const auto audio = root.getRoot().getChildFile ("Kick 01.wav");
    ASSERT_TRUE (audio.replaceWithText ("RIFF"));

    // Each call with the time-out it must ask for, in milliseconds. Results are matched by
    // position, so a call has to make exactly one request.
    const std::pair<std::function<void()>, int> rows[] {
        { [] { API_Adaptor::customerRegistration ("a", "b", "c"); }, 6000 },
        { [] { API_Adaptor::setUserInfo (juce::ValueTree ("u")); }, 3000 },
        { [] { API_Adaptor::sendEmail ("s", "m"); }, 5000 },
        { [&] { client.get_ZS_UserInfo ("a@b.c", true); }, 6000 },
        { [&] { client.purchaseAudioClip (1); }, 20000 },
        { [&] { client.purchase_preset (1); }, 20000 },
        { [&] { client.getClipInfo (1, true, false); }, 3000 },
        { [&] { client.getClipInfoForFilename ("x", true, {}); }, 3000 },
        { [&] { client.downloadAudio (1, {}, false); }, 10000 },
        { [&] { client.uploadAudio (audio, {}, false); }, 20000 },
        { [&] { client.makeAPICall (API_Adaptor::getEndpoint ("x/"), true); }, 5000 },
    };

    for (const auto& row : rows)
        row.first();

    // Fatal, because the loop below indexes the recorded time-outs by row.
    ASSERT_EQ (fake.timeouts.size(), (int) std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
        EXPECT_EQ (fake.timeouts[(int) i], rows[i].second) << i;

    // This test does not use the Catalogue fixture, so it takes back the user id itself.
    userData.removeProperty ("id", nullptr);
}
