/*
 * Checks the editor windows of effects through activePluginWindows, the shared list that
 * getWindowFor adds to and closing takes from. The tests open windows for free-standing effects
 * and for an effect in a slot, then close them by the close button, by owner, by changing the slot
 * or by destroying a top-level processor. Each test ends with the list empty, so the next one can
 * count from zero.
 */
#include "core/GainProcessor.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginWindow.h"

#include "support/ParamTestFixture.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using PluginWindows = gktest::ParamTestFixture;

    /** An effect without an editor of its own. */
    class PlainEffect : public gktest::TestProcessor
    {
    public:
        PlainEffect() : gktest::TestProcessor ("Plain Effect") {}
        // Makes getWindowFor fall back on JUCE's generic editor, which the first test recognises
        // by its type.
        bool hasEditor() const override                 { return false; }
    };

    int windowsOf (const juce::AudioProcessor* instance)
    {
        return (int) std::count_if (activePluginWindows.begin(), activePluginWindows.end(),
                                    [instance] (PluginWindow* w) { return w->getOwner() == instance; });
    }
} // namespace

TEST_F (PluginWindows, OneWindowPerInstanceWithTheGenericEditorWhereThereIsNoOther)
{
    PlainEffect plain;
    gktest::TestProcessor own;

    PluginWindow::getWindowFor (&plain);
    PluginWindow::getWindowFor (&plain); // brought to the front, not opened again
    PluginWindow::getWindowFor (&own);

    ASSERT_EQ (windowsOf (&plain), 1);
    ASSERT_EQ (windowsOf (&own), 1);

    // Windows stand in the order of opening: plain's is first and own's is last.
    auto* plainWindow = activePluginWindows.getFirst();
    EXPECT_EQ (plainWindow->getName(), "Plain Effect");
    EXPECT_EQ (plainWindow->getTitleBarHeight(), 15);
    EXPECT_TRUE (plainWindow->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (plainWindow->getContentComponent()), nullptr);

    auto* ownWindow = activePluginWindows.getLast();
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (ownWindow->getContentComponent()), nullptr);
    EXPECT_EQ (own.getActiveEditor(), ownWindow->getContentComponent());

    // closing forgets the editor, so the instance can make another one later
    ownWindow->closeButtonPressed();
    EXPECT_EQ (own.getActiveEditor(), nullptr);
    EXPECT_EQ (windowsOf (&own), 0);

    PluginWindow::closeWindowsOf (&plain);
    EXPECT_TRUE (activePluginWindows.isEmpty());
}

TEST_F (PluginWindows, EmptyingOrReplacingASlotClosesTheWindowsOfItsEffectFirst)
{
    EffectsHost chain;
    auto& strip = chain.getExistingSlot (0)->getEffect();

    for (const bool replace : { true, false })
    {
        // The second pass starts with the first pass's replacement still in the slot.
        strip.setPlugin (InternalPlugin::CreatePluginInstance (gainType));
        auto* shown = strip.getPlugin();
        PluginWindow::getWindowFor (shown);
        ASSERT_EQ (windowsOf (shown), 1);

        if (replace)
            strip.setPlugin (InternalPlugin::CreatePluginInstance (gainType));
        else
            strip.removePlugin();

        // Looks at the whole list, as the slot has dropped the effect that shown points to.
        EXPECT_TRUE (activePluginWindows.isEmpty()) << (replace ? "replaced" : "emptied");
    }
}

TEST_F (PluginWindows, TheTopLevelProcessorClosesEveryWindowLeftOpen)
{
    // Declared outside the inner block, so they outlive topLevel and their windows close through
    // its destruction, not their own.
    PlainEffect first, second;
    {
        gktest::TestProcessor topLevel;
        topLevel.isTopLevel = true;
        PluginWindow::getWindowFor (&first);
        PluginWindow::getWindowFor (&second);
        ASSERT_EQ (activePluginWindows.size(), 2);
    }

    EXPECT_TRUE (activePluginWindows.isEmpty());
}
