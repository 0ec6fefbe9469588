/*
 * Checks when a new client uploads the crash log found on disk, which form it sends and what
 * becomes of the file. Each test runs a real local web service, writes a log, constructs a client
 * and pumps messages so that its work can happen. Whether an upload was already made is state
 * shared by the clients of the process, so the fixture resets it before and after each test.
 */
#include "web/API_Adaptor.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/MessagePump.h"
#include "support/LocalWebService.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    class CrashLogUpload : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.isRunning());
            service.useAsService();
            API_Adaptor::resetCrashLogUpload();
            // With the property absent the form carries loggedOutEmail; a property that is present
            // but empty is sent as an empty field.
            userData.removeProperty ("email", nullptr);
            appDir().createDirectory();
        }

        void TearDown() override
        {
            // no later test's client finds a log of ours
            log.deleteRecursively();
            // Runs what the test's clients left queued while the log is already gone and before
            // the reset, so a late message cannot disturb the state the next test starts from.
            gktest::pumpQueuedMessages();
            API_Adaptor::resetCrashLogUpload();
        }

        TempUserRoot root;
        gktest::LocalWebService service;
        juce::File log { MySharedData::getCrashLogFile() };
    };
} // namespace

TEST_F (CrashLogUpload, TheLogIsSentOnceAndGoesOnceTheServiceHasIt)
{
    service.answer ("/crashlogs/report_crash/", "{}");
    ASSERT_TRUE (log.replaceWithText ("backtrace"));

    // Both clients exist before any message is pumped and both could find the log, yet only one
    // request may result.
    API_Adaptor first, second;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! log.exists(); }, 20000));

    const auto sent = service.getRequests ("/crashlogs/report_crash/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].names().joinIntoString (","), "product_name,version,OS,user_email,crash_file");
    EXPECT_EQ (sent[0].value ("version"), "8.3");
    EXPECT_EQ (sent[0].value ("OS"), API_Adaptor::getOSField (true));
    EXPECT_EQ (sent[0].value ("user_email"), MySharedData::loggedOutEmail);
    EXPECT_EQ (sent[0].value ("crash_file"), "backtrace");
    EXPECT_EQ (sent[0].fields.back().fileName, "crashLog");

    // a later log waits for the next process
    ASSERT_TRUE (log.replaceWithText ("again"));
    API_Adaptor third;
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (log.existsAsFile());
}

TEST_F (CrashLogUpload, AFailedUploadKeepsTheLog)
{
    service.answer ("/crashlogs/report_crash/", gktest::LocalWebService::Reply (500, "{}"));
    ASSERT_TRUE (log.replaceWithText ("backtrace"));
    userData.setProperty ("email", "", nullptr);

    API_Adaptor client;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests().size() == 1; }, 20000));
    EXPECT_EQ (service.getRequests()[0].value ("user_email"), "");
    ASSERT_TRUE (gktest::pumpForAbsence (300)); // the upload's thread reads the refusal
    EXPECT_TRUE (log.existsAsFile());
}

TEST_F (CrashLogUpload, NothingIsSentForAFolderOrByAClientGoneAtOnce)
{
    service.answer ("/crashlogs/report_crash/", "{}");
    ASSERT_TRUE (log.createDirectory());
    { API_Adaptor client; ASSERT_TRUE (gktest::pumpForAbsence (50)); }
    EXPECT_TRUE (log.isDirectory());

    ASSERT_TRUE (log.deleteRecursively());
    // The client is destroyed before the next pump, so an upload it left to the message queue must
    // not start.
    ASSERT_TRUE (log.replaceWithText ("backtrace"));
    { API_Adaptor gone; }
    ASSERT_TRUE (gktest::pumpForAbsence (50));

    EXPECT_TRUE (service.getRequests().empty());
    EXPECT_TRUE (log.existsAsFile());
}
