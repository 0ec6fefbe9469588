#include "support/LocalWebService.h"

#include "web/API_Adaptor.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace gktest
{
    namespace
    {
        std::string decode (const std::string& s)
        {
            // Turns plus signs into spaces as well as resolving percent escapes: "a%20b+c" becomes
            // "a b c".
            return juce::URL::removeEscapeChars (juce::String (s)).toStdString();
        }

        // Serves both query strings and form bodies, which share one encoding. File name and
        // content type stay empty, since only multipart parts carry them.
        void addEncodedFields (const std::string& text, std::vector<LocalWebService::Field>& fields)
        {
            // Splitting comes before decoding, so an escaped & or = inside a value does not break
            // it: "a=1%262&b" gives a = "1&2" and b with an empty value. Only the first =
            // separates, so "a=1=2" gives a = "1=2". Empty pairs, as in "a=1&&b=2", are skipped.
            for (const auto& pair : juce::StringArray::fromTokens (juce::String (text), "&", {}))
                if (pair.isNotEmpty())
                    fields.push_back ({ decode (pair.upToFirstOccurrenceOf ("=", false, false).toStdString()),
                                        decode (pair.fromFirstOccurrenceOf ("=", false, false).toStdString()),
                                        {}, {} });
        }

        /** A self-signed certificate and its key for 127.0.0.1, made with the openssl tool. */
        bool makeCertificate (const juce::File& folder, juce::File& cert, juce::File& key)
        {
            cert = folder.getChildFile ("cert.pem");
            key = folder.getChildFile ("key.pem");

            juce::ChildProcess openssl;
            // The key is written without a passphrase (-nodes), so the server can load it
            // unattended. Passing the arguments as an array keeps paths with spaces whole.
            const juce::StringArray command { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                              "-subj", "/CN=127.0.0.1", "-days", "2",
                                              "-keyout", key.getFullPathName(), "-out", cert.getFullPathName() };

            if (! openssl.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return false;

            // Draining the output first keeps the tool from blocking on a full pipe; only then is
            // the wait for its exit meaningful.
            openssl.readAllProcessOutput();
            return openssl.waitForProcessToFinish (20000) && openssl.getExitCode() == 0
                && cert.existsAsFile() && key.existsAsFile();
        }
    } // namespace

    juce::StringArray LocalWebService::Request::names() const
    {
        juce::StringArray result;

        for (const auto& f : fields)
            result.add (f.name);

        return result;
    }

    // The first field of that name wins. A missing field and an empty one both give an empty
    // string; names() tells them apart.
    juce::String LocalWebService::Request::value (const juce::String& name) const
    {
        for (const auto& f : fields)
            if (name == juce::String (f.name))
                return juce::String::fromUTF8 (f.value.data(), (int) f.value.size());

        return {};
    }

    //==============================================================================
    struct LocalWebService::Impl
    {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        int port = -1;
        bool https = false;
        juce::TemporaryFile certFolder;

        // Guards replies and requests, which worker threads and the test's thread both use.
        // Mutable, so that the const getters and the const wait can lock it. The port and scheme
        // need no lock, being set before the listening thread starts.
        mutable std::mutex lock;
        mutable std::condition_variable arrived;
        std::map<std::string, Reply> replies;
        std::vector<Request> requests;

        // Runs on a worker thread before the reply is chosen, so a request is visible to tests
        // even while its answer is delayed or held.
        void log (const httplib::Request& req, std::vector<Field> fields)
        {
            Request r;
            r.method = req.method;
            r.path = req.path;
            r.authorization = req.get_header_value ("Authorization");
            r.fields = std::move (fields);

            // The target keeps the query as it was sent, still escaped, while the fields listed
            // below it are decoded.
            juce::String text (req.method + " " + req.target + "\n");

            for (const auto& [name, value] : req.headers)
                text << juce::String (name) << ": " << juce::String (value) << "\n";

            for (const auto& f : r.fields)
                text << juce::String (f.name) << "=" << juce::String (f.value) << "\n";

            r.text = text;

            {
                const std::lock_guard<std::mutex> sl (lock);
                requests.push_back (std::move (r));
            }

            // Notified after the lock is released, so a woken waiter need not block on it again.
            // All waiters are woken because each may want a different count.
            arrived.notify_all();
        }

        // The path is matched exactly and without its query; an unknown one gets 404 with an empty
        // JSON object. When several special modes are set, cut comes before pauseMs, and pauseMs
        // before oversizeBytes.
        void reply (const httplib::Request& req, httplib::Response& res)
        {
            Reply canned;
            bool known = false;

            {
                const std::lock_guard<std::mutex> sl (lock);

                if (auto it = replies.find (req.path); it != replies.end())
                {
                    // Copied so that the delay and the hooks below run without the lock: a held
                    // answer must not stop other requests from being logged, or the test from
                    // reading them. Changing the reply meanwhile does not affect this request.
                    canned = it->second;
                    known = true;
                }
            }

            if (! known)
            {
                res.status = 404;
                res.set_content ("{}", "application/json");
                return;
            }

            if (canned.delayMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (canned.delayMs));

            if (canned.beforeAnswer)
                canned.beforeAnswer();

            res.status = canned.status;

            if (! canned.location.empty())
                res.set_header ("Location", canned.location);

            if (canned.cut)
            {
                // The provider runs after this function has returned and canned is gone, so it
                // captures its own copy of the body.
                const auto body = canned.body;
                // The announced length exceeds what is sent. A 10-byte body announces 10 bytes,
                // sends 5 and then ends the connection; announcedBytes raises the claim further.
                const auto length = canned.announcedBytes > 0 ? canned.announcedBytes : body.size();
                res.set_content_provider (length, canned.contentType,
                                          [body] (size_t offset, size_t, httplib::DataSink& sink)
                                          {
                                              if (offset > 0)
                                                  return false; // hangs up after the first half

                                              sink.write (body.data(), body.size() / 2);
                                              return true;
                                          });
            }
            else if (canned.pauseMs > 0)
            {
                const auto body = canned.body;
                const auto pause = canned.pauseMs;
                const auto midway = canned.midway;
                res.set_content_provider (body.size(), canned.contentType,
                                          [body, pause, midway] (size_t offset, size_t, httplib::DataSink& sink)
                                          {
                                              // The first call sends the first half at once; the
                                              // next one runs midway, then pauses, then sends the
                                              // rest. A 7-byte body goes out as 3 bytes, then 4.
                                              // The pause holds only this request's worker thread.
                                              if (offset > 0)
                                              {
                                                  if (midway)
                                                      midway();

                                                  std::this_thread::sleep_for (std::chrono::milliseconds (pause));
                                              }

                                              const auto half = offset == 0 ? body.size() / 2 : body.size() - offset;
                                              return sink.write (body.data() + offset, half);
                                          });
            }
            else if (canned.oversizeBytes > 0)
            {
                const auto total = canned.oversizeBytes;
                // Chunked transfer announces no total length, so a client can notice the size only
                // while reading. For 100000 bytes the provider writes 65536, then 34464, and then
                // ends the stream.
                res.set_chunked_content_provider (canned.contentType,
                                                  [total] (size_t offset, httplib::DataSink& sink)
                                                  {
                                                      static const std::string block (65536, 'x');

                                                      if (offset >= total)
                                                      {
                                                          sink.done();
                                                          return true;
                                                      }

                                                      return sink.write (block.data(), std::min (block.size(), total - offset));
                                                  });
            }
            else
            {
                res.set_content (canned.body, canned.contentType.c_str());
            }
        }
    };

    //==============================================================================
    LocalWebService::LocalWebService (bool https)
        : impl (std::make_unique<Impl>())
    {
        impl->https = https;

        if (https)
        {
            const auto folder = impl->certFolder.getFile();
            folder.createDirectory();
            juce::File cert, key;

            // On failure there is no server and the port stays -1, so isRunning() returns false
            // and the destructor has nothing to stop.
            if (! makeCertificate (folder, cert, key))
                return;

            impl->server = std::make_unique<httplib::SSLServer> (cert.getFullPathName().toRawUTF8(),
                                                                 key.getFullPathName().toRawUTF8());
        }
        else
        {
            impl->server = std::make_unique<httplib::Server>();
        }

        // The handlers keep a plain pointer to the heap-allocated Impl; it stays valid because the
        // destructor joins the listening thread before impl is released.
        auto* self = impl.get();

        // Enough threads for every download a client runs at once, and more.
        impl->server->new_task_queue = [] { return new httplib::ThreadPool (32); };

        impl->server->Get (".*", [self] (const httplib::Request& req, httplib::Response& res)
        {
            std::vector<Field> fields;
            addEncodedFields (req.target.find ('?') != std::string::npos ? req.target.substr (req.target.find ('?') + 1)
                                                                         : std::string(),
                              fields);
            self->log (req, std::move (fields));
            self->reply (req, res);
        });

        impl->server->Post (".*", [self] (const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& content)
        {
            std::vector<Field> fields;

            if (req.is_multipart_form_data())
            {
                // The first callback opens a part and the second receives its data, possibly in
                // several pieces, so each piece is appended to the newest field.
                content ([&fields] (const httplib::MultipartFormData& part)
                         {
                             fields.push_back ({ part.name, {}, part.filename, part.content_type });
                             return true;
                         },
                         [&fields] (const char* data, size_t size)
                         {
                             fields.back().value.append (data, size);
                             return true;
                         });
            }
            else
            {
                std::string body;
                content ([&body] (const char* data, size_t size) { body.append (data, size); return true; });
                addEncodedFields (body, fields);
            }

            self->log (req, std::move (fields));
            self->reply (req, res);
        });

        // Binding here, before the thread starts, makes the port known at once and lets a failed
        // bind leave the thread unstarted.
        impl->port = impl->server->bind_to_any_port ("127.0.0.1");

        if (impl->port > 0)
        {
            impl->thread = std::thread ([self] { self->server->listen_after_bind(); });

            // A stop before the server runs would be missed, and its thread would never end.
            for (int i = 0; i < 2000 && ! impl->server->is_running(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    LocalWebService::~LocalWebService()
    {
        // Only a service that was made the base URL resets it. Stopping comes before joining, as
        // the listening thread returns only after a stop; a reply still held by beforeAnswer
        // delays the join until it is let go.
        if (usedAsService)
            API_Adaptor::setBaseURL ({});

        if (impl->server != nullptr)
            impl->server->stop();

        if (impl->thread.joinable())
            impl->thread.join();
    }

    bool LocalWebService::isRunning() const
    {
        return impl->port > 0 && impl->thread.joinable();
    }

    int LocalWebService::getPort() const
    {
        return impl->port;
    }

    juce::String LocalWebService::getBaseURL() const
    {
        return juce::String (impl->https ? "https" : "http") + "://127.0.0.1:" + juce::String (impl->port) + "/";
    }

    void LocalWebService::useAsService()
    {
        usedAsService = true;
        // Removes a transport installed earlier, such as a fake one, so that it no longer answers
        // in place of this server.
        API_Adaptor::setTransport ({});
        API_Adaptor::setBaseURL (getBaseURL());
    }

    void LocalWebService::answer (const std::string& path, Reply reply)
    {
        const std::lock_guard<std::mutex> sl (impl->lock);
        // Replaces an earlier reply for the same path, and may be called while the server runs.
        impl->replies[path] = std::move (reply);
    }

    void LocalWebService::answer (const std::string& path, const std::string& jsonBody)
    {
        Reply r;
        r.body = jsonBody;
        answer (path, std::move (r));
    }

    std::vector<LocalWebService::Request> LocalWebService::getRequests() const
    {
        const std::lock_guard<std::mutex> sl (impl->lock);
        return impl->requests;
    }

    std::vector<LocalWebService::Request> LocalWebService::getRequests (const std::string& path) const
    {
        std::vector<Request> result;

        // Filters a copy taken by the other overload, which does the locking; the mutex is not
        // recursive, so it must not be held here.
        for (auto& r : getRequests())
            if (r.path == path)
                result.push_back (r);

        return result;
    }

    void LocalWebService::clearRequests()
    {
        const std::lock_guard<std::mutex> sl (impl->lock);
        impl->requests.clear();
    }

    bool LocalWebService::waitForRequests (size_t count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> sl (impl->lock);
        // The condition is checked before sleeping, so requests that have already arrived count.
        // The count covers all paths since the last clearRequests(); the result is false if it is
        // not reached in time.
        return impl->arrived.wait_for (sl, std::chrono::milliseconds (timeoutMs),
                                       [this, count] { return impl->requests.size() >= count; });
    }
} // namespace gktest
