// The client against the local web service: real connections on 127.0.0.1.
#include "web/API_Adaptor.h"
#include "web/API_Adaptor_Deleting.h"

#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace
{
    using Service = gktest::LocalWebService;
    using Type = API_Adaptor::RequestType;
    // An upper bound in milliseconds for waits on a condition. They end as soon as the condition
    // holds, so a large value only costs time when a test fails.
    constexpr int deadlineMs = 20000;

    // Pumps messages until the client has no running worker, no queued request and no active
    // download, and returns false at the deadline. The three are checked together because the
    // worker can be finished while transfers still run. Idle does not mean that answers were
    // delivered: tests that read the answers of downloads also wait for their number.
    bool idle (API_Adaptor& client)
    {
        return gktest::pumpUntil ([&client] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0
                                                     && client.getNumActiveDownloads() == 0; },
                                  deadlineMs);
    }

    /** A client over a local service, with the per-user folders in a temporary root. */
    class API_AdaptorService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.isRunning());
            service.useAsService();
        }

        void TearDown() override
        {
            // The token is static and would otherwise go out with the requests of later tests.
            API_Adaptor::setSessionToken ({});
        }

        juce::URL endpoint (const juce::String& path) const { return API_Adaptor::getEndpoint (path); }

        /** The answers the client holds, every one as text. */
        juce::String storedText() const
        {
            // The address is written with its parameters, so a value that leaked into a query
            // shows up here just as one in a body does.
            juce::String text;

            for (const auto& r : client.getResponses())
                text << r.url.toString (true) << " " << r.body << "\n";

            return text;
        }

        // Members are destroyed in reverse order, so the client goes first, while the service and
        // the temporary folders still exist. The client is also constructed before SetUp selects
        // the service, which works because the tests build their addresses later, through
        // endpoint.
        TempUserRoot root;
        Service service;
        API_Adaptor client;
    };

    // Only names a file below the temporary root and creates no folder, so a download to it also
    // depends on the client making the missing parent.
    juce::File downloadTarget (TempUserRoot& root, const juce::String& name)
    {
        return root.getRoot().getChildFile ("downloads").getChildFile (name);
    }
} // namespace

//==============================================================================
TEST_F (API_AdaptorService, AQueuedFormArrivesInOrderAndItsAnswerIsStored)
{
    service.answer ("/news/", R"({"title": "Hello"})");
    service.answer ("/page/", Service::Reply (200, "<html>not json</html>", "text/html"));
    API_Adaptor::setSessionToken ("s3cr3t-token");

    // The parameters are added as b, then a, so that a form sorted by name would be told apart
    // from one sent in the order of adding.
    client.addRequest (endpoint ("news/").withParameter ("b", "2").withParameter ("a", "1"), Type::formCall);
    client.addRequest (endpoint ("page/"), Type::formCall);
    ASSERT_TRUE (idle (client));

    const auto news = service.getRequests ("/news/");
    ASSERT_EQ (news.size(), 1u);
    EXPECT_EQ (news[0].method, "POST");
    EXPECT_EQ (news[0].names().joinIntoString (","), "b,a");
    EXPECT_EQ (news[0].authorization, "Bearer s3cr3t-token");

    EXPECT_EQ (client.getMostRecentResponseOfType (endpoint ("news/")).tree.getProperty ("title").toString(), "Hello");
    // An answer that is not JSON is still stored: its text stays in body and its tree has no
    // properties.
    const auto page = client.getMostRecentResponseOfType (endpoint ("page/"));
    EXPECT_EQ (page.body, "<html>not json</html>");
    EXPECT_EQ (page.tree.getNumProperties(), 0);

    // the token travels in the header alone: no stored answer carries it
    EXPECT_FALSE (storedText().contains ("s3cr3t"));
}

