#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    The one place short notices for the user go ("Could not unpack ...").

    Code that has something to tell the user calls post(); where the text ends up is the
    handler's business. Until the self-closing notice window is wired in, the default handler
    writes the text to JUCE's logger. Tests install a handler that records the texts.

    Thread-safe: post() and setHandler() may be called from any thread; the handler runs on the
    posting thread.
*/
class Notices
{
public:
    using Handler = std::function<void (const juce::String& text)>;

    /** Hands the text to the current handler. Any thread. */
    static void post (const juce::String& text);

    /** Replaces the handler; an empty handler brings back the default (the logger). */
    static void setHandler (Handler newHandler);

private:
    Notices() = delete;
};
