// The user card, its picture and the profile section, against the local web service.
#include "web/UserImageBox.h"
#include "web/UserInfoBox.h"
#include "web/UserProfileLayout.h"

#include "core/globals.h"

#include "support/AccountFixture.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    using Reply = gktest::LocalWebService::Reply;

    // Adds picture helpers to the account fixture. Tests that need an account call logIn
    // themselves; the others run with nobody logged in.
    class UserBoxes : public gktest::AccountFixture
    {
    protected:
        // The chooser is set through a static call and may hold a lambda that refers to a finished
        // test's locals, so it is replaced by an empty one before the base class tears down.
        void TearDown() override
        {
            UserImageBox::setFileChooser ({});
            AccountFixture::TearDown();
        }

        /** A PNG of that size, filled with colour, as a file the user could pick. */
        juce::File pictureFile (int w, int h, juce::Colour colour, const juce::String& name = "pick.png")
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            image.clear (image.getBounds(), colour);
            const auto file = root.getRoot().getChildFile (name);
            // A FileOutputStream on an existing file starts at its end, so an old picture of that
            // name would stay in front of the new one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
            return file;
        }

        // The same kind of picture as bytes for a service reply. The size is passed to the string
        // because PNG data contains zero bytes, which would otherwise end it early.
        static std::string pngBytes (int w, int h, juce::Colour colour)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            image.clear (image.getBounds(), colour);
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
        }
    };

} // namespace

//==============================================================================
TEST_F (UserBoxes, ThePictureIsCutToItsCentredSquare)
{
    // The side is the shorter edge and the offset is half the rest, rounded down: 300 x 200 gives
    // x = (300 - 200) / 2 = 50, 100 x 101 gives y = 1 / 2 = 0, and 1 x 9 gives y = 8 / 2 = 4.
    const std::pair<juce::Point<int>, juce::Rectangle<int>> cases[] = {
        { { 300, 200 }, { 50, 0, 200, 200 } },
        { { 100, 101 }, { 0, 0, 100, 100 } },
        { { 80, 80 }, { 0, 0, 80, 80 } },
        { { 1, 9 }, { 0, 4, 1, 1 } },
    };

    for (const auto& [size, square] : cases)
        EXPECT_EQ (UserImageBox::getCentredSquare (size.x, size.y), square) << size.toString();
}

TEST_F (UserBoxes, ANewUserIdClearsThePictureAndAsksOnce)
{
    UserImageBox box;
    EXPECT_EQ (box.getUserId(), -1);

    box.setUserId (5);
    // Checked without pumping first: the plain fill must be there at once, before an answer can
    // arrive.
    EXPECT_EQ (box.picture.getPixelAt (10, 10), juce::Colour (0xff555555));
    box.setUserId (5);
    box.setUserId (-1);
    // Waits for an idle client, not for the first request, so that a wrongly queued second request
    // would have reached the service before the count.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! box.getClient().isWorkerRunning() && box.getClient().getNumQueuedRequests() == 0; }));

    const auto asked = service.getRequests ("/registration/get_user_info/");
    ASSERT_EQ (asked.size(), 1u) << "the same id asks nothing again, no user asks nothing";
    EXPECT_EQ (asked[0].value ("user_id"), "5");
}

TEST_F (UserBoxes, AUserInfoAnswerBringsThePictureDownloadedOnce)
{
    // 40 x 30 in red differs from the plain fill in size and colour, so the wait below cannot end
    // on the old picture.
    service.answer ("/media/face.png", Reply (200, pngBytes (40, 30, juce::Colours::red), "image/png"));
    // The base URL ends in a slash, so the path is appended without one. The download goes to the
    // same local service, which lets the test count it.
    service.answer ("/registration/get_user_info/",
                    R"({"userId": 8, "profile_image": ")" + service.getBaseURL().toStdString() + R"(media/face.png"})");

    UserImageBox box;
    box.setUserId (8);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return box.picture.getWidth() == 40; }));
    EXPECT_EQ (box.picture.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_EQ (service.getRequests ("/media/face.png").size(), 1u);
}

