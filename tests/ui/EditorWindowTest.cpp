/*
 * Drives the plug-in editor window with real clicks, timers and message pumping, and checks the
 * results through the layout, the stored settings trees and the desktop's component count. A
 * typical test wraps a processor in a host, opens a window on it, acts, and pumps messages until
 * the expected state appears, because clicks, timers and repaints arrive through the message loop.
 * The fixture swaps the render backend factory before a test body runs and puts it back
 * afterwards. The colour style, the settings trees and the debug flag outlive a single window, so
 * several tests read them after one has closed.
 */
#include "core/GainProcessor.h"
#include "dsp/WaveGenProcessor.h"
#include "product/FFTKiss.h"
#include "ui/AP_Editor.h"
#include "ui/CPU_Monitor.h"
#include "ui/ColorShifter.h"
#include "ui/DisplayWindow.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/PresetsComboBox.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"
#include "ui/ZS_Button.h"

#include "core/AudioNode.h"
#include "core/globals.h"
#include "params/AutomationControl.h"
#include "web/AccountUI.h"
#include "web/AutoUpdaterUI.h"
#include "support/HeldPresetDownloads.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/PeerMouse.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

namespace
{
    /** Editor tests: windows render through the inert backend unless a test asks for OpenGL,
        notices are recorded, and the desktop's scale and the debug mode are put back. */
    class EditorWindow : public gktest::ParamTestFixture
    {
    protected:
        EditorWindow()
        {
            previousFactory = EditorRenderBackend::setFactory ([] { return EditorRenderBackend::makeInert(); });
            // Counted before the test opens a window, so a later count equal to this one means
            // that the windows opened since have left the desktop.
            baselineDesktopComponents = juce::Desktop::getInstance().getNumComponents();
        }

        ~EditorWindow() override
        {
            // Runs first, so messages still queued by the test are handled while the inert factory
            // is set and the notice recorder, a member, is still alive. Members are destroyed only
            // after this body ends.
            gktest::pumpQueuedMessages();
            EditorRenderBackend::setFactory (std::move (previousFactory));
            juce::Desktop::getInstance().setGlobalScaleFactor (scale);
            InternalPlugin::debugMode = false;
        }

        /** A plain panel of the given size that counts its paints. */
        struct Panel : juce::Component
        {
            // The size given here decides the shell's size: a 600 x 400 panel gets 4 pixels on the
            // left, 26 above and 8 below, and makes a shell of 608 x 434. Most of the expected
            // numbers in these tests follow from that.
            Panel (int w, int h)                          { setSize (w, h); }
            // The solid fill gives a known colour to compare pixels with. The counter is atomic
            // because JUCE can paint a component on an OpenGL context's own thread.
            void paint (juce::Graphics& g) override       { ++paints; g.fillAll (juce::Colours::darkslategrey); }
            std::atomic<int> paints { 0 };
        };

        // The host takes over the processor. A test passes false for topLevel to get a nested
        // processor, whose window neither attaches a render backend nor applies the saved colour
        // scheme.
        static std::unique_ptr<gktest::ProcessorTestHost> hostFor (std::unique_ptr<InternalPlugin> p, bool topLevel = true)
        {
            gktest::ProcessorTestHost::Options options;
            options.topLevel = topLevel;
            options.loadSettings = false;
            return std::make_unique<gktest::ProcessorTestHost> (std::move (p), options);
        }

        // The directory comes from a macro that the build must define. Creating it when it already
        // exists does no harm, so callers need no set-up of their own.
        static juce::File artefact (const juce::String& name)
        {
            auto dir = juce::File (GK_TEST_ARTEFACT_DIR);
            dir.createDirectory();
            return dir.getChildFile (name);
        }

