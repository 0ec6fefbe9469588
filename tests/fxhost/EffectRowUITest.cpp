/*
 * Follows the row that shows one slot's effect through its life: empty with a load button, loaded
 * with an embedded editor that sets the row's size, widened by the automation panel, and emptied
 * by a key press or by the slot. The slot creates the row and the caller owns it. An editor
 * depends on its effect, so the row has to drop the editor before the effect goes. The tests
 * therefore look for the missing editor at once, but pump messages for an unload by key and for an
 * editor that an open row has yet to build.
 */
#include "fxhost/EffectRowUI.h"

#include "fxhost/EffectHost.h"
#include "support/MessagePump.h"
#include "support/Artefacts.h"
#include "support/EditorSnapshot.h"
#include "support/ParamTestFixture.h"
#include "support/SlotLoading.h"

#include <gtest/gtest.h>

namespace
{
    using EffectRowUI_ = gktest::ParamTestFixture;
    using R = juce::Rectangle<int>;

    const juce::KeyPress backspace { juce::KeyPress::backspaceKey };
} // namespace

TEST_F (EffectRowUI_, AnEmptyRowOffersItsLoadButtonAlone)
{
    EffectsHost chain;
    // getEffectRowItem() hands over ownership. The chain is declared first, so the row is
    // destroyed while its slot still exists.
    std::unique_ptr<EffectRowUI> row (chain.getExistingSlot (0)->getEffectRowItem());

    EXPECT_EQ (row->getName(), "Effect");
    EXPECT_EQ (row->getComponentID(), "Effect0");
    EXPECT_EQ (row->getTooltip(), "Effect Control\nAdd an effect here");
    // A new row is 400 x 100, which puts the button at (185, 33): centred across, and 2 pixels
    // above the middle.
    EXPECT_EQ (row->getLoadButton().getBounds(), R (400 / 2 - 15, 100 / 2 - 17, 30, 30));
    EXPECT_FALSE (row->getViewButton().isVisible());
    EXPECT_FALSE (row->getSaveButton().isVisible());
    EXPECT_EQ (row->getMeter().getBounds(), R (385, 50, 10, 40));
    EXPECT_EQ (row->getEmbeddedEditor(), nullptr);

    // At 40 wide even the load button is hidden, although the slot is still empty.
    row->setSize (40, 100);
    EXPECT_FALSE (row->getLoadButton().isVisible());
    EXPECT_FALSE (row->getViewButton().isVisible());
}

TEST_F (EffectRowUI_, EmbedsALoadedEditorWithItsLimitsAndTheAutomationPanel)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    std::unique_ptr<EffectRowUI> row (slot.getEffectRowItem());

    // Loaded after the row was built: the automation panel is linked to it as well.
    auto* eq = gktest::loadIntoSlot (slot, gktest::multiBandEQDescription());
    ASSERT_NE (eq, nullptr);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr; }, 20000));
    EXPECT_EQ (row->getAutomation().getProcessor(), dynamic_cast<InternalPlugin*> (eq));
    EXPECT_TRUE (EffectRowUI::activeEffectRows().contains (row.get()));

    // A second editor of the same effect, made only to learn its natural size, since the row
    // resizes the one it embeds. It is declared after the chain, so it is deleted before the
    // effect.
    std::unique_ptr<juce::Component> reference (dynamic_cast<InternalPlugin&> (*eq).createNativeUI());
    const int ew = reference->getWidth(), eh = reference->getHeight();
    EXPECT_EQ (row->getWidth(), ew + 20);
    EXPECT_EQ (row->getHeight(), eh + 20);
    // The editor gets the row's width less 40 and its height less 30. With ew = 600 the row is 620
    // wide and the editor 580, from x = 20 to x = 600.
    EXPECT_EQ (row->getEmbeddedEditor()->getBounds(), R (20, 22, ew - 20, eh - 10));
    // The cast truncates: an editor 605 wide gives 423. Both maxima, the one for the height
    // included, come from the editor's width.
    EXPECT_EQ (row->getConstrainer().getMinimumWidth(), (int) (0.7 * ew));
    EXPECT_EQ (row->getConstrainer().getMaximumWidth(), 2 * ew);
    EXPECT_EQ (row->getConstrainer().getMaximumHeight(), 2 * ew);
    EXPECT_EQ (row->getName(), eq->getName());
    EXPECT_TRUE (row->getLoadButton().getToggleState());
    // Once an effect is loaded the load button shrinks to 15 x 15 and moves to the top right
    // corner, 2 pixels from both edges.
    EXPECT_EQ (row->getLoadButton().getBounds(), R (row->getWidth() - 17, 2, 15, 15));
    ASSERT_NE (row->getPresetsBox(), nullptr);
    EXPECT_EQ (row->getPresetsBox()->getBounds(), R (row->getWidth() / 2 - 50, 3, 100, 17));

    {
        gktest::EditorOnDesktop shown (*row);
        ASSERT_TRUE (gktest::pumpQueuedMessages());
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "fx-row.png").existsAsFile());
    }

    // The automation panel opens 250 wide beside the editor and closes again.
    const int closed = row->getWidth();
    // The toggle is set silently and the handler called by hand, so the handler runs once, at
    // once, and finds the new state in place.
    row->getAutomationButton().setToggleState (true, juce::dontSendNotification);
    row->buttonClicked (&row->getAutomationButton());
    EXPECT_EQ (row->getWidth(), closed + 250);
    EXPECT_EQ (row->getAutomation().getWidth(), 250);
    // 290 is the usual 40 beside the editor plus the 250 of the panel, so the editor keeps its
    // width while the row grows.
    EXPECT_EQ (row->getEmbeddedEditor()->getWidth(), row->getWidth() - 290);
    {
        gktest::EditorOnDesktop shown (*row);
        ASSERT_TRUE (gktest::pumpQueuedMessages());
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "fx-row-automation.png").existsAsFile());
    }
    row->getAutomationButton().setToggleState (false, juce::dontSendNotification);
    row->buttonClicked (&row->getAutomationButton());
    EXPECT_EQ (row->getWidth(), closed);
}

