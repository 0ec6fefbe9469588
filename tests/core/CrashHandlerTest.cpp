#include "core/CrashHandler.h"
#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/ForkedChild.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>

// The crash handler is never installed in the test process: every test that installs it does so
// in a forked child, which then crashes or exits.

namespace
{
    juce::File crashLog() { return appDir().getChildFile ("crashLog"); }

    // A real segmentation fault is the point: keep UBSan from stopping the child first.
    __attribute__ ((no_sanitize ("undefined"))) void writeNullPointer()
    {
        volatile int* volatile target = nullptr;
        *target = 1;
    }

    void installInChild()
    {
        CrashHandler::setInstallationAllowed (true);

        if (! CrashHandler::install (crashLog()))
            ::_exit (3);
    }

    /** The form of the log: non-empty, trimmed, lines joined by CR LF, at most 128 of them. */
    void expectLogForm (const juce::String& text)
    {
        ASSERT_TRUE (text.isNotEmpty());
        EXPECT_EQ (text, text.trim());
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "line ends other than CR LF";

        const auto lines = juce::StringArray::fromTokens (text, "\n", "");
        EXPECT_GE (lines.size(), 2);
        EXPECT_LE (lines.size(), CrashHandler::maxFrames);
    }

    /** Recurses until the stack runs out; each frame holds a page of its own. */
    __attribute__ ((noinline)) int overflowStack (int depth)
    {
        volatile char page[4096];
        page[0] = (char) depth;
        page[sizeof (page) - 1] = (char) depth;

        if (depth < (1 << 30))
            return overflowStack (depth + 1) + page[0] + page[sizeof (page) - 1];

        return page[0];
    }

    /** A worker as the system's own are written: it holds an alternate signal stack while it
        runs. */
    class OverflowingWorker : public juce::Thread
    {
    public:
        OverflowingWorker() : juce::Thread ("overflowing worker") {}

        void run() override
        {
            const CrashHandler::ThreadStack stack;
            overflowStack (0);
        }
    };

    bool hasAlternateStack()
    {
        stack_t current {};
        return ::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
    }

    struct SignalCase
    {
        const char* name;
        std::function<void()> crash;
    };
} // namespace

//==============================================================================
TEST (CrashHandler, EachFatalSignalLeavesATrimmedCrLfLogAndKillsTheProcess)
{
    TempUserRoot root;

    const SignalCase cases[] = {
        { "SIGSEGV fault", [] { writeNullPointer(); } },
        { "SIGFPE", [] { ::raise (SIGFPE); } },
        { "SIGILL", [] { ::raise (SIGILL); } },
        { "SIGBUS", [] { ::raise (SIGBUS); } },
        { "SIGABRT", [] { ::abort(); } },
        { "SIGSYS", [] { ::raise (SIGSYS); } },
    };

    for (const auto& c : cases)
    {
        appDir().createDirectory();
        ASSERT_TRUE (crashLog().replaceWithText ("an earlier log"));

        const auto end = gktest::runInForkedChild ([&c] { installInChild(); c.crash(); ::_exit (4); });

        EXPECT_TRUE (end.signalled && end.signalNumber == SIGKILL) << c.name << " exit " << end.exitCode;

        const auto text = crashLog().loadFileAsString();
        EXPECT_NE (text, "an earlier log") << c.name;
        expectLogForm (text);

        EXPECT_FALSE (appDir().getChildFile ("crashLog.frames").exists());
        EXPECT_FALSE (appDir().getChildFile ("crashLog.writing").exists());
    }
}

TEST (CrashHandler, InstalledByStartUpAndRemovedWithTheLastSharedObject)
{
    TempUserRoot root;

    // alive: the shared object's handler writes the log
    auto end = gktest::runInForkedChild ([]
    {
        CrashHandler::setInstallationAllowed (true);
        juce::SharedResourcePointer<MySharedData> sharedData;
        ::raise (SIGSEGV);
    });

    EXPECT_TRUE (end.signalled && end.signalNumber == SIGKILL);
    EXPECT_TRUE (crashLog().existsAsFile());
    ASSERT_TRUE (crashLog().deleteFile());

    // gone: the replaced (default) handler is back, so the signal ends the process itself
    end = gktest::runInForkedChild ([]
    {
        CrashHandler::setInstallationAllowed (true);

        {
            juce::SharedResourcePointer<MySharedData> sharedData;

            if (! CrashHandler::isInstalled())
                ::_exit (3);
        }

        if (CrashHandler::isInstalled())
            ::_exit (5);

        ::raise (SIGSEGV);
    });

    EXPECT_TRUE (end.signalled && end.signalNumber == SIGSEGV) << "exit " << end.exitCode;
    EXPECT_FALSE (crashLog().exists());
}

namespace
{
    const char* markerPath = nullptr;

    void previousHandler (int, siginfo_t*, void*)
    {
        const int fd = ::open (markerPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd >= 0)
            ::close (fd);

        ::_exit (42);
    }
} // namespace

