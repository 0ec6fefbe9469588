#pragma once

#include "web/API_Adaptor.h"

#include <atomic>
#include <memory>

namespace gktest
{
    /** Stands in for the web service: records every request it is given and answers from a
        fixed body; can hold the worker until released. Nothing leaves the machine.

        A worker may be inside the transport when the fake goes (a request that a clip's load
        sent just before the test ended): what the transport writes lives on until that call
        has returned. */
    class FakeWebService
    {
        struct State
        {
            juce::CriticalSection lock;
            juce::StringArray requests;
            juce::Array<int> timeouts;
            juce::String answer { "{\"email\": \"a@b.c\", \"userId\": 7}" };
            std::atomic<bool> holding { false };
            juce::WaitableEvent released { true };
        };

        std::shared_ptr<State> state = std::make_shared<State>();

    public:
        FakeWebService()
        {
            API_Adaptor::setBaseURL ("http://127.0.0.1:9/");
            API_Adaptor::setTransport ([s = state] (const juce::URL& url, int timeoutMs)
                                       {
                                           {
                                               const juce::ScopedLock sl (s->lock);
                                               s->requests.add (url.toString (true));
                                               s->timeouts.add (timeoutMs);
                                           }

                                           if (s->holding)
                                               s->released.wait (5000);

                                           return s->answer;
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
            const juce::ScopedLock sl (state->lock);
            return state->requests;
        }

        juce::String& answer = state->answer;
        std::atomic<bool>& holding = state->holding;
        juce::WaitableEvent& released = state->released;
        juce::Array<int>& timeouts = state->timeouts;
    };
} // namespace gktest
