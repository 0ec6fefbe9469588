/*
 * Checks how an effect slot is shown and operated: the size picks a layout, a dropped identifier
 * or a menu result loads an effect, and a press on the pad sets two parameters. A panel takes one
 * slot and binds its selector, buttons, sliders and pad to it; the rack does so for four slots of
 * an EffectsHost and can be re-pointed to another host. Effects arrive by way of the message
 * queue, so tests pump messages until the result shows before they read it.
 */
#include "fxhost/EffectPanel.h"
#include "fxhost/EffectsMenu.h"
#include "fxhost/EffectsRack.h"

#include "fxhost/EffectHost.h"
#include "support/Artefacts.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/SlotLoading.h"

#include <gtest/gtest.h>

namespace
{
    using EffectPanel_ = gktest::ParamTestFixture;
    using EffectsRack_ = gktest::ParamTestFixture;
    using XY_EffectPad_ = gktest::ParamTestFixture;
    using EffectsMenu_ = gktest::ParamTestFixture;
    using Shape = EffectPanel::Shape;
    using R = juce::Rectangle<int>;

    juce::DragAndDropTarget::SourceDetails described (const juce::String& text)
    {
        // The source component is null and the position is the origin, so a target can judge the
        // drag by its text alone.
        return { juce::var (text), nullptr, {} };
    }
} // namespace

TEST (EffectPanel, TheShapeFollowsTheAspect)
{
    struct Case { int w, h; Shape shape; };
    // The aspect is width over height. 100 x 200 (0.5) and 300 x 200 (1.5) sit on the two bounds
    // and return kept; 50 x 200 (0.25) and 400 x 100 (4) lie outside and give the list; 160 x 150
    // (about 1.07) lies inside and gives the pad. 150 x 99 (about 1.52) would be a list by aspect,
    // yet is compact, so a low height takes precedence.
    const Case cases[] {
        { 150, 99, Shape::compact }, { 50, 200, Shape::list }, { 400, 100, Shape::list },
        { 150, 150, Shape::xy }, { 100, 200, Shape::kept }, { 300, 200, Shape::kept }, { 160, 150, Shape::xy },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EffectPanel::shapeFor (c.w, c.h), c.shape) << c.w << " x " << c.h;
}

TEST_F (EffectPanel_, LaysOutItsShapesAndShowsAnEmptySlot)
{
    EffectsHost chain;
    // No setSize() before the first checks: the bounds below are those the constructor leaves.
    EffectPanel panel (chain.getExistingSlot (0));

    // 50 x 200: the list, buttons 14 x 11 at y = 21, three slider rows.
    EXPECT_EQ (panel.getEnableButton().getBounds(), R (4, 21, 14, 11));
    EXPECT_EQ (panel.getBrowseButton().getBounds(), R (18, 21, 14, 11));
    ASSERT_EQ (panel.getSliders().size(), 3);
    EXPECT_FALSE (panel.getPad().isVisible());

    // Empty: disabled buttons, sliders named "-", the selector shows "Effect".
    EXPECT_FALSE (panel.getEnableButton().isEnabled());
    EXPECT_FALSE (panel.getViewButton().isEnabled());
    EXPECT_EQ (panel.getSliders()[0]->getName(), "-");
    EXPECT_EQ (EffectSelector::nameFor (panel.getSlot()), "Effect");

    // In the square shape two sliders line the pad: the first lies below it with the same x and
    // width and ends at 135 + 15 = 150, the second stands to its left with the same y and height.
    panel.setSize (150, 150);
    EXPECT_EQ (panel.getPad().getBounds(), R (19, 22, 127, 109));
    EXPECT_EQ (panel.getSliders()[0]->getBounds(), R (19, 135, 127, 15));
    EXPECT_EQ (panel.getSliders()[1]->getBounds(), R (0, 22, 15, 109));
    EXPECT_TRUE (panel.getPad().isVisible());

    // Exactly 0.5 keeps the layout it has.
    const auto padBefore = panel.getPad().getBounds();
    panel.setSize (100, 200);
    EXPECT_EQ (panel.getPad().getBounds(), padBefore);

    // In the compact shape the selector keeps 2 pixels free on either side: 2 + 146 + 2 = 150.
    panel.setSize (150, 60);
    EXPECT_FALSE (panel.getEnableButton().isVisible());
    EXPECT_EQ (panel.getSelector().getBounds(), R (2, 0, 146, 15));
}