TEST_F (API_AdaptorService, ASynchronousCallReturnsItsOwnAnswer)
{
    service.answer ("/a/", R"({"n": 1})");
    service.answer ("/b/", Service::Reply (200, "file:///etc/passwd", "text/plain"));

    EXPECT_EQ ((int) client.makeAPICall (endpoint ("a/"), true).tree.getProperty ("n"), 1);

    // an answer that may not be stored is not replaced by the newest stored one
    const auto b = client.makeAPICall (endpoint ("b/"), true);
    // A time of 0 marks a response that holds no answer. The call to b/ must return that and not
    // the stored answer of a/, which a caller could take for its own.
    EXPECT_EQ (b.time, 0u);
    EXPECT_TRUE (b.body.isEmpty());
}

TEST_F (API_AdaptorService, AnOversizedAnswerIsAFailedConnection)
{
    Service::Reply huge;
    // The body runs 65536 bytes past the limit, so it crosses maxAnswerBytes clearly and not by a
    // single byte.
    huge.oversizeBytes = (size_t) API_Adaptor::maxAnswerBytes + 65536;
    service.answer ("/huge/", huge);

    const auto r = client.makeAPICall (endpoint ("huge/"), true);
    // Unlike an answer that may not be stored, which leaves time at 0, a failed connection yields
    // a response with a real time and an empty body. Callers can tell the two cases apart by the
    // time.
    EXPECT_NE (r.time, 0u);
    EXPECT_TRUE (r.body.isEmpty());
}

TEST_F (API_AdaptorService, RedirectsAreFollowedOnlyWithinTheService)
{
    const auto port = juce::String (service.getPort());
    service.answer ("/target/", R"({"here": 1})");
    service.answer ("/moved/", Service::Reply::redirect (302, "/target/"));
    service.answer ("/away/", Service::Reply::redirect (302, ("http://localhost:" + port + "/target/").toStdString()));

    // six hops, one more than is followed
    for (int i = 0; i < 6; ++i)
        service.answer ("/hop" + std::to_string (i) + "/",
                        Service::Reply::redirect (307, "/hop" + std::to_string (i + 1) + "/"));

    // From hop0 to hop6 there are six redirects. After five the client stands at hop5 and refuses
    // the sixth, so hop6 must see no request and the call ends with an empty body.
    service.answer ("/hop6/", R"({"here": 6})");

    EXPECT_EQ ((int) client.makeAPICall (endpoint ("moved/").withParameter ("k", "v"), true).tree.getProperty ("here"), 1);
    ASSERT_EQ (service.getRequests ("/target/").size(), 1u);
    EXPECT_EQ (service.getRequests ("/target/")[0].value ("k"), "v"); // the form goes along

    EXPECT_TRUE (client.makeAPICall (endpoint ("away/"), true).body.isEmpty());
    EXPECT_TRUE (client.makeAPICall (endpoint ("hop0/"), true).body.isEmpty());
    // The count is still 1 from the redirect through /moved/, which shows that /away/ never
    // reached the target, not merely that its answer was dropped.
    EXPECT_EQ (service.getRequests ("/target/").size(), 1u);
    EXPECT_TRUE (service.getRequests ("/hop6/").empty());
}

