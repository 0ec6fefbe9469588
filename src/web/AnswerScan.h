#pragma once

#include "API_Adaptor.h"

//==============================================================================
/**
    How a panel reads its client's answers: when ten or more are stored, the old ones (over
    5000 ms) are dropped first; then a copy is taken, so the answers lock is held only while
    counting and copying. Message thread.
*/
struct AnswerScan
{
    static juce::Array<API_Adaptor::Response> takeAnswers (API_Adaptor& client)
    {
        {
            const juce::ScopedLock sl (client.responseLock);

            if (client.responses.size() >= 10)
                client.removeOldResponses();
        }

        return client.getResponses();
    }

    /** Whether an answer is for the service's path (parameters not compared). */
    static bool isAnswerFor (const API_Adaptor::Response& r, const juce::String& path)
    {
        return r.url.toString (false) == API_Adaptor::getEndpoint (path).toString (false);
    }
};