TEST_F (EffectRowUI_, BackspaceOnTheFocusedRowUnloadsButNotOnAFocusedChild)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    ASSERT_NE (gktest::loadIntoSlot (slot, gktest::multiBandEQDescription()), nullptr);
    std::unique_ptr<EffectRowUI> row (slot.getEffectRowItem());
    // Keyboard focus needs a component that is showing, so the row goes on the desktop before
    // anything grabs it.
    gktest::EditorOnDesktop shown (*row);

    row->getMixSlider().grabKeyboardFocus();
    // False leaves the key unhandled: backspace in a focused child must not cost the user the
    // effect.
    EXPECT_FALSE (row->keyPressed (backspace, &row->getMixSlider()));
    EXPECT_TRUE (slot.getEffect().hasPlugin());

    row->grabKeyboardFocus();
    // The false argument leaves children out, so this waits until the row itself has the focus.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return row->hasKeyboardFocus (false); }));
    EXPECT_TRUE (row->keyPressed (backspace, row.get()));
    // The button and the editor are reset within the key press itself, while the effect may leave
    // the slot only later, which the wait below allows for.
    EXPECT_FALSE (row->getLoadButton().getToggleState());
    EXPECT_EQ (row->getEmbeddedEditor(), nullptr);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! slot.getEffect().hasPlugin(); }, 20000));
    EXPECT_FALSE (EffectRowUI::activeEffectRows().contains (row.get()));
}

TEST_F (EffectRowUI_, TheStripResetsOpenRowsBeforeItsEffectGoesAndANewOneStays)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    ASSERT_NE (gktest::loadIntoSlot (slot, gktest::multiBandEQDescription()), nullptr);
    std::unique_ptr<EffectRowUI> row (slot.getEffectRowItem());
    // With the effect loaded first, the row has its editor as soon as it is built; no messages
    // need pumping.
    ASSERT_NE (row->getEmbeddedEditor(), nullptr);

    // Loading another effect into the slot of an open row: the old editor goes first, and the
    // new effect is kept (the walk asks the slot for nothing).
    auto* gain = gktest::loadIntoSlot (slot, gktest::gainEffectDescription());
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getPluginDescription().uniqueId, gainType);
    // Gives a late unload request time to arrive, so that one wrongly aimed at the new effect
    // would show in the next two checks.
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_EQ (slot.getEffect().getPlugin(), gain) << "the new effect stays in the slot";
    EXPECT_EQ (slot.getDescription().uniqueId, gainType);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr; }, 20000));

    // Emptying by the slot's own path deletes the editor before the effect goes.
    ASSERT_TRUE (gktest::emptySlot (slot));
    // Checked without further pumping: the row must already be reset when emptySlot() returns.
    EXPECT_EQ (row->getEmbeddedEditor(), nullptr);
    EXPECT_FALSE (row->getLoadButton().getToggleState());
}
