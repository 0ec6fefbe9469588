#include "core/CrashHandler.h"
#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/ForkedChild.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>

// The crash handler is never installed in the test process: every test that installs it does so
// in a forked child, which then crashes or exits. The test executable is "our own image" there;
// gk_test_foreign_host stands for the host's code.

extern "C" void gkForeignAbort();
extern "C" void gkForeignAbortOnAThreadOfItsOwn();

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
        int signalNumber = 0;
    };
} // namespace

//==============================================================================
TEST (CrashHandler, EachFatalSignalInOurCodeLeavesATrimmedCrLfLogAndEndsByTheSignal)
{
    TempUserRoot root;

    const SignalCase cases[] = {
        { "SIGSEGV fault", [] { writeNullPointer(); }, SIGSEGV },
        { "SIGFPE", [] { ::raise (SIGFPE); }, SIGFPE },
        { "SIGILL", [] { ::raise (SIGILL); }, SIGILL },
        { "SIGBUS", [] { ::raise (SIGBUS); }, SIGBUS },
        { "SIGABRT", [] { ::abort(); }, SIGABRT },
        { "SIGSYS", [] { ::raise (SIGSYS); }, SIGSYS },
        { "SIGABRT in the host's code called from ours", [] { gkForeignAbort(); }, SIGABRT },
    };

    for (const auto& c : cases)
    {
        appDir().createDirectory();
        ASSERT_TRUE (crashLog().replaceWithText ("an earlier log"));

        const auto end = gktest::runInForkedChild ([&c] { installInChild(); c.crash(); ::_exit (4); });

        // the signal's default action, as without the handler (a shell shows SIGABRT as 134)
        EXPECT_TRUE (end.signalled && end.signalNumber == c.signalNumber) << c.name << " exit " << end.exitCode
                                                                           << " signal " << end.signalNumber;

        const auto text = crashLog().loadFileAsString();
        EXPECT_NE (text, "an earlier log") << c.name;
        expectLogForm (text);

        // the log starts where the signal came (the C library's raise, or our faulting write),
        // not in the handler's own frames
        const auto firstLine = text.upToFirstOccurrenceOf ("\r\n", false, false);
        EXPECT_EQ (firstLine.contains ("libc.so"), c.signalNumber != SIGSEGV) << c.name << ": " << firstLine;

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

    EXPECT_TRUE (end.signalled && end.signalNumber == SIGSEGV);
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

    void markPreviousHandlerRan()
    {
        const int fd = ::open (markerPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd >= 0)
            ::close (fd);
    }

    void previousInfoHandler (int, siginfo_t*, void*)
    {
        markPreviousHandlerRan();
        ::_exit (42);
    }

    void previousPlainHandler (int)
    {
        markPreviousHandlerRan();
        ::_exit (43);
    }
} // namespace

// The handler that was in place before (the host's) runs after the log is written, whatever its
// kind; an ignored signal stays ignored.
TEST (CrashHandler, GivesTheReplacedHandlerItsTurnAfterWritingTheLog)
{
    TempUserRoot root;
    const auto marker = root.getRoot().getChildFile ("previous handler ran");
    const juce::String markerText (marker.getFullPathName());
    markerPath = markerText.toRawUTF8();

    struct Previous
    {
        const char* name;
        std::function<void (struct sigaction&)> set;
        int exitCode;
        bool marks;
    };

    const Previous previous[] = {
        { "SA_SIGINFO handler", [] (struct sigaction& a) { a.sa_sigaction = previousInfoHandler; a.sa_flags = SA_SIGINFO; }, 42, true },
        { "plain handler", [] (struct sigaction& a) { a.sa_handler = previousPlainHandler; }, 43, true },
        { "SIG_IGN", [] (struct sigaction& a) { a.sa_handler = SIG_IGN; }, 4, false },
    };

    const SignalCase cases[] = {
        { "fault", [] { writeNullPointer(); } },
        { "sent", [] { ::raise (SIGSEGV); } },
    };

    for (const auto& p : previous)
    {
        for (const auto& c : cases)
        {
            // an ignored fault is not ignored: the kernel ends the process with it all the same
            const bool ignoredFault = ! p.marks && std::string (c.name) == "fault";
            marker.deleteFile();
            crashLog().deleteFile();

            const auto end = gktest::runInForkedChild ([&p, &c]
            {
                struct sigaction action {};
                sigemptyset (&action.sa_mask);
                p.set (action);
                ::sigaction (SIGSEGV, &action, nullptr);

                installInChild();
                c.crash();
                ::_exit (4);
            });

            if (ignoredFault)
                EXPECT_TRUE (end.signalled && end.signalNumber == SIGSEGV) << p.name << ", " << c.name;
            else
                EXPECT_TRUE (end.exited && end.exitCode == p.exitCode) << p.name << ", " << c.name << ": exit " << end.exitCode;

            EXPECT_EQ (marker.existsAsFile(), p.marks) << p.name << ", " << c.name;
            EXPECT_TRUE (crashLog().existsAsFile()) << p.name << ", " << c.name;
        }
    }
}

// A crash of the host with the plug-in loaded (no frame of ours on the crashing stack) is the
// host's: no log, and the signal ends the process as it would without the plug-in.
TEST (CrashHandler, AHostsCrashLeavesNoLogAndEndsByItsSignal)
{
    TempUserRoot root;
    appDir().createDirectory();
    crashLog().deleteFile();

    const auto end = gktest::runInForkedChild ([] { installInChild(); gkForeignAbortOnAThreadOfItsOwn(); ::_exit (4); });

    EXPECT_TRUE (end.signalled && end.signalNumber == SIGABRT) << "exit " << end.exitCode << " signal " << end.signalNumber;
    EXPECT_FALSE (crashLog().exists());
    EXPECT_FALSE (appDir().getChildFile ("crashLog.frames").exists());
    EXPECT_FALSE (appDir().getChildFile ("crashLog.writing").exists());
}

// Which frames are ours is told by the image their addresses lie in.
TEST (CrashHandler, TellsOurFramesByTheImageTheyLieIn)
{
    ASSERT_TRUE (CrashHandler::findOwnImage());

    void* ours[] = { reinterpret_cast<void*> (&writeNullPointer), reinterpret_cast<void*> (&CrashHandler::install) };
    void* hosts[] = { reinterpret_cast<void*> (&gkForeignAbort), reinterpret_cast<void*> (&::abort), reinterpret_cast<void*> (&::write) };
    void* mixed[] = { hosts[1], hosts[0], ours[0], hosts[2] };

    EXPECT_TRUE (CrashHandler::holdsOwnCode (ours, 1));
    EXPECT_TRUE (CrashHandler::holdsOwnCode (ours + 1, 1));
    EXPECT_FALSE (CrashHandler::holdsOwnCode (hosts, 3));
    EXPECT_TRUE (CrashHandler::holdsOwnCode (mixed, 4));
    EXPECT_FALSE (CrashHandler::holdsOwnCode (mixed, 2));
    EXPECT_FALSE (CrashHandler::holdsOwnCode (nullptr, 0));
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
              worker.waitForThreadToExit (20000); // the worker's crash ends the child first
          } },
    };

    for (const auto& c : cases)
    {
        appDir().createDirectory();
        crashLog().deleteFile();

        const auto end = gktest::runInForkedChild ([&c] { installInChild(); c.crash(); ::_exit (4); });

        EXPECT_TRUE (end.signalled && end.signalNumber == SIGSEGV) << c.name << " exit " << end.exitCode;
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
