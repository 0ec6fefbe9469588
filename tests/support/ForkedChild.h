#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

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

    /** Runs body in a forked child of the test process and waits for it to end. For code that
        must not run in the test process itself: crash handlers, crashes, signal handlers.
        The body ends the child itself (a crash, or _exit); if it returns, the child exits with 0.
        A child still running after timeoutMs is killed and reported as timed out. */
    inline ChildEnd runInForkedChild (const std::function<void()>& body, int timeoutMs = 20000)
    {
        ChildEnd end;
        const pid_t pid = ::fork();

        if (pid < 0)
            return end;

        if (pid == 0)
        {
            body();
            ::_exit (0);
        }

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        int status = 0;

        for (;;)
        {
            const pid_t result = ::waitpid (pid, &status, WNOHANG);

            if (result == pid)
                break;

            if (result < 0)
                return end;

            if (juce::Time::getMillisecondCounter() >= deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                end.timedOut = true;
                return end;
            }

            juce::Thread::sleep (5);
        }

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
