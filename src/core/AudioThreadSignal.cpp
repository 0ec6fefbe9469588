#include "AudioThreadSignal.h"

#include <cerrno>
#include <ctime>

AudioThreadSignal::AudioThreadSignal() noexcept
{
    sem_init (&semaphore, 0, 0);
}

AudioThreadSignal::~AudioThreadSignal()
{
    sem_destroy (&semaphore);
}

void AudioThreadSignal::signal() noexcept
{
    // A post not yet taken wakes the waiter for this signal too.
    static_assert (std::atomic<bool>::is_always_lock_free, "a signal handler may signal");

    if (posted.exchange (true, std::memory_order_acq_rel))
        return;

    // At its largest count a post fails: the waiter has signals enough.
    sem_post (&semaphore);
}

bool AudioThreadSignal::wait (int timeoutMs) noexcept
{
    int result = 0;

    if (timeoutMs < 0)
    {
        do result = sem_wait (&semaphore);
        while (result != 0 && errno == EINTR);
    }
    else
    {
        // On the realtime clock, as sem_timedwait counts (the thread sanitizer knows this wait and
        // not sem_clockwait): a clock set meanwhile only moves the time-out.
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_sec += timeoutMs / 1000;
        until.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;

        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }

        do result = sem_timedwait (&semaphore, &until);
        while (result != 0 && errno == EINTR);
    }

    if (result != 0)
        return false;

    // The signals that came meanwhile are taken with this one. The flag is cleared last, taking
    // what the signals that found it set wrote before them (they post no more); a signal after it
    // posts again.
    while (sem_trywait (&semaphore) == 0) {}

    posted.exchange (false, std::memory_order_acq_rel);
    return true;
}
