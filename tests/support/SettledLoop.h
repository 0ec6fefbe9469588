#pragma once

#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace gktest
{
    /** Delivers what waits in MessageThreadNotifiers (a processor hears of its parameters that
        way), then runs the message loop until everything posted meanwhile has run; twice, so a
        notice or change message those deliveries start comes through too. Returns whether the
        loop got that far before timeoutMs. Message thread. */
    inline bool settleNotices (int timeoutMs = 20000)
    {
        for (int round = 0; round < 2; ++round)
        {
            MessageThreadNotifier::dispatchPendingUpdates();

            if (! pumpQueuedMessages (timeoutMs))
                return false;
        }

        return true;
    }

    /** Runs the message loop until a timer of periodMs, started now, has fired ticks times. The
        loop fires timers in the order they fall due, so a component's timer of that period (or a
        shorter one) that runs already has then fired at least ticks - 1 times, however late the
        loop ran: for pictures of what such a timer draws. Returns whether it got there before
        timeoutMs. Message thread. */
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
} // namespace gktest