TEST (API_Adaptor, AcceptsOnlyHttpsButOnTheLoopbackHost)
{
    // The address flag tells whether base followed by "x/" counts as an address of the service
    // while base is set; the redirect flag tells whether a move from one address to the other is
    // accepted under that base.
    struct Row { const char* base; const char* from; const char* to; bool address, redirect; };

    // A redirect has to keep scheme, host and port. The host is compared without regard to case
    // and a default port may be written out, so API.example:443 equals api.example under https,
    // while 8443 does not. Plain http passes on the loopback host only, and even there a step from
    // https down to http is refused.
    const Row rows[] {
        { "https://api.example/", "https://api.example/a/", "https://api.example/b/", true, true },
        { "https://api.example/", "https://api.example/a/", "http://api.example/b/", true, false },   // downgrade
        { "https://api.example/", "https://api.example/a/", "https://cdn.example/b/", true, false },  // elsewhere
        { "http://api.example/", "http://api.example/a/", "http://api.example/b/", false, false },    // plain http
        { "http://127.0.0.1:8/", "http://127.0.0.1:8/a/", "http://127.0.0.1:8/b/", true, true },
        { "http://127.0.0.1:8/", "http://127.0.0.1:8/a/", "http://127.0.0.1:9/b/", true, false },     // another port
        { "http://127.0.0.1:8/", "https://127.0.0.1:8/a/", "http://127.0.0.1:8/b/", true, false },
        { "https://api.example/", "https://api.example/a/", "https://api.example:8443/b/", true, false },
        { "https://api.example/", "https://api.example/a/", "https://API.example:443/b/", true, true }, // its own port written out
        { "https://api.example/", "https://api.example/a/", "https://api.example.evil.test/b/", true, false },
    };

    for (const auto& row : rows)
    {
        API_Adaptor::setBaseURL (row.base);
        EXPECT_EQ (API_Adaptor::isServiceAddress (juce::URL (row.base + juce::String ("x/"))), row.address) << row.base;
        EXPECT_EQ (API_Adaptor::isAcceptableRedirect (juce::URL (row.from), juce::URL (row.to)), row.redirect) << row.to;
    }

    API_Adaptor::setBaseURL ("https://api.example/");
    EXPECT_FALSE (API_Adaptor::isServiceAddress (juce::URL ("https://other.example/x/")));

    // The base ends with "/" even when set without it: a longer host or another port is not the service.
    API_Adaptor::setBaseURL ("https://api.example");
    EXPECT_EQ (API_Adaptor::getBaseURL(), "https://api.example/");

    for (const auto& [address, accepted] : { std::pair<const char*, bool> { "https://api.example/x/", true },
                                             { "https://api.example.evil.test/x/", false },
                                             { "https://api.example:8443/x/", false },
                                             { "https://api.example:443/x/", true },
                                             { "https://api.examplex/", false } })
        EXPECT_EQ (API_Adaptor::isServiceAddress (juce::URL (address)), accepted) << address;

    // With a path in the base, an address must lie below that path too: /v2/news/ does, while
    // /v2x/news/ only shares its first letters and /other/ is outside.
    API_Adaptor::setBaseURL ("https://api.example/v2/");
    EXPECT_TRUE (API_Adaptor::isServiceAddress (juce::URL ("https://api.example/v2/news/")));
    EXPECT_FALSE (API_Adaptor::isServiceAddress (juce::URL ("https://api.example/v2x/news/")));
    EXPECT_FALSE (API_Adaptor::isServiceAddress (juce::URL ("https://api.example/other/")));
    // The base address is static, so it is set back to empty for the tests that follow.
    API_Adaptor::setBaseURL ({});
}

TEST (API_Adaptor, RefusesAnUntrustedCertificate)
{
    Service secure (true);
    ASSERT_TRUE (secure.isRunning());
    secure.answer ("/news/", R"({"title": "Hello"})");

    // the service itself answers (to a client that does not check)
    httplib::SSLClient unchecked ("127.0.0.1", secure.getPort());
    // This first client skips the certificate check to prove that the server runs and answers.
    // Without that proof, the empty body expected further down could just as well come from a dead
    // server.
    unchecked.enable_server_certificate_verification (false);
    const auto direct = unchecked.Post ("/news/", "", "application/x-www-form-urlencoded");
    // The result has to be checked before it is dereferenced, since it holds no response when the
    // connection failed.
    ASSERT_TRUE (direct);
    EXPECT_EQ (direct->body, R"({"title": "Hello"})");

    secure.useAsService();
    API_Adaptor client;
    const auto r = client.makeAPICall (API_Adaptor::getEndpoint ("news/"), true);
    EXPECT_TRUE (r.body.isEmpty());
    EXPECT_EQ (secure.getRequests().size(), 1u); // only the unchecked one got through
}

