#include "API_Adaptor.h"

#include "core/CrashHandler.h"
#include "MultipartForm.h"
#include "core/DetachedTask.h"
#include "core/JsonToJuce.h"
#include "core/SafeFileWriter.h"
#include "core/globals.h"

#include <vector>

namespace
{
    /** Settings shared by every client of the process. */
    struct ClientSettings
    {
        juce::CriticalSection lock;
        juce::String baseURL;
        API_Adaptor::Transport transport;
        juce::String sessionToken;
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

    /** How long the destructor waits for a request in progress before it lets the worker go. */
    constexpr int destructionWaitMs = 2000;
    constexpr int readChunkBytes = 8192;
    constexpr int maxRedirects = 5;
    constexpr int downloadTimeoutMs = 20000;

    /** The host (without port) of an address "scheme://host[:port]/..."; empty when the address
        has no host or names a user ("user@host", where the text before "@" is not the host). */
    juce::String hostOf (const juce::String& address)
    {
        if (! address.contains ("://"))
            return {};

        const auto location = address.fromFirstOccurrenceOf ("://", false, false)
                                     .upToFirstOccurrenceOf ("/", false, false)
                                     .upToFirstOccurrenceOf ("?", false, false);

        if (location.containsAnyOf ("@\\"))
            return {};

        if (location.startsWith ("["))
            return location.upToFirstOccurrenceOf ("]", true, false);

        return location.upToFirstOccurrenceOf (":", false, false);
    }

    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]";
    }

    /** "scheme://host:port" of an address in lower case, the port written out (80 or 443 when
        the address names none); empty when the address has no host or an unusable port. Two
        addresses reach the same server only when these are equal. */
    juce::String originOf (const juce::String& address)
    {
        const auto host = hostOf (address);

        if (host.isEmpty())
            return {};

        const auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        const auto location = address.fromFirstOccurrenceOf ("://", false, false)
                                     .upToFirstOccurrenceOf ("/", false, false)
                                     .upToFirstOccurrenceOf ("?", false, false);
        auto port = location.substring (host.length());

        if (port.isEmpty())
            port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
        else if (! port.startsWithChar (':') || ! port.substring (1).containsOnly ("0123456789") || port.length() < 2)
            return {};
        else
            port = juce::String (port.substring (1).getLargeIntValue());

        return port.isEmpty() ? juce::String() : scheme + "://" + host.toLowerCase() + ":" + port;
    }

    /** The path of an address from the "/" after its host on; empty when it has none. */
    juce::String pathOf (const juce::String& address)
    {
        return address.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false);
    }

    /** A redirect's Location resolved against the address it came from ("scheme://host[:port]"
        for a path beginning with "/"); empty for any other relative form. */
    juce::String resolveLocation (const juce::URL& from, const juce::String& location)
    {
        if (location.contains ("://"))
            return location;

        if (! location.startsWith ("/") || location.startsWith ("//"))
            return {};

        const auto address = from.toString (false);
        const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
        return address.upToFirstOccurrenceOf ("://", true, false)
             + afterScheme.upToFirstOccurrenceOf ("/", false, false) + location;
    }

    /** Reads stream to its end into out: false when it failed, was cancelled, passed maxBytes,
        took longer than timeoutMs (0: no limit) or ended short of its announced length. */
    bool readAll (juce::WebInputStream& stream, juce::int64 maxBytes, int timeoutMs,
                  const std::function<bool()>& exitRequested, juce::OutputStream& out,
                  const std::function<void (juce::int64, juce::int64)>& progress = {})
    {
        const auto total = stream.getTotalLength();

        if (total > maxBytes)
            return false;

        juce::HeapBlock<char> chunk (readChunkBytes);
        juce::int64 received = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! stream.isExhausted())
        {
            if (exitRequested()
                || (timeoutMs > 0 && (juce::int32) (deadline - juce::Time::getMillisecondCounter()) <= 0))
                return false;

            const int got = stream.read (chunk.get(), readChunkBytes);

            if (got <= 0)
                break;

            received += got;

            if (received > maxBytes || ! out.write (chunk.get(), (size_t) got))
                return false;

            if (progress)
                progress (received, total);
        }

        return ! stream.isError() && ! exitRequested() && (total < 0 || received == total);
    }

    API_Adaptor::Response makeResponse (const juce::URL& url, const juce::String& body)
    {
        API_Adaptor::Response r;
        r.body = body;
        JsonToJuceReader().ReadJsonSynchronous (body, r.tree);
        r.time = juce::Time::getMillisecondCounter();
        r.url = url.withPOSTData (juce::MemoryBlock()); // an upload's body is not kept with its answer
        return r;
    }
} // namespace

//==============================================================================
struct API_Adaptor::Worker : public juce::ReferenceCountedObject
{
    Worker()  { ended.signal(); }

