/*
 * Drives the request client against a fake service, a counting transport and a mute local socket,
 * covering queueing, stored answers and their expiry, and destruction in the middle of a request.
 * Requests run on a worker, so tests pump messages until a condition holds before reading results.
 * The base address and the transport are set by static calls and shared by every client, so tests
 * that set them directly clear them before ending.
 */
#include "web/API_Adaptor.h"

#include "support/FakeWebService.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using FakeService = gktest::FakeWebService;

    // A plain int is enough for the count: JUCE delivers change callbacks on the message thread,
    // which is also where the tests read it.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    juce::URL endpoint (const juce::String& path)
    {
        return API_Adaptor::getEndpoint (path);
    }

    // Both conditions are needed: a request leaves the queue when the worker takes it, so the
    // queue can be empty while the last request is still running.
    bool idle (API_Adaptor& client)
    {
        return gktest::pumpUntil ([&client] { return ! client.isWorkerRunning() && client.getNumQueuedRequests() == 0; });
    }
} // namespace

//==============================================================================
TEST (API_Adaptor, QueuesEachDistinctRequestOnceWhileItWaits)
{
    // Declared before the client, so it is destroyed after it and is still there while the client
    // shuts down.
    FakeService service;
    API_Adaptor client;

    // Holding the first request keeps the worker occupied, so the ones added next stay in the
    // queue where they can be counted.
    service.holding = true;
    client.addRequest (endpoint ("news/first/"), API_Adaptor::RequestType::formCall);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests().size() == 1; }));

    const auto second = endpoint ("presets/get_preset/").withParameter ("preset_name", "Kick");
    // The same address added twice waits once, while an extra parameter makes it a different
    // request: 2 wait, and with the held one 3 reach the service.
    client.addRequest (second, API_Adaptor::RequestType::formCall);
    client.addRequest (second, API_Adaptor::RequestType::formCall);
    client.addRequest (second.withParameter ("extra", "1"), API_Adaptor::RequestType::formCall);
    EXPECT_EQ (client.getNumQueuedRequests(), 2);

    // The flag is cleared before the signal, so the two waiting requests are not held in their
    // turn.
    service.holding = false;
    service.released.signal();
    ASSERT_TRUE (idle (client));

    const auto requests = service.getRequests();
    ASSERT_EQ (requests.size(), 3);
    EXPECT_TRUE (requests[1].endsWith ("preset_name=Kick"));
    EXPECT_EQ (service.timeouts[0], 6000);
}

TEST (API_Adaptor, WithoutABaseAddressNothingIsSent)
{
    int transportCalls = 0;
    API_Adaptor::setBaseURL ({});
    // The lambda refers to the local counter, so the shared transport has to be cleared before
    // this test returns.
    API_Adaptor::setTransport ([&] (const juce::URL&, int) { ++transportCalls; return juce::String ("{}"); });

    {
        API_Adaptor client;
        ChangeCounter counter;
        client.addChangeListener (&counter);

        // Without waiting, the call returns an invalid tree at once and leaves the request to the
        // worker.
        EXPECT_FALSE (client.get_ZS_UserInfo ("a@b.c", false).isValid());
        ASSERT_TRUE (idle (client));
        // An idle worker does not mean the announcement has arrived, since change messages travel
        // through the message queue. The result is not checked here because the count below is.
        gktest::pumpUntil ([&] { return counter.calls > 0; });

        // the request failed like a connection that never opened: an empty answer, announced
        EXPECT_EQ (counter.calls, 1);
        ASSERT_EQ (client.getResponses().size(), 1);
        EXPECT_TRUE (client.getResponses()[0].body.isEmpty());

        // A time of 0 marks a response that never came.
        EXPECT_EQ (client.makeAPICall (endpoint ("news/"), true).time, 0u);
        // The counter is declared after the client and so destroyed first; it must be unregistered
        // before that.
        client.removeChangeListener (&counter);
    }

    EXPECT_EQ (transportCalls, 0);
    API_Adaptor::setTransport ({});
}

TEST (API_Adaptor, UserInformationRequestCarriesTheEmail)
{
    FakeService service;
    API_Adaptor client;

    EXPECT_FALSE (client.get_ZS_UserInfo ("someone@example.org", false).isValid());
    ASSERT_TRUE (idle (client));

    ASSERT_EQ (service.getRequests().size(), 1);
    EXPECT_TRUE (service.getRequests()[0].startsWith ("http://127.0.0.1:9/registration/get_user_info/"));
    EXPECT_TRUE (service.getRequests()[0].contains ("user_email=someone%40example.org"));

    const auto answer = client.getMostRecentResponseOfType (endpoint ("registration/get_user_info/"));
    EXPECT_EQ ((int) answer.tree.getProperty ("userId"), 7);

    // The address asked for differs from the one returned, which shows that the record is read
    // from the service's answer and not from the argument.
    const auto user = client.get_ZS_UserInfo ("someone@example.org", true);
    EXPECT_EQ (user.getType().toString(), "userData");
    EXPECT_EQ (user.getProperty ("email").toString(), "a@b.c");
}

