#pragma once

#include <juce_core/juce_core.h>

namespace gktest
{
    //==============================================================================
    /**
        Counts what audio code must not do on the thread that runs it: heap allocations and frees
        (the malloc family, which operator new and delete end in), blocking mutex locks, try-locks
        (counted apart: a short try-lock is allowed) and sleeps; semaphore posts are counted apart too.

        The test binary defines its own malloc, free, pthread_mutex_lock and friends, which count
        when the calling thread is flagged (ScopedAudioThread) and then call the C library's. The
        sanitizer builds bring their own allocator, so there the guard is not built: isActive()
        is false and tests that need it skip.

        The test host flags its processBlock calls, so every processor test can read the counts.
    */
    class RealtimeGuard
    {
    public:
        struct Counts
        {
            int allocations = 0;    ///< malloc, calloc, realloc, memalign and friends
            int frees = 0;          ///< free of a non-null pointer
            int locks = 0;          ///< pthread_mutex_lock
            int tryLocks = 0;       ///< pthread_mutex_trylock (allowed)
            int sleeps = 0;         ///< nanosleep, clock_nanosleep, usleep
            int posts = 0;          ///< sem_post (allowed: counted to show how often a worker is woken)

            /** Nothing but try-locks. */
            bool isClean() const noexcept   { return allocations == 0 && frees == 0 && locks == 0 && sleeps == 0; }
        };

        /** True when this build counts. */
        static bool isActive() noexcept;

        /** Sets all counts to zero and forgets the recorded call stacks. */
        static void reset() noexcept;

        /** The counts since the last reset. */
        static Counts getCounts() noexcept;

        /** The call stacks of the first few offending calls since the last reset, demangled, one
            block per call: what to show when a count is not zero. */
        static juce::String describeOffenders();

        //==============================================================================
        /** While it lives, the calling thread's calls are counted. Nests. */
        class ScopedAudioThread
        {
        public:
            ScopedAudioThread() noexcept;
            ~ScopedAudioThread() noexcept;

            JUCE_DECLARE_NON_COPYABLE (ScopedAudioThread)
        };

        /** While it lives, the calling thread's calls are not counted even when flagged (the test's
            own bookkeeping inside a flagged section). Nests. */
        class ScopedPause
        {
        public:
            ScopedPause() noexcept;
            ~ScopedPause() noexcept;

            JUCE_DECLARE_NON_COPYABLE (ScopedPause)
        };
    };

    /** Prints the counts, for assertion messages. */
    juce::String describe (const RealtimeGuard::Counts& counts);
} // namespace gktest
