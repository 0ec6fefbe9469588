#pragma once

#include "core/DetachedTask.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    Runs a blocking piece of work (a form post, an upload) on a thread of its own and hands its
    result to a continuation on the message thread, so that the interface never waits for the
    network. Nobody waits for the thread: a panel closed meanwhile is simply not called (the
    continuation checks its own SafePointer). The work must not touch shared trees or
    components; it takes copies of what it needs.
*/
struct BackgroundCall
{
    template <typename Result>
    static bool run (std::function<Result()> work, std::function<void (Result)> then)
    {
        return DetachedTask::launch ([work = std::move (work), then = std::move (then)]
        {
            auto result = std::make_shared<Result> (work());
            juce::MessageManager::callAsync ([result, then] { then (std::move (*result)); });
        });
    }

    /** Work whose result nobody needs (a report, a profile update). */
    static bool run (std::function<void()> work)
    {
        return DetachedTask::launch (std::move (work));
    }
};