    /** Makes the worker and its downloads stop at their next chunk and drop what they get. Any
        thread. No connection is cancelled from here: a curl stream's cancel frees its handle
        under the thread reading it. A connection that hangs ends by its own time-out (curl's
        connection and low-speed limits), and the client lets go of the worker after its
        bounded wait. */
    void requestExit();

    /** Checks a connection being opened against the exit request: false (drop it) once the exit
        has been asked. */
    bool track (juce::WebInputStream* s)
    {
        const juce::ScopedLock sl (lock);
        return ! exitRequested || s == nullptr;
    }

    enum class DownloadStart { busy, started, joined, present, failed };

    /** Connects a download on the worker and starts its task: busy when all tasks are busy,
        joined when a transfer into the same target runs already (its end answers this client
        too), present when the target is there by now, failed when the connection failed or was
        refused. */
    DownloadStart startDownload (const API_Request& request);

    /** One transfer per target in the whole process: a second transfer into one target would
        recreate the partial file under the first, which then hands over a file that is not
        whole. Whoever asks for a target in transfer joins it and is answered at its end. */
    struct Transfer
    {
        juce::File target;
        Worker* producer;                               // the worker whose task writes it
        juce::ReferenceCountedArray<Worker> joiners;    // other clients waiting for it
    };

    static juce::CriticalSection& transferLock()
    {
        static juce::CriticalSection lock; // a leaf: nothing else is locked while it is held
        return lock;
    }

    static std::vector<Transfer>& transfers()
    {
        static std::vector<Transfer> list;
        return list;
    }

    /** Takes target's transfer off the list and returns the clients that joined it. */
    static juce::ReferenceCountedArray<Worker> endTransfer (const juce::File& target)
    {
        const juce::ScopedLock sl (transferLock());
        auto& list = transfers();

        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->target == target)
            {
                auto joiners = std::move (it->joiners);
                list.erase (it);
                return joiners;
            }

        return {};
    }

    /** Answers the clients that joined target's transfer, once it has ended: as a finished
        transfer (its file whole or gone), or as one that never connected. */
    static void answerJoiners (const juce::ReferenceCountedArray<Worker>& joiners, const juce::File& target, bool completed)
    {
        for (auto* joiner : joiners)
            if (! joiner->shouldExit())
                joiner->withClient ([&target, completed] (API_Adaptor& c)
                {
                    if (completed)
                    {
                        c.downloadFinished (target);
                    }
                    else
                    {
                        c.downloadAbandoned (target);
                        c.sendChangeMessage();
                    }
                });
    }

    /** Whether this worker waits for another client's transfer into file (any, when empty). */
    bool hasJoined (const juce::File& file)
    {
        const juce::ScopedLock sl (transferLock());

        for (const auto& t : transfers())
            if ((file == juce::File() || t.target.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
                && t.joiners.contains (this))
                return true;

        return false;
    }

    int numActiveDownloads() const;

    /** Waits until every download task has ended, up to the deadline. */
    void waitForDownloads (juce::uint32 deadline) const;

    bool shouldExit() const
    {
        const juce::ScopedLock sl (lock);
        return exitRequested;
    }

    /** Runs with the client under ownerLock, unless the client is gone. */
    template <typename Function>
    void withClient (Function&& f)
    {
        const juce::ScopedLock sl (ownerLock);

        if (client != nullptr)
            f (*client);
    }

    /** The thread body: one queued request, as the client's restart timer expects. */
    static void work (juce::ReferenceCountedObjectPtr<Worker> self)
    {
        const CrashHandler::ThreadStack crashStack; // a stack overflow on an answer still leaves a crash log
        self->withClient ([] (API_Adaptor& c) { c.startTimer (restartPeriodMs); });

        API_Request request;
        bool haveRequest = false;

        // While every download task is busy, downloads wait in their places and the requests
        // behind them go: a long transfer never holds up a search.
        const bool taskFree = self->numActiveDownloads() < maxDownloadTasks;

        {
            const juce::ScopedLock sl (self->lock);

            for (int i = 0; ! self->exitRequested && i < self->requests.size(); ++i)
            {
                if (taskFree || self->requests.getReference (i).type != RequestType::fileDownload)
                {
                    request = self->requests.removeAndReturn (i);
                    haveRequest = true;
                    break;
                }
            }
        }

        if (haveRequest)
            self->perform (request);

        const juce::ScopedLock sl (self->lock);
        self->running = false;
        self->ended.signal();
    }

    void perform (const API_Request& request)
    {
        juce::String body;

        switch (request.type)
        {
            case RequestType::formCall:
                if (! post (request.url, formCallTimeoutMs, this, body))
                    return;

                store (request.url, body, request.query);
                break;

            case RequestType::longCall:
                withClient ([] (API_Adaptor& c) { c.busy = true; });
                post (request.url, longCallTimeoutMs, this, body);
                store (request.url, body, request.query);
                withClient ([] (API_Adaptor& c) { c.busy = false; });
                break;

            case RequestType::fileDownload:
            {
                const auto start = startDownload (request);

                if (start == DownloadStart::busy)
                {
                    // every task is busy: the request waits at the head of the queue, and the
                    // restart timer brings the worker back for it
                    const juce::ScopedLock sl (lock);
                    requests.insert (0, request);
                    return;
                }

                if (start == DownloadStart::failed)
                    withClient ([&request] (API_Adaptor& c) { c.downloadAbandoned (request.file); });
                else if (start == DownloadStart::present)
                    withClient ([&request] (API_Adaptor& c) { c.answerAskers (request.file); });

                break;
            }

            default:
                break;
        }

        withClient ([] (API_Adaptor& c) { c.sendChangeMessage(); });
    }

    void store (const juce::URL& url, const juce::String& body, const juce::String& query)
    {
        if (body.startsWith ("file"))
            return;

        auto r = makeResponse (url, body); // parsed before the client is locked

        if (query.isNotEmpty())
            r.tree.setProperty ("query", query, nullptr);

        withClient ([&r] (API_Adaptor& c) { c.storeResponse (std::move (r)); });
    }

    mutable juce::CriticalSection lock;     // guards the members up to ended
    juce::Array<API_Request> requests;
    bool running = false;
    bool exitRequested = false;
    juce::WaitableEvent ended { true };     // signalled while no worker runs

    juce::CriticalSection ownerLock;        // held only briefly: storing, announcing, the timer
    API_Adaptor* client = nullptr;          // null once the client is gone

    mutable juce::CriticalSection downloadLock;             // guards downloads (worker, callers, tasks)
    juce::ReferenceCountedArray<DownloadTask> downloads;    // at most maxDownloadTasks
};

