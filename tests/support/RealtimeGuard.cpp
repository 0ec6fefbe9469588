/*
 * Replaces the C library's allocation, mutex, sleep and semaphore entry points with hooks that
 * count a call when the calling thread is flagged, then forward it. Whether a thread counts
 * depends on two thread-local depths, which the Scoped classes raise and lower; the totals and the
 * recorded stacks are shared by all threads. A test calls reset, runs code under
 * ScopedAudioThread, then reads getCounts and, on a failure, describeOffenders, which turns the
 * raw stack addresses into text only then. Without GK_REALTIME_GUARD the hooks are not compiled,
 * so the counts stay zero and isActive tells a test that zero means nothing.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace
{
    // Depths rather than flags, so an inner scope that ends does not switch off the outer one.
    // Their constant initialisers matter: malloc reads them before any constructor in the program
    // has run.
    thread_local int flaggedDepth = 0;
    thread_local int pausedDepth = 0;

    std::atomic<int> allocations { 0 }, frees { 0 }, locks { 0 }, tryLocks { 0 }, sleeps { 0 }, posts { 0 };

    // The first offending calls' stacks, captured inside the hook into fixed storage (no allocation).
    constexpr int maxRecorded = 6;
    constexpr int maxFrames = 40;

    struct Recorded
    {
        const char* what = nullptr;
        void* frames[maxFrames] {};
        int numFrames = 0;
    };

    Recorded recorded[maxRecorded];
    // Counts every offending call, so it can exceed maxRecorded; readers must clamp it before
    // indexing recorded.
    std::atomic<int> numRecorded { 0 };

    // A pause wins over a flag whatever the nesting order: flagged twice and paused once gives
    // false.
    [[maybe_unused]] bool isCounting() noexcept
    {
        return flaggedDepth > 0 && pausedDepth == 0;
    }

    /** Counts one call and keeps its stack while there is room; the hook's own calls are not counted. */
    [[maybe_unused]] void count (std::atomic<int>& counter, const char* what) noexcept
    {
        counter.fetch_add (1, std::memory_order_relaxed);

        // The atomic increment gives each caller a slot of its own, so two flagged threads never
        // write the same entry. The seventh call gets slot 6 and leaves without a stack, though
        // its counter has already gone up.
        const int slot = numRecorded.fetch_add (1, std::memory_order_relaxed);

        if (slot >= maxRecorded)
            return;

        // backtrace may itself allocate or lock, which would enter a hook again and recurse into
        // count; the pause makes such inner calls forward uncounted.
        ++pausedDepth;
        recorded[slot].what = what;
        recorded[slot].numFrames = ::backtrace (recorded[slot].frames, maxFrames);
        --pausedDepth;
    }
} // namespace

#if GK_REALTIME_GUARD
//==============================================================================
// The interposed C library calls. glibc exports its allocator under __libc_ names, so the malloc
// family forwards without dlsym (which may itself allocate); the rest is looked up once.
extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    void __libc_free (void*) noexcept;
    void* __libc_memalign (size_t, size_t) noexcept;
    void* __libc_valloc (size_t) noexcept;
    void* __libc_pvalloc (size_t) noexcept;

    void* malloc (size_t n) noexcept
    {
        if (isCounting()) count (allocations, "malloc");
        return __libc_malloc (n);
    }

    void* calloc (size_t n, size_t size) noexcept
    {
        if (isCounting()) count (allocations, "calloc");
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t n) noexcept
    {
        if (isCounting()) count (allocations, "realloc");
        return __libc_realloc (p, n);
    }

    void free (void* p) noexcept
    {
        // Freeing null does nothing in C, so it is not held against the caller.
        if (p != nullptr && isCounting()) count (frees, "free");
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t n) noexcept
    {
        if (isCounting()) count (allocations, "memalign");
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (size_t alignment, size_t n) noexcept
    {
        if (isCounting()) count (allocations, "aligned_alloc");
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** result, size_t alignment, size_t n) noexcept
    {
        // Rejected requests return before the count, since they never reach the allocator. With
        // 8-byte pointers, an alignment of 4 fails the first test; 24 passes it but fails the
        // second, as 24 & 23 is 16, so it is no power of two.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        if (isCounting()) count (allocations, "posix_memalign");

        if (auto* p = __libc_memalign (alignment, n))
        {
            *result = p;
            return 0;
        }

        // A failed allocation has been counted all the same, and *result is left as it was.
        return ENOMEM;
    }

    void* valloc (size_t n) noexcept
    {
        if (isCounting()) count (allocations, "valloc");
        return __libc_valloc (n);
    }

    void* pvalloc (size_t n) noexcept
    {
        if (isCounting()) count (allocations, "pvalloc");
        return __libc_pvalloc (n);
    }
}