        // Returns void because the ASSERT macros of GoogleTest need that. A failed ASSERT leaves
        // only this helper: the test that called it is marked as failed but carries on with its
        // next line.
        static void savePng (juce::Component& c, const juce::String& name)
        {
            const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            const auto file = artefact (name);
            // A JUCE FileOutputStream writes at the end of an existing file. Without the delete, a
            // second run would append its image to the old one and the PNG would still show the
            // earlier picture.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        static float enabledOf (InternalPlugin& p)     { return AudioNode::realValueOf (p.enabledParam); }

        // Initialised before the constructor's body and before the test, so it holds the desktop's
        // scale as it was and the destructor can restore it.
        float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        EditorRenderBackend::Factory previousFactory;
        int baselineDesktopComponents = 0;
        gktest::NoticeRecorder notices;
    };
} // namespace

//==============================================================================
TEST_F (EditorWindow, GainLfoAndFftEditorsOpenResizeAndCloseCleanly)
{
    // Holds factories instead of finished processors, so a processor is made only when its turn
    // comes and the previous host, local to the loop body, is already destroyed.
    struct Case { const char* name; std::function<std::unique_ptr<InternalPlugin>()> make; };
    const Case cases[] = {
        { "gain", [] { return std::make_unique<GainProcessor>(); } },
        { "lfo", [] { return std::make_unique<WaveGenProcessor>(); } },
        { "fft", [] { return std::make_unique<FFTProcessor>(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto host = hostFor (c.make());
        auto& processor = host->processor();

        // The shared window as the base builds it (the LFO's own createEditor gives its panel
        // alone, as an effect slot shows it).
        std::unique_ptr<juce::AudioProcessorEditor> base (processor.InternalPlugin::createEditor());
        auto* editor = dynamic_cast<AP_Editor*> (base.get());
        ASSERT_NE (editor, nullptr) << "every processor gets the shared window";

        auto& layout = editor->getLayout();
        ASSERT_NE (layout.getPanel(), nullptr);
        const auto panelSize = layout.getPanel()->getBounds();
        EXPECT_EQ (panelSize.getPosition(), juce::Point<int> (4, 26));
        // A narrow panel does not shrink the shell below the minimum. Otherwise the shell is 8
        // wider than the panel, 4 on either side.
        EXPECT_EQ (layout.getWidth(), juce::jmax (AP_Layout::minimumShellWidth, panelSize.getWidth() + 8));
        EXPECT_EQ (layout.getHeight(), panelSize.getBottom() + 8);
        EXPECT_EQ (editor->getWidth(), layout.getWidth()) << "a first opening shows the shell at its size";
        EXPECT_TRUE (editor->getRenderBackend().isAttached()) << "the top-level processor renders through OpenGL";

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (gktest::settleNotices());

        // Wider: the shell scales, the height follows.
        const int wider = layout.getWidth() * 3 / 2;
        // The height of 10 is deliberately wrong: the window has to replace it with the one that
        // fits the new width. A shell of 608 x 434 widened by half to 912 would get 651.
        editor->setSize (wider, 10);
        EXPECT_EQ (editor->getWidth(), wider);
        EXPECT_EQ (editor->getHeight(), AP_Editor::heightForWidth ({ layout.getWidth(), layout.getHeight() }, wider));
        // The layout keeps its own size and is drawn through a transform, so mat00, the horizontal
        // scale, is the window's width divided by the layout's width, about 1.5 here.
        EXPECT_NEAR (layout.getTransform().mat00, (float) wider / (float) layout.getWidth(), 1.0e-6f);
        ASSERT_TRUE (gktest::settleNotices());

        savePng (*editor, juce::String ("editor-") + c.name + ".png");

        // SafePointers turn null when their component is deleted. They have to be taken now, since
        // the layout that hands out these references is gone after the reset below.
        juce::Component::SafePointer<juce::Component> cpu (&layout.getCPUMonitor());
        juce::Component::SafePointer<juce::Component> cover (&layout.getNotificationScreen());
        juce::Component::SafePointer<juce::Component> metronome (&layout.getMetronome());
        juce::Component::SafePointer<juce::Component> favourites (&layout.getQuickLaunch());
        juce::Component::SafePointer<juce::Component> panel (layout.getPanel());

        editor->removeFromDesktop();
        base.reset();
        // Waits for the count to fall back, then settles the remaining messages and checks it
        // again further down, so a window that a late message opens would be noticed too.
        EXPECT_TRUE (gktest::pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == baselineDesktopComponents; }));
        ASSERT_TRUE (gktest::settleNotices());

        EXPECT_TRUE (cpu == nullptr && cover == nullptr && metronome == nullptr && favourites == nullptr && panel == nullptr)
            << "the header's timed views and the panel go with the window";
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), baselineDesktopComponents);
        EXPECT_EQ (SettingsWindow::countWindows(), 0);
        EXPECT_EQ (DisplayWindow::getNumLiveToasts(), 0);
        // The width is stored under the processor's name, filtered into a valid identifier, and is
        // read here after the window has been deleted.
        EXPECT_EQ ((int) shared->userTree.getChildWithName (MidiLearner::filterIdentifier (processor.getName()))
                                          .getProperty ("width"), wider);
    }
}