//==============================================================================
TEST_F (API_AdaptorService, ADownloadArrivesWholeOrNotAtAll)
{
    service.answer ("/files/kick.wav", Service::Reply (200, std::string (100000, 'k'), "audio/wav"));
    Service::Reply cut (200, std::string (100000, 'c'), "audio/wav");
    cut.cut = true;
    service.answer ("/files/cut.wav", cut);
    Service::Reply claimsTooMuch (200, std::string (1000, 'h'), "audio/wav");
    claimsTooMuch.cut = true;
    // The announced length is one byte over the limit while the body has 1000 bytes, so the case
    // needs no transfer of that size.
    claimsTooMuch.announcedBytes = (size_t) API_Adaptor::maxDownloadBytes + 1;
    service.answer ("/files/huge.wav", claimsTooMuch);
    service.answer ("/files/missing.wav", Service::Reply (404, "not here", "text/plain"));

    struct Row { const char* name; bool kept; };
    const Row rows[] { { "kick.wav", true }, { "cut.wav", false }, { "huge.wav", false }, { "missing.wav", false } };

    for (const auto& row : rows)
        client.addDownload (endpoint ("files/" + juce::String (row.name)), downloadTarget (root, row.name));

    ASSERT_TRUE (idle (client));
    // The downloads can be over before their answers are stored, so the four answers are awaited
    // separately from the idle state.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return client.getResponses().size() == 4; }, deadlineMs));

    for (const auto& row : rows)
    {
        const auto target = downloadTarget (root, row.name);
        EXPECT_EQ (target.existsAsFile(), row.kept) << row.name;
        EXPECT_FALSE (API_Adaptor::getPartialFile (target).exists()) << row.name;

        // answered either way: the answer names the target, its body the target's path
        const auto answer = client.getMostRecentResponseOfType (juce::URL (target));
        EXPECT_TRUE (answer.url.toString (false).startsWith ("file://")) << row.name;
        EXPECT_EQ (answer.body, target.getFullPathName()) << row.name;
    }

    EXPECT_EQ (downloadTarget (root, "kick.wav").getSize(), 100000);
    EXPECT_EQ (service.getRequests ("/files/kick.wav")[0].method, "GET");
    // The progress must be back at 0 after failed transfers too, not only after the one that
    // succeeded.
    EXPECT_EQ (client.downloadProgress.load(), 0);
}

// A download whose connection never opens (the service gone) is answered as a failed transfer, so
// that what waits for it (a preset's load, a deck's clip) is freed and may ask again.
TEST (API_Adaptor, ADownloadThatCannotConnectIsAnsweredAsMissing)
{
    TempUserRoot root;
    juce::String goneBase;

    {
        // The service lives only long enough to give its address. Once this block ends nothing
        // listens on that port, and a connection to it cannot open.
        Service gone;
        ASSERT_TRUE (gone.isRunning());
        goneBase = gone.getBaseURL();
    }

    // The test does not call useAsService, because its service is gone by now, so it sets the
    // transport and the base address itself.
    API_Adaptor::setTransport ({});
    API_Adaptor::setBaseURL (goneBase);

    {
        // The client lives in its own block so that it is destroyed before the base address is
        // reset.
        API_Adaptor client;
        const auto target = downloadTarget (root, "gone.wav");
        client.addDownload (API_Adaptor::getEndpoint ("files/gone.wav"), target);

        ASSERT_TRUE (idle (client));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return client.getResponses().size() == 1; }, deadlineMs));
        EXPECT_EQ (client.getMostRecentResponseOfType (juce::URL (target)).body, target.getFullPathName());
        EXPECT_FALSE (target.exists());
        EXPECT_FALSE (API_Adaptor::getPartialFile (target).exists());
    }

    API_Adaptor::setBaseURL ({});
}

