#pragma once

#include "support/MessagePump.h"

namespace gktest
{
    /** Runs what waits for the message thread now: the MessageThreadNotifiers' callbacks, every
        message posted before this call or by those callbacks, and one more round of both (a
        callback's message that triggers a notifier which posts again). Returns whether all of it
        ran within timeoutMs for each round. Timers are not waited for: wait for what they do. */
    inline bool runPostedWork (int timeoutMs = 20000)
    {
        for (int round = 0; round < 2; ++round)
        {
            MessageThreadNotifier::dispatchPendingUpdates();

            if (! pumpQueuedMessages (timeoutMs))
                return false;
        }

        return true;
    }
} // namespace gktest