TEST_F (EffectPanel_, TakesADroppedKnownEffectAndRefusesOtherText)
{
    EffectsHost chain;
    EffectPanel panel (chain.getExistingSlot (0));
    const auto eq = gktest::multiBandEQDescription();
    // The type has to be in the known list before the drag, because the panel accepts only text
    // that identifies a known effect.
    shared->knownPlugins.addType (eq);

    for (auto* text : { "/tmp/a.wav", "https://example.com/x", "Stranger" })
        EXPECT_FALSE (panel.isInterestedInDragSource (described (text))) << text;

    const auto id = eq.createIdentifierString();
    ASSERT_TRUE (panel.isInterestedInDragSource (described (id)));
    panel.itemDragEnter (described (id));
    EXPECT_TRUE ((bool) panel.getProperties()["dragActive"]);
    panel.itemDropped (described (id));
    EXPECT_FALSE ((bool) panel.getProperties()["dragActive"]);
    // The drop only starts the load. The view button becoming enabled is the sign that the effect
    // is in, and the assertion stops the test before the next line dereferences a missing plugin.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.getViewButton().isEnabled(); }, 20000));
    EXPECT_EQ (chain.getExistingSlot (0)->getEffect().getPlugin()->getPluginDescription().uniqueId, multiBandEQType);
}

TEST_F (EffectPanel_, ARebindMovesEveryControlToTheNewSlot)
{
    // Both hosts are declared before the panel, so they outlive it: the panel and its controls
    // hold pointers into their slots.
    EffectsHost first, second;
    EffectPanel panel (first.getExistingSlot (0));
    panel.setSize (150, 150);
    auto* target = second.getExistingSlot (0);

    panel.setSlot (target);
    EXPECT_EQ (panel.getSelector().getSlot(), target);
    EXPECT_EQ (panel.getEnableButton().getMidiParam(), &target->getEffect().getEnabledParam());
    // On the pad, getX() and getY() return the bound parameters, not the component's position. The
    // first slider shares its parameter with the pad's horizontal axis.
    EXPECT_EQ (panel.getPad().getX(), target->params[0]);
    EXPECT_EQ (panel.getPad().getY(), target->params[1]);
    EXPECT_EQ (panel.getSliders()[0]->getMidiParam(), target->params[0]);
    EXPECT_EQ (panel.getSliders()[2]->getMidiParam(), target->params[2]);
}

