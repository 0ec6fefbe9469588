/*
 * Checks the lifetimes and layout of floating windows, and the choosing of an icon in a box that
 * opens a menu. Overlays and settings windows delete themselves, so the tests create them with new
 * and watch them through a SafePointer, which turns null when the component goes. Probe serves as
 * the content and reports its own deletion through a flag. The same few events run through the
 * window tests: content is hidden, moved or deleted, and the window around it has to follow.
 */
#include "support/ChangeCounter.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ParamTestFixture.h"
#include "support/TestParameterHost.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/ZS_IconComboBox.h"

namespace
{
    // The flag lives in the test, not in the probe, so it can still be read after the probe is
    // gone; it has to outlive the probe. The fixed 200 x 100 size is what the layout numbers below
    // start from.
    struct Probe : juce::Component
    {
        explicit Probe (bool& flag) : deleted (flag)   { setSize (200, 100); }
        ~Probe() override                              { deleted = true; }
        bool& deleted;
    };

    using FloatingWindows = gktest::ParamTestFixture;
} // namespace

TEST_F (FloatingWindows, OverlayClosesWithOrWithoutItsContent)
{
    enum class Action { clickBeside, hideContent, reparentContent, deleteContent };

    // contentSurvives means the overlay leaves the content alone. It is also true for
    // deleteContent, where the test itself does the deleting.
    struct Case { Action action; bool contentSurvives; };
    const Case cases[] = { { Action::clickBeside, false }, { Action::hideContent, false },
                           { Action::reparentContent, true }, { Action::deleteContent, true } };

    for (const auto& c : cases)
    {
        bool contentDeleted = false;
        auto* content = new Probe (contentDeleted);
        // A marker that is neither null nor the content: if the callback never ran, the comparison
        // below would fail in every case.
        juce::Component* closedWith = reinterpret_cast<juce::Component*> (1);
        juce::Component::SafePointer<Screen> screen (new Screen (content, [&] (juce::Component* x) { closedWith = x; }));
        juce::Component elsewhere;

        switch (c.action)
        {
            case Action::clickBeside:     screen->mouseDown (gktest::mouseAt (*screen, { 1, 1 })); break;
            case Action::hideContent:     content->setVisible (false); break;
            case Action::reparentContent: elsewhere.addChildComponent (content); break;
            case Action::deleteContent:   delete content; break;
        }

        EXPECT_TRUE (screen == nullptr) << (int) c.action;
        // The callback receives the content when the overlay still has it to delete, and null when
        // it was moved away or already deleted.
        EXPECT_EQ (closedWith, c.contentSurvives ? nullptr : content);

        if (c.action == Action::reparentContent)
        {
            EXPECT_FALSE (contentDeleted);
            // A JUCE parent does not own its children, so the moved content has to be deleted by
            // hand.
            delete content;
        }
        else
        {
            EXPECT_TRUE (contentDeleted);
        }
    }

    auto* empty = new juce::Component();
    juce::Component::SafePointer<Screen> sized (new Screen (empty));
    // Content without a size of its own is given 300 x 450.
    EXPECT_EQ (empty->getWidth(), 300);
    EXPECT_EQ (empty->getHeight(), 450);
    delete sized.getComponent();
}