//==============================================================================
struct API_Adaptor::DownloadTask : public juce::ReferenceCountedObject
{
    DownloadTask (Worker& w, const API_Request& r)
        : owner (&w), url (r.url), target (r.file) {}

    /** Opens the connection (on the worker); false when it failed or was refused. */
    bool connect()
    {
        if (! isServiceAddress (url))
            return false;

        stream = open (url, false, downloadTimeoutMs, [this] (juce::WebInputStream*) { return ! shouldExit(); });
        return stream != nullptr;
    }

    /** Stops the transfer at its next chunk; the task then answers nothing. Any thread. The
        stream is not cancelled from here: a curl stream's cancel frees its handle under the
        reading thread. A stalled read ends by the connection's low-speed time-out, and the
        client lets go of the task after its bounded wait. */
    void requestExit()
    {
        const juce::ScopedLock sl (lock);
        exitRequested = true;
    }

    bool shouldExit() const
    {
        const juce::ScopedLock sl (lock);
        return exitRequested;
    }

    bool isFinished() const    { return ended.wait (0); }

    /** The task's thread: the transfer into the partial file, renamed once it is all there. */
    static void run (juce::ReferenceCountedObjectPtr<DownloadTask> self)
    {
        const CrashHandler::ThreadStack crashStack;
        self->transfer();
        self->ended.signal();
    }

    void transfer()
    {
        const auto partial = getPartialFile (target);
        bool complete = false;

        {
            const auto status = stream->getStatusCode();
            partial.deleteFile();
            juce::FileOutputStream out (partial);

            if (out.openedOk() && status >= 200 && status < 300)
            {
                complete = readAll (*stream, maxDownloadBytes, 0, [this] { return shouldExit(); }, out,
                                    [this] (juce::int64 received, juce::int64 total)
                                    {
                                        const int percent = total > 0 ? (int) (received * 100 / total) : 100;
                                        owner->withClient ([percent] (API_Adaptor& c) { c.downloadProgress = percent; });
                                    });
                out.flush();
                complete = complete && out.getStatus().wasOk();
            }
        }

        stream.reset();

        if (! (complete && partial.moveFileTo (target)))
            partial.deleteFile();

        // The target is whole (or gone) before anyone hears of it; a request from here on finds
        // the file, or starts a transfer of its own.
        const auto joiners = Worker::endTransfer (target);

        if (! shouldExit())
            owner->withClient ([this] (API_Adaptor& c) { c.downloadFinished (target); });

        Worker::answerJoiners (joiners, target, true);
    }

    const juce::ReferenceCountedObjectPtr<Worker> owner;
    const juce::URL url;
    const juce::File target;
    std::unique_ptr<juce::WebInputStream> stream;   // opened on the worker, read on the task's thread

    mutable juce::CriticalSection lock;             // guards exitRequested
    bool exitRequested = false;
    juce::WaitableEvent ended { true };             // signalled once the task's thread is done
};

void API_Adaptor::Worker::requestExit()
{
    {
        const juce::ScopedLock sl (lock);
        exitRequested = true;
    }

    const juce::ScopedLock sl (downloadLock);

    for (auto* task : downloads)
        task->requestExit();
}

