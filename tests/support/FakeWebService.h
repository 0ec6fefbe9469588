#pragma once

#include "web/API_Adaptor.h"

#include <atomic>

namespace gktest
{
    /** Stands in for the web service: records every request it is given and answers from a
        fixed body; can hold the worker until released. Nothing leaves the machine. */
    class FakeWebService
    {
    public:
        FakeWebService()
        {
            API_Adaptor::setBaseURL ("http://127.0.0.1:9/");
            API_Adaptor::setTransport ([this] (const juce::URL& url, int timeoutMs)
                                       {
                                           {
                                               const juce::ScopedLock sl (lock);
                                               requests.add (url.toString (true));
                                               timeouts.add (timeoutMs);
                                           }

                                           if (holding)
                                               released.wait (5000);

                                           return answer;
                                       });
        }

        ~FakeWebService()
        {
            released.signal();
            API_Adaptor::setTransport ({});
            API_Adaptor::setBaseURL ({});
        }

        juce::StringArray getRequests() const
        {
            const juce::ScopedLock sl (lock);
            return requests;
        }

        juce::String answer { "{\"email\": \"a@b.c\", \"userId\": 7}" };
        std::atomic<bool> holding { false };
        juce::WaitableEvent released { true };
        juce::Array<int> timeouts;

    private:
        juce::CriticalSection lock;
        juce::StringArray requests;
    };
} // namespace gktest
