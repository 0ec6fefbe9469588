#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gktest
{
    /** A web service of our own inside the test executable: an HTTP server on 127.0.0.1 at a
        free port (or, with https, an HTTPS server with a self-signed certificate made when it
        starts). It answers canned replies per path, logs every request with its form fields in
        the order they came, and can delay, cut, redirect or send oversized or non-JSON answers.
        useAsService() points every client of the process at it until it goes. */
    class LocalWebService
    {
    public:
        /** One canned answer. */
        struct Reply
        {
            Reply() = default;
            Reply (int s, std::string b, std::string type = "application/json")
                : status (s), body (std::move (b)), contentType (std::move (type)) {}

            /** A redirect with the given status to location. */
            static Reply redirect (int s, std::string where)
            {
                Reply r (s, {}, "text/plain");
                r.location = std::move (where);
                return r;
            }

            int status = 200;
            std::string body = "{}";
            std::string contentType = "application/json";
            int delayMs = 0;                ///< waits this long before answering
            int pauseMs = 0;                ///< sends half the body, waits this long, then the rest
            bool cut = false;               ///< announces the body's length, sends half and hangs up
            size_t oversizeBytes = 0;       ///< streams this many bytes of 'x' (no length announced)
            std::string location;           ///< with a 3xx status, where to go
            size_t announcedBytes = 0;      ///< with cut: the length announced in place of the body's
            std::function<void()> beforeAnswer; ///< runs on the service's thread before it answers (after delayMs)
            std::function<void()> midway;       ///< with pauseMs: runs on the service's thread between the halves
        };

        /** One form field or attached file, in the order the request sent it. */
        struct Field
        {
            std::string name, value;
            std::string fileName;           ///< set for an attached file (value holds its bytes)
            std::string contentType;        ///< an attached file's type, as its part names it
        };

        struct Request
        {
            std::string method, path, authorization;
            std::vector<Field> fields;      ///< POST form fields, or a GET's query

            /** The names of the fields, in order. */
            juce::StringArray names() const;
            /** The value of the first field called name, or empty. */
            juce::String value (const juce::String& name) const;
            /** The whole request as text (fields and headers), for searching it for secrets. */
            juce::String text;
        };

        explicit LocalWebService (bool https = false);
        ~LocalWebService();

        bool isRunning() const;
        int getPort() const;

        /** "http://127.0.0.1:port/" (or "https://..."). */
        juce::String getBaseURL() const;

        /** Sets the base URL of every client to this service; restored to empty when it goes. */
        void useAsService();

        /** The reply for a path such as "/marketing/get_news/" (exact), replacing any before.
            Unknown paths get 404 with "{}". */
        void answer (const std::string& path, Reply reply);
        void answer (const std::string& path, const std::string& jsonBody);

        std::vector<Request> getRequests() const;
        std::vector<Request> getRequests (const std::string& path) const;
        void clearRequests();

        /** Waits (any thread, no message loop) until count requests have come, up to timeoutMs. */
        bool waitForRequests (size_t count, int timeoutMs = 20000) const;

        struct Impl;

    private:
        std::unique_ptr<Impl> impl;
        bool usedAsService = false;
    };
} // namespace gktest