TEST_F (API_AdaptorService, TenDownloadsRunAndAnEleventhWaitsItsTurn)
{
    Service::Reply slow (200, "data", "audio/wav");
    slow.pauseMs = 3000; // each transfer lasts, so ten run at once

    for (int i = 0; i < 11; ++i)
        service.answer ("/files/" + std::to_string (i) + ".wav", slow);

    for (int i = 0; i < 11; ++i)
        client.addDownload (endpoint ("files/" + juce::String (i) + ".wav"), downloadTarget (root, juce::String (i) + ".wav"));

    // Keeps the highest number of active downloads seen, sampled each time the condition is
    // polled. The eleventh transfer starts only after another has ended, so the run takes at least
    // two pauses of 3000 ms, about 6 seconds, well inside the deadline of 20.
    int most = 0;
    ASSERT_TRUE (gktest::pumpUntil ([&]
    {
        most = juce::jmax (most, client.getNumActiveDownloads());
        return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0 && client.getNumActiveDownloads() == 0;
    }, deadlineMs));

    // Equality checks both sides: fewer would mean that the tasks are not used fully, more that
    // the limit is not kept.
    EXPECT_EQ (most, API_Adaptor::maxDownloadTasks);

    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE (downloadTarget (root, juce::String (i) + ".wav").existsAsFile()) << i;
}

// With every download task busy, the eleventh download waits in the queue and the form calls
// behind it go at once.
TEST_F (API_AdaptorService, AnEleventhDownloadWaitsWithoutHoldingUpTheRequestsBehindIt)
{
    // The event is of the manual reset kind, so one signal frees the ten waiting transfers and
    // also the eleventh, which gets there later. It is shared by value with the callback, so it
    // lives as long as a service thread may wait on it.
    const auto release = std::make_shared<juce::WaitableEvent> (true);
    Service::Reply held (200, "data", "audio/wav");
    held.pauseMs = 1;
    // The wait has a deadline, so a failing test cannot block the service's threads forever.
    held.midway = [release] { release->wait (deadlineMs); }; // every transfer waits halfway

    for (int i = 0; i < 11; ++i)
        service.answer ("/files/" + std::to_string (i) + ".wav", held);

    service.answer ("/search/", R"({"found": 1})");

    for (int i = 0; i < 11; ++i)
        client.addDownload (endpoint ("files/" + juce::String (i) + ".wav"), downloadTarget (root, juce::String (i) + ".wav"));

    client.addRequest (endpoint ("search/"), Type::formCall);

    // A failure here must not end the test: returning at once would skip the signal further down
    // and leave the transfers waiting for their deadline. That is why this expects and does not
    // assert.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return client.getMostRecentResponseOfType (endpoint ("search/")).time != 0; },
                                    deadlineMs));
    EXPECT_EQ (client.getNumActiveDownloads(), API_Adaptor::maxDownloadTasks);
    EXPECT_EQ (client.getNumQueuedRequests(), 1); // the eleventh, still waiting for a task

    release->signal();
    ASSERT_TRUE (idle (client));

    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE (downloadTarget (root, juce::String (i) + ".wav").existsAsFile()) << i;
}