API_Adaptor::Worker::DownloadStart API_Adaptor::Worker::startDownload (const API_Request& request)
{
    if (numActiveDownloads() >= maxDownloadTasks)
        return DownloadStart::busy;

    if (shouldExit())
        return DownloadStart::started; // the client is going: nobody is answered

    {
        const juce::ScopedLock sl (transferLock());

        for (auto& t : transfers())
        {
            if (t.target == request.file)
            {
                if (t.producer != this)
                    t.joiners.addIfNotAlreadyThere (this);

                return DownloadStart::joined;
            }
        }

        // A transfer leaves the list only once its file is in place: one that ended meanwhile
        // has left the whole file.
        if (request.file.existsAsFile())
            return DownloadStart::present;

        transfers().push_back ({ request.file, this, {} });
    }

    // From here the transfer is this worker's: every way out ends it and answers who joined.
    const auto abandon = [&request] (DownloadStart result)
    {
        answerJoiners (endTransfer (request.file), request.file, false);
        return result;
    };

    juce::ReferenceCountedObjectPtr<DownloadTask> task (new DownloadTask (*this, request));

    if (! task->connect())
        return abandon (DownloadStart::failed); // answered as a failed transfer; the change message still comes

    bool added = false;

    {
        const juce::ScopedLock sl (downloadLock);

        for (int i = downloads.size(); --i >= 0;)
            if (downloads.getUnchecked (i)->isFinished())
                downloads.remove (i);

        if (! shouldExit())
        {
            downloads.add (task);
            added = true;
        }
    }

    if (! added)
        return abandon (DownloadStart::started);

    if (! DetachedTask::launch ([task] { DownloadTask::run (task); }))
    {
        task->ended.signal();
        return abandon (DownloadStart::failed);
    }

    return DownloadStart::started;
}

int API_Adaptor::Worker::numActiveDownloads() const
{
    const juce::ScopedLock sl (downloadLock);
    int n = 0;

    for (auto* task : downloads)
        if (! task->isFinished())
            ++n;

    return n;
}

void API_Adaptor::Worker::waitForDownloads (juce::uint32 deadline) const
{
    juce::ReferenceCountedArray<DownloadTask> tasks;

    {
        const juce::ScopedLock sl (downloadLock);
        tasks = downloads;
    }

    for (auto* task : tasks)
        task->ended.wait (juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter())));
}

//==============================================================================
API_Adaptor::API_Adaptor()
    : worker (new Worker())
{
    worker->client = this;
    responses.ensureStorageAllocated (4);

    // The weak reference's shared pointer is made here, once: the task threads that post
    // answers to askers only read it afterwards.
    const juce::WeakReference<API_Adaptor> primed (this);
    scheduleCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    stopTimer();

    // The worker is asked to stop at its next chunk; one still busy after the wait is let go (never
    // killed): it keeps its own state alive and drops what it gets, since the client is gone.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) destructionWaitMs;
    worker->requestExit();
    worker->ended.wait (destructionWaitMs);
    worker->waitForDownloads (deadline);

    {
        // The tasks hold the worker: letting go of them here breaks the cycle. One still running
        // keeps itself alive until its thread ends.
        const juce::ScopedLock sl (worker->downloadLock);
        worker->downloads.clear();
    }

    {
        const juce::ScopedLock sl (worker->ownerLock);
        worker->client = nullptr;
    }

    stopTimer(); // the worker may have restarted it meanwhile
    masterReference.clear();
}

