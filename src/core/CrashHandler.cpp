#include "CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <ucontext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
    constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));
    constexpr size_t maxPathBytes = 1024;

    /** Everything the signal handler reads lives here, in static storage, prepared beforehand. */
    struct HandlerState
    {
        char logPath[maxPathBytes] {};
        char framesPath[maxPathBytes] {}; // backtrace_symbols_fd writes here first
        char writingPath[maxPathBytes] {}; // the finished text, renamed over the log
        struct sigaction replaced[numCrashSignals] {};
        std::uintptr_t ownBegin = 0, ownEnd = 0; // the loaded segments of our own image
        int holders = 0;
    };

    HandlerState state;
    juce::SpinLock installLock;
    std::atomic<bool> installationAllowed { true };

    enum WriterState { idle, writing, written };
    std::atomic<int> writer { idle };

    // Big enough for 128 symbolised frames with long C++ names; a longer text is cut.
    char frameText[256 * 1024];
    char outputBuffer[16384];

    static_assert (std::atomic<int>::is_always_lock_free, "the handler relies on lock-free atomics");

    // The alternate stack of the thread that installs first; static, so it never goes away
    // under that thread, and given once, so no two threads share it.
    alignas (16) char installerStack[CrashHandler::alternateStackBytes];
    std::atomic<bool> installerStackGiven { false };

    bool hasAlternateStack() noexcept
    {
        stack_t current {};
        return ::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
    }

    bool useAlternateStack (char* memory, size_t numBytes) noexcept
    {
        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = numBytes;
        stack.ss_flags = 0;
        return ::sigaltstack (&stack, nullptr) == 0;
    }

    void giveInstallerAnAlternateStack() noexcept
    {
        if (hasAlternateStack() || installerStackGiven.exchange (true))
            return;

        if (! useAlternateStack (installerStack, sizeof (installerStack)))
            installerStackGiven.store (false);
    }

    bool isWhite (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    bool writeAll (int fd, const char* data, size_t numBytes) noexcept
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            data += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    bool copyPath (char* destination, const juce::String& path)
    {
        const auto utf8 = path.toRawUTF8();
        const auto length = std::strlen (utf8);

        if (length == 0 || length >= maxPathBytes)
            return false;

        std::memcpy (destination, utf8, length + 1);
        return true;
    }

    void crashSignalHandler (int, siginfo_t*, void*);

    /** Finds the loaded segments of the image (executable or shared object) that holds this code. */
    int takeSegmentsIfOwn (dl_phdr_info* info, size_t, void* data) noexcept
    {
        const auto address = reinterpret_cast<std::uintptr_t> (data);
        std::uintptr_t begin = UINTPTR_MAX, end = 0;

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];

            if (segment.p_type != PT_LOAD)
                continue;

            begin = juce::jmin (begin, (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr));
            end = juce::jmax (end, (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr + segment.p_memsz));
        }

        if (address < begin || address >= end)
            return 0;

        state.ownBegin = begin;
        state.ownEnd = end;
        return 1;
    }

    bool isOwnAddress (const void* address) noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t> (address);
        return a >= state.ownBegin && a < state.ownEnd;
    }

    const void* programCounterOf (const void* context) noexcept
    {
        if (context == nullptr)
            return nullptr;

        const auto& machine = static_cast<const ucontext_t*> (context)->uc_mcontext;
       #if defined (__x86_64__)
        return reinterpret_cast<const void*> (machine.gregs[REG_RIP]);
       #elif defined (__i386__)
        return reinterpret_cast<const void*> (machine.gregs[REG_EIP]);
       #elif defined (__aarch64__)
        return reinterpret_cast<const void*> (machine.pc);
       #else
        juce::ignoreUnused (machine);
        return nullptr;
       #endif
    }

    /** Where the crashing thread's own frames start in a backtrace taken inside the handler: at
        the interrupted instruction, below the handler's frames and the kernel's signal frame.
        Without a context that the unwinder came through, below the leading frames of our own
        image (the handler's) and the one after them (the signal trampoline). */
    int firstCrashingFrame (void* const* frames, int numFrames, const void* context) noexcept
    {
        if (const auto* pc = programCounterOf (context))
            for (int i = 0; i < numFrames; ++i)
                if (frames[i] == pc)
                    return i;

        int i = 0;

        while (i < numFrames && isOwnAddress (frames[i]))
            ++i;

        return juce::jmin (numFrames, i + 1);
    }

    void restoreReplacedHandlers() noexcept
    {
        for (int i = 0; i < numCrashSignals; ++i)
            ::sigaction (crashSignals[i], &state.replaced[i], nullptr);
    }

    void crashSignalHandler (int signalNumber, siginfo_t* info, void* context)
    {
        myCrashHandlerFunction (context);

        // Then the handler that was here before (the host's crash reporting, or the signal's
        // default action: a core dump, status 134 for SIGABRT), as if this one had never been
        // installed: a fault happens again at the same instruction and reaches it; a signal that
        // was sent (kill, raise, abort) is sent again and arrives once this returns.
        restoreReplacedHandlers();

        if (info == nullptr || info->si_code <= 0 || signalNumber == SIGABRT)
            ::raise (signalNumber);
    }
} // namespace

