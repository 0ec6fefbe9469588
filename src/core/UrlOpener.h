#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    Opens web pages in the user's default browser.

    Everything that shows the user a page goes through open(), so that tests can put a handler
    in place that records the address instead of starting a browser. The default handler uses
    juce::URL::launchInDefaultBrowser. Only http and https addresses are opened.

    Thread-safe; the handler runs on the calling thread.
*/
class UrlOpener
{
public:
    using Handler = std::function<bool (const juce::URL& url)>;

    /** Opens the address; false when it is not an http(s) address or could not be opened. */
    static bool open (const juce::URL& url);

    /** Replaces the handler; an empty handler brings back the default (the browser). */
    static void setHandler (Handler newHandler);

    /** True for addresses open() accepts: http or https with a host. */
    static bool isWebAddress (const juce::URL& url);

private:
    UrlOpener() = delete;
};
