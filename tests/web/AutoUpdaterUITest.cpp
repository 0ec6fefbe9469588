/*
 * Drives the updater panel against a local web service and checks file naming, button states, row
 * layout, download, hash check, opening, clean-up and retry. The fixture swaps the document opener
 * and the confirmation for recorders, so no installer starts and no dialog waits for an answer.
 * Tests prepare the service's answers, the installed versions in the user tree and the files in
 * the updates folder before they build a panel, because the panel acts on them from its
 * construction on. Rows arrive later with the versions answer, so a test pumps messages until they
 * exist before it touches a button.
 */
#include "web/AutoUpdaterUI.h"

#include "core/Sha256.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"

#include "support/MessagePump.h"
#include "support/AccountFixture.h"

#include <gtest/gtest.h>

namespace
{
    using Reply = gktest::LocalWebService::Reply;
    using State = AutoUpdaterUI::ButtonState;

    // Keeps the recorders that the panel's two static hooks write to, along with helpers to serve
    // a versions list and to wait for its rows.
    class AutoUpdaterUITest : public gktest::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            // The hook is static and captures this fixture, so it must not outlive it. It reads
            // openerWorks when it is called, which lets a test turn the opener into a failing one
            // after SetUp.
            AutoUpdaterUI::setDocumentOpener ([this] (const juce::File& f) { opened.add (f.getFullPathName()); return openerWorks; });
            // The answer is a yes given before the call returns, so a click that asks for
            // confirmation has gone on to the opener by the time buttonClicked comes back.
            AutoUpdaterUI::setConfirmation ([this] (const juce::String& p, std::function<void (bool)> answer) { asked.add (p); answer (true); });
        }

        void TearDown() override
        {
            // Both hooks point into this object and go before the base fixture is taken down; left
            // in place, they would dangle in the next test.
            AutoUpdaterUI::setDocumentOpener ({});
            AutoUpdaterUI::setConfirmation ({});
            AccountFixture::TearDown();
        }

        /** Serves a versions answer of one row per product: {name, version, file name, sha256}. */
        void serveVersions (const std::vector<std::array<juce::String, 4>>& rows)
        {
            // Values are pasted in without escaping, so a name, version or hash given here must
            // not contain a quote or a backslash. A length above 1 means a row already follows the
            // bracket, which is when a comma is due.
            juce::String json ("[");

            for (const auto& r : rows)
                json << (json.length() > 1 ? "," : "") << "{\"product\": \"" << r[0] << "\", \"version\": \"" << r[1]
                     << "\", \"download\": \"" << service.getBaseURL() << "files/" << r[2] << "\", \"sha256\": \"" << r[3] << "\"}";

            // The closing bracket is added to a temporary, so an empty list of rows gives the
            // valid answer "[]".
            service.answer ("/updates/get_all_current_versions/", (json + "]").toStdString());
        }

        // Waits for exactly n action buttons. Indexing actionButtons or productLinks before this
        // has succeeded would reach for rows that do not exist yet.
        static bool hasRows (AutoUpdaterUI& panel, int n)
        {
            return gktest::pumpUntil ([&] { return panel.actionButtons.size() == n; });
        }

        // Full paths handed to the opener, also when it reports failure, and the texts passed to
        // the confirmation, both in call order.
        juce::StringArray opened, asked;
        bool openerWorks = true;
    };
} // namespace

//==============================================================================
TEST_F (AutoUpdaterUITest, InstallerFilesStayPlainAndInsideUpdates)
{
    const auto base = juce::String ("https://h.example/");
    // A null name means that the address is refused and an invalid File comes back. Escapes count
    // after decoding: "a/%2E%2E%2Fx.deb" is "a/../x.deb", whose last part "x.deb" is accepted,
    // while "a/%2E%2E" ends in ".." and is refused. A name also needs an installer's extension
    // with something before it, so "readme.txt" and ".deb" both fail.
    const std::pair<const char*, const char*> cases[] = {
        { "dl/Groove%20Kiln.deb", "Groove Kiln.deb" },
        { "dl\\win\\Setup.exe", "Setup.exe" },
        { "a/b/Tool.pkg", "Tool.pkg" },
        { "a/%2E%2E", nullptr },
        { "a/..", nullptr },
        { "a/.", nullptr },
        { "a/", nullptr },
        { "a/%2E%2E%2Fx.deb", "x.deb" },
        { "a/readme.txt", nullptr },
        { "a/.deb", nullptr },
        { "a/run%3A.deb", nullptr },
    };

    for (const auto& [path, name] : cases)
    {
        const auto f = AutoUpdaterUI::getUpdateFileForURL (juce::URL (base + path));

        if (name == nullptr)
            EXPECT_EQ (f, juce::File()) << path;
        else
            EXPECT_EQ (f, updateDir().getChildFile (name)) << path;
    }

    // The drive letter goes, backslashes become slashes and the doubled separator shrinks to one.
    EXPECT_EQ (AutoUpdaterUI::cleanFilePath ("C:\\\\x\\y"), "/x/y");
}

