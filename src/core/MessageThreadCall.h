#pragma once

#include <juce_events/juce_events.h>

#include <functional>

//==============================================================================
/**
    Runs a call on the message thread for a worker and waits for it, bounded: what the
    administrator's tools use to reach a processor or a deck that only the message thread may
    touch. The call holds a weak reference, so it does nothing once its object has gone; a wait
    that gives up leaves nothing behind that the call could write to later.
*/
class MessageThreadCall
{
public:
    /** Posts f (which returns false when its object has gone) and waits for it, checking every
        pollMs whether caller is asked to stop: f's result, or false when caller was asked to
        stop or timeoutMs passed first. Not on the message thread. */
    static bool runAndWait (juce::Thread& caller, std::function<bool()> f, int timeoutMs, int pollMs);

    /** runAndWait for an object held by a weak reference: f runs with it while it exists. */
    template <typename Object>
    static bool runWith (juce::Thread& caller, juce::WeakReference<Object> target, std::function<void (Object&)> f,
                         int timeoutMs, int pollMs)
    {
        return runAndWait (caller, [target, f = std::move (f)]
        {
            auto* o = target.get();

            if (o == nullptr)
                return false;

            f (*o);
            return true;
        }, timeoutMs, pollMs);
    }
};
