/*
 * Holds a single process-wide handler behind a lock; posting copies it out under that lock and
 * runs the copy on the caller's thread, with the logger standing in for an empty handler.
 */
#include "Notices.h"

namespace
{
    struct NoticeRoute
    {
        juce::CriticalSection lock;
        Notices::Handler handler;
    };

    NoticeRoute& getRoute()
    {
        // Constructed on first use, so a post during static initialisation still finds a working
        // lock.
        static NoticeRoute route;
        return route;
    }
} // namespace

void Notices::post (const juce::String& text)
{
    Handler handler;

    {
        auto& route = getRoute();
        const juce::ScopedLock sl (route.lock);
        handler = route.handler;
    }

    // called outside the lock, so a handler may post or replace itself
    if (handler)
        handler (text);
    else
        juce::Logger::writeToLog (text);
}

void Notices::setHandler (Handler newHandler)
{
    auto& route = getRoute();
    const juce::ScopedLock sl (route.lock);
    route.handler = std::move (newHandler);
}