// A target asked for again while its transfer runs, by the same client or by another, is
// fetched once, and every asker is handed the whole file.
TEST_F (API_AdaptorService, ADownloadAskedForAgainDuringItsTransferIsFetchedOnceAndHandedOverWhole)
{
    const auto halfway = std::make_shared<juce::WaitableEvent> (true);
    const auto release = std::make_shared<juce::WaitableEvent> (true);
    Service::Reply held (200, std::string (200000, 'd'), "audio/wav");
    held.pauseMs = 1;
    held.midway = [halfway, release] { halfway->signal(); release->wait (deadlineMs); };
    service.answer ("/files/whole.wav", held);

    const auto url = endpoint ("files/whole.wav");
    // The client is given no target in this test, so the file it picks for the address is worked
    // out with the same function.
    const auto target = getLocalFileForDownload (url);
    API_Adaptor other;

    // The first round asks twice through the same client, the second asks once through each of two
    // clients. The rule must hold for the process, not just inside one client.
    for (auto* second : { &client, &other })
    {
        SCOPED_TRACE (second == &client ? "asked again by the same client" : "asked by another client");
        // Each round starts over: the file must be missing so that it is fetched again, the
        // request count must begin at 0, and both events stay signalled from the round before
        // until they are reset.
        target.deleteFile();
        service.clearRequests();
        halfway->reset();
        release->reset();

        std::vector<juce::int64> handed;
        // The size is read at the moment of the callback, so an asker that was handed a
        // half-written file would record less than 200000.
        const auto record = [&handed] (const API_Adaptor::Response& r) { handed.push_back (juce::File (r.body).getSize()); };

        ASSERT_TRUE (client.download (url, record));
        // This blocks the message thread without pumping, so the transfer has to reach its middle
        // on other threads alone.
        ASSERT_TRUE (halfway->wait (deadlineMs));
        ASSERT_TRUE (second->download (url, record));
        // The helper idle cannot be used here, because the transfer is held and stays active. It
        // is enough that the second request has left its queue.
        ASSERT_TRUE (gktest::pumpUntil ([second] { return ! second->isWorkerRunning() && second->getNumQueuedRequests() == 0; },
                                        deadlineMs));
        // True for the second client as well, even when the transfer was started by the first one.
        EXPECT_TRUE (second->isDownloading (target));

        release->signal();
        ASSERT_TRUE (gktest::pumpUntil ([&handed] { return handed.size() == 2; }, deadlineMs));
        EXPECT_EQ (handed, (std::vector<juce::int64> { 200000, 200000 }));
        EXPECT_EQ (service.getRequests ("/files/whole.wav").size(), 1u);
        EXPECT_FALSE (second->isDownloading (target));
        ASSERT_TRUE (idle (client) && idle (other));
    }
}

TEST_F (API_AdaptorService, DuplicatesCompareTheTypeAndTheTarget)
{
    Service::Reply slow (200, "{}");
    slow.delayMs = 400;
    service.answer ("/first/", slow);
    service.answer ("/files/a.wav", Service::Reply (200, "a", "audio/wav"));

    client.addRequest (endpoint ("first/"), Type::formCall); // holds the worker while the rest queue
    // Waits until the service has the first request, so it has left the queue and is not counted
    // among the requests added next.
    ASSERT_TRUE (service.waitForRequests (1));

    const auto url = endpoint ("files/a.wav");
    client.addDownload (url, downloadTarget (root, "a.wav"));
    client.addDownload (url, downloadTarget (root, "a.wav"));
    client.addDownload (url, downloadTarget (root, "b.wav"));
    client.addRequest (url, Type::formCall);
    // Four requests are added and three remain. The second a.wav repeats both type and target and
    // is dropped; b.wav has the same address but another target, and the form call has the same
    // address but another type.
    EXPECT_EQ (client.getNumQueuedRequests(), 3);

    ASSERT_TRUE (idle (client));
    EXPECT_TRUE (downloadTarget (root, "a.wav").existsAsFile());
    EXPECT_TRUE (downloadTarget (root, "b.wav").existsAsFile());
}

TEST_F (API_AdaptorService, IsDownloadingFollowsTheTasks)
{
    Service::Reply slow (200, "data", "audio/wav");
    slow.pauseMs = 500; // the transfer, on the task, takes its time
    service.answer ("/files/slow.wav", slow);

    const auto target = downloadTarget (root, "slow.wav");
    // An empty file asks whether any download is running at all.
    EXPECT_FALSE (client.isDownloading ({}));
    client.addDownload (endpoint ("files/slow.wav"), target);

    // Adding a download only queues it, so the test waits until a task has taken it.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return client.isDownloading ({}); }, deadlineMs));
    // The path is compared without regard to case, so the target written in capitals still
    // matches.
    EXPECT_TRUE (client.isDownloading (juce::File (target.getFullPathName().toUpperCase())));
    EXPECT_FALSE (client.isDownloading (downloadTarget (root, "other.wav")));

    ASSERT_TRUE (idle (client));
    EXPECT_FALSE (client.isDownloading ({}));
}