//==============================================================================
void myCrashHandlerFunction (void* context)
{
    void* frames[CrashHandler::maxFrames];
    const int numFrames = ::backtrace (frames, CrashHandler::maxFrames);
    const int first = firstCrashingFrame (frames, numFrames, context);

    if (! CrashHandler::holdsOwnCode (frames + first, numFrames - first))
        return; // the host's crash (or another plug-in's): not ours to record

    int expected = idle;

    if (! writer.compare_exchange_strong (expected, writing))
    {
        // another thread is writing the log: let it finish before this one ends the process
        for (int i = 0; i < 200 && writer.load() == writing; ++i)
        {
            const timespec pause { 0, 10 * 1000 * 1000 };
            ::nanosleep (&pause, nullptr);
        }

        return;
    }

    CrashHandler::writeLogForFrames (frames + first, numFrames - first);
    writer.store (written);
}

//==============================================================================
bool CrashHandler::setLogFile (const juce::File& logFile)
{
    const auto path = logFile.getFullPathName();

    if (path.getNumBytesAsUTF8() + 16 >= maxPathBytes)
        return false;

    return copyPath (state.logPath, path)
        && copyPath (state.framesPath, path + ".frames")
        && copyPath (state.writingPath, path + ".writing");
}

//==============================================================================
CrashHandler::ThreadStack::ThreadStack()
{
    if (hasAlternateStack())
        return;

    memory.allocate (alternateStackBytes, false);

    if (! useAlternateStack (memory, alternateStackBytes))
        memory.free();
}

CrashHandler::ThreadStack::~ThreadStack()
{
    if (memory == nullptr)
        return;

    // switch it off before the memory goes, unless something replaced it meanwhile
    stack_t current {};

    if (::sigaltstack (nullptr, &current) == 0 && current.ss_sp == memory.get())
    {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack (&off, nullptr);
    }
}

//==============================================================================
bool CrashHandler::install (const juce::File& logFile)
{
    const juce::SpinLock::ScopedLockType sl (installLock);

    if (! installationAllowed.load())
        return false;

    if (state.holders > 0)
    {
        ++state.holders;
        return true;
    }

    if (! setLogFile (logFile))
        return false;

    logFile.getParentDirectory().createDirectory();

    // The first backtrace loads the unwinder, which allocates: do it here, not in the handler.
    void* warmUp[2];
    ::backtrace (warmUp, 2);

    if (! findOwnImage())
        return false;

    struct sigaction action {};
    sigemptyset (&action.sa_mask);
    action.sa_sigaction = crashSignalHandler;
    // On the thread's alternate stack, when it has one, so an overflowed stack still logs;
    // and no SA_RESTART: interrupted calls are not restarted.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    giveInstallerAnAlternateStack();

    for (int i = 0; i < numCrashSignals; ++i)
        ::sigaction (crashSignals[i], &action, &state.replaced[i]);

    writer.store (idle);
    state.holders = 1;
    return true;
}

