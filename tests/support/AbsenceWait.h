#pragma once

#include "MessagePump.h"

namespace gktest
{
    /** For a check that something does NOT happen, which no event can show: runs everything
        already queued, then the message loop for about ms more, the chance a late timer tick or
        answer gets to show. Returns whether the queue ran. */
    inline bool pumpForAbsence (int ms)
    {
        const bool ran = pumpQueuedMessages();
        pumpFor (ms);
        return ran;
    }
} // namespace gktest
