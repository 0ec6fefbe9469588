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
        // The notifiers' callbacks first: a message one of them posts then lands before the marker.
        MessageThreadNotifier::dispatchPendingUpdates();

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

    /** Delivers what waits in MessageThreadNotifiers (a processor hears of its parameters that
        way), then runs the message loop until everything posted meanwhile has run; twice, so a
        notice or change message those deliveries start comes through too. Returns whether the
        loop got that far before timeoutMs. Timers are not waited for: wait for what they do. */
    inline bool settleNotices (int timeoutMs = 20000)
    {
        for (int round = 0; round < 2; ++round)
            if (! pumpQueuedMessages (timeoutMs))
                return false;

        return true;
    }

    /** Runs the message loop until a timer of periodMs, started now, has fired ticks times. The
        loop fires timers in the order they fall due, so a component's timer of that period (or a
        shorter one) that runs already has then fired at least ticks - 1 times, however late the
        loop ran. Returns whether it got there before timeoutMs. */
    inline bool pumpTimerTicks (int periodMs, int ticks, int timeoutMs = 20000)
    {
        struct Ticker : juce::Timer
        {
            int count = 0;
            void timerCallback() override   { ++count; }
        };

        Ticker ticker;
        ticker.startTimer (periodMs);
        return pumpUntil ([&] { return ticker.count >= ticks; }, timeoutMs);
    }

    /** For a check that something does NOT happen, which no event can show: runs everything
        already posted, then the message loop for about ms more, the chance a late timer tick or
        answer gets to show. Returns whether the posted work ran. */
    inline bool pumpForAbsence (int ms)
    {
        const bool ran = settleNotices();
        pumpFor (ms);
        return ran;
    }
} // namespace gktest