void CrashHandler::uninstall()
{
    const juce::SpinLock::ScopedLockType sl (installLock);

    if (state.holders == 0 || --state.holders > 0)
        return;

    for (int i = 0; i < numCrashSignals; ++i)
    {
        struct sigaction current {};

        if (::sigaction (crashSignals[i], nullptr, &current) == 0
             && (current.sa_flags & SA_SIGINFO) != 0
             && current.sa_sigaction == crashSignalHandler)
            ::sigaction (crashSignals[i], &state.replaced[i], nullptr);
    }
}

bool CrashHandler::findOwnImage()
{
    state.ownBegin = state.ownEnd = 0;
    ::dl_iterate_phdr (takeSegmentsIfOwn, reinterpret_cast<void*> (&crashSignalHandler));
    return state.ownEnd > state.ownBegin;
}

bool CrashHandler::holdsOwnCode (void* const* frames, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
        if (isOwnAddress (frames[i]))
            return true;

    return false;
}

bool CrashHandler::isInstalled()
{
    const juce::SpinLock::ScopedLockType sl (installLock);
    return state.holders > 0;
}

void CrashHandler::setInstallationAllowed (bool allowed)
{
    installationAllowed.store (allowed);
}

bool CrashHandler::isInstallationAllowed()
{
    return installationAllowed.load();
}

bool CrashHandler::writeLogForFrames (void* const* frames, int numFrames)
{
    if (frames == nullptr || numFrames <= 0 || state.logPath[0] == 0)
        return false;

    numFrames = juce::jmin (numFrames, maxFrames);

    // backtrace_symbols would allocate: the descriptor form writes the same lines to a file
    const int framesFile = ::open (state.framesPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (framesFile < 0)
        return false;

    ::backtrace_symbols_fd (frames, numFrames, framesFile);

    size_t length = 0;

    if (::lseek (framesFile, 0, SEEK_SET) == 0)
    {
        while (length < sizeof (frameText))
        {
            const auto numRead = ::read (framesFile, frameText + length, sizeof (frameText) - length);

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0)
                break;

            length += (size_t) numRead;
        }
    }

    ::close (framesFile);
    ::unlink (state.framesPath);

    size_t start = 0, end = length;

    while (start < end && isWhite (frameText[start]))
        ++start;

    while (end > start && isWhite (frameText[end - 1]))
        --end;

    if (start == end)
        return false; // nothing to say: an earlier log stays as it is

    const int out = ::open (state.writingPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (out < 0)
        return false;

    bool ok = true;
    size_t used = 0;

    for (size_t i = start; i < end && ok; ++i)
    {
        if (used + 2 > sizeof (outputBuffer))
        {
            ok = writeAll (out, outputBuffer, used);
            used = 0;
        }

        if (frameText[i] == '\n')
            outputBuffer[used++] = '\r';

        outputBuffer[used++] = frameText[i];
    }

    ok = ok && writeAll (out, outputBuffer, used);
    ok = (::fsync (out) == 0) && ok;
    ::close (out);

    if (ok && ::rename (state.writingPath, state.logPath) == 0)
        return true;

    ::unlink (state.writingPath);
    return false;
}

bool CrashHandler::isRegularLogFile (const juce::File& logFile)
{
    struct stat info {};
    return ::lstat (logFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool CrashHandler::readLogForUpload (const juce::File& logFile, juce::String& text)
{
    constexpr off_t maxLogBytes = 1024 * 1024;

    const int fd = ::open (logFile.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    const bool usable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxLogBytes;

    juce::MemoryBlock data;

    if (usable)
    {
        char buffer[4096];

        for (;;)
        {
            const auto numRead = ::read (fd, buffer, sizeof (buffer));

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0 || (off_t) (data.getSize() + (size_t) numRead) > maxLogBytes)
                break;

            data.append (buffer, (size_t) numRead);
        }
    }

    ::close (fd);

    if (! usable)
        return false;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    text = data.toString();

    if (home.length() > 1)
        text = text.replace (home, "~");

    return true;
}
