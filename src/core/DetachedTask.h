#pragma once

#include <functional>

//==============================================================================
/**
    Runs a function on a juce::Thread of its own that nobody waits for, as juce::Thread::launch
    does, but safely for a function that returns at once.

    JUCE 7.0.5's Thread::launch deletes its thread object when the function returns, and a
    function that returns at once can do so while the launching call still holds that object's
    start lock: the lock is destroyed while held, then released after it is gone. The web
    client's short tasks (a refused download, a purchase answer) hit exactly that. Here the
    function first waits until the launching call has returned.
*/
struct DetachedTask
{
    /** Starts task on a new thread; false (and task not run) when no thread can be made. Any
        thread. */
    static bool launch (std::function<void()> task);
};
