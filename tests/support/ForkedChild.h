#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gktest
{
    /** How a forked child ended. */
    struct ChildEnd
    {
        bool exited = false;     ///< ended by _exit / exit
        int exitCode = -1;
        bool signalled = false;  ///< ended by a signal
        int signalNumber = 0;
        bool timedOut = false;   ///< still running at the deadline (then killed)
    };

    /** A forked child shares the socket that wakes JUCE's message loop, and takes from it the
        bytes of messages the parent had posted before the fork. The parent's queue still counts
        them, and its next blocking read of a byte that is gone never returns. Made non-blocking
        (once, on the message thread), the read finds none and the loop goes on: each wake-up
        runs every queued message, so nothing is lost. JUCE keeps the socket private: it is the
        one socket that holds one byte more for each message posted and not yet run. */
    inline void makeMessageQueueWakeUpsNonBlocking()
    {
        static bool done = false;

        if (done || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        const auto pendingBytes = []
        {
            std::vector<std::pair<int, int>> sockets;

            if (auto* dir = ::opendir ("/proc/self/fd"))
            {
                while (auto* entry = ::readdir (dir))
                {
                    const int fd = juce::String (entry->d_name).getIntValue();
                    struct stat info {};
                    int bytes = 0;

                    if (entry->d_name[0] != '.' && ::fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode)
                        && ::ioctl (fd, FIONREAD, &bytes) == 0)
                        sockets.emplace_back (fd, bytes);
                }

                ::closedir (dir);
            }

            return sockets;
        };

        constexpr int posted = 3;
        const auto before = pendingBytes();

        for (int i = 0; i < posted; ++i)
            juce::MessageManager::callAsync ([] {});

        for (const auto& [fd, bytes] : pendingBytes())
            for (const auto& [earlierFd, earlierBytes] : before)
                if (fd == earlierFd && bytes == earlierBytes + posted)
                    done = ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    /** Runs body in a forked child of the test process and waits for it to end. For code that
        must not run in the test process itself: crash handlers, crashes, signal handlers.
        The body ends the child itself (a crash, or _exit); if it returns, the child exits with 0.
        A child still running after timeoutMs is killed and reported as timed out. */
    inline ChildEnd runInForkedChild (const std::function<void()>& body, int timeoutMs = 20000)
    {
        ChildEnd end;
        makeMessageQueueWakeUpsNonBlocking();
        const pid_t pid = ::fork();

        if (pid < 0)
            return end;

        if (pid == 0)
        {
            body();
            ::_exit (0);
        }

        // The child's descriptor becomes readable when it ends: the wait sleeps until then.
        const int childFd = (int) ::syscall (SYS_pidfd_open, pid, 0); // the C library declares it without C linkage
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        int status = 0;

        for (;;)
        {
            const pid_t result = ::waitpid (pid, &status, WNOHANG);

            if (result == pid)
                break;

            if (result < 0)
            {
                if (childFd >= 0)
                    ::close (childFd);

                return end;
            }

            const auto now = juce::Time::getMillisecondCounter();

            // Without a descriptor the child cannot be waited for: it ends as neither exited
            // nor timed out, which fails the test that asked.
            if (childFd < 0 || now >= deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                end.timedOut = childFd >= 0;

                if (childFd >= 0)
                    ::close (childFd);

                return end;
            }

            pollfd ended { childFd, POLLIN, 0 };
            ::poll (&ended, 1, (int) (deadline - now));
        }

        if (childFd >= 0)
            ::close (childFd);

        if (WIFEXITED (status))
        {
            end.exited = true;
            end.exitCode = WEXITSTATUS (status);
        }
        else if (WIFSIGNALED (status))
        {
            end.signalled = true;
            end.signalNumber = WTERMSIG (status);
        }

        return end;
    }
} // namespace gktest