//==============================================================================
void API_Adaptor::setBaseURL (const juce::String& url)
{
    auto& s = getClientSettings();
    const juce::ScopedLock sl (s.lock);

    // Endpoints are appended to it, and an address counts as the service's only below a "/".
    s.baseURL = url.isEmpty() || url.endsWithChar ('/') ? url : url + "/";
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

void API_Adaptor::setSessionToken (const juce::String& token)
{
    auto& s = getClientSettings();
    const juce::ScopedLock sl (s.lock);
    s.sessionToken = token;
}

juce::String API_Adaptor::getOSField (bool withVersion)
{
   #if JUCE_MAC
    return withVersion ? "Mac OSX " + juce::SystemStats::getOperatingSystemName().fromLastOccurrenceOf (" ", false, false) + " (64)"
                       : juce::String ("OSX");
   #else
    const auto name = juce::SystemStats::getOperatingSystemName();
    return withVersion ? name + " (64)" : name;
   #endif
}

bool API_Adaptor::isServiceAddress (const juce::URL& url)
{
    const auto base = getBaseURL();
    const auto address = url.toString (false);
    const auto origin = originOf (base);

    // The same server (scheme, host and port), and a path below the base's own.
    if (origin.isEmpty() || originOf (address) != origin || ! pathOf (address).startsWith (pathOf (base)))
        return false;

    const auto scheme = url.getScheme();
    return scheme.equalsIgnoreCase ("https") || (scheme.equalsIgnoreCase ("http") && isLoopbackHost (hostOf (address)));
}

bool API_Adaptor::isAcceptableRedirect (const juce::URL& from, const juce::URL& to)
{
    const auto host = hostOf (to.toString (false));

    // The session token goes along: only to the service's own server, its port included.
    if (host.isEmpty() || originOf (to.toString (false)) != originOf (getBaseURL()))
        return false;

    if (to.getScheme().equalsIgnoreCase ("https"))
        return true;

    return to.getScheme().equalsIgnoreCase ("http") && from.getScheme().equalsIgnoreCase ("http") && isLoopbackHost (host);
}

juce::File API_Adaptor::getPartialFile (const juce::File& target)
{
    // Short, so that a target of any name the file system takes has room for it beside it.
    return target.getSiblingFile (".gk#" + juce::String::toHexString (target.getFullPathName().hashCode64()).paddedLeft ('0', 16) + ".part");
}

juce::String API_Adaptor::urlText (const juce::URL& url, bool withParameters)
{
    return url.toString (withParameters);
}

//==============================================================================
void API_Adaptor::addRequest (juce::URL url, RequestType type, juce::File file, juce::String query)
{
    const auto text = urlText (url, true);
    bool running = false;

    {
        const juce::ScopedLock sl (worker->lock);

        for (int i = worker->requests.size(); --i >= 0;)
        {
            const auto& queued = worker->requests.getReference (i);

            if (queued.type == type && queued.file == file && queued.query == query && urlText (queued.url, true) == text)
                return;
        }

        worker->requests.add ({ std::move (url), type, std::move (file), std::move (query) });
        running = worker->running;
    }

    if (running)
        startTimer (restartPeriodMs);
    else
        startWorker();
}

void API_Adaptor::startWorker()
{
    const juce::ScopedLock sl (worker->lock);

    if (worker->running || worker->exitRequested)
        return;

    worker->running = true;
    worker->ended.reset();

    juce::ReferenceCountedObjectPtr<Worker> self (worker);

    if (! DetachedTask::launch ([self] { Worker::work (self); }))
    {
        worker->running = false;
        worker->ended.signal();
    }
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (worker->lock);
    return worker->requests.size();
}

bool API_Adaptor::isWorkerRunning() const
{
    const juce::ScopedLock sl (worker->lock);
    return worker->running;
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

    return postStoreAndAnnounce (url, synchronousTimeoutMs);
}

bool API_Adaptor::makeAPICallAsync (juce::URL url, Callback onAnswer)
{
    return makeAPICallAsync (std::move (url), synchronousTimeoutMs, std::move (onAnswer));
}

bool API_Adaptor::makeAPICallAsync (juce::URL url, int timeoutMs, Callback onAnswer)
{
    if (getBaseURL().isEmpty())
        return false;

    juce::WeakReference<API_Adaptor> self (this);
    juce::ReferenceCountedObjectPtr<Worker> w (worker);

    // Performed beside the queue, never in it: the worker's order is left alone.
    return DetachedTask::launch ([self, w, url, timeoutMs, onAnswer]
    {
        juce::String body;
        post (url, timeoutMs, nullptr, body);
        auto answer = body.startsWith ("file") ? Response() : makeResponse (url, body);

        bool stored = false;
        w->withClient ([&] (API_Adaptor& c)
        {
            if (answer.time != 0)
                c.storeResponse (answer);

            c.sendChangeMessage();
            stored = true;
        });

        if (stored && onAnswer)
            juce::MessageManager::callAsync ([self, answer, onAnswer]
            {
                if (self != nullptr)
                    onAnswer (answer);
            });
    });
}

juce::ValueTree API_Adaptor::get_ZS_UserInfo (juce::String email, bool synchronous)
{
    auto url = getEndpoint ("registration/get_user_info/").withParameter ("user_email", email);

    if (! synchronous)
    {
        addRequest (std::move (url), RequestType::formCall);
        return {};
    }

    const auto body = postStoreAndAnnounce (url, formCallTimeoutMs).body;

    juce::ValueTree user ("userData");
    JsonToJuceReader().ReadJsonSynchronous (body, user);
    return user;
}

int API_Adaptor::postForStatus (const juce::URL& url, int timeoutMs)
{
    if (! isServiceAddress (url))
        return 0;

    const StreamTracker untracked = [] (juce::WebInputStream*) { return true; };
    auto stream = open (url, true, timeoutMs, untracked);

    if (stream == nullptr)
        return 0;

    juce::MemoryOutputStream discarded;
    return readAll (*stream, maxAnswerBytes, timeoutMs, [] { return false; }, discarded) ? stream->getStatusCode() : 0;
}

juce::String API_Adaptor::postOnly (const juce::URL& url, int timeoutMs)
{
    juce::String body;
    post (url, timeoutMs, nullptr, body);
    return body;
}

API_Adaptor::Response API_Adaptor::postStoreAndAnnounce (const juce::URL& url, int timeoutMs)
{
    juce::String body;
    post (url, timeoutMs, nullptr, body);

    Response answer;

    if (! body.startsWith ("file"))
    {
        answer = makeResponse (url, body);
        storeResponse (answer);
    }

    sendChangeMessage();
    return answer;
}

bool API_Adaptor::isDownloading (juce::File file) const
{
    {
        const juce::ScopedLock sl (worker->downloadLock);

        for (auto* task : worker->downloads)
            if (! task->isFinished()
                && (file == juce::File() || task->target.getFullPathName().equalsIgnoreCase (file.getFullPathName())))
                return true;
    }

    // a download that another client's transfer brings
    return worker->hasJoined (file);
}

int API_Adaptor::getNumActiveDownloads() const
{
    return worker->numActiveDownloads();
}

void API_Adaptor::downloadFinished (const juce::File& target)
{
    saveResponse (juce::URL (target), target.getFullPathName());
    downloadProgress = 0;
    sendChangeMessage();
    answerAskers (target);
}

void API_Adaptor::downloadAbandoned (const juce::File& target)
{
    saveResponse (juce::URL (target), target.getFullPathName());
    answerAskers (target);
}

void API_Adaptor::answerAskers (const juce::File& target)
{
    std::vector<DownloadCallback> callbacks;

    {
        const juce::ScopedLock sl (askerLock);

        for (int i = 0; i < askers.size();)
        {
            if (askers.getReference (i).target == target)
            {
                callbacks.push_back (askers.getReference (i).callback);
                askers.remove (i);
            }
            else
            {
                ++i;
            }
        }
    }

    if (callbacks.empty())
        return;

    Response answer;
    answer.body = target.getFullPathName();
    answer.url = juce::URL (target);
    answer.time = juce::Time::getMillisecondCounter();

    const juce::WeakReference<API_Adaptor> self (this);

    juce::MessageManager::callAsync ([self, answer, callbacks = std::move (callbacks)]
    {
        if (self == nullptr)
            return;

        for (const auto& callback : callbacks)
            callback (answer);
    });
}

//==============================================================================
std::unique_ptr<juce::WebInputStream> API_Adaptor::open (juce::URL url, bool usePost, int timeoutMs,
                                                        const StreamTracker& track)
{
    juce::String token;

    {
        auto& s = getClientSettings();
        const juce::ScopedLock sl (s.lock);
        token = s.sessionToken;
    }

    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        // Redirects are followed here, not by the connection, so that each one is checked.
        auto stream = std::make_unique<juce::WebInputStream> (MultipartForm::forConnection (url), usePost);
        stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (token.isNotEmpty())
            stream->withExtraHeaders ("Authorization: Bearer " + token);

        if (const auto formType = MultipartForm::contentTypeHeaderFor (url); formType.isNotEmpty())
            stream->withExtraHeaders (formType);

        if (! track (stream.get()))
            return {};

        if (! stream->connect (nullptr))
        {
            track (nullptr);
            return {};
        }

        const auto status = stream->getStatusCode();

        if (status < 300 || status >= 400 || status == 304)
            return stream;

        track (nullptr);
        const juce::URL next (resolveLocation (url, stream->getResponseHeaders()["Location"]));

        if (next.toString (false).isEmpty() || ! isAcceptableRedirect (url, next))
            return {};

        auto withForm = next;
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();

        for (int i = 0; i < names.size(); ++i)
            withForm = withForm.withParameter (names[i], values[i]);

        if (url.getPostDataAsMemoryBlock().getSize() > 0)
            withForm = withForm.withPOSTData (url.getPostDataAsMemoryBlock());

        url = usePost ? withForm : next;
    }

    return {};
}

