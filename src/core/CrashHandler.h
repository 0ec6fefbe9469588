#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Leaves a crash log when the process dies of a fatal signal.

    install() puts a handler in place for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS
    (without SA_RESTART) and remembers the handlers it replaced. On one of these signals the
    handler writes the stack of the crashing thread to the log file (myCrashHandlerFunction) when
    a frame of it lies in our own image (the executable or shared object this code was loaded
    with): a crash of the host or of another plug-in is theirs, not ours to record or upload.
    Then it puts the replaced handlers back and lets the signal take its course, as if this
    handler had never been there: the host's own handler (a plain or SA_SIGINFO one) runs, or the
    signal's default action ends the process (a core dump; status 134 for SIGABRT), or an ignored
    signal stays ignored. uninstall() puts the replaced handlers back, so nothing points into this
    code once the plug-in may be unloaded.

    The log: the crashing thread's frames from the interrupted instruction on (the handler's own
    frames are left out), one line per frame (at most 128, innermost first, as backtrace_symbols gives them),
    separated by CR LF, trimmed, so the file ends without a line break. It is written with
    async-signal-safe calls only (no allocation, no locks), into a temporary file that is then
    renamed over the log, so a crash while writing never leaves half a log.

    install() and uninstall() are counted and meant for the message thread; the shared object
    installs at start-up and uninstalls when it goes.

    The handler runs on an alternate signal stack, so a thread whose stack overflowed still
    leaves a log. Such a stack belongs to one thread: install() gives one to the thread that
    installs first, and each of the system's own worker threads holds a ThreadStack for as long
    as it runs. Threads the host creates (its audio and message threads among them, unless the
    message thread installed the handler) have only what the host gave them: an overflow there
    ends the process without a log.
*/
class CrashHandler
{
public:
    /** The number of stack frames written at most. */
    static constexpr int maxFrames = 128;

    /** The size of each alternate signal stack the handler runs on, in bytes. */
    static constexpr size_t alternateStackBytes = 256 * 1024;

    //==============================================================================
    /**
        Gives the calling thread an alternate signal stack while it lives, unless the thread
        already has one (the host's, or a sanitizer's), which is then left alone. Create it on
        the stack at the start of a worker thread's run(); it must end on the same thread.
    */
    class ThreadStack
    {
    public:
        ThreadStack();
        ~ThreadStack();

        /** True when this object put the calling thread's alternate stack in place. */
        bool isInstalled() const noexcept   { return memory != nullptr; }

    private:
        juce::HeapBlock<char> memory;

        JUCE_DECLARE_NON_COPYABLE (ThreadStack)
    };

    /** Installs the handler writing to logFile (or counts one more holder when it is already
        installed). Refused, returning false, while installation is not allowed or the path is
        too long. */
    static bool install (const juce::File& logFile);

    /** Drops one holder; the last puts the replaced handlers back (for each signal whose handler
        is still this one: a handler installed after it is left alone). */
    static void uninstall();

    /** True while the handler is installed. */
    static bool isInstalled();

    /** Finds where our own image (the one holding this code) lies in memory; install() does it.
        False when it cannot be found. */
    static bool findOwnImage();

    /** True when one of the frames (code addresses) lies in our own image, as found last.
        Async-signal-safe. */
    static bool holdsOwnCode (void* const* frames, int numFrames) noexcept;

    /** Tests switch installation off for their own process and on in a forked child only. */
    static void setInstallationAllowed (bool allowed);
    static bool isInstallationAllowed();

    /** Sets where the log goes without installing anything (install() also does this). */
    static bool setLogFile (const juce::File& logFile);

    /** Writes the symbolised frames to the log file set last: the temporary file is filled,
        trimmed and renamed over the log. With no frames or an empty text the existing log is
        left untouched. Async-signal-safe. Returns whether a log was written. */
    static bool writeLogForFrames (void* const* frames, int numFrames);

    /** True when the file is a regular file and not a symbolic link: only such a log may be
        uploaded. */
    static bool isRegularLogFile (const juce::File& logFile);

    /** Reads a log for upload: false unless it is a regular file (opened without following a
        link) of at most 1 MB. The home folder in the image paths is replaced by "~", so the
        account name does not leave the machine. */
    static bool readLogForUpload (const juce::File& logFile, juce::String& text);

private:
    CrashHandler() = delete;
};

/** Writes the crash log of the calling (crashing) thread when our own code is on its stack. The
    argument is the signal's context (a ucontext_t*, from an SA_SIGINFO handler): the frames start
    at its interrupted instruction. Only one crashing thread writes; a second one waits up to two
    seconds for it to finish. */
void myCrashHandlerFunction (void*);
