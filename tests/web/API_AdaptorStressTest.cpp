// Clients used from the message thread and from workers at once, while downloads finish and
// clients go in the middle of their requests. Run under the thread sanitizer to be of use.
#include "web/API_Adaptor.h"

#include "support/MessagePump.h"
#include "support/LocalWebService.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (API_AdaptorStress, ClientsQueueFromEveryThreadWhileDownloadsFinishAndClientsGo)
{
    TempUserRoot root;
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();

    service.answer ("/call/", R"({"ok": 1})");
    gktest::LocalWebService::Reply file (200, std::string (20000, 'f'), "audio/wav");
    file.pauseMs = 20;
    gktest::LocalWebService::Reply slow (200, "{}");
    slow.delayMs = 50;
    service.answer ("/slow/", slow);

    for (int i = 0; i < 8; ++i)
        service.answer ("/files/" + std::to_string (i) + ".wav", file);

    const auto folder = root.getRoot().getChildFile ("stress");
    auto shared = std::make_unique<API_Adaptor>();
    std::atomic<bool> stop { false };
    std::vector<std::thread> workers;

    for (int t = 0; t < 3; ++t)
        workers.emplace_back ([&, t]
        {
            for (int i = 0; ! stop && i < 12; ++i)
            {
                shared->addRequest (API_Adaptor::getEndpoint ("call/").withParameter ("n", juce::String (t * 100 + i)),
                                    API_Adaptor::RequestType::formCall);
                shared->makeAPICall (API_Adaptor::getEndpoint ("call/"), true);
                shared->addDownload (API_Adaptor::getEndpoint ("files/" + juce::String (i % 8) + ".wav"),
                                     folder.getChildFile (juce::String (t) + "-" + juce::String (i) + ".wav"));
                (void) shared->isDownloading ({});
                (void) shared->getResponses();
            }
        });

    // the message thread makes and drops clients mid-request, and reads the shared one
    for (int round = 0; round < 12; ++round)
    {
        auto passing = std::make_unique<API_Adaptor>();
        passing->addRequest (API_Adaptor::getEndpoint ("slow/"), API_Adaptor::RequestType::formCall);
        passing->addDownload (API_Adaptor::getEndpoint ("files/" + juce::String (round % 8) + ".wav"),
                              folder.getChildFile ("passing-" + juce::String (round) + ".wav"));
        passing->makeAPICallAsync (API_Adaptor::getEndpoint ("slow/"), 5000, [] (const API_Adaptor::Response&) {});
        shared->addRequest (API_Adaptor::getEndpoint ("slow/").withParameter ("r", juce::String (round)),
                            API_Adaptor::RequestType::formCall);
        gktest::pumpFor (15); // only lets the requests get under way before the client goes
        (void) shared->getNumActiveDownloads();
        shared->removeOldResponses();
        passing.reset();
    }

    for (auto& w : workers)
        w.join();

    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! shared->isWorkerRunning() && shared->getNumQueuedRequests() == 0
                                                 && shared->getNumActiveDownloads() == 0; }, 60000));
    shared.reset();
    ASSERT_TRUE (gktest::pumpForAbsence (100));

    // nothing half-written was left under a target's name
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        EXPECT_EQ (f.getSize(), 20000) << f.getFileName();
}

// Several clients ask for the same targets from several threads at once: each target is
// fetched by one transfer, the others join it, and every asker is handed the whole file.
TEST (API_AdaptorStress, ClientsAskingForTheSameTargetsAtOnceShareOneTransferEach)
{
    TempUserRoot root;
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();

    constexpr int numTargets = 4, numClients = 4;
    gktest::LocalWebService::Reply file (200, std::string (20000, 's'), "audio/wav");
    file.pauseMs = 20;

    for (int i = 0; i < numTargets; ++i)
        service.answer ("/files/same-" + std::to_string (i) + ".wav", file);

    const auto urlOf = [] (int i) { return API_Adaptor::getEndpoint ("files/same-" + juce::String (i) + ".wav"); };
    std::vector<std::unique_ptr<API_Adaptor>> clients;

    for (int c = 0; c < numClients; ++c)
        clients.push_back (std::make_unique<API_Adaptor>());

    std::vector<std::thread> workers;

    for (int c = 1; c < numClients; ++c)
        workers.emplace_back ([&, c]
        {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < numTargets; ++i)
                {
                    clients[(size_t) c]->download (urlOf ((i + c) % numTargets));
                    (void) clients[(size_t) c]->isDownloading (getLocalFileForDownload (urlOf (i)));
                }
        });

    // the message thread's askers are handed the file itself
    std::vector<juce::int64> handed;

    for (int i = 0; i < numTargets; ++i)
        ASSERT_TRUE (clients[0]->download (urlOf (i), [&handed] (const API_Adaptor::Response& r)
                                           { handed.push_back (juce::File (r.body).getSize()); }));

    for (auto& w : workers)
        w.join();

    EXPECT_TRUE (gktest::pumpUntil ([&]
    {
        for (auto& client : clients)
            if (client->isWorkerRunning() || client->getNumQueuedRequests() > 0 || client->isDownloading ({}))
                return false;

        return handed.size() == (size_t) numTargets;
    }, 60000));

    EXPECT_EQ (handed, std::vector<juce::int64> ((size_t) numTargets, 20000));

    for (int i = 0; i < numTargets; ++i)
    {
        EXPECT_EQ (getLocalFileForDownload (urlOf (i)).getSize(), 20000) << i;
        EXPECT_EQ (service.getRequests ("/files/same-" + std::to_string (i) + ".wav").size(), 1u) << i;
    }
}