//==============================================================================
TEST_F (EditorWindow, WindowKeepsTheShellsAspectWithinItsLimits)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor>(), false);
    // The window takes over the panel, so no test deletes one. The panel must therefore come from
    // new and not from the stack.
    AP_Editor editor (new Panel (600, 400), &host->processor());
    auto& layout = editor.getLayout();

    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 608, 434));
    EXPECT_EQ (editor.getWidth(), 608);
    EXPECT_EQ (editor.getHeight(), 434);

    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The limits are two thirds and twice the shell's size: 608 x 2 / 3 = 405.3 and 434 x 2 / 3 =
    // 289.3, both cut to whole pixels, and 1216 x 868 at the top.
    EXPECT_EQ (limits->getMinimumWidth(), 405);
    EXPECT_EQ (limits->getMinimumHeight(), 289);
    EXPECT_EQ (limits->getMaximumWidth(), 1216);
    EXPECT_EQ (limits->getMaximumHeight(), 868);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 608.0 / 434.0, 1.0e-9);
    EXPECT_TRUE (editor.isResizable());

    // 912 is 1.5 times 608, so the height becomes 434 x 1.5 = 651 whatever was asked for.
    editor.setSize (912, 100);
    EXPECT_EQ (editor.getHeight(), 651);

    // The star opens the quick-launch row: the shell grows by 38 and the window follows.
    layout.getFavouriteButton().triggerClick();
    // triggerClick only posts a message, so the row cannot be visible yet when it returns. The
    // checks below are valid only after this pump.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return layout.getQuickLaunch().isVisible(); }));
    EXPECT_EQ (layout.getPanel()->getPosition(), juce::Point<int> (4, 64));
    EXPECT_EQ (layout.getHeight(), 472);
    EXPECT_EQ (editor.getWidth(), 912);
    // The width stays and the scale stays 1.5, so the taller shell gives 472 x 1.5 = 708. The
    // constrainer's ratio has to change with it, or the next resize would force the old shape
    // back.
    EXPECT_EQ (editor.getHeight(), 708);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 608.0 / 472.0, 1.0e-9);

    layout.getFavouriteButton().triggerClick();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! layout.getQuickLaunch().isVisible(); }));
    EXPECT_EQ (layout.getHeight(), 434);
    EXPECT_EQ (editor.getHeight(), 651);
}

// Opens three windows in turn: the first saves a size and a scheme, the second must bring both
// back, and the third belongs to a nested processor and must leave the current scheme as it is.
// The inner scopes matter, since the stored values are checked after a window has closed.
TEST_F (EditorWindow, SizeAndColourSchemeSurviveReopening)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor> ("Scheme Test"));
    auto& processor = host->processor();
    auto& style = AudioNode::ensureStyleSheet();
    const auto seed = juce::Colour (0xff2e8b57u);

    {
        AP_Editor editor (new Panel (600, 400), &processor);
        EXPECT_TRUE (editor.getRenderBackend().isAttached());
        // The OpenGL button is a child of the window itself and not of the scaled layout. For the
        // nested processor below it has no parent at all.
        EXPECT_EQ (editor.getOpenGLButton().getParentComponent(), &editor);
        EXPECT_FALSE (editor.getOpenGLButton().isVisible()) << "only in debug mode";

        style.buildColors (seed, 0.4f, 0.1f);
        // The scaled height is 434 x 770 / 608 = 549.6, which is stored as 550 together with the
        // width.
        editor.setSize (770, 100);
    }

    const auto product = shared->getProductNode();
    EXPECT_EQ (product.getProperty ("UISeedColor").toString(), "ff2e8b57");
    EXPECT_TRUE (product.getProperty ("contrast").isDouble());
    // The value passes through a float, so the expected number is 0.1f widened to double, about
    // 0.1000000015. Comparing with the literal 0.1 would fail.
    EXPECT_DOUBLE_EQ ((double) product.getProperty ("contrast"), (double) 0.1f);
    EXPECT_DOUBLE_EQ ((double) product.getProperty ("sat"), (double) 0.4f);
    EXPECT_TRUE ((bool) product.getProperty ("useGL"));

    const auto node = shared->userTree.getChildWithName (MidiLearner::filterIdentifier ("Scheme Test"));
    EXPECT_EQ ((int) node.getProperty ("width"), 770);
    EXPECT_EQ ((int) node.getProperty ("height"), 550);

    // Another scheme meanwhile: the top-level window brings the saved one back.
    style.buildColors (juce::Colours::orange, 0.2f, 0.0f);
    {
        AP_Editor editor (new Panel (600, 400), &processor);
        EXPECT_EQ (editor.getWidth(), 770);
        EXPECT_EQ (editor.getHeight(), 550);
        EXPECT_EQ (style.findColour (seedColourId), seed);
        EXPECT_FLOAT_EQ (style.currentSaturation, 0.4f);
        EXPECT_FLOAT_EQ (style.currentContrast, 0.1f);

        editor.getOpenGLButton().triggerClick();
        EXPECT_TRUE (gktest::pumpUntil ([&] { return ! editor.getRenderBackend().isAttached(); })) << "the toggle switches OpenGL off";
    }
    // The click on the toggle has to reach the stored settings as well as the backend, so that the
    // choice lasts beyond this window.
    EXPECT_FALSE ((bool) shared->getProductNode().getProperty ("useGL"));

    // A nested processor's window neither renders through OpenGL nor applies the scheme, but
    // still writes it.
    auto nested = hostFor (std::make_unique<gktest::TestProcessor> ("Nested"), false);
    style.buildColors (juce::Colours::orange, 0.2f, 0.0f);
    {
        AP_Editor editor (new Panel (300, 200), &nested->processor());
        EXPECT_FALSE (editor.getRenderBackend().isAttached());
        EXPECT_EQ (editor.getOpenGLButton().getParentComponent(), nullptr);
        EXPECT_EQ (style.findColour (seedColourId), juce::Colours::orange);
    }
    // Orange replaces the saved seed even though the nested window did not load it, while the
    // OpenGL choice keeps the value false that the top-level window left.
    EXPECT_EQ (shared->getProductNode().getProperty ("UISeedColor").toString(), AP_Editor::seedText (juce::Colours::orange));
    EXPECT_FALSE ((bool) shared->getProductNode().getProperty ("useGL"));
    // The style sheet is shared and the fixture's destructor does not touch it, so the test ends
    // on the seed scheme instead of orange.
    style.buildColors (seed, 0.4f, 0.1f);
}