TEST_F (UserBoxes, OnlyTheOwnPictureOpensTheChooser)
{
    int opened = 0;
    // Stands in for the file dialog: it counts the call and answers at once with an empty File, as
    // a cancelled choice would, so no upload starts.
    UserImageBox::setFileChooser ([&] (std::function<void (const juce::File&)> done) { ++opened; done ({}); });
    logIn (4);

    UserImageBox own, other;
    own.setUserId (4);
    other.setUserId (9);
    // Both boxes get the same click; only the one whose id equals the logged-in 4 may raise the
    // count.
    for (auto* box : { &own, &other })
        box->mouseDown (gktest::mouseAt (*box, { 5.0f, 5.0f }));

    EXPECT_EQ (opened, 1);
    // The box still has id 4, but the account no longer says who is logged in, so the same click
    // must now do nothing.
    user().removeProperty ("userId", nullptr);
    own.mouseDown (gktest::mouseAt (own, { 5.0f, 5.0f }));
    EXPECT_EQ (opened, 1) << "a missing \"userId\" reads as 0, nobody's picture";
}

TEST_F (UserBoxes, AnUploadIsKeptOnlyWhenTheServiceTakesIt)
{
    logIn (4, "kim@example.org");

    // One outcome of an upload: the service's reply, the single notice the user sees, whether the
    // profile file remains, and the error report sent, where nullptr means that none is checked.
    struct Row { const char* what; Reply reply; const char* notice; bool kept; const char* report; };
    const Row rows[] = {
        { "accepted", Reply (200, R"({"ok": 1})"), "Profile Updated", true, nullptr },
        { "refused", Reply (200, R"({"error_message": "Too large"})"), "Too large", false, "profile picture upload refused: Too large" },
        { "refused, other key", Reply (200, R"({"errorMessage": "Not allowed"})"), "Not allowed", false,
          "profile picture upload refused: Not allowed" },
        { "unanswered", Reply (500, "", "text/plain"), "connection error", false,
          "connection error trying to upload the profile picture" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Notices, recorded requests and the profile file carry over between rows. Without this
        // reset a row could pass on what the accepted one left behind.
        notices.clear();
        service.clearRequests();
        service.answer ("/registration/upload_profile_image/", row.reply);
        UserImageBox::getProfileFile().deleteFile();

        UserImageBox box;
        box.setUserId (4);
        // Sampled before the upload, because a failed one must leave this very pixel unchanged.
        const auto before = box.picture.getPixelAt (1, 1);
        box.useChosenFile (pictureFile (300, 200, juce::Colours::blue));
        // The upload counts as running as soon as the call returns; the wait below relies on that,
        // or it would end before anything was sent.
        EXPECT_TRUE (box.isUploading());
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! box.isUploading(); }));

        const auto sent = service.getRequests ("/registration/upload_profile_image/");
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].value ("user_email"), "kim@example.org");
        // Exactly two fields: the email, then the picture, which must carry a file name to arrive
        // as a file and not as text.
        ASSERT_EQ (sent[0].fields.size(), 2u);
        EXPECT_EQ (sent[0].fields[1].name, "profile_image");
        EXPECT_FALSE (sent[0].fields[1].fileName.empty());

        // Compares the whole list, so a second notice fails the test too.
        EXPECT_EQ (notices.get(), juce::StringArray (row.notice));
        EXPECT_EQ (UserImageBox::getProfileFile().existsAsFile(), row.kept);
        // The intermediate file must be gone after success and failure alike.
        EXPECT_FALSE (UserImageBox::getProfileFile().getSiblingFile ("Profile Image.upload.jpeg").exists());

        if (row.kept)
        {
            // The 300 x 200 choice ends as an 80 x 80 square, both on screen and in the stored
            // file.
            EXPECT_EQ (box.picture.getWidth(), 80);
            EXPECT_EQ (box.picture.getHeight(), 80);
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (UserImageBox::getProfileFile()).getWidth(), 80);
        }
        else
        {
            EXPECT_EQ (box.picture.getPixelAt (1, 1), before) << "the picture shown before stays";
        }

        if (row.report != nullptr)
        {
            // The report is a request of its own and may arrive after the upload has ended, so it
            // gets its own wait.
            ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/send_error_email/").empty(); }));
            EXPECT_EQ (service.getRequests ("/send_error_email/")[0].value ("message"), row.report);
        }
    }
}