TEST_F (FloatingWindows, ClosingAnInstanceDeletesOnlyItsOwnWindows)
{
    gktest::TestParameterHost first, second;
    bool embeddedGone = false, tornGone = false, otherGone = false;

    auto* embedded = new SettingsWindow ("A", new Probe (embeddedGone), &first);
    juce::Component::SafePointer<Screen> screen (new Screen (embedded));

    auto* tornHost = new Screen (new SettingsWindow ("A2", new Probe (tornGone), &first));
    auto* torn = dynamic_cast<SettingsWindow*> (tornHost->getContent());
    torn->placeOnDesktop();
    EXPECT_TRUE (torn->isOnDesktop());
    EXPECT_TRUE (activeSettingsWindows.contains (torn));
    EXPECT_FALSE (torn->getTearOffButton().isVisible());

    auto* otherHost = new Screen (new SettingsWindow ("B", new Probe (otherGone), &second));
    juce::Component::SafePointer<SettingsWindow> other (dynamic_cast<SettingsWindow*> (otherHost->getContent()));
    other->placeOnDesktop();

    // The window in the overlay and the one on the desktop both count, since both were made for
    // the first host.
    EXPECT_EQ (SettingsWindow::countWindows (&first), 2);
    SettingsWindow::deleteWindowsOf (&first);

    EXPECT_EQ (SettingsWindow::countWindows (&first), 0);
    EXPECT_TRUE (embeddedGone && tornGone);
    EXPECT_TRUE (screen == nullptr) << "the overlay of a deleted window closes";
    ASSERT_TRUE (other != nullptr);
    EXPECT_FALSE (otherGone);
    EXPECT_TRUE (other->isOnDesktop());
    // Comparing the whole array shows that the other instance's window is the single entry left.
    EXPECT_EQ (activeSettingsWindows, juce::Array<SettingsWindow*> (other.getComponent()));

    delete other.getComponent();
    EXPECT_TRUE (activeSettingsWindows.isEmpty());
}

TEST_F (FloatingWindows, SettingsWindowFramesAndFollowsItsContent)
{
    bool gone = false;
    auto* content = new Probe (gone);
    juce::Component parent;
    parent.setSize (800, 600);
    auto* window = new SettingsWindow ("Panel", content);
    parent.addAndMakeVisible (window);
    juce::Component::SafePointer<SettingsWindow> safe (window);

    // The frame adds 10 at the left, right and bottom and 30 at the top: 200 + 20 = 220 and 100 +
    // 40 = 140. The close button ends 5 short of the right edge, 220 - 5 - 20 = 195.
    EXPECT_EQ (window->getWidth(), 220);
    EXPECT_EQ (window->getHeight(), 140);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 30, 200, 100));
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (195, 5, 20, 20));
    EXPECT_EQ (window->getTearOffButton().getX(), 173);

    content->setSize (300, 200);
    // The content grows to 300 x 200, so the window becomes 320 x 240; centred in 800 x 600 that
    // gives (800 - 320) / 2 = 240 and (600 - 240) / 2 = 180.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (240, 180, 320, 240)) << "re-centred around the grown content";

    window->mouseDown (gktest::mouseAt (*window, { 50, 30 }));
    EXPECT_FALSE (window->isOnDesktop()) << "below the title strip nothing happens";

    content->setVisible (false);
    // Unlike the overlay, which is gone as soon as its content hides, this window is given time to
    // close through the message loop.
    gktest::pumpUntil ([&] { return safe == nullptr; });
    EXPECT_TRUE (safe == nullptr);
    EXPECT_TRUE (gone);
}

TEST_F (FloatingWindows, IconChooserPicksOtherIconsOnly)
{
    ZS_IconComboBox box ("shapes");
    juce::DrawablePath icon;
    juce::Path p;
    p.addEllipse (0, 0, 10, 10);
    icon.setPath (p);

    for (int i = 0; i < 5; ++i)
        box.addIconItem (icon);

    box.setSize (100, 80);
    EXPECT_EQ (box.getHeight(), 50) << "never taller than half its width";

    gktest::ChangeCounter changes (box);

    EXPECT_EQ (box.buildMenu().getNumItems(), 5);
    // Menu results count from 1, so 3 selects index 2. Choosing it again changes nothing, 0 is
    // what JUCE reports for a dismissed menu, and a null box has to be tolerated.
    ZS_IconComboBox::myMenuCallback (3, &box);
    ZS_IconComboBox::myMenuCallback (3, &box);
    ZS_IconComboBox::myMenuCallback (0, &box);
    ZS_IconComboBox::myMenuCallback (2, nullptr);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return changes.get() > 0; }));
    ASSERT_TRUE (gktest::settleNotices()); // a second change message would have come by now

    EXPECT_EQ (box.selected, 2);
    EXPECT_EQ (changes.get(), 1);
}
