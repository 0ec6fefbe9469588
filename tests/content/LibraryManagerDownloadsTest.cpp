// Downloads through the library's client over the local web service: each finished download
// reaches the processor that asked for it, and a served package is installed.
#include "content/libraryManager.h"

#include "core/Sha256.h"
#include "core/globals.h"
#include "web/API_Adaptor.h"

#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::LocalWebService;

    /** Records the downloads handed to it. */
    struct Asker : gktest::TestProcessor
    {
        void API_DownloadFinished (API_Adaptor::Response answer) override  { finished.add (answer.body); }

        juce::StringArray finished;
    };

    std::string zipOf (const juce::StringArray& entries)
    {
        juce::ZipFile::Builder builder;

        for (const auto& name : entries)
            builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("data", 4), true), 9, name, juce::Time::getCurrentTime());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return std::string ((const char*) out.getData(), out.getDataSize());
    }

    class LibraryManagerDownloads : public gktest::ParamTestFixture
    {
    protected:
        LibraryManagerDownloads()
        {
            service.useAsService();
            library = std::make_unique<LibraryManager>();
            EXPECT_TRUE (gktest::pumpUntil ([this] { return ! library->isBusy() && idle(); }, 20000));
        }

        bool idle() const
        {
            auto& c = *library->api;
            return c.getNumQueuedRequests() == 0 && ! c.isWorkerRunning() && c.getNumActiveDownloads() == 0;
        }

        juce::URL served (const std::string& path, const std::string& body, int status = 200)
        {
            service.answer (path, LocalWebService::Reply (status, body, "application/octet-stream"));
            return juce::URL (service.getBaseURL() + juce::String (path).substring (1));
        }

        /** Serves a package at path and has the library's client take a store answer that
            announces it with its SHA-256, as a pack's record does. */
        juce::URL servedAndAnnounced (const std::string& path, const std::string& body)
        {
            const auto url = served (path, body);
            auto* announced = new juce::DynamicObject();
            announced->setProperty ("download_link", url.toString (false));
            announced->setProperty ("sha256", Sha256::of (body.data(), body.size()));
            service.answer ("/pack/get_pack_info/", juce::JSON::toString (juce::var (announced), true).toStdString());
            library->api->makeAPICall (API_Adaptor::getEndpoint ("pack/get_pack_info/"), true);
            return url;
        }

        LocalWebService service;
        gktest::NoticeRecorder notices;
        std::unique_ptr<LibraryManager> library;
    };
} // namespace

//==============================================================================
// Two processors ask the library's client for a file each: each is handed its own download and
// no other, a failed one too (its file absent), one asked again for a file that is there already
// is answered at once, and a processor that went before its file arrived is given nothing.
TEST_F (LibraryManagerDownloads, EachFinishedDownloadReachesOnlyItsAsker)
{
    Asker first, second;
    auto gone = std::make_unique<Asker>();

    const auto kick = served ("/files/kick.wav", "RIFF-kick");
    const auto snare = served ("/files/snare.wav", "RIFF-snare");
    const auto missing = served ("/files/missing.wav", "{}", 404);
    const auto late = served ("/files/late.wav", "RIFF-late");

    ASSERT_TRUE (library->downloadFor (kick, first));
    ASSERT_TRUE (library->downloadFor (snare, second));
    ASSERT_TRUE (library->downloadFor (missing, second));
    ASSERT_TRUE (library->downloadFor (late, *gone));
    gone.reset();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return first.finished.size() == 1 && second.finished.size() == 2 && idle(); }, 20000));
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const auto kickFile = getLocalFileForDownload (kick);
    EXPECT_EQ (first.finished, juce::StringArray (kickFile.getFullPathName()));
    EXPECT_EQ (kickFile.loadFileAsString(), "RIFF-kick");

    EXPECT_TRUE (second.finished.contains (getLocalFileForDownload (snare).getFullPathName()));
    EXPECT_TRUE (second.finished.contains (getLocalFileForDownload (missing).getFullPathName()));
    EXPECT_FALSE (getLocalFileForDownload (missing).exists());
    EXPECT_TRUE (getLocalFileForDownload (late).existsAsFile());

    // the file is there: answered without a request
    service.clearRequests();
    ASSERT_TRUE (library->downloadFor (kick, second));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return second.finished.size() == 3; }, 20000));
    EXPECT_EQ (second.finished[2], kickFile.getFullPathName());
    EXPECT_TRUE (service.getRequests ("/files/kick.wav").empty());
    EXPECT_EQ (first.finished.size(), 1);

    // no local place: nothing is asked
    EXPECT_FALSE (library->downloadFor (juce::URL ("https://elsewhere.example/files/x.wav"), first));
}

// The road of a store package: served as a ".zip" by the service, downloaded whole by the
// library's client, checked and installed into the user's folder; a hostile one is refused
// with its reason and installs nothing.
TEST_F (LibraryManagerDownloads, AServedPackageIsCheckedAndInstalled)
{
    const auto good = servedAndAnnounced ("/packs/Drums.zip", zipOf ({ "Presets/Groove Kiln/Drums/Kick.fx", "SampleBanks/Kit/a.wav" }));
    library->api->download (good);

    const auto kick = presetDir().getChildFile ("Groove Kiln/Drums/Kick.fx");
    ASSERT_TRUE (gktest::pumpUntil ([&] { return kick.existsAsFile() && ! notices.startingWith ("New Presets Installed").isEmpty(); }, 20000));
    EXPECT_TRUE (sampleBanksDir().getChildFile ("Kit/a.wav").existsAsFile());
    EXPECT_EQ (kick.loadFileAsString(), "data");

    notices.clear();
    const auto hostile = servedAndAnnounced ("/packs/Evil.zip", zipOf ({ "Presets/ok.fx", "Settings/user" }));
    library->api->download (hostile);

    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! notices.startingWith ("Install Failed").isEmpty(); }, 20000));
    EXPECT_FALSE (presetDir().getChildFile ("ok.fx").exists());
    EXPECT_FALSE (settingsDir().getChildFile ("user").existsAsFile() && settingsDir().getChildFile ("user").loadFileAsString() == "data");
}
