#include "MessagePump.h"
#include "TempUserRoot.h"

#include "core/CrashHandler.h"
#include "core/UrlOpener.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Under a bare X server (xvfb-run starts no window manager) some atoms JUCE sets on a new
        window do not exist yet, and Xlib's default error handler ends the process at the first
        error. JUCE installs a forgiving handler only in stand-alone apps, and a plug-in's host
        has its own; the test process is neither, so it installs one like JUCE's here. */
    void installForgivingXErrorHandler()
    {
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        {
            using ErrorHandler = int (*) (void* display, void* event);
            using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

            if (auto setHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
        }
    }

    /** With GK_TEST_PRIVATE_DISPLAY set, the process runs on an X server of its own (Xvfb picks a
        free display): tests run in parallel on one display take each other's focus and pointer,
        and a popup menu, for one, closes as soon as another process's window has the focus. The
        server ends with the process. */
    class PrivateDisplay
    {
    public:
        explicit PrivateDisplay (bool wanted)
        {
            if (! wanted || std::getenv ("GK_TEST_PRIVATE_DISPLAY") == nullptr)
                return;

            int fds[2];

            if (::pipe (fds) != 0)
                return;

            server = ::fork();

            if (server == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);
                ::close (fds[0]);

                // Its notes on the display numbers it finds taken are no test's output.
                if (const int quiet = ::open ("/dev/null", O_WRONLY); quiet >= 0)
                    ::dup2 (quiet, STDERR_FILENO);

                const auto fd = std::to_string (fds[1]);
                ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          static_cast<char*> (nullptr));
                ::_exit (127);
            }

            ::close (fds[1]);
            char number[32] = {};
            size_t got = 0;

            // Xvfb writes the display's number and a line break once it accepts connections.
            while (server > 0 && got < sizeof (number) - 1)
            {
                const auto n = ::read (fds[0], number + got, sizeof (number) - 1 - got);

                if (n <= 0)
                    break;

                got += (size_t) n;

                if (std::memchr (number, '\n', got) != nullptr)
                    break;
            }

            ::close (fds[0]);

            if (got > 0)
                ::setenv ("DISPLAY", (":" + std::to_string (std::atoi (number))).c_str(), 1);
        }

        ~PrivateDisplay()
        {
            if (server > 0)
            {
                ::kill (server, SIGTERM);
                ::waitpid (server, nullptr, 0);
            }
        }

    private:
        pid_t server = -1;
    };

    /** Moves HOME and the folder roots into a temporary folder for the whole run, so that nothing
        a test does (or JUCE resolves by itself) lands in the real user folders. */
    class SandboxEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            root = TempUserRoot::createUniqueFolder ("gk-test-home-");
            setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            TempUserRoot::setProcessRoot (root);
        }

        void TearDown() override
        {
            root.deleteRecursively();
        }

    private:
        juce::File root;
    };
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const PrivateDisplay display (! ::testing::GTEST_FLAG (list_tests));
    ::testing::AddGlobalTestEnvironment (new SandboxEnvironment());

    // The test process never gets the crash handler (forked children may switch it on) and never
    // opens a browser: a test that means to open a page puts its own recording handler in place.
    installForgivingXErrorHandler();
    CrashHandler::setInstallationAllowed (false);
    UrlOpener::setHandler ([] (const juce::URL& url)
    {
        ADD_FAILURE() << "a test tried to open " << url.toString (true);
        return false;
    });

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();

    // Let pending async deletions and messages run before JUCE shuts down.
    gktest::pumpQueuedMessages();
    return result;
}