TEST (API_Adaptor, KeepsOneAnswerPerAddressAndNeverAFileBody)
{
    API_Adaptor client;
    const auto url = endpoint ("search/");

    // Answers are stored directly, with no worker. The two addresses differ only in a parameter,
    // so the second answer replaces the first and n is 2.
    client.saveResponse (url.withParameter ("q", "1"), "{\"n\": 1}");
    client.saveResponse (url.withParameter ("q", "2"), "{\"n\": 2}");
    ASSERT_EQ (client.getResponses().size(), 1);
    EXPECT_EQ ((int) client.getResponses()[0].tree.getProperty ("n"), 2);

    client.saveResponse (endpoint ("other/"), "file:///tmp/x");
    EXPECT_EQ (client.getResponses().size(), 1);

    // A body that is not JSON is still kept, with a tree that has no properties; only the file
    // address above was refused.
    client.saveResponse (endpoint ("other/"), "not json");
    EXPECT_EQ (client.getResponses().size(), 2);
    EXPECT_EQ (client.getLastTree().getNumProperties(), 0);

    // the address is compared exactly (parameters ignored), removal by full text ignoring case
    EXPECT_EQ (client.getMostRecentResponseOfType (url.withParameter ("q", "x")).body, "{\"n\": 2}");
    EXPECT_EQ (client.getMostRecentResponseOfType (juce::URL (url.toString (false).toUpperCase())).time, 0u);

    client.removeResponse (client.getResponses()[0]);
    EXPECT_EQ (client.getResponses().size(), 1);
}

TEST (API_Adaptor, DropsAnswersOlderThanFiveSeconds)
{
    API_Adaptor client;
    client.saveResponse (endpoint ("a/"), "{}");
    client.saveResponse (endpoint ("b/"), "{}");

    {
        // The times are changed in place, so the lock that guards the list is held meanwhile.
        const juce::ScopedLock sl (client.responseLock);
        const auto now = juce::Time::getMillisecondCounter();
        // The ages of 8000 and 2000 ms lie on either side of the 5000 ms limit, so only the second
        // answer survives.
        client.responses.getReference (0).time = now - 8000;
        client.responses.getReference (1).time = now - 2000;
    }

    client.removeOldResponses();
    ASSERT_EQ (client.getResponses().size(), 1);
    EXPECT_TRUE (client.getResponses()[0].url.toString (false).endsWith ("b/"));
}

TEST (API_Adaptor, AHungRequestDoesNotHoldTheDestructor)
{
    // a local server that takes the connection (the listen queue does) and never answers
    juce::StreamingSocket server;
    // Port 0 lets the system pick a free port, which is then read back for the base address.
    ASSERT_TRUE (server.createListener (0, "127.0.0.1"));
    API_Adaptor::setBaseURL ("http://127.0.0.1:" + juce::String (server.getBoundPort()) + "/");

    auto client = std::make_unique<API_Adaptor>();
    ChangeCounter counter;
    client->addChangeListener (&counter);
    client->addRequest (endpoint ("upload/"), API_Adaptor::RequestType::longCall); // 150000 ms time-out
    ASSERT_TRUE (gktest::pumpUntil ([&] { return client->busy.load(); }));
    // The busy flag only shows that the worker has taken the request; the extra 100 ms give it
    // time to connect and start waiting.
    ASSERT_TRUE (gktest::pumpForAbsence (100));
    ASSERT_TRUE (client->isWorkerRunning()); // still waiting for the answer

    const auto start = juce::Time::getMillisecondCounter();
    client->removeChangeListener (&counter);
    client.reset();
    // Unsigned subtraction gives the right duration even if the millisecond counter wraps in
    // between.
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    // the connection was cancelled: nowhere near the request's own time-out
    EXPECT_LT (elapsed, 10000u);
    API_Adaptor::setBaseURL ({});
}

TEST (API_Adaptor, AWorkerThatOutlivesItsClientDropsItsAnswer)
{
    FakeService service;
    service.holding = true; // a transport cannot be cancelled: the worker stays in it

    {
        API_Adaptor client;
        client.addRequest (endpoint ("news/"), API_Adaptor::RequestType::formCall);
        // The worker must already be inside the transport, otherwise the client would go with a
        // request that was merely queued and the test would miss its case.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests().size() == 1; }));
    } // returns after its bounded wait, the worker still inside the request

    service.holding = false;
    service.released.signal();
    ASSERT_TRUE (gktest::pumpForAbsence (100)); // the worker ends, finds no client, stores and announces nothing
    EXPECT_EQ (service.getRequests().size(), 1);
}