//==============================================================================
TEST_F (UserBoxes, TheCardShowsAnotherUserReadOnlyAndTheOwnEditable)
{
    logIn (4);
    UserInfoBox card;
    card.setBounds (0, 0, 300, 100);

    juce::ValueTree other ("userData");
    other.setProperty ("userId", 9, nullptr);
    other.setProperty ("label_name", "DJ Nine", nullptr);
    other.setProperty ("name", "nine", nullptr);
    // User 9 is not the logged-in 4, so the name is read-only. "label_name" wins over "name", and
    // the two rows without a value are hidden.
    card.setUser (other);
    EXPECT_EQ (card.userName.getText(), "DJ Nine");
    EXPECT_FALSE (card.userName.isEnabled());
    EXPECT_FALSE (card.userHeadline.isVisible());
    EXPECT_FALSE (card.userURL.isVisible());

    // The same card is used again, which shows that the read-only state is undone and not just set
    // once.
    card.setUser (user());
    EXPECT_TRUE (card.userName.isEnabled());
    EXPECT_TRUE (card.userHeadline.isVisible());
    EXPECT_TRUE (card.userURL.isVisible()) << "the own card shows every row, empty or not";
}

TEST_F (UserBoxes, TheCardLaysOutByHeight)
{
    UserInfoBox card;
    // In the low layout the picture fills the full height at the origin, and only the name is
    // checked beside it: x = 89 + 4 = 93, width = 300 - 93 - 4 = 203, height = 89 - 2 * 4 = 81.
    card.setBounds (0, 0, 300, 89);
    EXPECT_EQ (card.picture.getBounds(), juce::Rectangle<int> (0, 0, 89, 89));
    EXPECT_EQ (card.userName.getBounds(), juce::Rectangle<int> (93, 4, 203, 81));

    // In the tall layout the picture has a margin of 4, so its side is 100 - 8 = 92 and the text
    // starts at 4 + 92 + 4 = 100. Rows are 20 high and 25 apart: 4, 29, 54. The URL row gets its
    // place even while hidden.
    card.setBounds (0, 0, 300, 100);
    EXPECT_EQ (card.picture.getBounds(), juce::Rectangle<int> (4, 4, 92, 92));
    EXPECT_EQ (card.userName.getBounds(), juce::Rectangle<int> (100, 4, 195, 20));
    EXPECT_EQ (card.userHeadline.getBounds(), juce::Rectangle<int> (100, 29, 195, 20));
    EXPECT_EQ (card.userURL.getBounds(), juce::Rectangle<int> (100, 54, 195, 20));
    EXPECT_FALSE (card.userURL.isVisible());
}

TEST_F (UserBoxes, AnEditOnTheOwnCardIsStoredAndSent)
{
    logIn (4, "kim@example.org");
    UserInfoBox card;
    card.setUser (user());

    card.userName.setText ("Kim L", false);
    // setText with false sends no change message; losing the focus is what commits the edit, so
    // the handler is called directly.
    card.textEditorFocusLost (card.userName);
    card.userHeadline.setText ("Beats", false);
    card.textEditorFocusLost (card.userHeadline);

    // One edit of the name is stored under two keys, and both must agree.
    EXPECT_EQ (user().getProperty ("user_name").toString(), "Kim L");
    EXPECT_EQ (user().getProperty ("name").toString(), "Kim L");
    EXPECT_EQ (user().getProperty ("userHeadline").toString(), "Beats");
    EXPECT_TRUE (MySharedData::getUserFile().existsAsFile());

    // Each commit sends its own request with only the field that changed, next to the two email
    // fields.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/registration/set_user_info/").size() == 2; }));
    const auto sent = service.getRequests ("/registration/set_user_info/");
    ASSERT_EQ (sent.size(), 2u);
    juce::StringArray forms;

    for (const auto& r : sent)
        forms.add (r.names().joinIntoString (",") + "=" + r.value ("name") + r.value ("headline"));

    // The two requests may arrive in either order; sorting puts "headline" before "name".
    forms.sort (false);
    EXPECT_EQ (forms.joinIntoString ("|"), "user_email,email,headline=Beats|user_email,email,name=Kim L");
}

