#include "TempUserRoot.h"

#include "core/CrashHandler.h"
#include "core/UrlOpener.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include <dlfcn.h>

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
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return result;
}
