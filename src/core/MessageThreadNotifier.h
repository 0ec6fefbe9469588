#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

//==============================================================================
/**
    Hands a notice from any thread, the audio thread included, to the message thread without
    posting a message: an AsyncUpdater for callers that must not post.

    triggerAsyncUpdate() only sets two atomic flags: it never allocates, locks or calls the
    system (an AsyncUpdater's trigger posts through the system's message queue, which on Linux
    takes a lock and writes to a socket). One process-wide timer on the message thread looks at
    the flags every intervalMs and calls each triggered notifier's callback once; triggers that
    arrive before the callback starts are coalesced into that call. A callback that needs a count
    or an order (program changes, gesture begin and end) keeps them in atomics of its owner and
    reads them when it runs.

    Threads: construct and destroy off the audio thread (registration takes a lock);
    triggerAsyncUpdate(), cancelPendingUpdate() and isUpdatePending() from any thread; the
    callback on the message thread. The destructor waits for a callback of this notifier that is
    running at that moment, so once it has returned the callback never runs again; a callback may
    destroy its own notifier. An owner whose callback uses other members destroys the notifier
    before them (declares it last, or resets it first in its destructor).
*/
class MessageThreadNotifier
{
public:
    /** Registers with the process-wide timer. Not on the audio thread. */
    explicit MessageThreadNotifier (std::function<void()> callback);

    /** Unregisters; waits for this notifier's running callback, if any. Not on the audio thread. */
    ~MessageThreadNotifier();

    /** Asks for one call of the callback on the message thread. Any thread; lock- and
        allocation-free. */
    void triggerAsyncUpdate() noexcept;

    /** Withdraws a trigger whose callback has not started yet. Any thread. */
    void cancelPendingUpdate() noexcept;

    /** True while a trigger waits for its callback. Any thread. */
    bool isUpdatePending() const noexcept;

    /** Calls the callbacks of every triggered notifier in the process now instead of at the
        next tick (tests, and code that must see the notices before it goes on). Message thread. */
    static void dispatchPendingUpdates();

    /** True on the message thread, without a lock (JUCE 7.0.5's own check locks a mutex), so the
        audio thread may ask. The thread is learnt on the message thread; until then this is false,
        which sends a caller down its from-elsewhere path: later, never wrong. Any thread. */
    static bool isThisTheMessageThread() noexcept;

    /** How often the message thread looks for triggered notifiers, in milliseconds. */
    static constexpr int intervalMs = 10;

private:
    class Hub;
    struct Slot;

    juce::ReferenceCountedObjectPtr<Slot> slot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadNotifier)
};