namespace
{
    template <typename Fn>
    Fn lookUp (Fn& cached, const char* name) noexcept
    {
        // RTLD_NEXT skips this binary's own definition and finds the next one in search order; a
        // plain lookup could return the hook and make it call itself forever.
        if (cached == nullptr)
            cached = reinterpret_cast<Fn> (::dlsym (RTLD_NEXT, name));

        return cached;
    }

    using MutexFn = int (*) (pthread_mutex_t*);
    using NanosleepFn = int (*) (const timespec*, timespec*);
    using ClockNanosleepFn = int (*) (clockid_t, int, const timespec*, timespec*);
    using UsleepFn = int (*) (useconds_t);
    using SemFn = int (*) (sem_t*);

    // These start as null by constant initialisation, so a hook called by another static
    // constructor, before preparation exists, still resolves its target through lookUp.
    MutexFn realLock = nullptr, realTryLock = nullptr;
    NanosleepFn realNanosleep = nullptr;
    ClockNanosleepFn realClockNanosleep = nullptr;
    UsleepFn realUsleep = nullptr;
    SemFn realSemPost = nullptr;

    /** Resolves everything and loads the unwinder before any thread is flagged. */
    struct Preparation
    {
        Preparation()
        {
            lookUp (realLock, "pthread_mutex_lock");
            lookUp (realTryLock, "pthread_mutex_trylock");
            lookUp (realNanosleep, "nanosleep");
            lookUp (realClockNanosleep, "clock_nanosleep");
            lookUp (realUsleep, "usleep");
            lookUp (realSemPost, "sem_post");

            // The first backtrace call can load a library and allocate. Doing it here keeps that
            // cost out of the first recorded offence.
            void* frames[4];
            ::backtrace (frames, 4);
        }
    };