// Presses go to the panel and to a header button, first with live mode off and then with it on, to
// show that the whole window reacts and not just the panel.
TEST_F (EditorWindow, LivePressEngagesOnlyWhileAButtonIsHeld)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor>(), false);
    auto& processor = host->processor();
    AP_Editor editor (new Panel (400, 300), &processor);
    editor.setTopLeftPosition (60, 60);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());

    auto& layout = editor.getLayout();
    auto* panel = layout.getPanel();
    auto& control = layout.getNextButton();

    // Made after the window is on the desktop, because a JUCE component has a native peer only
    // from then on.
    gktest::PeerMouse mouse (editor);

    // Live off: presses leave "Enabled" alone.
    EXPECT_EQ (enabledOf (processor), 1.0f);
    // Both entries of the list need the same type for the loop variable to be deduced, hence the
    // cast of the button to a plain component pointer.
    for (auto* target : { panel, static_cast<juce::Component*> (&control) })
    {
        const auto centre = target->getLocalBounds().getCentre().toFloat();
        mouse.press (*target, centre);
        EXPECT_EQ (enabledOf (processor), 1.0f);
        mouse.release (*target, centre);
        EXPECT_EQ (enabledOf (processor), 1.0f);
    }

    processor.setLiveMode (true);
    // Starts from disabled, so a reading of 1 during a press can only come from the press. The
    // first target's release returns the value to 0, which gives the second target the same start.
    processor.enabledParam.updateValue (0.0f, true);
    // The trigger mode may change only after some messages have run. Pressing before it reads 2
    // would test the window in its old mode.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return processor.enabledParam.getTriggerMode() == 2; }));
    ASSERT_TRUE (gktest::settleNotices());

    for (auto* target : { panel, static_cast<juce::Component*> (&control) })
    {
        const auto centre = target->getLocalBounds().getCentre().toFloat();
        mouse.press (*target, centre);
        EXPECT_EQ (enabledOf (processor), 1.0f) << "held down: enabled";
        ASSERT_TRUE (gktest::settleNotices()); // what the press set off runs while it is held
        mouse.release (*target, centre);
        EXPECT_EQ (enabledOf (processor), 0.0f) << "released: disabled";
    }

    processor.setLiveMode (false);
    editor.removeFromDesktop();
}

// Compares the panel's paint counter before and after an interval or an action. The counts are
// taken right before the step they belong to, so earlier paints are not credited to it.
TEST_F (EditorWindow, RepaintsWhenItMovesOrEnabledChangesNotOnEveryTick)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor>(), false);
    auto& processor = host->processor();
    // The raw pointer is kept for reading the counter. The window owns the panel, so it is valid
    // only as long as the editor is.
    auto* panel = new Panel (300, 200);
    AP_Editor editor (panel, &processor);
    editor.setTopLeftPosition (250, 250);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel->paints.load() > 0; }));
    gktest::pumpFor (400); // the first paints of a new window (its mapping, its first ticks) settle

    // Stays put, nothing changes: the panel is not painted again tick after tick. A repaint per
    // tick can only show over a time: four or more in 450 ms.
    const int settled = panel->paints.load();
    gktest::pumpFor (450);
    // Up to two stray paints are tolerated, for example when the system exposes the window. A
    // repaint on each 100 ms tick would give at least four in 450 ms, so the two cases stay apart.
    EXPECT_LT (panel->paints.load() - settled, 3) << "no repaint every 100 ms (four or more in this time)";

    const int beforeDisable = panel->paints.load();
    processor.enabledParam.updateValue (0.0f, true);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return panel->paints.load() > beforeDisable; }))
        << "disabling repaints the window (its dimming)";

    const int afterDisable = panel->paints.load();
    editor.setTopLeftPosition (300, 200);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return panel->paints.load() > afterDisable; })) << "a move repaints";

    // The dimming covers everything below the header while disabled.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // The point lies inside the panel: with the panel at (4, 26) it is (146, 94) of its 300 x 200
    // area. A snapshot paints the components too and would raise the counter, so it comes after
    // the last comparison of counts.
    const auto under = image.getPixelAt (150, 120);
    EXPECT_NE (under, juce::Colours::darkslategrey) << "the panel shows through a translucent layer";
    processor.enabledParam.updateValue (1.0f, true);
    // No pumping is needed after enabling, because a snapshot paints at once with the current
    // state and does not wait for a repaint message.
    const auto clear = editor.createComponentSnapshot (editor.getLocalBounds()).getPixelAt (150, 120);
    EXPECT_EQ (clear, juce::Colours::darkslategrey);
    editor.removeFromDesktop();
}