TEST_F (API_AdaptorService, AnswersAgeOutAfterFiveSeconds)
{
    client.saveResponse (endpoint ("a/"), "{}");
    client.saveResponse (endpoint ("b/"), "{}");

    {
        // The times are written straight into the stored answers, which spares the test a real
        // wait of five seconds. The list is shared with the client's own work, so it is touched
        // under its lock.
        const juce::ScopedLock sl (client.responseLock);
        client.responses.getReference (0).time = 1000;
        client.responses.getReference (1).time = 1001;
    }

    // An answer goes when it is more than 5000 ms old: 6001 - 1000 is 5001 and is removed, 6001 -
    // 1001 is exactly 5000 and stays.
    client.removeOldResponses (6001); // 5001 and 5000 ms old
    ASSERT_EQ (client.getResponses().size(), 1);
    EXPECT_TRUE (client.getResponses()[0].url.toString (false).endsWith ("b/"));

    // across the counter's wrap the age is still counted
    {
        const juce::ScopedLock sl (client.responseLock);
        // This time lies 256 ms before the 32-bit counter wraps to 0, so at 6000 the unsigned
        // difference is 6256 ms and the answer goes. A plain comparison of the two times would
        // place it in the future and keep it.
        client.responses.getReference (0).time = 0xffffff00u;
    }

    client.removeOldResponses (6000);
    EXPECT_TRUE (client.getResponses().isEmpty());
}

TEST_F (API_AdaptorService, AnAsynchronousCallAnswersOnTheMessageThreadWhileItsClientLives)
{
    service.answer ("/buy/", R"({"balance": 5})");
    Service::Reply slow (200, "{}");
    slow.delayMs = 300;
    // Set on a thread of the service and read by the test, hence atomic.
    std::atomic<bool> slowAnswered { false };
    slow.beforeAnswer = [&] { slowAnswered = true; };
    service.answer ("/slow/", slow);

    juce::var balance;
    client.makeAPICallAsync (endpoint ("buy/"), 5000, [&] (const API_Adaptor::Response& r)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        balance = r.tree.getProperty ("balance");
    });

    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! balance.isVoid(); }, deadlineMs));
    EXPECT_EQ ((int) balance, 5);

    bool called = false;
    {
        API_Adaptor shortLived;
        shortLived.makeAPICallAsync (endpoint ("slow/"), 5000, [&] (const API_Adaptor::Response&) { called = true; });
        // The call to buy/ was the first request, so the second is slow/. Waiting for it makes
        // sure that the client is destroyed with its call under way and not before it was sent.
        ASSERT_TRUE (service.waitForRequests (2));
    }

    ASSERT_TRUE (service.waitForRequests (2));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return slowAnswered.load(); }));
    ASSERT_TRUE (gktest::pumpForAbsence (300)); // the answer reaches a client that is gone
    EXPECT_FALSE (called);
}

TEST_F (API_AdaptorService, ADeletingClientGoesAfterItsRun)
{
    service.answer ("/usage/start_session/", "{}");
    // Nothing here deletes the client: it deletes itself once its queue has run, and the weak
    // reference turns null at that moment. A plain pointer would dangle and could not show it.
    juce::WeakReference<API_Adaptor> deleting (new API_Adaptor_Deleting());
    deleting->addRequest (endpoint ("usage/start_session/"), Type::formCall);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return deleting == nullptr; }, deadlineMs));
    EXPECT_EQ (service.getRequests ("/usage/start_session/").size(), 1u);
}
