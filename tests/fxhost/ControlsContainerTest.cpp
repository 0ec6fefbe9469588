/*
 * Checks a container that shows the pages of an effects host, and the removable, resizable control
 * it builds on. A click on a page button asks the host for a component and shows it in place of
 * the buttons; a delete key goes back to them or, with no page open, sends a removal request. That
 * request travels through the message loop, so the tests pump messages before they look for its
 * effect. Deleting the control is left to the owner's callback.
 */
#include "fxhost/ControlsContainer.h"
#include "fxhost/PluginRow.h"

#include "fxhost/EffectHost.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"

#include <gtest/gtest.h>

namespace
{
    using ControlsContainer_ = gktest::ParamTestFixture;
    using DynamicControl_ = gktest::ParamTestFixture;
    using R = juce::Rectangle<int>;

    /** A chain with eight pages of 150 x 100. */
    struct PagedHost : EffectsHost
    {
        juce::StringArray getListOfControls() override
        {
            return { "A", "B", "C", "D", "E", "F", "G", "H" };
        }

        juce::Component* createCustomControl (int index) override
        {
            // The last name has a button but no page, so a test can check that a null page leaves
            // the view as it was.
            if (index == 7)
                return nullptr;

            // The page is handed out as a plain pointer, and this host keeps no reference to it.
            auto* page = new juce::Component ("page" + juce::String (index));
            page->setSize (150, 100);
            return page;
        }

        void focus() override       { ++focused; }

        int focused = 0;
    };

    // It carries no modifiers, and JUCE compares those too, so a backspace with shift is not equal
    // to it.
    const juce::KeyPress backspace { juce::KeyPress::backspaceKey };
} // namespace

TEST (ControlsContainer, PageButtonsFillColumnsAndALowContainerStillHasARow)
{
    // Eight buttons at 150 high: rows of 21, six per column, the seventh at x = 90.
    EXPECT_EQ (ControlsContainer::pageButtonBounds (0, 8, 150), R (20, 20, 70, 21));
    // 20 + 5 * 21 = 125 is the last row of the first column; index 6 starts again at the top, 70
    // further right.
    EXPECT_EQ (ControlsContainer::pageButtonBounds (5, 8, 150), R (20, 125, 70, 21));
    EXPECT_EQ (ControlsContainer::pageButtonBounds (6, 8, 150), R (90, 20, 70, 21));
    EXPECT_EQ (ControlsContainer::pageButtonBounds (7, 8, 150), R (90, 41, 70, 21));

    // Too low for a row: one row per column, no division by zero.
    EXPECT_EQ (ControlsContainer::pageButtonBounds (2, 8, 30).getX(), 160);
}

