#pragma once

#include "core/MessageThreadNotifier.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace gktest
{
    /** Runs the message loop until condition() is true or timeoutMs has passed (generous: the
        suite runs on loaded machines and under sanitizers). Returns whether the condition was
        met. Call on the message thread. */
    inline bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return condition();

            MessageThreadNotifier::dispatchPendingUpdates();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    /** Runs the message loop until everything posted to it before this call has run (a marker
        posted behind it comes through), or timeoutMs has passed. Returns whether it did. */
    inline bool pumpQueuedMessages (int timeoutMs = 20000)
    {
        auto reached = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([reached] { reached->store (true); });
        return pumpUntil ([reached] { return reached->load(); }, timeoutMs);
    }

    /** Runs the message loop for about ms milliseconds (lets timers and async calls fire). Both
        pumps first deliver what waits in MessageThreadNotifiers, without waiting for its timer. */
    inline void pumpFor (int ms)
    {
        MessageThreadNotifier::dispatchPendingUpdates();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
} // namespace gktest