bool API_Adaptor::post (const juce::URL& url, int timeoutMs, Worker* w, juce::String& body)
{
    body.clear();

    Transport transport;

    {
        auto& s = getClientSettings();
        const juce::ScopedLock sl (s.lock);
        transport = s.transport;
    }

    auto exitRequested = [w] { return w != nullptr && w->shouldExit(); };

    // Only the configured service is ever contacted; without one every request fails at once.
    if (! isServiceAddress (url))
        return ! exitRequested();

    if (transport)
    {
        body = transport (url, timeoutMs);
        return ! exitRequested();
    }

    const StreamTracker track = [w] (juce::WebInputStream* s) { return w == nullptr || w->track (s); };
    auto stream = open (url, true, timeoutMs, track);

    // The answer is read until it ends, the exit request comes or the time-out has passed once
    // more after connecting (a server that trickles never holds the worker for good).
    juce::MemoryOutputStream received;
    const bool complete = stream != nullptr && readAll (*stream, maxAnswerBytes, timeoutMs, exitRequested, received);

    track (nullptr);

    if (complete)
        body = received.toUTF8();

    return ! exitRequested();
}

void API_Adaptor::timerCallback()
{
    if (isWorkerRunning())
        return;

    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    if (getNumQueuedRequests() > 0)
        startWorker();

    removeOldResponses();
}

void API_Adaptor::changeListenerCallback (juce::ChangeBroadcaster*) {}

//==============================================================================
void API_Adaptor::saveResponse (juce::URL url, juce::String body)
{
    if (! body.startsWith ("file"))
        storeResponse (makeResponse (url, body));
}