TEST_F (ControlsContainer_, ShowsAPageAndGoesBackOnLoadOrTheDeleteKeys)
{
    PagedHost host;
    juce::Component owner;
    // A plain JUCE parent does not delete its children, so the container lives until the callback
    // below deletes it. The pointer must not be used after that.
    auto* container = new ControlsContainer (&host);
    owner.addAndMakeVisible (container);
    int removals = 0;
    container->onRemoveRequest = [&] (DynamicControl& c) { ++removals; delete &c; };

    EXPECT_EQ (container->getName(), "Control");
    EXPECT_EQ (container->getComponentID(), "Controls");
    ASSERT_EQ (container->getPageButtons().size(), 8);
    // Two columns end at 20 + 2 * 70 = 160, and 20 more on the right make 180.
    EXPECT_EQ (container->getWidth(), 180);
    EXPECT_EQ (container->getPageButtons()[6]->getX(), 90);
    EXPECT_TRUE (container->getPageButtons()[0]->isVisible());

    // A page that is not there changes nothing; a page is shown at its width + 25.
    container->buttonClicked (container->getPageButtons()[7]);
    EXPECT_EQ (container->getViewedControl(), nullptr);
    container->buttonClicked (container->getPageButtons()[2]);
    ASSERT_NE (container->getViewedControl(), nullptr);
    EXPECT_EQ (container->getName(), "page2");
    EXPECT_EQ (container->getWidth(), 175);
    EXPECT_EQ (container->getViewedControl()->getBounds(), R (20, 20, 145, 125));
    EXPECT_FALSE (container->getPageButtons()[0]->isVisible());
    // The button sits 14 in from the right edge: 175 - 14 = 161.
    EXPECT_EQ (container->getLoadButton().getBounds(), R (161, 2, 12, 12));

    // A press anywhere on it focuses the host.
    container->mouseDown (gktest::mouseAt (*container, { 5.0f, 5.0f }));
    EXPECT_EQ (host.focused, 1);

    // Backspace returns to the buttons; a second one asks the owner to delete the container.
    EXPECT_TRUE (container->keyPressed (backspace, container));
    EXPECT_EQ (container->getViewedControl(), nullptr);
    EXPECT_EQ (container->getName(), "Control");
    EXPECT_FALSE (container->keyPressed (juce::KeyPress ('a'), container));
    EXPECT_TRUE (container->keyPressed (backspace, container));
    // The key press returns before the request is delivered. Destroying the container also takes
    // it out of its parent, which is why the owner then has no children.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return removals == 1; }));
    EXPECT_EQ (owner.getNumChildComponents(), 0);

    // Narrower than 26: the buttons stay hidden and the width is kept.
    ControlsContainer narrow (&host);
    narrow.setSize (20, 150);
    EXPECT_FALSE (narrow.getPageButtons()[0]->isVisible());
    EXPECT_EQ (narrow.getWidth(), 20);
}

TEST_F (DynamicControl_, TheDeleteKeyAsksTheOwnerAndNothingGoesWithoutOne)
{
    auto control = std::make_unique<DynamicControl> ("row");
    EXPECT_EQ (control->getWidth(), 400);
    EXPECT_EQ (control->getConstrainer().getMinimumWidth(), 200);
    EXPECT_EQ (control->getConstrainer().getMaximumWidth(), 500);
    EXPECT_EQ (control->getConstrainer().getMaximumHeight(), 300);

    PagedHost host;
    // A control with a host gets other limits: its width may reach 600 where the one above stops
    // at 500.
    DynamicControl hosted (&host, "hosted");
    EXPECT_EQ (hosted.getEffectsHost(), &host);
    EXPECT_EQ (hosted.getConstrainer().getMinimumHeight(), 120);
    EXPECT_EQ (hosted.getConstrainer().getMaximumWidth(), 600);
    EXPECT_TRUE (control->getResizeCorner().isVisible());
    // setSize bypasses the constrainer, so 40 is possible although the minimum width is 200.
    control->setSize (40, 40);
    EXPECT_FALSE (control->getResizeCorner().isVisible());

    // Without an owner nothing is deleted.
    EXPECT_FALSE (control->keyPressed (backspace, control.get()));
    // A request sent by mistake would be delivered while this pumps.
    ASSERT_TRUE (gktest::pumpForAbsence (20));

    bool asked = false;
    control->onRemoveRequest = [&] (DynamicControl&) { asked = true; };
    // The plain control reports the key as not handled although it sends the request; the
    // container returns true for it.
    EXPECT_FALSE (control->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), control.get()));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return asked; }));

    asked = false;
    control->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0), control.get());
    ASSERT_TRUE (gktest::pumpForAbsence (20));
    EXPECT_FALSE (asked) << "a modified backspace is not a delete key";

    // A request still on its way when the control goes reaches nobody.
    control->keyPressed (backspace, control.get());
    // The message loop has not run since the key press, so the request is delivered when its
    // sender is already gone.
    control.reset();
    ASSERT_TRUE (gktest::pumpForAbsence (20));

    juce::Image image (juce::Image::ARGB, 20, 20, true);
    DynamicControl narrow ({});
    // The control is as small as the image; painting at this size just has to return normally.
    narrow.setSize (20, 20);
    juce::Graphics g (image);
    narrow.paint (g);
}
