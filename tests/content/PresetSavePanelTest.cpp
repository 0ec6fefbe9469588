/*
 * Drives the preset save form through its own controls and checks what lands on disk, in the
 * processor's metadata and at the store. The fixture hosts a test processor against a fake web
 * service; a test fills in the form, clicks Save and pumps messages until the panel hides, a
 * notice arrives or the window closes, and only then looks at files and requests. Presets are
 * expected as pack/name.fx below the processor's preset folder. The login and the administrator
 * list are shared state, so they are set before a panel is built and cleared by the fixture's
 * destructor.
 */
#include "content/PresetSavePanel.h"
#include "core/InternalPlugin.h"
#include "core/globals.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

#include "support/Artefacts.h"
#include "support/FakeWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    // The service and the notice recorder are declared before the host, and the destructor resets
    // the host first, so both outlive the processor under test.
    class PresetSavePanelTest : public gktest::ParamTestFixture
    {
    protected:
        PresetSavePanelTest()
        {
            // Set before the processor exists, so a request made while it starts up already gets
            // an empty JSON object.
            service.answer = "{}";
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
            // A second pack beside "User", so that a save into the wrong pack has a place to land
            // and would be found there.
            folder().getChildFile ("Drums").createDirectory();
        }

        ~PresetSavePanelTest() override
        {
            // The list is set through a static call and not on a member of this fixture, so it is
            // emptied here to keep one test's rights from reaching the next.
            MySharedData::setAdministrators ({});
            shared->userTree.removeAllProperties (nullptr);
            host.reset();
        }

        InternalPlugin& processor()     { return host->processor(); }
        static juce::File folder()      { return presetDir().getChildFile ("Test Processor"); }

        // Writes the login straight into the shared user tree, with no request to the service.
        // Only the email varies; it is what the administrator list holds.
        void logIn (const juce::String& email)
        {
            shared->userTree.setProperty ("email", email, nullptr);
            shared->userTree.setProperty ("id", 7, nullptr);
            shared->userTree.setProperty ("name", "Ada Lovelace", nullptr);
        }

        // Both conditions are needed: a request already taken off the queue may still be in
        // progress on the worker.
        bool clientIdle()
        {
            auto& c = processor().apiAdaptor;
            return gktest::pumpUntil ([&c] { return ! c.isWorkerRunning() && c.getNumQueuedRequests() == 0; }, 20000);
        }

        // Call this after clientIdle(): an upload still waiting in the queue has not reached the
        // service and is not counted.
        int uploads() const
        {
            int n = 0;

            for (const auto& r : service.getRequests())
                n += r.contains ("presets/upload_preset/") ? 1 : 0;

            return n;
        }

        /** The panel in a "Save Preset" window, as the user sees it. */
        static void render (PresetSavePanel* panel, const juce::String& fileName)
        {
            // Callers pass a newly made panel and keep no pointer to it, so it is left to the
            // window. Messages are pumped before the snapshot so that updates posted during
            // construction show in the picture.
            SettingsWindow window ("Save Preset", panel);
            gktest::pumpQueuedMessages();
            gktest::saveArtefact (window.createComponentSnapshot (window.getLocalBounds()), fileName);
        }

        gktest::FakeWebService service;
        gktest::NoticeRecorder notices;
        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
// An ordinary user: the form's defaults, its geometry, the notice for an unnamed preset, and a
// save into "User" that sends nothing to the store.
TEST_F (PresetSavePanelTest, AUserSavesIntoUserWithoutSharing)
{
    // Made with new and deleted at the end of the test: a save hides this panel but does not
    // delete it, so it can still be queried afterwards.
    auto* panel = new PresetSavePanel (&processor());
    panel->setVisible (true);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    EXPECT_EQ (panel->getNameEditor().getText(), "name");
    EXPECT_EQ (panel->getTagsEditor().getText(), "tags");
    EXPECT_FALSE (panel->getPackSelector().isEnabled());
    EXPECT_FALSE (panel->getPackSelector().isTextEditable());
    EXPECT_EQ (panel->getPackSelector().getText(), "User");
    EXPECT_FALSE (panel->getShareSwitch().getToggleState());

    // The four input fields start 45 pixels apart, at 30, 75, 120 and 165. The button follows the
    // comments box after a gap of 4 (165 + 60 + 4 = 229), and the user card keeps a margin of 4 at
    // the sides and bottom: 420 - 100 - 4 = 316.
    panel->setBounds (0, 0, 300, 420);
    EXPECT_EQ (panel->getNameEditor().getBounds(), juce::Rectangle<int> (0, 30, 300, 20));
    EXPECT_EQ (panel->getPackSelector().getBounds(), juce::Rectangle<int> (0, 75, 300, 20));
    EXPECT_EQ (panel->getTagsEditor().getBounds(), juce::Rectangle<int> (0, 120, 300, 20));
    EXPECT_EQ (panel->getCommentsEditor().getBounds(), juce::Rectangle<int> (0, 165, 300, 60));
    EXPECT_EQ (panel->getSaveButton().getBounds(), juce::Rectangle<int> (0, 229, 300, 30));
    EXPECT_EQ (panel->getUserCard().getBounds(), juce::Rectangle<int> (4, 316, 292, 100));
    EXPECT_TRUE (panel->getSaveButton().isEnabled()); // saving needs no account
    EXPECT_FALSE (panel->getShareSwitch().isEnabled());

    // The name field still holds its default text "name", which counts as unnamed. The refusal
    // comes before any file work, so not even the "User" folder is created.
    panel->getSaveButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([this] { return notices.get().contains ("You must name the preset"); }, 20000));
    EXPECT_FALSE (folder().getChildFile ("User").exists());

    // illegal characters are dropped from the name everywhere
    panel->getNameEditor().setText ("Kick:/1");
    panel->getPackSelector().setText ("Drums"); // not the user's to choose
    panel->getSaveButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([panel] { return ! panel->isVisible(); }, 20000));

    // "Kick:/1" loses the colon and the slash, and the resulting "Kick1" must be the same in the
    // file name, both metadata entries and the preset list. Setting the text from code gets past
    // the disabled pack box, yet the file still goes to "User".
    EXPECT_TRUE (folder().getChildFile ("User").getChildFile ("Kick1.fx").existsAsFile());
    EXPECT_FALSE (folder().getChildFile ("Drums").getChildFile ("Kick1.fx").exists());
    const auto meta = processor().getPresetMetaData();
    EXPECT_EQ (meta["name"].toString(), "Kick1");
    EXPECT_EQ (meta["preset_name"].toString(), "Kick1");
    EXPECT_EQ (meta["tags"].toString(), "tags");
    EXPECT_FALSE (panel->isVisible());
    EXPECT_TRUE (processor().presetNames.contains ("Kick1"));

    // A count of zero proves something only once the client has no request left to send.
    ASSERT_TRUE (clientIdle());
    EXPECT_EQ (uploads(), 0);
    delete panel;
}

