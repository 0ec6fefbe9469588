/*
 * Lets only web addresses through and hands them to an installed handler or, with none set, to the
 * system browser. Callers share one handler, kept in a function-local static behind its own lock.
 */
#include "UrlOpener.h"

namespace
{
    struct OpenerRoute
    {
        juce::CriticalSection lock;
        UrlOpener::Handler handler;
    };

    OpenerRoute& getRoute()
    {
        static OpenerRoute route;
        return route;
    }
} // namespace

bool UrlOpener::isWebAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

bool UrlOpener::open (const juce::URL& url)
{
    // the system's opener would also run files and other schemes: only pages are wanted here
    if (! isWebAddress (url))
        return false;

    // Copied out so that it runs outside the lock, and a handler that replaces itself does not
    // destroy the function being run.
    Handler handler;

    {
        auto& route = getRoute();
        const juce::ScopedLock sl (route.lock);
        handler = route.handler;
    }

    if (handler)
        return handler (url);

    return url.launchInDefaultBrowser();
}

void UrlOpener::setHandler (Handler newHandler)
{
    auto& route = getRoute();
    const juce::ScopedLock sl (route.lock);
    route.handler = std::move (newHandler);
}
