#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "web/SearchParameters.h"

#include <atomic>
#include <functional>

//==============================================================================
/**
    The client of the maker's web service: a queue of requests that its worker thread
    "API connection" performs one at a time, file downloads that run on tasks of their own, the
    answers it received (parsed into trees) kept for a few seconds, and a change message for
    every finished request. Answers are not routed to whoever asked: listeners look through the
    stored answers for the addresses they asked for. Only a download asked for with a callback
    (download (url, onFinished)) is also handed to its asker alone.

    Every request goes to the one configured base URL (setBaseURL); while it is empty, nothing
    leaves the machine: requests are answered as failed connections (an empty answer). Only https
    addresses are contacted, except on the loopback host; the certificate is always checked.
    Redirects are followed here, at most 5, and only to the service's own host without leaving
    https. An answer over maxAnswerBytes counts as a failed connection, a download over
    maxDownloadBytes is stopped and removed. Tests can put a transport of their own in place of
    the network for form requests (setTransport).

    A download goes into a hidden sibling of its target, renamed to the target once it has all
    arrived; a failed one is deleted and still answered. One transfer per target runs in the
    process: a download asked for while its target is in transfer (by this client or another)
    joins that transfer and is answered once it has ended, never by a second one. At most 10
    downloads run per client; a further one waits in the queue for a free task while the
    requests behind it go.

    Threads: addRequest, makeAPICall and the answer accessors from any thread; the worker
    "API connection" runs the queued requests; download tasks run on their own threads; the
    restart timer, all listeners and the asynchronous forms' callbacks run on the message thread.

    Shut-down is bounded: the worker's queue and connection live in an object that the worker
    thread keeps alive, so the client never waits for a hung request. Its destructor asks the
    connections in progress to stop at their next chunk (never cancelling a stream from another
    thread, which races JUCE's curl stream), waits up to 2000 ms for the worker and its
    downloads and then lets go; a thread that ends later finds no client and drops its answer.
    No thread is ever killed.
*/
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    enum class RequestType
    {
        formCall = 1,       ///< form POST answered with JSON, 6000 ms connection time-out
        fileDownload = 3,   ///< a file download into the request's file
        longCall = 4        ///< form POST with a 150000 ms time-out; sets busy while it runs
    };

    /** One queued request, copied by value. */
    struct API_Request
    {
        juce::URL url;
        RequestType type = RequestType::formCall;
        juce::File file;
        juce::String query;     ///< the asking panel's name, put on the answer as "query"; not sent
    };

    /** One stored answer; a default Response stands for "no answer". */
    struct Response
    {
        juce::String body;                      ///< the raw answer text
        juce::ValueTree tree { "response" };    ///< the JSON answer; empty when the body is not JSON
        juce::uint32 time = 0;                  ///< millisecond counter when stored
        juce::URL url;                          ///< the request URL with its parameters
    };

    /** What performs a form request in place of the network: the answer body, empty for a
        failed connection. Called on the thread that performs the request. */
    using Transport = std::function<juce::String (const juce::URL& url, int timeoutMs)>;

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    /** The web service's base address, ending in "/"; empty (offline) until the plug-in sets
        it. Any thread. */
    static void setBaseURL (const juce::String& url);
    static juce::String getBaseURL();

    /** The base address followed by an endpoint path such as "registration/get_user_info/". */
    static juce::URL getEndpoint (const juce::String& path);

    /** Replaces the network for every client's form requests; an empty function restores it. */
    static void setTransport (Transport transport);

    /** The session token of the logged-in user, held in memory only; sent as an Authorization
        header to the service alone, never stored in an answer, a file or a log. Any thread. */
    static void setSessionToken (const juce::String& token);

    /** The "OS" field of the service's forms: "Mac OSX " + the version + " (64)" (withVersion)
        or "OSX" on macOS; elsewhere the system's name (with " (64)" when withVersion). */
    static juce::String getOSField (bool withVersion);

    /** Whether url may be contacted at all: it lies under the base URL, over https or on the
        loopback host. */
    static bool isServiceAddress (const juce::URL& url);

    /** Whether a redirect from one address to another may be followed: to the service's host,
        over https, or over http on the loopback host when the request was http already. */
    static bool isAcceptableRedirect (const juce::URL& from, const juce::URL& to);

    //==============================================================================
    /** Queues a request unless one with the same full URL text, type, file and query is queued
        already, then starts the worker (or its restart timer). Any thread. */
    void addRequest (juce::URL url, RequestType type, juce::File file = {}, juce::String query = {});

    /** Synchronous: posts on the calling thread, stores and announces the answer and returns
        that answer (never a newer one stored meanwhile). Otherwise queues a formCall and returns
        a default Response. With no base URL nothing is sent and a default Response is returned. */
    Response makeAPICall (juce::URL url, bool synchronous);

    /** What an asynchronous call hands back on the message thread. */
    using Callback = std::function<void (const Response&)>;

    /** The synchronous call, for interface callers: posts on a thread of its own with the given
        time-out, stores and announces the answer, and calls onAnswer with that answer on the
        message thread, unless this client has gone by then. False, and nothing sent (onAnswer is
        never called), with no base URL or no thread to post on. Any thread. */
    bool makeAPICallAsync (juce::URL url, int timeoutMs, Callback onAnswer);

    /** The same with makeAPICall's synchronous time-out. */
    bool makeAPICallAsync (juce::URL url, Callback onAnswer);

    /** Queues (or, synchronous, performs) "registration/get_user_info/" with "user_email".
        Queued: returns an invalid tree, the answer arrives with the change message. Synchronous:
        the answer as a tree of type "userData". */
    juce::ValueTree get_ZS_UserInfo (juce::String email, bool synchronous);

    /** True while one of this client's downloads is unfinished, into file (compared ignoring
        case), or any when file is empty. */
    bool isDownloading (juce::File file) const;

    /** The number of this client's unfinished download tasks. */
    int getNumActiveDownloads() const;

    //==============================================================================
    // Store clips and downloads

    /** Asks "audioclip/get_audio_info/" about store clip clipId ("id"; "owned" = "1" when owned;
        "email" when not empty). Synchronous: posts on the calling thread (3000 ms), stores the
        answer without a change message and returns its tree; otherwise queued (an invalid
        tree). A negative id sends nothing. */
    juce::ValueTree getClipInfo (int clipId, bool synchronous, bool owned);

    /** The same request by file name ("pack" when not empty; "email" when the user tree has
        one; "filename"). Synchronous: stores and announces the answer and returns the newest
        stored answer's tree. Queued, or an empty file name: an invalid tree. */
    juce::ValueTree getClipInfoForFilename (juce::String fileName, bool synchronous, juce::String pack);

    /** The synchronous forms of getClipInfo and getClipInfoForFilename posted by
        makeAPICallAsync with their time-out (the answer stored, announced and handed to onAnswer
        on the message thread). False, and nothing sent, for a negative id, an empty file name or
        no base URL. The request is made here, from the user tree: message thread. */
    bool getClipInfoAsync (int clipId, bool owned, Callback onAnswer);
    bool getClipInfoForFilenameAsync (const juce::String& fileName, const juce::String& pack, Callback onAnswer);

    /** Asks for clip clipId's description (synchronous, 10000 ms; not stored) and downloads its
        "download_link", or its "preview_link" when it has none. */
    void downloadAudio (int clipId, juce::String pack, bool owned);

    /** Uploads an audio file as a store clip ("audioclip/upload_audio/": "user_id", "title",
        "pack" when not empty, and the file), synchronous (20000 ms); returns the newest stored
        answer's tree. An invalid tree, and nothing sent, for a missing or empty-named file, a
        folder, a file over 200,000,000 bytes or while nobody is logged in. The flag changes
        nothing. Only ever called on an explicit user action. Reads the user tree: message
        thread, or a worker through uploadAudioForUser. */
    juce::ValueTree uploadAudio (juce::File file, juce::String pack, bool flag);

    /** The same upload in the name of userId, which the caller took from the user tree on the
        message thread (-1: nobody logged in, nothing sent). Any thread: reads no shared tree. */
    juce::ValueTree uploadAudioForUser (int userId, juce::File file, juce::String pack);

    /** Queues a download of url into getLocalFileForDownload (url); an empty URL, or one that
        has no local place, does nothing. */
    void download (juce::URL url);

    /** Queues a download of url into file, creating its folder; nothing when file exists or is
        empty. */
    void addDownload (juce::URL url, juce::File file);

    /** What a download asked for by one asker hands back: the download's answer ("file" URL,
        the local path as body), on the message thread. */
    using DownloadCallback = std::function<void (const Response&)>;

    /** download (url) for one asker: onFinished gets this download's answer once the file has
        arrived, or once it failed (the file is then absent), on the message thread, unless this
        client has gone. A file that is there already is answered at once. The answer is
        stored and announced as for every download, so listeners still see it; only the askers
        of its file are called. False, and nothing asked, for a URL without a local place. Any
        thread. */
    bool download (juce::URL url, DownloadCallback onFinished);

    //==============================================================================
    /** Sends the crash log a crashed process left ("crashlogs/report_crash/": "product_name",
        "version", "OS", "user_email", then the file as "crash_file"), on a thread of its own,
        and deletes it once the service has taken it (a 2xx answer); a failed upload leaves it
        for the next process. The constructor schedules it once per process; nothing happens
        when this client has gone by then. Message thread. */
    void sendCrashLog (juce::URL url);

    /** Lets the next client schedule the crash log again (the flag is otherwise set once per
        process). For tests. */
    static void resetCrashLogUpload();

    //==============================================================================
    // Searches. Message thread; each queues its form call (a query given asks for its panel:
    // the answer's "query" property names it).

    /** The last search asked for; the browser edits it directly. Message thread. */
    SearchParameters currentSearch;

    /** Takes query as the current search and asks for it by kind (others send nothing). */
    void refreshSearch (SearchParameters query);

    /** Asks for the next page of the current search, when there is one. */
    void nextPageOfSearchResults();

    /** Asks for one page of a pack's clips, and makes that pack view the current search. */
    void viewPack (int packId, int page);

    /** The three above for a query of the caller's own (one per browser panel): the request
        carries "query" = queryName, which the client takes off again and puts on the stored
        answer's tree, so each panel can tell its answers. */
    void refreshSearch (SearchParameters& query, const juce::String& queryName);
    void nextPageOfSearchResults (SearchParameters& query, const juce::String& queryName);
    void viewPack (SearchParameters& query, const juce::String& queryName, int packId, int page);

    /** The form of a search, as refreshSearch sends it; an empty URL for an unknown kind. */
    static juce::URL makeSearchURL (const SearchParameters& query);

    /** The form of a pack view. */
    static juce::URL makePackViewURL (int packId, int page);

    /** Asks for the first page of a store preset pack ("presets/get_presets/": "pack_id",
        "search" empty, "page" 1, "user_email" when set) and makes it the query: a presets
        search of that pack on page 1 of 1. */
    void viewPresetPack (SearchParameters& query, const juce::String& queryName, int packId);

    /** The form of a preset pack view. */
    static juce::URL makePresetPackViewURL (int packId);

    /** Formats a float in its shortest form with at most six significant digits (80, 92.5). */
    static juce::String formatFloat (float value);

    //==============================================================================
    // Account and user

    /** Creates an account ("customer/register/": "email", "password", "user_name"),
        synchronous (6000 ms); the answer as a tree of type "response". The password travels
        in this request's body only: the request is neither queued nor stored. */
    static juce::ValueTree customerRegistration (juce::String email, juce::String userName, juce::String password);

    /** Queues "registration/get_user_info/" with "user_id"; an id of 0 or less sends nothing. The
        flag changes nothing. Returns an invalid tree. */
    juce::ValueTree getUserInfo (int userId, bool synchronous);

    /** Sends "user_email" and every property of userTree whose text is not empty, in order
        ("registration/set_user_info/", synchronous, 3000 ms). A property holding a password is
        never sent. */
    static void setUserInfo (juce::ValueTree userTree);

    /** The error report ("send_error_email/": "subject", "message"), synchronous, 5000 ms. */
    static void sendEmail (juce::String subject, juce::String message);

    /** Queues "updates/get_all_current_versions/" with "OS". */
    void getAllCurrentVersions();

    /** Posts url on the calling thread and returns the answer's text (empty without a
        connection): neither queued, stored nor announced, so a form carrying a password or a
        picture leaves no copy behind. Any thread; the interface calls it from a worker. */
    static juce::String postOnly (const juce::URL& url, int timeoutMs);

    //==============================================================================
    // Store: purchases and information

    /** Buys a preset ("presets/purchase/") or a clip ("clips/purchase"), synchronous (20000 ms):
        true when the item is now the user's. Keeps the balance, shows the notices. Workers only:
        interface callers use the forms with a confirmation. */
    bool purchase_preset (int presetId);
    bool purchaseAudioClip (int clipId);

    /** Asks the confirmation naming itemName; once it is given, buys on a thread of its own and
        calls onDone with the result on the message thread, unless this client has gone. */
    void purchase_preset (int presetId, const juce::String& itemName, std::function<void (bool)> onDone);
    void purchaseAudioClip (int clipId, const juce::String& itemName, std::function<void (bool)> onDone);

    /** Asks the user whether to buy itemName, calling answer (true to buy) on the message thread. */
    using PurchaseConfirmation = std::function<void (const juce::String& itemName, std::function<void (bool)> answer)>;

    /** Replaces the confirmation dialog (tests answer it); an empty function restores it. */
    static void setPurchaseConfirmation (PurchaseConfirmation confirmation);

    /** Queues "presets/CW_asset_purchased/" with "user_id" and "id". */
    void setPresetPurchased (int assetId);

    /** Queue "presets/get_pack/" ("pack_id") and "pack/get_pack_info/" ("id"). */
    void getPresetPackInfo (int packId);
    void getPackInfo (int packId);

    /** Queues the download of a preset by name for plugin ("presets/download_preset/":
        "preset_name", "product_name" = the plug-in's name without a leading "ZS ") into the
        plug-in's own preset folder (named in full: presets folder / getName() / name ".fx",
        without the characters a file name may not hold). False, and nothing queued, when the
        file is there or the name has no place there. */
    bool downloadPreset (juce::String presetName, juce::AudioProcessor* plugin);

    /** Queues the upload "presets/upload_preset/" of a saved preset file: the record's
        non-empty properties as form fields (its "product_version" is first set to "8.30"), the
        "id" of its "asset" child as "audio_clip" (unless it is -1 or absent), the user's e-mail
        and the file as "preset_file" (type "txt"). What the store keeps private never leaves
        the machine: "state", "owned", "dirty", "price", the user ids, every link ("..._link")
        and every key ("...key..."). Nothing is sent while nobody is
        logged in or for a missing file. Returns at once; the answer comes with the change
        message. Only ever called on an explicit user action (the save panel's share switch). */
    void uploadPreset (juce::ValueTree meta, juce::File presetFile);

    /** Keys of a preset record that the store keeps for itself or that describe this machine's
        copy only ("state", "owned", "dirty", "price", the user ids, every "..._link" and every
        key holding "key"): never sent with an upload nor written into a shared file. */
    static bool isPrivateKey (const juce::String& key);

    /** Largest audio file uploadAudio sends. */
    static constexpr juce::int64 maxUploadBytes = 200000000;

    /** Largest answer read; a longer one is a failed connection. */
    static constexpr juce::int64 maxAnswerBytes = 16 * 1024 * 1024;

    /** Largest download kept; a longer one is stopped and removed. */
    static constexpr juce::int64 maxDownloadBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

    /** Unfinished downloads per client; a further one waits. */
    static constexpr int maxDownloadTasks = 10;

    /** Where a download is written until it has all arrived: a hidden sibling of target. */
    static juce::File getPartialFile (const juce::File& target);

    //==============================================================================
    /** Stores an answer, replacing any stored answer for the same address (and the same
        "query" tag); a body beginning with "file" is not stored. Sends no change message. Any
        thread. */
    void saveResponse (juce::URL url, juce::String body);

    /** Drops the answers older than 5000 ms. */
    void removeOldResponses();

    /** The same, with the millisecond counter's value given. */
    void removeOldResponses (juce::uint32 now);

    /** Removes every stored answer whose URL text with parameters equals r's, ignoring case. */
    void removeResponse (const Response& r);

    /** The newest stored answer for url's address (parameters not compared), or a default. */
    Response getMostRecentResponseOfType (juce::URL url) const;

    /** removeOldResponses, then the newest answer's tree, or an invalid tree. */
    juce::ValueTree getLastTree();

    /** A copy of the stored answers, oldest first, taken under the answers lock. */
    juce::Array<Response> getResponses() const;

    /** The number of queued requests not yet taken by the worker. */
    int getNumQueuedRequests() const;

    /** True while the worker performs a request. */
    bool isWorkerRunning() const;

    /** Starts the worker again while requests are queued, then drops old answers. Message
        thread (the restart timer). */
    virtual void threadComplete();

    /** Does nothing. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    std::atomic<bool> busy { false };           ///< a longCall is being sent
    std::atomic<int> downloadProgress { 0 };    ///< percent of the latest download report; 0 when done

    /** Guards responses (recursive); consumers hold it only while they count or copy. */
    juce::CriticalSection responseLock;
    juce::Array<Response> responses;

