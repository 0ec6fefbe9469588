// The account panel, and the account panels rendered as a new user meets them.
#include "web/AccountUI.h"
#include "browser/SearchLayout.h"
#include "web/AutoUpdaterUI.h"
#include "web/NewsList.h"
#include "web/UserInfoBox.h"
#include "web/UserProfileLayout.h"

#include "support/AccountFixture.h"
#include "support/Artefacts.h"
#include "support/EditorSnapshot.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Adds canned news and a user record to the account fixture, and a helper that saves a panel's
    // picture. Tests rely on the contents, for instance on there being three news items.
    class AccountUITest : public gktest::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            // The middle item has an empty action and no address while the others have both, so
            // the rendered list covers both kinds.
            service.answer ("/marketing/get_news/", R"([
                {"headline": "Forty new kits", "body": "Fresh drum kits for every style, from dusty boom-bap to bright house.", "action": "Browse", "action_url": "https://zentrafold.example/kits"},
                {"headline": "Groove Kiln 8.3", "body": "Faster analysis and a new swing control.", "action": ""},
                {"headline": "Free pack", "body": "A free pack for every account.", "action": "Download", "action_url": "https://zentrafold.example/free.zip"}])");
            service.answer ("/registration/get_user_info/", R"({"userId": 4, "name": "Kim", "user_name": "kim", "headline": "Beats"})");
        }

        /** Shows the panel as the main menu would and saves what it paints. */
        void render (juce::Component& c, const juce::String& name)
        {
            // A failed ASSERT in this helper leaves only the helper; the calling test goes on to
            // its next step.
            gktest::EditorOnDesktop window (c);
            ASSERT_TRUE (window.isShowing());
            // Updates posted while the component was being shown are handled before the snapshot,
            // so that they appear in it.
            ASSERT_TRUE (gktest::pumpQueuedMessages());
            EXPECT_TRUE (gktest::saveArtefact (window.snapshot(), name).existsAsFile()) << name;
        }
    };
} // namespace

//==============================================================================
TEST_F (AccountUITest, ThePanelKeepsItsSizeAndShowsTheFormWhileLoggedOut)
{
    AccountUI panel (nullptr);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 640, 422));
    // Only the position of the new bounds is taken; the width and height of 100 are ignored and
    // the panel stays 640 by 422.
    panel.setBounds (5, 7, 100, 100);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (5, 7, 640, 422));

    EXPECT_TRUE (panel.loginForm.isVisible());
    EXPECT_EQ (panel.loginForm.getBounds(), juce::Rectangle<int> (20, 140, 200, 322));
    EXPECT_FALSE (panel.tabs.isVisible());
    EXPECT_FALSE (panel.view.isVisible());
}

TEST_F (AccountUITest, LoggedInTheStripChoosesTheSectionAndKeepsItAcrossALogOut)
{
    // The login comes before the panel is built, so the panel opens straight on its sections
    // instead of the form.
    logIn (4);
    AccountUI panel (nullptr);
    EXPECT_FALSE (panel.loginForm.isVisible());
    // Within the 640 by 422 panel the strip ends at 50 + 352 = 402, leaving 20 below it. The view
    // ends at 250 + 380 = 630 and 40 + 372 = 412, leaving 10 on the right and below.
    EXPECT_EQ (panel.tabs.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (panel.view.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (panel.view.getViewedComponent(), panel.getSection (0));
    // The section is exactly as wide as the view, so nothing has to scroll sideways.
    EXPECT_EQ (panel.getSection (0)->getWidth(), 380);

    // Setting the index and calling the callback by hand stands in for a press on the strip and
    // the change message that follows it.
    panel.tabs.selectedIndex = 2;
    panel.changeListenerCallback (&panel.tabs);
    EXPECT_EQ (panel.view.getViewedComponent(), panel.getSection (2));

    auto* profile = panel.getProfileSection();
    // While a user is logged in, this button logs out. The panel is not told directly here, so the
    // test pumps until the form appears.
    profile->buttonClicked (&profile->loginButton);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.loginForm.isVisible(); })) << "a log-out shows the form at once";
    EXPECT_FALSE (panel.view.isVisible());

    logIn (4);
    // The login form is passed as the source, as if it had announced the login. The panel then
    // returns to section 2, chosen before the log-out, and not to the first one.
    panel.changeListenerCallback (&panel.loginForm);
    EXPECT_EQ (panel.view.getViewedComponent(), panel.getSection (2)) << "the chosen section survives";
}

TEST_F (AccountUITest, APressChoosesOneOfTheThreeSections)
{
    // The expected values fit sections of 352 / 3 = 117 whole pixels: 116.4 is still in section 0,
    // 117 starts section 1 and 234 section 2. Presses at 351 and 400 would give index 3 and are
    // limited to 2, the last section.
    const std::pair<float, int> presses[] = { { 0.0f, 0 }, { 116.4f, 0 }, { 117.0f, 1 }, { 234.0f, 2 }, { 351.0f, 2 }, { 400.0f, 2 } };

    for (const auto& [y, index] : presses)
        EXPECT_EQ (AccountUI::SectionSelector::indexForPress (y, 352), index) << y;
}

