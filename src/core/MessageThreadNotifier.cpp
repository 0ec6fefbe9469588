#include "MessageThreadNotifier.h"

namespace
{
    // Set by every trigger after the notifier's own flag: the timer scans the notifiers only
    // when something happened since its last look.
    std::atomic<bool> anyNoticePending { false };

    // Learnt on the message thread (the hub's construction there, and every tick).
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    void learnMessageThread()
    {
        messageThreadId.store (juce::Thread::getCurrentThreadId());
    }
} // namespace

//==============================================================================
/** One notifier's shared part. The hub and a running dispatch hold references to it, so a
    notifier destroyed during a dispatch leaves a slot that is merely skipped. */
struct MessageThreadNotifier::Slot : public juce::ReferenceCountedObject
{
    explicit Slot (std::function<void()> f) : callback (std::move (f)) {}

    std::atomic<bool> pending { false };   // any thread

    juce::CriticalSection callLock;        // held while the callback runs (message thread)
    std::function<void()> callback;        // under callLock
    bool alive = true;                     // under callLock; false once the notifier is gone
    bool calling = false;                  // under callLock

    void runIfPending()
    {
        const juce::ScopedLock sl (callLock);

        if (! alive || ! pending.exchange (false))
            return;

        calling = true;
        callback();
        calling = false;

        // The callback destroyed its own notifier: the function it ran in is released only now.
        if (! alive)
            callback = nullptr;
    }
};

//==============================================================================
/** The process-wide timer: deleted at shutdown, on the message thread. */
class MessageThreadNotifier::Hub : private juce::Timer,
                                   private juce::DeletedAtShutdown
{
public:
    Hub()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            learnMessageThread();

        startTimer (intervalMs);
    }

    ~Hub() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void add (Slot* s)
    {
        const juce::ScopedLock sl (lock);
        slots.add (s);
    }

    void remove (Slot* s)
    {
        const juce::ScopedLock sl (lock);
        slots.removeObject (s);
    }

    void dispatch()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (! anyNoticePending.exchange (false))
            return;

        // Callbacks run without the hub's lock: they may create and destroy notifiers.
        juce::ReferenceCountedArray<Slot> due;

        {
            const juce::ScopedLock sl (lock);

            for (auto* s : slots)
                if (s->pending.load())
                    due.add (s);
        }

        for (auto* s : due)
            s->runIfPending();
    }

    JUCE_DECLARE_SINGLETON (Hub, false)

private:
    void timerCallback() override
    {
        learnMessageThread();
        dispatch();
    }

    juce::CriticalSection lock;
    juce::ReferenceCountedArray<Slot> slots;   // under lock

    JUCE_DECLARE_NON_COPYABLE (Hub)
};

JUCE_IMPLEMENT_SINGLETON (MessageThreadNotifier::Hub)

//==============================================================================
MessageThreadNotifier::MessageThreadNotifier (std::function<void()> callback)
    : slot (new Slot (std::move (callback)))
{
    Hub::getInstance()->add (slot.get());
}

MessageThreadNotifier::~MessageThreadNotifier()
{
    if (auto* hub = Hub::getInstanceWithoutCreating())
        hub->remove (slot.get());

    const juce::ScopedLock sl (slot->callLock);   // a callback running elsewhere ends first
    slot->alive = false;
    slot->pending = false;

    if (! slot->calling)
        slot->callback = nullptr;
}

void MessageThreadNotifier::triggerAsyncUpdate() noexcept
{
    slot->pending.store (true);
    anyNoticePending.store (true);
}

void MessageThreadNotifier::cancelPendingUpdate() noexcept
{
    slot->pending.store (false);
}

bool MessageThreadNotifier::isUpdatePending() const noexcept
{
    return slot->pending.load();
}

void MessageThreadNotifier::dispatchPendingUpdates()
{
    if (auto* hub = Hub::getInstanceWithoutCreating())
        hub->dispatch();
}

bool MessageThreadNotifier::isThisTheMessageThread() noexcept
{
    const auto id = messageThreadId.load();
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}