    const Preparation preparation;
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        if (isCounting()) count (locks, "pthread_mutex_lock");
        return lookUp (realLock, "pthread_mutex_lock") (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    {
        // Raises the counter directly instead of through count: an allowed call must not use up
        // one of the few stack slots. sem_post does the same.
        if (isCounting()) tryLocks.fetch_add (1, std::memory_order_relaxed);
        return lookUp (realTryLock, "pthread_mutex_trylock") (m);
    }

    int nanosleep (const timespec* duration, timespec* remaining)
    {
        if (isCounting()) count (sleeps, "nanosleep");
        return lookUp (realNanosleep, "nanosleep") (duration, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* remaining)
    {
        if (isCounting()) count (sleeps, "clock_nanosleep");
        return lookUp (realClockNanosleep, "clock_nanosleep") (clock, flags, duration, remaining);
    }

    int usleep (useconds_t microseconds)
    {
        if (isCounting()) count (sleeps, "usleep");
        return lookUp (realUsleep, "usleep") (microseconds);
    }

    int sem_post (sem_t* semaphore) noexcept
    {
        if (isCounting()) posts.fetch_add (1, std::memory_order_relaxed);
        return lookUp (realSemPost, "sem_post") (semaphore);
    }
}
#endif

namespace gktest
{
    //==============================================================================
    bool RealtimeGuard::isActive() noexcept
    {
       #if GK_REALTIME_GUARD
        return true;
       #else
        return false;
       #endif
    }

    void RealtimeGuard::reset() noexcept
    {
        allocations = 0;
        frees = 0;
        locks = 0;
        tryLocks = 0;
        sleeps = 0;
        posts = 0;
        // The old stacks stay in recorded, but with this at zero none is read, and new calls
        // overwrite them from slot 0.
        numRecorded = 0;
    }

    RealtimeGuard::Counts RealtimeGuard::getCounts() noexcept
    {
        // The counters are loaded one by one, so the result is a consistent set only while no
        // flagged thread is running.
        Counts c;
        c.allocations = allocations.load();
        c.frees = frees.load();
        c.locks = locks.load();
        c.tryLocks = tryLocks.load();
        c.sleeps = sleeps.load();
        c.posts = posts.load();
        return c;
    }

    namespace
    {
        /** "function at file:line" for each address of this executable, from addr2line (our own
            library is built with hidden symbols, so the dynamic symbol table does not name them). */
        juce::StringArray symbolise (const juce::StringArray& offsets)
        {
            // With -p and -f, addr2line prints function and place on one line per address, which
            // the size check below relies on.
            juce::StringArray command { "addr2line", "-f", "-C", "-p", "-e",
                                        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
            command.addArray (offsets);

            juce::ChildProcess child;
            juce::StringArray lines;

            if (child.start (command, juce::ChildProcess::wantStdOut))
                lines.addLines (child.readAllProcessOutput());

            lines.removeEmptyStrings();
            // The caller pairs results with frames by index, so a missing tool or an odd line
            // count gives back the plain offsets, which have the right length.
            return lines.size() == offsets.size() ? lines : offsets;
        }
    } // namespace

    juce::String RealtimeGuard::describeOffenders()
    {
        // Building the text allocates, which would be counted if the calling thread is flagged.
        const ScopedPause pause;
        juce::String text;
        const int n = juce::jmin (numRecorded.load(), maxRecorded);

        for (int i = 0; i < n; ++i)
        {
            auto& r = recorded[i];
            juce::StringArray frames, offsets;

            if (char** symbols = ::backtrace_symbols (r.frames, r.numFrames))
            {
                // Frame 0 is the counter, frame 1 the hook itself.
                for (int f = 2; f < r.numFrames; ++f)
                    frames.add (symbols[f]);

                // backtrace_symbols returns one block holding both the pointers and the strings,
                // so only the array is freed.
                std::free (symbols);
            }

            for (auto& frame : frames)
                if (frame.contains ("(+0x"))
                    offsets.add (frame.fromFirstOccurrenceOf ("(+", false, false).upToFirstOccurrenceOf (")", false, false));

            const auto named = symbolise (offsets);
            text << r.what << ":\n";

            for (int f = 0, next = 0; f < frames.size(); ++f)
            {
                auto line = frames[f];

                if (line.contains ("(+0x"))
                {
                    // next moves on only for frames passing the same test that filled offsets,
                    // which keeps the two lists in step.
                    line = named[next++];
                }
                else
                {
                    // For "lib.so(_Znwm+0x1c)" this takes "_Znwm", which demangles to operator
                    // new(unsigned long). A name that does not demangle keeps its raw line.
                    const auto mangled = line.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf ("+", false, false);
                    int status = 0;

                    if (char* demangled = abi::__cxa_demangle (mangled.toRawUTF8(), nullptr, nullptr, &status))
                    {
                        line = juce::String (demangled);
                        std::free (demangled);
                    }
                }

                text << "    " << line << "\n";

                // Frames run from the innermost outwards, so the listing ends at the test host and
                // omits the callers beyond it.
                if (line.contains ("ProcessorTestHost::process"))
                    break;
            }
        }

        return text;
    }

    // The depths belong to the constructing thread, so a scope must end on the thread that began
    // it.
    RealtimeGuard::ScopedAudioThread::ScopedAudioThread() noexcept   { ++flaggedDepth; }
    RealtimeGuard::ScopedAudioThread::~ScopedAudioThread() noexcept  { --flaggedDepth; }
    RealtimeGuard::ScopedPause::ScopedPause() noexcept               { ++pausedDepth; }
    RealtimeGuard::ScopedPause::~ScopedPause() noexcept              { --pausedDepth; }

    juce::String describe (const RealtimeGuard::Counts& c)
    {
        return juce::String (c.allocations) + " allocations, " + juce::String (c.frees) + " frees, "
             + juce::String (c.locks) + " locks, " + juce::String (c.sleeps) + " sleeps ("
             + juce::String (c.tryLocks) + " try-locks)";
    }
} // namespace gktest