//==============================================================================
TEST_F (EditorWindow, MainMenuItemsAndActions)
{
    auto& style = AudioNode::ensureStyleSheet();

    // Collects the ids in menu order, going into sub-menus as well. Entries with id 0, such as
    // separators and the parents of sub-menus, cannot be chosen and are skipped.
    const auto idsOf = [] (const juce::PopupMenu& menu)
    {
        juce::Array<int> ids;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                ids.add (it.getItem().itemID);

        return ids;
    };

    using P = juce::AudioProcessor;
    // Item 2 is left out for a VST3 and offered for the standalone and undefined wrappers. The
    // administrator flag adds 6 to 11 and changes nothing before them.
    EXPECT_EQ (idsOf (AP_Layout::buildMainMenu (P::wrapperType_VST3, false, style)), juce::Array<int> ({ 1, 3, 4, 5 }));
    EXPECT_EQ (idsOf (AP_Layout::buildMainMenu (P::wrapperType_Standalone, false, style)), juce::Array<int> ({ 1, 2, 3, 4, 5 }));
    EXPECT_EQ (idsOf (AP_Layout::buildMainMenu (P::wrapperType_Undefined, false, style)), juce::Array<int> ({ 1, 2, 3, 4, 5 }));

    const auto admin = AP_Layout::buildMainMenu (P::wrapperType_VST3, true, style);
    EXPECT_EQ (idsOf (admin), juce::Array<int> ({ 1, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));

    // Runs along with the loop: item 6 has the plain text colour and the following ones are turned
    // by a further 0.02 of the hue circle, so item 8 is 0.04 away. The sum is built step by step,
    // as rounding could otherwise give a slightly different colour.
    auto colour = style.findColour (textColourId);
    for (juce::PopupMenu::MenuItemIterator it (admin, true); it.next();)
    {
        const auto& item = it.getItem();

        if (item.itemID >= 6)
        {
            EXPECT_EQ (item.colour, colour) << item.text;
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            colour = colour.withRotatedHue (0.02f);
        }
        else if (item.subMenu != nullptr)
        {
            EXPECT_EQ (item.text, "Admin");
        }
    }

    // The actions, against a window of a plug-in.
    auto host = hostFor (std::make_unique<gktest::TestProcessor>());
    AP_Editor editor (new Panel (600, 400), &host->processor());
    auto& layout = editor.getLayout();

    // JUCE passes 0 to a menu's callback when the menu is dismissed without a choice. The number
    // 12 lies just past the last item of the administrator's menu.
    myMenuCallback (0, &layout);
    myMenuCallback (2, &layout);
    myMenuCallback (12, &layout);
    EXPECT_TRUE (notices.get().isEmpty()) << "dismissed, no action, unknown";

    // "My Account" and "Get Updates" open their panels in floating windows.
    auto openPanel = [&] (int item) -> SettingsWindow*
    {
        // Looks for the window right after the call without pumping, so the panel has to open
        // within the callback. The window sits inside a Screen overlay, and it is the overlay that
        // is on the desktop.
        myMenuCallback (item, &layout);

        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
                if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                    return window;

        return nullptr;
    };

    for (const auto& [item, title] : { std::pair<int, juce::String> (AP_Layout::accountItem, "My Account"),
                                       std::pair<int, juce::String> (AP_Layout::updatesItem, "Zentrafold Software Plugins"),
                                       std::pair<int, juce::String> (AP_Layout::automationItem, "Automation") })
    {
        auto* window = openPanel (item);
        ASSERT_NE (window, nullptr) << title;
        EXPECT_EQ (window->title, title);
        auto* content = window->getContent();
        EXPECT_TRUE (item == AP_Layout::accountItem ? dynamic_cast<AccountUI*> (content) != nullptr
                   : item == AP_Layout::updatesItem ? dynamic_cast<AutoUpdaterUI*> (content) != nullptr
                                                    : dynamic_cast<AutomationControl*> (content) != nullptr);
        // Has to happen before the next round: the search takes the first settings window it finds
        // and could otherwise return the one from the previous item.
        delete window->getParentComponent(); // the overlay, with its window and panel
    }

    EXPECT_TRUE (notices.get().isEmpty());

    // a content tool starts, finds nobody logged in as administrator and ends without a word
    myMenuCallback (AP_Layout::exportAllPacksItem, &layout);
    // The tool works on after the callback has returned, so its end is awaited, with a longer
    // limit than the default. Checking the notices earlier could miss one that it raises last.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return host->processor().getNumRunningContentTools() == 0; }, 20000));
    EXPECT_TRUE (notices.get().isEmpty());

    const int before = layout.getNumChildComponents();
    myMenuCallback (AP_Layout::colorsItem, &layout);
    ASSERT_EQ (layout.getNumChildComponents(), before + 1);
    ColorShifter* shifter = nullptr;

    for (auto* child : layout.getChildren())
        if (auto* s = dynamic_cast<ColorShifter*> (child))
            shifter = s;

    ASSERT_NE (shifter, nullptr);
    // Centred at the top of the shell: 304 - 75 = 229, so it spans 229 to 379 of the 608 pixels.
    EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (608 / 2 - 75, 0, 150, 150));
    EXPECT_TRUE (shifter->isVisible());
    // Deleting a JUCE component also removes it from its parent, so the layout is left with no
    // dangling child.
    delete shifter;

    EXPECT_FALSE (layout.getDebugButton().isVisible());
    myMenuCallback (AP_Layout::showDebugItem, &layout);
    EXPECT_TRUE (InternalPlugin::debugMode.load());
    EXPECT_TRUE (layout.getDebugButton().isVisible()) << "at once";
    // The button's right edge is 76 from the shell's right side: 608 - 76 - 35 = 497 for its left
    // edge.
    EXPECT_EQ (layout.getDebugButton().getBounds(), juce::Rectangle<int> (608 - 76 - 35, 4, 35, 18));
    // The OpenGL button is shown and placed when the window lays itself out, so a layout pass is
    // asked for by hand. The layout's own debug button needed none.
    editor.resized();
    EXPECT_TRUE (editor.getOpenGLButton().isVisible());
    EXPECT_EQ (editor.getOpenGLButton().getBounds(), juce::Rectangle<int> (608 / 2 - 50, 30, 60, 20));

    // Another window of the process shows "DEBUG" from the start.
    auto other = hostFor (std::make_unique<gktest::TestProcessor> ("Other"), false);
    AP_Editor second (new Panel (300, 200), &other->processor());
    EXPECT_TRUE (second.getLayout().getDebugButton().isVisible());
}