TEST_F (XY_EffectPad_, PressAndDragSetBothParametersWithinTheirRange)
{
    MidiParam x ("x", { 0.0f, 1.0f }), y ("y", { 0.0f, 1.0f });
    XY_EffectPad pad (&x, &y);
    pad.setSize (100, 100);

    // Screen y grows downwards but the value grows upwards, so the top left corner means x = 0 and
    // y = 1.
    pad.mouseDown (gktest::mouseAt (pad, { 0.0f, 0.0f }));
    EXPECT_EQ (x.getValue(), 0.0f);
    EXPECT_EQ (y.getValue(), 1.0f);
    // On a 100 x 100 pad this point would give x = 2.5 and y = 1.4; both are held at 1. The next
    // drag leaves by the opposite sides and both end at 0.
    pad.mouseDrag (gktest::mouseAt (pad, { 250.0f, -40.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (x.getValue(), 1.0f);
    EXPECT_EQ (y.getValue(), 1.0f);
    pad.mouseDrag (gktest::mouseAt (pad, { -10.0f, 400.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (x.getValue(), 0.0f);
    EXPECT_EQ (y.getValue(), 0.0f);
    pad.mouseUp (gktest::mouseAt (pad, { -10.0f, 400.0f }, { 0.0f, 0.0f }));

    XY_EffectPad none (nullptr, nullptr); // a slot without parameters
    none.setSize (50, 50);
    // Nothing is asserted here: the press and release just have to get through with null
    // parameters.
    none.mouseDown (gktest::mouseAt (none, { 10.0f, 10.0f }));
    none.mouseUp (gktest::mouseAt (none, { 10.0f, 10.0f }));
}

TEST_F (EffectsMenu_, ResultsSortLoadOrDoNothing)
{
    EffectsHost chain;
    auto& slot = *chain.getExistingSlot (0);
    const juce::Array<juce::PluginDescription> shown { gktest::gainEffectDescription(), gktest::multiBandEQDescription() };
    // The sort method is static and may have been changed earlier, so it is compared with the
    // value found here instead of a fixed one.
    const int before = EffectsMenu::plugSortMethod;

    // A popup menu returns 0 when it is dismissed. Neither that nor 204, which lies outside the
    // handled results, may sort or load; a unique id of 0 means the slot's description is still
    // blank.
    myMenuCallback (0, &slot, shown);
    myMenuCallback (204, &slot, shown);
    EXPECT_EQ (EffectsMenu::plugSortMethod, before);
    EXPECT_EQ (slot.getDescription().uniqueId, 0);

    // Sort results carry the method as an offset from 1000: 1004 selects 4.
    myMenuCallback (1000, &slot, shown);
    EXPECT_EQ (EffectsMenu::plugSortMethod, 0);
    myMenuCallback (1004, &slot, shown);
    EXPECT_EQ (EffectsMenu::plugSortMethod, 4);
    myMenuCallback (1003, &slot, shown);
    EXPECT_EQ (EffectsMenu::plugSortMethod, 3);

    // Results from this base on index the array that was shown, so + 1 picks its second entry, the
    // EQ. The array must therefore keep the order the menu was built from.
    myMenuCallback (0x324503F4 + 1, &slot, shown);
    EXPECT_TRUE (gktest::pumpUntil ([&] { auto* p = slot.getEffect().getPlugin();
                                          return p != nullptr && p->getPluginDescription().uniqueId == multiBandEQType; }, 20000));
    myMenuCallback (0x324503F4, nullptr, shown); // the slot went: nothing

    const auto menu = EffectsMenu::build (shown);
    EXPECT_GE (menu.getNumItems(), 3);
}

TEST_F (EffectsRack_, LinesUpFourPanelsAndFollowsItsChain)
{
    EffectsHost chain;
    EffectsRack rack (&chain);
    // Building the rack has brought the chain to four slots, one for each panel.
    EXPECT_EQ (chain.getNumSlots(), 4);
    ASSERT_EQ (rack.getPanels().size(), 4);
    EXPECT_EQ (rack.getName(), "Effects Rack");
    EXPECT_EQ (rack.getComponentID(), "Control5");
    // Panels are 100 wide and stand side by side, so the third starts at 2 * 100 = 200.
    EXPECT_EQ (rack.getPanels()[2]->getBounds(), R (200, 0, 100, 200));
    EXPECT_EQ (rack.getPanels()[2]->getSlot(), chain.getExistingSlot (2));

    ASSERT_NE (gktest::loadIntoSlot (*chain.getExistingSlot (0), gktest::multiBandEQDescription()), nullptr);
    ASSERT_TRUE (gktest::pumpQueuedMessages());
    {
        gktest::EditorOnDesktop shown (rack);
        ASSERT_TRUE (gktest::pumpQueuedMessages());
        // Only the writing of the image is checked, not its content.
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "fx-rack.png").existsAsFile());
    }

    // Re-pointed to another chain, every panel and its controls operate that chain.
    EffectsHost other;
    rack.getReferencer().setEffectsHost (&other);
    // The rack follows its referencer through the message queue. The wait watches the first panel
    // alone; the loop below then checks that the others moved with it.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return rack.getPanels()[0]->getSlot() == other.getExistingSlot (0); }));
    EXPECT_EQ (other.getNumSlots(), 4);

    for (int i = 0; i < 4; ++i)
    {
        auto* slot = other.getExistingSlot (i);
        EXPECT_EQ (rack.getPanels()[i]->getSelector().getSlot(), slot);
        EXPECT_EQ (rack.getPanels()[i]->getEnableButton().getMidiParam(), &slot->getEffect().getEnabledParam());
        EXPECT_EQ (rack.getPanels()[i]->getPad().getX(), slot->params[0]);
    }
}