TEST_F (UserBoxes, TheCardTakesTheAnswerItAskedFor)
{
    service.answer ("/registration/get_user_info/", R"({"userId": 9, "id": 9, "name": "Nine", "headline": "Hi"})");
    UserInfoBox card;
    // No setUser here: the card fills itself from the answer to its own client's request. The
    // answer's "headline" lands in the headline row, which shows although the card is not the
    // user's own, because it has text.
    card.getClient().getUserInfo (9, false);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return card.userName.getText() == "Nine"; }));
    EXPECT_EQ (card.userHeadline.getText(), "Hi");
    EXPECT_TRUE (card.userHeadline.isVisible());
}

//==============================================================================
TEST_F (UserBoxes, TheProfileSectionLaysOutAtTheAccountPanelsWidth)
{
    logIn (4);
    UserProfileLayout profile;
    profile.setBounds (0, 0, 380, 150);
    // The given height of 150 is not kept: the section sets itself to 200.
    EXPECT_EQ (profile.getHeight(), 200);

    const auto image = profile.createComponentSnapshot (profile.getLocalBounds()); // paint places the name
    EXPECT_EQ (profile.picture.getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (profile.userName.getBounds(), juce::Rectangle<int> (215, 22, 145, 16));
    EXPECT_EQ (profile.loginButton.getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (profile.loginButton.getButtonText(), "Logout");
}

TEST_F (UserBoxes, TheProfileTakesOnlyAccountKeysFromTheAnswerAndKeepsTheTypedName)
{
    logIn (4, "kim@example.org");
    service.answer ("/registration/get_user_info/",
                    R"({"userId": 4, "user_name": "kim", "userHeadline": "Hi", "name": "Kim", "secret_key": "s"})");

    UserProfileLayout profile;
    profile.setBounds (0, 0, 380, 200);
    // The test sends no request itself; the profile asks for the user on its own, and "user_name"
    // in the account shows that the answer was taken in.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return user().hasProperty ("user_name"); }));
    EXPECT_FALSE (user().hasProperty ("secret_key"));
    // "user_name" is preferred to the "Kim" under "name".
    EXPECT_EQ (profile.userName.getText(), "kim") << "the answer's user name";

    profile.userName.setText ("Kimberly", false);
    profile.textEditorFocusLost (profile.userName);
    EXPECT_EQ (profile.userName.getText(), "Kimberly") << "the field keeps what was typed";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/registration/set_user_info/").empty(); }));
    EXPECT_EQ (service.getRequests ("/registration/set_user_info/")[0].value ("name"), "Kimberly");
}

TEST_F (UserBoxes, LogOutRemovesTheAccountOnly)
{
    UserProfileLayout profile;
    profile.setBounds (0, 0, 380, 200);
    // The handler is called directly, as a click would. Without an account it must leave the
    // button as it is.
    profile.buttonClicked (&profile.loginButton);
    EXPECT_EQ (profile.loginButton.getButtonText(), "Login") << "nobody logged in: nothing to log out";

    logIn (4);
    // Sets up both sides of the rule: the product's version and uiScale must survive the logout,
    // while the email and the "Crateworks" child belong to the account and must go.
    shared->getProductNode().setProperty ("version", 8.3, nullptr);
    user().setProperty ("uiScale", 2, nullptr);
    user().appendChild (juce::ValueTree ("Crateworks").setProperty ("balance", 5, nullptr), nullptr);
    API_Adaptor::setSessionToken ("tok");
    EXPECT_EQ (profile.loginButton.getButtonText(), "Logout");

    ChangeCount changes;
    profile.addChangeListener (&changes);
    profile.buttonClicked (&profile.loginButton);
    // Change messages are delivered through the message loop, so the count stays 0 until it is
    // pumped.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return changes.n == 1; }));
    // changes is destroyed before profile, so it must be removed first or profile would keep a
    // dangling listener.
    profile.removeChangeListener (&changes);

    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (user().hasProperty ("email"));
    EXPECT_FALSE (user().getChildWithName ("Crateworks").isValid());
    EXPECT_TRUE (shared->getProductNode().hasProperty ("version"));
    EXPECT_EQ ((int) user().getProperty ("uiScale"), 2);
    EXPECT_EQ (profile.loginButton.getButtonText(), "Login");
    EXPECT_FALSE (profile.userName.isEnabled());
}