// The preset files have to exist before the window is made, because the processor's list is
// scanned once and the header's preset box sets that off.
TEST_F (EditorWindow, HeaderButtonsStepSaveAndBrowsePresets)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor> ("Preset Steps"));
    auto& processor = host->processor();
    const auto folder = presetDir().getChildFile ("Preset Steps").getChildFile ("User");
    ASSERT_TRUE (folder.createDirectory());

    // A state saved by this same processor serves as the content of all three presets, so they
    // load without error and differ in name only.
    const auto state = host->saveState();

    for (auto name : { "Alpha", "Beta", "Gamma" })
    {
        juce::XmlElement preset ("Preset");
        preset.setAttribute ("name", name);
        // The group size 0 writes the hex digits without spaces between them.
        preset.setAttribute ("state", juce::String::toHexString (state.getData(), (int) state.getSize(), 0));
        ASSERT_TRUE (preset.writeTo (folder.getChildFile (juce::String (name) + ".fx")));
    }

    AP_Editor editor (new Panel (600, 400), &processor);
    auto& layout = editor.getLayout();
    auto& box = layout.getPresetBox();

    // one sub-menu for the pack "User", listing the three presets
    juce::PopupMenu::MenuItemIterator packs (box.getMenu());
    ASSERT_TRUE (packs.next());
    EXPECT_EQ (packs.getItem().text, "User");
    ASSERT_NE (packs.getItem().subMenu, nullptr);
    EXPECT_EQ (packs.getItem().subMenu->getNumItems(), 3) << "the box lists the processor's presets";
    EXPECT_FALSE (packs.next());
    EXPECT_EQ (layout.getNextButton().getTooltip(), "Next Preset");
    EXPECT_EQ (layout.getPrevButton().getTooltip(), "Previous Preset");
    EXPECT_EQ (layout.getSaveButton().getTooltip(), "Save preset");
    EXPECT_EQ (layout.getBrowseButton().getTooltip(), "Browse presets");

    // ">" and "<" step through the list and wrap at its ends; the box follows.
    const char* const expected[] = { "Alpha", "Beta", "Alpha", "Gamma", "Alpha" };
    // With nothing loaded, the first ">" lands on Alpha and the second on Beta. "<" goes back to
    // Alpha, then past the start to Gamma, and the last ">" goes past the end to Alpha again.
    juce::Button* const presses[] = { &layout.getNextButton(), &layout.getNextButton(), &layout.getPrevButton(),
                                      &layout.getPrevButton(), &layout.getNextButton() };

    for (int i = 0; i < 5; ++i)
    {
        presses[i]->triggerClick();
        EXPECT_TRUE (gktest::pumpUntil ([&] { return processor.getCurrentPresetName() == expected[i]; })) << i;
        // The name is checked again once loading has finished, in case the end of the load changed
        // it. The box catches up through messages of its own and is therefore awaited separately.
        EXPECT_TRUE (host->waitUntilIdle());
        EXPECT_EQ (processor.getCurrentPresetName(), expected[i]) << i;
        EXPECT_TRUE (gktest::pumpUntil ([&] { return box.getText() == expected[i]; })) << i;
    }

    // the save button opens the save panel, the browse button the preset browser
    layout.getSaveButton().triggerClick();
    layout.getBrowseButton().triggerClick();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return SettingsWindow::countWindows (&processor) == 2; }));
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (notices.get().isEmpty());
    EXPECT_EQ (SettingsWindow::countWindows (&processor), 2);
    // The two panels are counted by processor and not by editor, so they are closed here while the
    // processor still exists.
    SettingsWindow::deleteWindowsOf (&processor);
}