TEST_F (AutoUpdaterUITest, TheButtonFollowsWhatIsInstalledAndAvailable)
{
    struct Row { bool installed; float i, a; bool file, runnable; State state; };
    // With 1.0 installed and 2.0 on offer, the file on disk decides between getUpdate and
    // installUpdate. With equal versions the file makes no difference, and 3.0 against 2.0 gives
    // unchanged even though a file is there. The last row differs from the first just in runnable,
    // which takes the place of the download state.
    const Row rows[] = {
        { false, 0.0f, 2.0f, false, true, State::download },
        { false, 0.0f, 2.0f, true, true, State::install },
        { true, 1.0f, 2.0f, false, true, State::getUpdate },
        { true, 1.0f, 2.0f, true, true, State::installUpdate },
        { true, 2.0f, 2.0f, false, true, State::upToDate },
        { true, 2.0f, 2.0f, true, true, State::upToDate },
        { true, 3.0f, 2.0f, true, true, State::unchanged },
        { false, 0.0f, 2.0f, false, false, State::notForThisSystem },
    };

    for (const auto& r : rows)
        EXPECT_EQ (AutoUpdaterUI::getButtonState (r.installed, r.i, r.a, r.file, r.runnable), r.state)
            << r.installed << " " << r.i << " " << r.a << " " << r.file;
}

TEST_F (AutoUpdaterUITest, RowsShowVersionsAndCaptionsAndGrowThePanel)
{
    // Installed versions are child nodes of the user tree named after the product. "Not Yet" gets
    // no node, which must read as version 0.
    user().getOrCreateChildWithName ("Drumatic", nullptr).setProperty ("version", 1.5, nullptr);
    user().getOrCreateChildWithName ("Same", nullptr).setProperty ("version", 2.0, nullptr);
    user().getOrCreateChildWithName ("Newer", nullptr).setProperty ("version", 9.0, nullptr);
    updateDir().createDirectory();
    // Left in place for a product whose installed and offered versions are both 2.0, so that the
    // panel has a package to remove.
    updateDir().getChildFile ("same.deb").replaceWithText ("left over");

    std::vector<std::array<juce::String, 4>> rows {
        { "Drumatic", "2.0", "drumatic.deb", "" }, { "Same", "2.0", "same.deb", "" },
        { "Newer", "2.0", "newer.deb", "" },       { "Not Yet", "1.0", "notyet.deb", "" },
        { "Mac Only", "1.0", "maconly.pkg", "" },
    };

    // Fills the list up to 25 rows, P5 to P24, enough to push the panel beyond its starting height
    // of 550.
    for (int i = (int) rows.size(); i < 25; ++i)
        rows.push_back ({ "P" + juce::String (i), "1.0", "p" + juce::String (i) + ".deb", "" });

    serveVersions (rows);
    AutoUpdaterUI panel;
    ASSERT_TRUE (hasRows (panel, 25));

    EXPECT_EQ (panel.getWidth(), 500);
    EXPECT_EQ (panel.getHeight(), 629);
    EXPECT_EQ (panel.productLinks[0]->getBounds(), juce::Rectangle<int> (20, 34, 113, 20));
    // Rows are 22 pixels apart: the first starts at 34, so row 24 starts at 34 + 24 * 22 = 562.
    EXPECT_EQ (panel.actionButtons[24]->getBounds(), juce::Rectangle<int> (365, 562, 113, 20));
    EXPECT_EQ (panel.productLinks[0]->getURL().toString (false), AutoUpdaterUI::getWebSiteBaseURL() + "products/Drumatic");
    // The space in "Not Yet" is dropped for the product address, not escaped.
    EXPECT_EQ (panel.productLinks[3]->getURL().toString (false), AutoUpdaterUI::getWebSiteBaseURL() + "products/NotYet");

    // Captions for the first five rows in the order served. "Newer" has 9.0 against 2.0 and still
    // reads "Download"; the .pkg row is the one that cannot run on Linux.
    const char* captions[] = { "Get Update", "Up To Date", "Download", "Download", "Not for Linux" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (panel.actionButtons[i]->getButtonText(), juce::String (captions[i])) << i;

    EXPECT_FALSE (panel.actionButtons[1]->isEnabled());
    EXPECT_FALSE (panel.actionButtons[4]->isEnabled());
    EXPECT_FALSE (updateDir().getChildFile ("same.deb").exists()) << "an up-to-date product's package goes";
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Not Yet"), 0.0f);

    // Calling the handler directly bypasses the disabled button, so the handler itself has to
    // refuse the row.
    panel.buttonClicked (panel.actionButtons[4]);
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (service.getRequests ("/files/maconly.pkg").empty()) << "an installer for another system is not fetched";
}

TEST_F (AutoUpdaterUITest, APackageOpensOnlyWhenItsHashMatches)
{
    // Both rows announce the hash of the good bytes, but other.deb is served with different ones,
    // so just the first download can match.
    const std::string good ("deb package bytes"), bad ("something else");
    const auto goodHash = Sha256::of (good.data(), good.size());
    service.answer ("/files/tool.deb", Reply (200, good, "application/octet-stream"));
    service.answer ("/files/other.deb", Reply (200, bad, "application/octet-stream"));
    serveVersions ({ { "Tool", "2.0", "tool.deb", goodHash }, { "Other", "2.0", "other.deb", goodHash } });

    AutoUpdaterUI panel;
    // A JUCE component starts out invisible; without this the final check that the panel has
    // closed would pass for no reason.
    panel.setVisible (true);
    ASSERT_TRUE (hasRows (panel, 2));

    for (int i = 0; i < 2; ++i)
        panel.buttonClicked (panel.actionButtons[i]);

    // The mismatching package reaches "Install" too, because its hash is compared at the install
    // click and not when the download ends.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.actionButtons[0]->getButtonText() == "Install"
                                                 && panel.actionButtons[1]->getButtonText() == "Install"; }));
    EXPECT_TRUE (opened.isEmpty()) << "a download is only fetched by the first click";

    panel.buttonClicked (panel.actionButtons[1]);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (updateDir().getChildFile ("other.deb").exists()) << "a package that does not match is removed";
    EXPECT_EQ (notices.get().size(), 1);

    panel.buttonClicked (panel.actionButtons[0]);
    // One entry shows that the mismatching package was turned down before the user was asked
    // anything.
    EXPECT_EQ (asked, juce::StringArray ("Tool"));
    EXPECT_EQ (opened, juce::StringArray (updateDir().getChildFile ("tool.deb").getFullPathName()));
    EXPECT_FALSE (panel.isVisible()) << "the panel closes once the installer runs";
}

