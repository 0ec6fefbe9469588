#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    The short self-closing notices users see (" Waiting for Midi ", "Mapped ...").

    For now a notice is handed to a replaceable sink on the message thread; the window itself
    (about 60 px high, centred, always on top, fading out after about 2 s) comes with the widget
    kit and will be the default sink. Tests install their own sink to read the notices.
*/
class DisplayWindow
{
public:
    using NoticeSink = std::function<void (const juce::String&)>;

    /** Installs the sink that receives every notice and returns the previous one; an empty
        function restores the default (which shows nothing yet). Any thread. */
    static NoticeSink setNoticeSink (NoticeSink sink);

    /** Hands text to the sink at once. Message thread only. */
    static void deliver (const juce::String& text);

private:
    static juce::CriticalSection& sinkLock();
    static NoticeSink& sink();
};

/** Shows text in a short self-closing notice. Callable from any thread but the audio thread: off
    the message thread the text is copied into a posted message and shown on the message thread's
    next turn, so the caller never waits (workers being stopped must not block on the message
    thread). Audio code leaves its notices to the message thread through a MessageThreadNotifier
    (a mapping learned on the audio thread is announced that way). */
void displayMessageWindow (juce::String text);
