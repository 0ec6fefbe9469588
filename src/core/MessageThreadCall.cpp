/*
 * Posts the function to the message thread and blocks the worker in slices of pollMs, so a stop
 * request is noticed between slices. After giving up, the posted function may still run.
 */
#include "MessageThreadCall.h"

bool MessageThreadCall::runAndWait (juce::Thread& caller, std::function<bool()> f, int timeoutMs, int pollMs)
{
    // Shared with the posted call: a wait that gives up never leaves it a dangling place.
    struct Call : juce::ReferenceCountedObject
    {
        juce::WaitableEvent done;
        std::atomic<bool> ran { false };
    };

    jassert (! juce::MessageManager::existsAndIsCurrentThread());

    if (caller.threadShouldExit())
        return false;

    juce::ReferenceCountedObjectPtr<Call> call (new Call());

    juce::MessageManager::callAsync ([call, f = std::move (f)]
    {
        // Stored before the signal, so a woken worker reads the function's result.
        call->ran = f();
        call->done.signal();
    });

    for (int waited = 0; waited < timeoutMs; waited += pollMs)
    {
        if (call->done.wait (pollMs))
            return call->ran;

        if (caller.threadShouldExit())
            return false;
    }

    return false;
}
