#include "API_Adaptor.h"

#include "core/CrashHandler.h"
#include "core/JsonToJuce.h"

namespace
{
    /** Settings shared by every client of the process. */
    struct ClientSettings
    {
        juce::CriticalSection lock;
        juce::String baseURL;
        API_Adaptor::Transport transport;
    };

    ClientSettings& getClientSettings()
    {
        static ClientSettings settings;
        return settings;
    }

    constexpr int restartPeriodMs = 100;
    constexpr int formCallTimeoutMs = 6000;
    constexpr int longCallTimeoutMs = 150000;
    constexpr int synchronousTimeoutMs = 5000;
    constexpr juce::uint32 maxAnswerAgeMs = 5000;
    constexpr int destructionWaitMs = 100000;
} // namespace

//==============================================================================
API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
}

API_Adaptor::~API_Adaptor()
{
    stopTimer();

    // Never killed by force: a thread killed inside the network layer would leave its locks held.
    signalThreadShouldExit();

    if (! waitForThreadToExit (destructionWaitMs))
    {
        jassertfalse;

        while (! waitForThreadToExit (1000)) {}
    }

    masterReference.clear();
}

//==============================================================================
void API_Adaptor::setBaseURL (const juce::String& url)
{
    auto& s = getClientSettings();
    const juce::ScopedLock sl (s.lock);
    s.baseURL = url;
}

juce::String API_Adaptor::getBaseURL()
{
    auto& s = getClientSettings();
    const juce::ScopedLock sl (s.lock);
    return s.baseURL;
}

juce::URL API_Adaptor::getEndpoint (const juce::String& path)
{
    return juce::URL (getBaseURL() + path);
}

void API_Adaptor::setTransport (Transport transport)
{
    auto& s = getClientSettings();
    const juce::ScopedLock sl (s.lock);
    s.transport = std::move (transport);
}

juce::String API_Adaptor::urlText (const juce::URL& url, bool withParameters)
{
    return url.toString (withParameters);
}

//==============================================================================
void API_Adaptor::addRequest (juce::URL url, RequestType type, juce::File file)
{
    const auto text = urlText (url, true);

    {
        const juce::ScopedLock sl (requestLock);

        for (int i = requests.size(); --i >= 0;)
            if (urlText (requests.getReference (i).url, true) == text)
                return;

        requests.add ({ std::move (url), type, std::move (file) });
    }

    if (isThreadRunning())
        startTimer (restartPeriodMs);
    else
        startThread();
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return requests.size();
}

API_Adaptor::Response API_Adaptor::makeAPICall (juce::URL url, bool synchronous)
{
    if (getBaseURL().isEmpty())
        return {};

    if (! synchronous)
    {
        addRequest (std::move (url), RequestType::formCall);
        return {};
    }

    postStoreAndAnnounce (url, synchronousTimeoutMs);

    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? Response() : responses.getLast();
}

juce::ValueTree API_Adaptor::get_ZS_UserInfo (juce::String email, bool synchronous)
{
    auto url = getEndpoint ("registration/get_user_info/").withParameter ("user_email", email);

    if (! synchronous)
    {
        addRequest (std::move (url), RequestType::formCall);
        return {};
    }

    const auto body = postStoreAndAnnounce (url, formCallTimeoutMs);

    juce::ValueTree user ("userData");
    JsonToJuceReader().ReadJsonSynchronous (body, user);
    return user;
}

juce::String API_Adaptor::postStoreAndAnnounce (const juce::URL& url, int timeoutMs)
{
    juce::String body;
    post (url, timeoutMs, false, body);
    saveResponse (url, body);
    sendChangeMessage();
    return body;
}

bool API_Adaptor::isDownloading (juce::File) const
{
    return false;
}

//==============================================================================
bool API_Adaptor::post (const juce::URL& url, int timeoutMs, bool checkExit, juce::String& body)
{
    body.clear();

    Transport transport;
    juce::String base;

    {
        auto& s = getClientSettings();
        const juce::ScopedLock sl (s.lock);
        transport = s.transport;
        base = s.baseURL;
    }

    // Only the configured service is ever contacted; without one every request fails at once.
    if (base.isEmpty() || ! urlText (url, false).startsWith (base))
        return ! (checkExit && threadShouldExit());

    if (transport)
    {
        body = transport (url, timeoutMs);
        return ! (checkExit && threadShouldExit());
    }

    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                             .withConnectionTimeoutMs (timeoutMs)
                                             .withNumRedirectsToFollow (5));

    if (checkExit && threadShouldExit())
        return false;

    if (stream != nullptr)
        body = stream->readEntireStreamAsString();

    return true;
}

void API_Adaptor::run()
{
    const CrashHandler::ThreadStack crashStack; // a stack overflow on an answer still leaves a crash log

    // Starting the timer is safe from any thread (JUCE locks its timer list); asking whether it
    // runs is not, so simply (re)start it.
    startTimer (restartPeriodMs);

    API_Request request;

    {
        const juce::ScopedLock sl (requestLock);

        if (requests.isEmpty())
            return;

        request = requests.removeAndReturn (0);
    }

    juce::String body;

    switch (request.type)
    {
        case RequestType::formCall:
            if (! post (request.url, formCallTimeoutMs, true, body))
                return;

            saveResponse (request.url, body);
            break;

        case RequestType::longCall:
            busy = true;
            post (request.url, longCallTimeoutMs, false, body);
            saveResponse (request.url, body);
            busy = false;
            break;

        case RequestType::fileDownload:
            // Downloads come with the web-service layer; nothing is stored.
            break;

        default:
            break;
    }

    sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    if (getNumQueuedRequests() > 0)
        startThread();

    removeOldResponses();
}

void API_Adaptor::changeListenerCallback (juce::ChangeBroadcaster*) {}

//==============================================================================
void API_Adaptor::saveResponse (juce::URL url, juce::String body)
{
    if (body.startsWith ("file"))
        return;

    Response r;
    r.body = body;
    JsonToJuceReader().ReadJsonSynchronous (body, r.tree);
    r.time = juce::Time::getMillisecondCounter();
    r.url = url;

    const auto address = urlText (url, false);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (urlText (responses.getReference (i).url, false) == address)
            responses.remove (i);

    responses.add (r);
}

void API_Adaptor::removeOldResponses()
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (now - responses.getReference (i).time) > maxAnswerAgeMs)
            responses.remove (i);
}

void API_Adaptor::removeResponse (const Response& r)
{
    const auto text = urlText (r.url, true);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (urlText (responses.getReference (i).url, true).equalsIgnoreCase (text))
            responses.remove (i);
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType (juce::URL url) const
{
    const auto address = urlText (url, false);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (urlText (responses.getReference (i).url, false) == address)
            return responses.getReference (i);

    return {};
}

juce::ValueTree API_Adaptor::getLastTree()
{
    removeOldResponses();

    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl (responseLock);
    return responses;
}
