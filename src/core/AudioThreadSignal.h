#pragma once

#include <atomic>

#include <semaphore.h>

//==============================================================================
/**
    An event that the audio thread may signal, for a worker that waits on it.

    A juce::WaitableEvent takes a mutex to signal, which the audio thread must not. This is a
    POSIX semaphore: sem_post is lock-free and async-signal-safe (one atomic add, and a futex
    wake only when a thread is waiting). Signals before a wait are kept; one wait takes all of
    them, so a worker that is woken while it works runs exactly one more pass. Only the first
    signal after a wait posts: the others find it on its way and make no system call.
*/
class AudioThreadSignal
{
public:
    AudioThreadSignal() noexcept;
    ~AudioThreadSignal();

    /** Wakes the waiting thread, or the next wait. Never blocks, locks or allocates. Any thread. */
    void signal() noexcept;

    /** Waits until signalled or timeoutMs have passed (below 0: no limit); true when signalled.
        Takes every signal given so far. The one waiting thread. */
    bool wait (int timeoutMs) noexcept;

private:
    sem_t semaphore;
    std::atomic<bool> posted { false };     ///< a signal has posted since the waiter last took them

    AudioThreadSignal (const AudioThreadSignal&) = delete;
    AudioThreadSignal& operator= (const AudioThreadSignal&) = delete;
};