TEST (CrashHandler, GivesTheReplacedHandlerItsTurnAfterWritingTheLog)
{
    TempUserRoot root;
    const auto marker = root.getRoot().getChildFile ("previous handler ran");
    const juce::String markerText (marker.getFullPathName());
    markerPath = markerText.toRawUTF8();

    const SignalCase cases[] = {
        { "fault", [] { writeNullPointer(); } },
        { "sent", [] { ::raise (SIGSEGV); } },
    };

    for (const auto& c : cases)
    {
        marker.deleteFile();
        crashLog().deleteFile();

        const auto end = gktest::runInForkedChild ([&c]
        {
            struct sigaction action {};
            sigemptyset (&action.sa_mask);
            action.sa_sigaction = previousHandler;
            action.sa_flags = SA_SIGINFO;
            ::sigaction (SIGSEGV, &action, nullptr);

            installInChild();
            c.crash();
            ::_exit (4);
        });

        EXPECT_TRUE (end.exited && end.exitCode == 42) << c.name;
        EXPECT_TRUE (marker.existsAsFile()) << c.name;
        EXPECT_TRUE (crashLog().existsAsFile()) << c.name;
    }
}

//==============================================================================
TEST (CrashHandler, IsRefusedInTheTestProcess)
{
    TempUserRoot root;
    EXPECT_FALSE (CrashHandler::install (crashLog()));
    EXPECT_FALSE (CrashHandler::isInstalled());
}

TEST (CrashHandler, WritesFramesOverAnEarlierLogButNeverAnEmptyOne)
{
    TempUserRoot root;
    appDir().createDirectory();
    ASSERT_TRUE (CrashHandler::setLogFile (crashLog()));
    ASSERT_TRUE (crashLog().replaceWithText ("an earlier log"));

    EXPECT_FALSE (CrashHandler::writeLogForFrames (nullptr, 0));
    EXPECT_EQ (crashLog().loadFileAsString(), "an earlier log");

    void* frames[CrashHandler::maxFrames];
    const int numFrames = ::backtrace (frames, CrashHandler::maxFrames);
    ASSERT_GT (numFrames, 1);

    EXPECT_TRUE (CrashHandler::writeLogForFrames (frames, numFrames));
    const auto text = crashLog().loadFileAsString();
    expectLogForm (text);
    EXPECT_EQ (juce::StringArray::fromTokens (text, "\n", "").size(), numFrames);
}

TEST (CrashHandler, UploadTakesOnlyARegularLogAndHidesTheHomeFolder)
{
    TempUserRoot root;
    appDir().createDirectory();

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    ASSERT_TRUE (crashLog().replaceWithText (home + "/plugins/GrooveKiln.so(+0x1234) [0x5678]"));

    juce::String text;
    EXPECT_TRUE (CrashHandler::isRegularLogFile (crashLog()));
    ASSERT_TRUE (CrashHandler::readLogForUpload (crashLog(), text));
    EXPECT_EQ (text, "~/plugins/GrooveKiln.so(+0x1234) [0x5678]");

    // a log planted as a link to another file is never read or sent
    const auto secret = root.getRoot().getChildFile ("secret");
    ASSERT_TRUE (secret.replaceWithText ("private key"));
    ASSERT_TRUE (crashLog().deleteFile());
    ASSERT_TRUE (secret.createSymbolicLink (crashLog(), true));

    EXPECT_FALSE (CrashHandler::isRegularLogFile (crashLog()));
    EXPECT_FALSE (CrashHandler::readLogForUpload (crashLog(), text));
}

TEST (CrashHandler, AStackOverflowOnTheInstallingThreadOrAWorkerStillLeavesALog)
{
    TempUserRoot root;

    const SignalCase cases[] = {
        { "the installing thread", [] { overflowStack (0); } },
        { "a worker holding a thread stack",
          []
          {
              OverflowingWorker worker;
              worker.startThread();
              juce::Thread::sleep (20000);
          } },
    };

    for (const auto& c : cases)
    {
        appDir().createDirectory();
        crashLog().deleteFile();

        const auto end = gktest::runInForkedChild ([&c] { installInChild(); c.crash(); ::_exit (4); });

        EXPECT_TRUE (end.signalled && end.signalNumber == SIGKILL) << c.name << " exit " << end.exitCode;
        expectLogForm (crashLog().loadFileAsString());
    }
}

TEST (CrashHandler, AThreadStackIsTheThreadsOwnAndGoesWithIt)
{
    std::atomic<int> failures { 0 };

    std::thread worker ([&failures]
                        {
                            const auto expect = [&failures] (bool condition) { if (! condition) ++failures; };

                            // a sanitizer gives every thread one: put it aside meanwhile
                            stack_t sanitizers {}, off {};
                            ::sigaltstack (nullptr, &sanitizers);
                            off.ss_flags = SS_DISABLE;
                            ::sigaltstack (&off, nullptr);
                            expect (! hasAlternateStack());

                            {
                                const CrashHandler::ThreadStack stack;
                                expect (stack.isInstalled() && hasAlternateStack());

                                // a thread that has one already keeps it
                                const CrashHandler::ThreadStack second;
                                expect (! second.isInstalled());
                            }

                            expect (! hasAlternateStack());

                            if ((sanitizers.ss_flags & SS_DISABLE) == 0)
                                ::sigaltstack (&sanitizers, nullptr);
                        });

    worker.join();
    EXPECT_EQ (failures.load(), 0);
}
