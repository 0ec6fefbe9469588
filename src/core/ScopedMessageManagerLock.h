#pragma once

#include <juce_events/juce_events.h>

#include <memory>

//==============================================================================
/**
    The message-manager lock for code off the message thread, in place of
    juce::MessageManagerLock.

    JUCE 7.0.5's lock lets the message thread touch the lock object after the waiting thread
    has already gained it, used it and destroyed it: the message thread raises the flag the
    waiting thread polls and only then signals the lock's event, so a waiting thread that sees
    the flag early returns, and the event is signalled inside a destroyed object (on that thread's
    stack, which may be gone). This lock keeps JUCE's lock object on the heap and lets the
    message thread delete it after its blocking message has finished with it.

    Like juce::MessageManagerLock (Thread*): a stop request of the given thread (by default the
    calling one, when it is a juce::Thread) ends the wait, and lockWasGained() then says false.
    On the message thread it is gained at once. Not on the audio thread.
*/
class ScopedMessageManagerLock : private juce::Thread::Listener
{
public:
    explicit ScopedMessageManagerLock (juce::Thread* threadToCheck = juce::Thread::getCurrentThread());
    ~ScopedMessageManagerLock() override;

    /** False when the wait ended because the thread was asked to stop, or there is no message
        manager. */
    bool lockWasGained() const noexcept     { return locked; }

private:
    void exitSignalSent() override;

    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedMessageManagerLock)
};
