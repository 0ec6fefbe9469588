#include "ScopedMessageManagerLock.h"

ScopedMessageManagerLock::ScopedMessageManagerLock (juce::Thread* threadToCheck)
    : lock (std::make_unique<juce::MessageManager::Lock>())
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (threadToCheck != nullptr)
        threadToCheck->addListener (this);

    // tryEnter also gives up after a stale abort of an earlier attempt, so it is asked again.
    while (threadToCheck == nullptr || ! threadToCheck->threadShouldExit())
    {
        if (lock->tryEnter())
        {
            locked = true;
            break;
        }
    }

    if (threadToCheck != nullptr)
        threadToCheck->removeListener (this);
}

ScopedMessageManagerLock::~ScopedMessageManagerLock()
{
    if (lock == nullptr)
        return;

    lock->exit();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
        return; // no blocking message was posted, or none can still run

    // The message thread may still be inside the blocking message that handed the lock over:
    // the lock object goes only after it, in the queue's order, or with the call when the queue
    // is dropped unrun (a host that ends without running its loop again). If the queue is gone
    // already it is kept.
    auto handOver = std::make_shared<std::unique_ptr<juce::MessageManager::Lock>> (std::move (lock));

    if (! juce::MessageManager::callAsync ([handOver] { handOver->reset(); }))
        juce::ignoreUnused (handOver->release());
}

void ScopedMessageManagerLock::exitSignalSent()
{
    lock->abort();
}