// The names live in the processor and the buttons show them, so the test sets some before the
// window opens, changes them by mouse and reads them back after it has closed.
TEST_F (EditorWindow, QuickLaunchKeepsTenFavourites)
{
    gktest::HeldPresetDownloads downloads; // a missing preset's load waits for its request
    auto host = hostFor (std::make_unique<gktest::TestProcessor> ("Favourites"));
    auto& processor = host->processor();

    for (int i = 0; i < 3; ++i)
        processor.setFavorite (i, "Fav " + juce::String (i));

    {
        AP_Editor editor (new Panel (600, 400), &processor);
        auto& row = editor.getLayout().getQuickLaunch();
        ASSERT_EQ (row.buttons.size(), 10);
        EXPECT_EQ (row.buttons[0]->presetName, "Fav 0");
        EXPECT_EQ (row.buttons[2]->presetName, "Fav 2");
        EXPECT_TRUE (row.buttons[3]->presetName.isEmpty());

        editor.getLayout().getFavouriteButton().triggerClick();
        EXPECT_TRUE (gktest::pumpUntil ([&] { return row.getBounds() == juce::Rectangle<int> (4, 25, 600, 35); })) << row.getBounds().toString();
        ASSERT_TRUE (gktest::settleNotices());

        int shown = 0;
        for (auto* b : row.buttons)
            shown += b->isVisible() ? 1 : 0;
        // Six of the ten slots are visible in a row 600 wide. The hidden ones still exist as
        // buttons and are still saved.
        EXPECT_EQ (shown, 6);

        // An empty slot takes the current preset's name; the list is scanned once per processor
        // (here the header's preset selector did it first).
        processor.getMetaTree().setProperty ("name", "Current", nullptr);
        auto* empty = row.buttons[3];
        EXPECT_TRUE (processor.isPresetTreeRefreshed());
        // The mouse handler is called directly with a position local to the button, so its effect
        // can be checked at once without pumping.
        empty->mouseDown (gktest::mouseAt (*empty, { 10.0f, 10.0f }));
        EXPECT_EQ (empty->presetName, "Current");
        EXPECT_TRUE (processor.presetsScanned);

        // A filled slot: its "x" empties it, elsewhere it loads.
        auto* filled = row.buttons[1];
        // The last 24 pixels of a slot belong to the "x". The two presses lie on both sides of
        // that edge: w - 25 still loads and keeps the name, w - 24 clears it.
        const int w = filled->getWidth();
        filled->mouseDown (gktest::mouseAt (*filled, { (float) (w - 25), 10.0f }));
        EXPECT_EQ (filled->presetName, "Fav 1");
        EXPECT_EQ (processor.pendingPresetName, "Fav 1") << "a missing preset is asked for";
        filled->mouseDown (gktest::mouseAt (*filled, { (float) (w - 24), 10.0f }));
        EXPECT_TRUE (filled->presetName.isEmpty());

        savePng (editor, "editor-quick-launch.png");
    }

    const auto favourites = processor.getFavorites();
    // Emptying a slot leaves a gap and does not move the later ones up: slot 1 is blank while
    // "Current" is still in slot 3.
    ASSERT_EQ (favourites.size(), 10);
    EXPECT_EQ (favourites[0], "Fav 0");
    EXPECT_TRUE (favourites[1].isEmpty());
    EXPECT_EQ (favourites[3], "Current");
    EXPECT_TRUE (favourites[9].isEmpty());
}