void API_Adaptor::storeResponse (Response r)
{
    const auto address = urlText (r.url, false);
    const auto query = r.tree.getProperty ("query").toString();
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (urlText (responses.getReference (i).url, false) == address
            && responses.getReference (i).tree.getProperty ("query").toString() == query)
            responses.remove (i);

    responses.add (std::move (r));
}

void API_Adaptor::removeOldResponses()
{
    removeOldResponses (juce::Time::getMillisecondCounter());
}

void API_Adaptor::removeOldResponses (juce::uint32 now)
{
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

//==============================================================================
namespace
{
    constexpr int clipInfoTimeoutMs = 3000;
    constexpr int downloadAudioTimeoutMs = 10000;
    constexpr int uploadTimeoutMs = 20000;

    /** Control characters never belong in a file name. */
    bool hasControlCharacters (const juce::String& name)
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;

        return false;
    }

    /** root / each of names, or an empty File when a name could lead anywhere but into root: a
        "..", a name holding a separator, an absolute or home-relative name ("~" is one to
        getChildFile), or one that has nothing legal left. Every name is reduced to its legal
        form, and the resolved result must lie strictly inside root. Empty names and "." add
        nothing, as a doubled or leading "/" in an address does. */
    juce::File placeInside (const juce::File& root, const juce::StringArray& names)
    {
        auto result = root;

        for (const auto& name : names)
        {
            if (name.isEmpty() || name == ".")
                continue;

            if (name == ".." || name.containsAnyOf ("/\\") || juce::File::isAbsolutePath (name)
                || hasControlCharacters (name))
                return {};

            const auto legal = SafeFileWriter::legalFileName (name, {});

            if (legal.isEmpty() || legal == "." || legal == "..")
                return {};

            result = result.getChildFile (legal);
        }

        return result.isAChildOf (root) ? result : juce::File();
    }

    /** Downloads come only from the web service's own host, over its scheme or https (never
        downgraded from https). Without a service address nothing is accepted. */
    bool isOnServiceHost (const juce::URL& url)
    {
        const auto base = API_Adaptor::getBaseURL();
        const auto baseHost = hostOf (base);
        const auto host = hostOf (url.toString (false));

        if (baseHost.isEmpty() || ! host.equalsIgnoreCase (baseHost))
            return false;

        const auto scheme = url.getScheme();
        return scheme.equalsIgnoreCase ("https")
            || (scheme.equalsIgnoreCase ("http") && juce::URL (base).getScheme().equalsIgnoreCase ("http"));
    }

    /** The first value of the parameter called name, or empty. */
    juce::String parameterValue (const juce::URL& url, const juce::String& name)
    {
        const auto index = url.getParameterNames().indexOf (name);
        return index >= 0 ? url.getParameterValues()[index] : juce::String();
    }
} // namespace

juce::String API_Adaptor::userEmail (bool& present)
{
    present = userData.isValid() && userData.hasProperty ("email");
    return present ? userData.getProperty ("email").toString() : juce::String();
}

int API_Adaptor::loggedInUserId()
{
    return userData.isValid() && userData.hasProperty ("id") ? (int) userData.getProperty ("id") : -1;
}

juce::URL API_Adaptor::clipInfoRequest (int clipId, bool owned)
{
    if (clipId < 0)
        return {};

    auto url = getEndpoint ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (owned)
        url = url.withParameter ("owned", "1");

    bool hasEmail = false;

    if (const auto email = userEmail (hasEmail); email.isNotEmpty())
        url = url.withParameter ("email", email);

    return url;
}

juce::URL API_Adaptor::clipInfoForFilenameRequest (const juce::String& fileName, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};

    auto url = getEndpoint ("audioclip/get_audio_info/");

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    bool hasEmail = false;
    const auto email = userEmail (hasEmail);

    if (hasEmail)
        url = url.withParameter ("email", email);

    return url.withParameter ("filename", fileName);
}

juce::ValueTree API_Adaptor::getClipInfo (int clipId, bool synchronous, bool owned)
{
    auto url = clipInfoRequest (clipId, owned);

    if (url.isEmpty())
        return {};

    if (! synchronous)
    {
        addRequest (std::move (url), RequestType::formCall);
        return {};
    }

    juce::String body;
    post (url, clipInfoTimeoutMs, nullptr, body);

    if (body.startsWith ("file"))
        return juce::ValueTree ("response");

    auto answer = makeResponse (url, body);
    storeResponse (answer);
    return answer.tree;
}

juce::ValueTree API_Adaptor::getClipInfoForFilename (juce::String fileName, bool synchronous, juce::String pack)
{
    auto url = clipInfoForFilenameRequest (fileName, pack);

    if (url.isEmpty())
        return {};

    if (! synchronous)
    {
        addRequest (std::move (url), RequestType::formCall);
        return {};
    }

    return postStoreAndAnnounce (url, clipInfoTimeoutMs).tree;
}

