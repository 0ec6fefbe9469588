// The upload of the crash log a crashed process left behind.
#include "API_Adaptor.h"

#include "MultipartForm.h"
#include "core/DetachedTask.h"
#include "core/MySharedData.h"
#include "core/globals.h"

namespace
{
    constexpr int crashReportTimeoutMs = 4000;

    /** Set when an upload is scheduled; only tests clear it again. */
    std::atomic<bool> uploadingCrash { false };
} // namespace

void API_Adaptor::scheduleCrashLog()
{
    if (! MySharedData::getCrashLogFile().existsAsFile() || uploadingCrash.exchange (true))
        return;

    const auto email = userData.isValid() && userData.hasProperty ("email") ? userData.getProperty ("email").toString()
                                                                           : juce::String (MySharedData::loggedOutEmail);

    const auto url = getEndpoint ("crashlogs/report_crash/")
                         .withParameter ("product_name", MySharedData::getCurrentProductName())
                         .withParameter ("version", "8.3")
                         .withParameter ("OS", getOSField (true))
                         .withParameter ("user_email", email);

    juce::WeakReference<API_Adaptor> self (this);
    juce::MessageManager::callAsync ([self, url]
    {
        if (self != nullptr)
            self->sendCrashLog (url);
    });
}

void API_Adaptor::sendCrashLog (juce::URL url)
{
    const auto log = MySharedData::getCrashLogFile();

    if (! log.existsAsFile())
        return;

    url = MultipartForm::withFile (url, "crash_file", log, "text/plain");

    // The upload waits for the service on a thread of its own; the log goes only once the
    // service has it, so a failed upload is tried again by the next process.
    DetachedTask::launch ([url, log]
    {
        const auto status = postForStatus (url, crashReportTimeoutMs);

        if (status >= 200 && status < 300)
            log.deleteFile();
    });
}

void API_Adaptor::resetCrashLogUpload()
{
    uploadingCrash = false;
}