// Holds the processor in the middle of applying a state, so the cover stays up long enough to be
// observed.
TEST_F (EditorWindow, NoticeCoverShowsWhileTheProcessorLoads)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor> ("Loader"));
    auto& processor = host->as<gktest::TestProcessor>();
    AP_Editor editor (new Panel (400, 300), &processor);
    auto& cover = editor.getLayout().getNotificationScreen();

    EXPECT_FALSE (cover.isVisible());
    EXPECT_EQ (cover.getBounds(), editor.getLayout().getLocalBounds()) << "it covers the whole shell";
    // Both flags start as true, so the check passes only if the call really sets the two of them
    // to false.
    bool self = true, children = true;
    cover.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "clicks pass through";

    const auto state = host->saveState();
    // Set before the state is handed over, or the load could finish before the test gets to look.
    processor.holdApply = true;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return processor.applyHeld.load(); }));

    ASSERT_TRUE (gktest::pumpUntil ([&] { return cover.isVisible(); }));
    const int first = cover.getDotCount();
    gktest::pumpUntil ([&] { return cover.getDotCount() != first; });
    // The count runs from 0 to 3 and starts over, so 3 is followed by 0. If the wait above times
    // out, the count is still the first one and this check fails, which is why its result can be
    // ignored.
    EXPECT_EQ (cover.getDotCount(), (first + 1) % 4) << "one step per tick";

    savePng (editor, "editor-loading.png");

    // Has to be released before waiting for idle, because the processor cannot become idle while
    // the apply is held.
    processor.holdApply = false;
    EXPECT_TRUE (host->waitUntilIdle());
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! cover.isVisible(); }));
}

// Gives the cover a processor that is destroyed first, then lets its timer run and paints it, to
// show that neither step relies on the processor still being there.
TEST_F (EditorWindow, NoticeCoverOutlivingItsProcessorDrawsNothing)
{
    auto processor = std::make_unique<gktest::TestProcessor>();
    NotificationScreen cover (processor.get());
    cover.setVisible (true);
    processor.reset();
    ASSERT_TRUE (gktest::pumpTimerTicks (100, 2)); // the cover's timer has ticked
    EXPECT_TRUE (cover.isVisible()) << "visibility stays as it was";

    // The image starts out fully transparent, so an alpha of 0 in the middle after painting means
    // that nothing was drawn there.
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);
    cover.setSize (50, 50);
    cover.paint (g);
    EXPECT_EQ (image.getPixelAt (25, 25).getAlpha(), 0);
}

TEST_F (EditorWindow, RendersThroughOpenGLUnderADisplay)
{
    // The returned factory is dropped on purpose: the one from before the test is already held by
    // the fixture, whose destructor restores it even when the test is skipped.
    EditorRenderBackend::setFactory ({}); // the real choice: OpenGL while there is a display

    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "no display";

    auto host = hostFor (std::make_unique<GainProcessor>());
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->processor().createEditor());
        editor->setTopLeftPosition (80, 80);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (dynamic_cast<AP_Editor&> (*editor).getRenderBackend().isAttached());

        // The context's own thread runs (a loaded machine may take its time to start it), before
        // and after a resize.
        auto* context = juce::OpenGLContext::getContextAttachedTo (*editor);
        // Stops the test here if there is no context, since the lambda below uses the pointer
        // unchecked.
        ASSERT_NE (context, nullptr);

        const auto glThreadRuns = [context]
        {
            // The flag is shared with the queued job. If the wait times out and the job runs
            // later, it writes to memory that the job itself keeps alive and not to a local that
            // has gone.
            auto ran = std::make_shared<std::atomic<bool>> (false);
            // The final false means the call does not block, so the message loop keeps being
            // pumped while the context's thread gets to the job.
            context->executeOnGLThread ([ran] (juce::OpenGLContext&) { ran->store (true); }, false);
            return gktest::pumpUntil ([ran] { return ran->load(); });
        };

        EXPECT_TRUE (glThreadRuns());
        editor->setSize (editor->getWidth() * 2, 10);
        EXPECT_TRUE (glThreadRuns());
        editor->removeFromDesktop();
    }

    EXPECT_TRUE ((bool) shared->getProductNode().getProperty ("useGL"));
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), baselineDesktopComponents);
}

// The editor is held by a unique_ptr so that it can be destroyed in the middle of the test, while
// its menu is still open.
TEST_F (EditorWindow, MenuButtonOpensTheMenuAndOutlivesItsWindow)
{
    auto host = hostFor (std::make_unique<gktest::TestProcessor>(), false);
    auto editor = std::make_unique<AP_Editor> (new Panel (400, 300), &host->processor());
    editor->setTopLeftPosition (60, 60);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());

    // Tests share one X server: another test's window taking the focus can close a menu at once,
    // so a click that shows nothing is tried again.
    auto* modal = juce::ModalComponentManager::getInstance();
    bool shown = false;

    for (int attempt = 0; attempt < 5 && ! shown; ++attempt)
    {
        editor->getLayout().getMenuButton().triggerClick();
        // An open JUCE menu counts as a modal component, so a count above zero shows that the
        // click had its effect. The limit per attempt is short because up to five are made.
        shown = gktest::pumpUntil ([&] { return modal->getNumModalComponents() > 0; }, 1000);
    }

    ASSERT_TRUE (shown) << "the menu shows";

    // The window closes while its menu is open: the menu's answer finds no shell and does nothing.
    editor->removeFromDesktop();
    editor.reset();
    // Returns true only if a menu was still open, which proves that the menu outlived the window.
    // Its callback then runs with the shell already deleted.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (gktest::settleNotices()); // the menu's answer has come
    EXPECT_TRUE (notices.get().isEmpty());
}