private:
    /** The worker's side: the queue, the connection in progress and the way back to the client;
        shared by the client and its worker thread, which keeps it alive. */
    struct Worker;

    /** One download, its connection made on the worker, its transfer on a thread of its own. */
    struct DownloadTask;

    void timerCallback() override;

    /** Starts the worker thread unless it runs. */
    void startWorker();

    /** Stores a parsed answer, replacing any for the same address. */
    void storeResponse (Response r);

    /** Checks a connection against the exit request: called with each stream opened and with
        null when it is done; false when the exit has been asked already. */
    using StreamTracker = std::function<bool (juce::WebInputStream*)>;

    /** Opens url (a POST of its form, or a GET), following redirects here; null when refused or
        failed. The stream returned is still tracked. */
    static std::unique_ptr<juce::WebInputStream> open (juce::URL url, bool usePost, int timeoutMs,
                                                       const StreamTracker& track);

    /** The POST of a form request; empty for a failed (or refused) connection. With a worker,
        its exit request ends the read at the next chunk and false is returned (drop the answer). */
    static bool post (const juce::URL& url, int timeoutMs, Worker* worker, juce::String& body);

    /** A synchronous request on the calling thread: posts, stores the answer, announces it and
        returns it. */
    Response postStoreAndAnnounce (const juce::URL& url, int timeoutMs);

    /** The requests of getClipInfo (a negative id: an empty URL) and getClipInfoForFilename. */
    static juce::URL clipInfoRequest (int clipId, bool owned);
    static juce::URL clipInfoForFilenameRequest (const juce::String& fileName, const juce::String& pack);

    /** The user tree's "email", and whether it has the property at all. */
    static juce::String userEmail (bool& present);

    /** The user tree's "id", -1 while nobody is logged in. */
    static int loggedInUserId();

    /** Schedules sendCrashLog when a crash log waits and none has been scheduled. */
    void scheduleCrashLog();

    /** Posts url synchronously (no queue, nothing stored); the answer's status, 0 without one. */
    static int postForStatus (const juce::URL& url, int timeoutMs);


    /** A purchase's form, or an empty URL (and the notice) while nobody is logged in. */
    static juce::URL makePurchaseURL (const juce::String& path, const juce::String& idField, int id);

    /** Stores a purchase's answer and acts on it: the balance, the notice, the result. */
    bool applyPurchaseAnswer (const juce::URL& url, const juce::String& body);

    /** The confirmation, then the purchase's post on a thread of its own, then its answer
        applied on the message thread, then onDone. */
    void purchaseAfterConfirmation (const juce::String& itemName, const juce::URL& url, std::function<void (bool)> onDone);


    /** A download task's end: answers it, announces it and calls the target's askers. The
        task's thread. */
    void downloadFinished (const juce::File& target);

    /** A download that never connected: answered as a transfer that failed (the answer names the
        target, which is not there), so that whoever waits for it, the askers among them, learns
        of its end. The worker. */
    void downloadAbandoned (const juce::File& target);

    /** Posts the answer for target to its askers (taking them off the list). Any thread. */
    void answerAskers (const juce::File& target);

    struct DownloadAsker
    {
        juce::File target;
        DownloadCallback callback;
    };

    juce::CriticalSection askerLock;        // guards askers; never held while calling out
    juce::Array<DownloadAsker> askers;      // registered downloads waiting for their file

    static juce::String urlText (const juce::URL& url, bool withParameters);

    juce::ReferenceCountedObjectPtr<Worker> worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};

//==============================================================================
/** The one local place of a download, from its URL alone: a preset download goes to the presets
    folder / "product_name" / "preset_name" ".fx" (the sample banks folder / "preset_name" for
    "SFZ"), store content to the downloads folder / "API" / its sub-path, anything else to the
    downloads folder / its sub-path; a "_p.mp3" preview resolves to an existing full-length
    sibling. Empty and "." pieces of the path add nothing.

    The place always lies inside its folder: only addresses on the web service's own host are
    placed (none while no service address is set), every name is reduced to a legal file name,
    and a URL with a ".." piece, a name holding a separator or an absolute name has no place.
    Such URLs give an empty File, and download() fetches nothing for them. Any thread; only
    reads the file system. */
juce::File getLocalFileForDownload (juce::URL url);
