#include "TempUserRoot.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
    /** Moves HOME and the folder roots into a temporary folder for the whole run, so that nothing
        a test does (or JUCE resolves by itself) lands in the real user folders. */
    class SandboxEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("gk-test-home-", "", false);
            root.createDirectory();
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

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();

    // Let pending async deletions and messages run before JUCE shuts down.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return result;
}
