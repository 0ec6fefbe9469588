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
    // the lock object goes only after it, in the queue's order. If the queue is gone it is kept.
    auto* handOver = lock.release();

    if (! juce::MessageManager::callAsync ([handOver] { delete handOver; }))
        juce::ignoreUnused (handOver);
}

void ScopedMessageManagerLock::exitSignalSent()
{
    lock->abort();
}
