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

    // The signals that came meanwhile are taken with this one.
    while (sem_trywait (&semaphore) == 0) {}

    return true;
}