//==============================================================================
TEST_F (AccountUITest, RenderedAsANewUserMeetsThem)
{
    {
        AccountUI panel (nullptr);
        panel.loginForm.loginTab.triggerClick();
        // In JUCE triggerClick only posts the click, so the messages are pumped before the fields
        // are filled; otherwise the tab would change after the typing.
        gktest::pumpQueuedMessages();
        panel.loginForm.userField.setText ("kim@example.org", juce::sendNotificationSync);
        panel.loginForm.passwordField.setText ("MyPassword1", juce::sendNotificationSync);
        render (panel, "account-logged-out-login.png");

        panel.loginForm.signUpTab.triggerClick();
        gktest::pumpQueuedMessages();
        panel.loginForm.passwordField.setText ("MyPassword1", juce::sendNotificationSync);
        render (panel, "account-logged-out-signup.png");
    }

    logIn (4);
    user().setProperty ("name", "Kim", nullptr);
    // Set before the panel is built, because the search section asks for its presets without being
    // prompted. The two entries cover a price of 0 and a price of 3, on a single page.
    service.answer ("/presets/get_presets/", R"({"presets":[{"id":11,"name":"Dusty Break","pack":"Dub","user_name":"ana","price":0},
                                                            {"id":12,"name":"House Shuffle","pack":"Dub","user_name":"ana","price":3}],
                                                "pagination":{"page":1,"pages":1}})");

    // as the main menu opens it: for the plug-in the user works in
    gktest::ProcessorTestHost host (std::make_unique<gktest::TestProcessor> ("Groove Test"));
    ASSERT_TRUE (host.waitUntilIdle());
    // Declared after the host, so the panel is destroyed while the processor it was given still
    // exists.
    AccountUI panel (&host.as<gktest::TestProcessor>());
    // News and presets arrive asynchronously. Waiting for all 3 items here and both presets below
    // keeps half-filled lists out of the pictures.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return dynamic_cast<NewsList*> (panel.getSection (0))->getNumItems() == 3; }));
    auto* latest = dynamic_cast<SearchLayout*> (panel.getSection (2));
    ASSERT_NE (latest, nullptr) << "the latest presets are the search panel, not a placeholder";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return latest->columns.presetColumn.items.size() == 2; }));
    // The order has to match the section indices, since the loop uses one number for both.
    const char* names[] = { "account-news.png", "account-profile.png", "account-latest-presets.png" };

    for (int tab = 0; tab < 3; ++tab)
    {
        panel.tabs.selectedIndex = tab;
        panel.changeListenerCallback (&panel.tabs);
        render (panel, names[tab]);
    }

    // Id 9 differs from the logged-in user's 4, so this card shows somebody else, while the second
    // card is given the logged-in user's own record.
    juce::ValueTree other ("userData");
    other.setProperty ("userId", 9, nullptr).setProperty ("id", 9, nullptr).setProperty ("name", "DJ Nine", nullptr);
    UserInfoBox otherCard, ownCard;
    otherCard.setBounds (0, 0, 300, 100);
    ownCard.setBounds (0, 0, 300, 100);
    otherCard.setUser (other);
    user().setProperty ("headline", "Beats and breaks", nullptr);
    ownCard.setUser (user());
    render (otherCard, "account-card-other.png");
    render (ownCard, "account-card-own.png");

    // The answer must be in place before the updater is created, as nothing afterwards tells it to
    // ask. The download addresses are built on the local service's base, so they point back to it.
    service.answer ("/updates/get_all_current_versions/", R"([
        {"product": "Groove Kiln", "version": "8.4", "download": ")" + service.getBaseURL().toStdString() + R"(files/groovekiln.deb"},
        {"product": "Drumatic", "version": "2.0", "download": ")" + service.getBaseURL().toStdString() + R"(files/drumatic.deb"},
        {"product": "Mac Tool", "version": "1.0", "download": ")" + service.getBaseURL().toStdString() + R"(files/mactool.pkg"}])");
    AutoUpdaterUI updates;
    // One button is expected for each of the three products, which shows that the whole list has
    // arrived before the picture is taken.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return updates.actionButtons.size() == 3; }));
    render (updates, "account-updates.png");
}

// "LATEST PRESETS" is the search panel of the processor the panel was opened for.
TEST_F (AccountUITest, LatestPresetsAreTheSearchPanelOfItsProcessor)
{
    gktest::ProcessorTestHost host (std::make_unique<gktest::TestProcessor>());
    ASSERT_TRUE (host.waitUntilIdle());

    AccountUI panel (&host.as<gktest::TestProcessor>());
    EXPECT_NE (dynamic_cast<SearchLayout*> (panel.getSection (2)), nullptr);

    // Without a processor there is no search panel, but the section still exists, so index 2 never
    // yields null.
    AccountUI bare (nullptr);
    EXPECT_EQ (dynamic_cast<SearchLayout*> (bare.getSection (2)), nullptr);
    EXPECT_NE (bare.getSection (2), nullptr);
}