// A name with nothing legal left is refused with a notice; the panel stays.
TEST_F (PresetSavePanelTest, ANameWithNothingLegalLeftIsRefused)
{
    // All three characters are illegal in a name, so the filtered name is empty. Only the arrival
    // of exactly one notice is checked, not its wording.
    PresetSavePanel panel (&processor());
    panel.getNameEditor().setText ("*?/");
    panel.getSaveButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([this] { return notices.get().size() == 1; }, 20000));
    EXPECT_FALSE (folder().getChildFile ("User").exists());
}

// Logged in, the share switch decides whether the preset goes to the store.
TEST_F (PresetSavePanelTest, SharingIsAskedForAndNeedsAnAccount)
{
    logIn ("ada@x.y");

    // The private save goes first, so the count must read 0 and then 1; the other way round, a
    // running total would already stand at 1 in the private round.
    for (const bool share : { false, true })
    {
        SCOPED_TRACE (share);
        PresetSavePanel panel (&processor());
        panel.setBounds (0, 0, 300, 420);
        panel.setVisible (true);
        EXPECT_TRUE (panel.getShareSwitch().isEnabled());

        if (share)
            render (new PresetSavePanel (&processor()), "presets-save-panel-user.png");

        panel.getNameEditor().setText (share ? "Shared" : "Private");
        // Without a notification no listener of the switch runs, so the test passes only if the
        // save reads the switch's state itself.
        panel.getShareSwitch().setToggleState (share, juce::dontSendNotification);
        panel.getSaveButton().triggerClick();
        // The panel hiding and the upload finishing are separate events, so both are awaited
        // before counting.
        ASSERT_TRUE (gktest::pumpUntil ([&panel] { return ! panel.isVisible(); }, 20000));
        ASSERT_TRUE (clientIdle());
        EXPECT_EQ (uploads(), share ? 1 : 0);
    }
}

// An administrator picks or types the pack; the panel shown from the header closes after a save.
TEST_F (PresetSavePanelTest, AnAdministratorChoosesThePack)
{
    MySharedData::setAdministrators ({ "admin@x.y" });
    logIn ("admin@x.y");
    // The form is expected to start from the current preset's metadata, so these must be set
    // before show() builds the panel.
    processor().getPresetMetaData().setProperty ("pack", "Drums", nullptr);
    processor().getPresetMetaData().setProperty ("name", "Groove", nullptr);

    PresetSavePanel::show (&processor());
    EXPECT_EQ (SettingsWindow::countWindows (&processor()), 1);

    PresetSavePanel* panel = nullptr;

    // show() returns no pointer, so the panel is found from the desktop down: a Screen holds the
    // SettingsWindow, which holds the panel. Other desktop components fail the casts and are
    // passed over.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                panel = dynamic_cast<PresetSavePanel*> (window->getContent());

    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (gktest::pumpUntil ([panel] { return panel->getPackSelector().isEnabled(); }));
    EXPECT_TRUE (panel->getPackSelector().isEnabled());
    EXPECT_TRUE (panel->getPackSelector().isTextEditable());
    EXPECT_EQ (panel->getPackSelector().getText(), "Drums");
    EXPECT_EQ (panel->getNameEditor().getText(), "Groove");

    // This second panel lives in its own window, which is gone when render() returns; otherwise
    // the wait for zero windows below could not succeed.
    render (new PresetSavePanel (&processor()), "presets-save-panel-admin.png");

    // No folder of this name exists yet, so the save has to create it. The wait then watches the
    // window count instead of the panel, which must not be touched once its window has closed.
    panel->getPackSelector().setText ("New Pack");
    panel->getSaveButton().triggerClick();
    ASSERT_TRUE (gktest::pumpUntil ([this] { return SettingsWindow::countWindows (&processor()) == 0; }, 20000));
    EXPECT_TRUE (folder().getChildFile ("New Pack").getChildFile ("Groove.fx").existsAsFile());
}