TEST_F (AutoUpdaterUITest, AnInstallerThatWillNotOpenIsReportedAndRemoved)
{
    const std::string bytes ("pkg");
    openerWorks = false;
    updateDir().createDirectory();
    // With the package already on disk and its hash matching, the first click goes straight to
    // installing and no download has to be served.
    updateDir().getChildFile ("tool.deb").replaceWithText (bytes);
    serveVersions ({ { "Tool", "2.0", "tool.deb", Sha256::of (bytes.data(), bytes.size()) } });

    AutoUpdaterUI panel;
    ASSERT_TRUE (hasRows (panel, 1));
    panel.buttonClicked (panel.actionButtons[0]);

    // The attempt is recorded although the opener returned false, which proves that the failure
    // came from opening and not from the hash.
    EXPECT_EQ (opened.size(), 1);
    EXPECT_FALSE (updateDir().getChildFile ("tool.deb").exists());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/send_error_email/").empty(); }));
    EXPECT_EQ (service.getRequests ("/send_error_email/")[0].value ("message"), "Could not run installer");
}

TEST_F (AutoUpdaterUITest, OldPackagesGoAndAMissingAnswerIsAskedForWithABackOff)
{
    updateDir().createDirectory();
    const auto old = updateDir().getChildFile ("old.pkg"), recent = updateDir().getChildFile ("recent.pkg"),
               other = updateDir().getChildFile ("notes.txt");

    for (const auto& f : { old, recent, other })
        f.replaceWithText ("x");

    // The times are set after the writing, since writing a file renews its modification time. Four
    // days is old enough for a package to go and one day is not; notes.txt is just as old but
    // stays, as it is no installer.
    old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (4));
    other.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (4));
    recent.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (1));

    AutoUpdaterUI panel;
    // No messages have been pumped yet, so the clean-up must have happened in the constructor.
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (other.exists());
    EXPECT_EQ (panel.getBounds().getWidth(), 500);
    EXPECT_EQ (panel.getBounds().getHeight(), 550);

    // The service has no answer (404): one retry after a second, then the wait doubles.
    ASSERT_TRUE (service.waitForRequests (1));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/updates/get_all_current_versions/").size() == 2; }));
    // The second failure has doubled the wait, so the next request is not due within the quiet
    // period that follows.
    EXPECT_EQ (panel.getRetryDelayMs(), 2 * AutoUpdaterUI::firstRetryMs);
    ASSERT_TRUE (gktest::pumpForAbsence (300));
    EXPECT_EQ (service.getRequests ("/updates/get_all_current_versions/").size(), 2u) << "not at every tick";
}

// A long versions list is walked when an answer comes, not at every tick of the panel.
TEST_F (AutoUpdaterUITest, TheRowsAreCheckedOncePerAnswerNotPerTick)
{
    std::vector<std::array<juce::String, 4>> rows;

    for (int i = 0; i < 2000; ++i)
        rows.push_back ({ "P" + juce::String (i), "1.0", "p" + juce::String (i) + ".deb", "" });

    serveVersions (rows);
    AutoUpdaterUI panel;
    ASSERT_TRUE (hasRows (panel, 2000));
    // Rows can exist while the client is still busy. Waiting for an idle worker, an empty queue
    // and delivered messages keeps a late answer from adding checks after the count is taken.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel.getClient().isWorkerRunning() && panel.getClient().getNumQueuedRequests() == 0; }));
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const auto checked = panel.getNumRowChecks();
    EXPECT_GE (checked, 2000);

    // Ticks are called by hand, so the result does not depend on the timer's interval.
    for (int tick = 0; tick < 20; ++tick)
        panel.timerCallback();

    EXPECT_EQ (panel.getNumRowChecks(), checked);
}