bool API_Adaptor::getClipInfoAsync (int clipId, bool owned, Callback onAnswer)
{
    const auto url = clipInfoRequest (clipId, owned);
    return ! url.isEmpty() && makeAPICallAsync (url, clipInfoTimeoutMs, std::move (onAnswer));
}

bool API_Adaptor::getClipInfoForFilenameAsync (const juce::String& fileName, const juce::String& pack, Callback onAnswer)
{
    const auto url = clipInfoForFilenameRequest (fileName, pack);
    return ! url.isEmpty() && makeAPICallAsync (url, clipInfoTimeoutMs, std::move (onAnswer));
}

void API_Adaptor::downloadAudio (int clipId, juce::String pack, bool owned)
{
    auto url = getEndpoint ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));
    bool hasEmail = false;
    const auto email = userEmail (hasEmail);

    if (hasEmail)
        url = url.withParameter ("email", email);

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    if (owned)
        url = url.withParameter ("owned", "1");

    juce::String body;
    post (url, downloadAudioTimeoutMs, nullptr, body);

    juce::ValueTree description ("resp");
    JsonToJuceReader().ReadJsonSynchronous (body, description);

    const auto link = description.hasProperty ("download_link") ? description.getProperty ("download_link").toString()
                    : description.getProperty ("preview_link").toString();

    if (link.isNotEmpty())
        download (juce::URL (link));
}

juce::ValueTree API_Adaptor::uploadAudio (juce::File file, juce::String pack, bool)
{
    return uploadAudioForUser (loggedInUserId(), std::move (file), std::move (pack));
}

juce::ValueTree API_Adaptor::uploadAudioForUser (int userId, juce::File file, juce::String pack)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || file.getSize() > maxUploadBytes)
        return {};

    if (userId == -1)
        return {};

    auto url = getEndpoint ("audioclip/upload_audio/")
                   .withParameter ("user_id", juce::String (userId))
                   .withParameter ("title", file.getFileNameWithoutExtension());

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    url = MultipartForm::withFile (url, "audio_file", file, "audio/wav");

    juce::String body;
    post (url, uploadTimeoutMs, nullptr, body);

    if (body.startsWith ("file"))
        return juce::ValueTree ("response");

    auto answer = makeResponse (url, body);
    storeResponse (answer);
    return answer.tree;
}

void API_Adaptor::download (juce::URL url)
{
    if (url == juce::URL())
        return;

    // A refused address has no place, and is not fetched at all.
    if (const auto file = getLocalFileForDownload (url); file != juce::File())
        addDownload (url, file);
}

bool API_Adaptor::download (juce::URL url, DownloadCallback onFinished)
{
    if (url == juce::URL())
        return false;

    const auto file = getLocalFileForDownload (url);

    if (file == juce::File())
        return false;

    {
        // registered before the request is queued, so its end cannot pass unseen
        const juce::ScopedLock sl (askerLock);
        askers.add ({ file, std::move (onFinished) });
    }

    if (file.existsAsFile())
        answerAskers (file);
    else
        addDownload (url, file);

    return true;
}

void API_Adaptor::addDownload (juce::URL url, juce::File file)
{
    if (file == juce::File() || file.existsAsFile())
        return;

    file.getParentDirectory().createDirectory();
    addRequest (std::move (url), RequestType::fileDownload, std::move (file));
}

//==============================================================================
juce::File getLocalFileForDownload (juce::URL url)
{
    if (! isOnServiceHost (url))
        return {};

    const auto address = url.toString (false);
    const auto base = API_Adaptor::getBaseURL();

    if (address == base + "presets/download_preset/")
    {
        const auto product = parameterValue (url, "product_name");
        const auto preset = parameterValue (url, "preset_name");

        if (product.equalsIgnoreCase ("SFZ"))
            return placeInside (sampleBanksDir(), { preset });

        // Named as the plug-in's save names it: a "/" in a store name ("AC/DC") is left out
        // there, never taken for a folder. A name with nothing legal in it is refused as it is.
        const auto fileName = SafeFileWriter::legalFileName (preset, ".fx");
        return placeInside (presetDir(), { product, fileName.isNotEmpty() ? fileName : preset + ".fx" });
    }

    // The sub-path (after the first "/" behind the host, without parameters), written with
    // forward slashes; each name is decoded on its own, so an escaped separator stays inside
    // its name (and is refused there) instead of adding a level.
    const auto subPath = url.getSubPath (false).replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
    juce::StringArray names;

    for (const auto& piece : juce::StringArray::fromTokens (subPath, "/", {}))
        names.add (juce::URL::removeEscapeChars (piece));

    if (address.contains ("sound-bourse"))
        names.insert (0, "API");

    const auto file = placeInside (downloadDirectory(), names);

    if (file.getFullPathName().endsWith ("_p.mp3"))
    {
        const auto name = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (const auto& ext : audio_exts)
            if (const auto full = file.getSiblingFile (name + ext); full.existsAsFile())
                return full;
    }

    return file;
}
