#include "DetachedTask.h"

#include <juce_core/juce_core.h>

#include <memory>

bool DetachedTask::launch (std::function<void()> task)
{
    auto launched = std::make_shared<juce::WaitableEvent>();

    const bool started = juce::Thread::launch ([launched, task = std::move (task)]
    {
        launched->wait(); // until Thread::launch has let go of the thread's start lock
        task();
    });

    launched->signal();
    return started;
}
