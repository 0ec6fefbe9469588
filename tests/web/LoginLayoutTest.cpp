/*
 * Exercises the login and sign-up form against a local web service: which tab it opens on, the
 * checks made before sending, the requests it sends and what an answer changes in the user tree. A
 * test registers the answers first, fills fields through type, presses submit through
 * buttonClicked and then pumps messages until the form is no longer busy. What follows is read
 * from the recorded requests, the notices and the user tree. A form picks its tab from the stored
 * address when it is built, so that address must be set beforehand.
 */
#include "web/LoginLayout.h"

#include "ui/DisplayWindow.h"
#include "ui/Style.h"

#include "support/MessagePump.h"
#include "support/AccountFixture.h"

#include <gtest/gtest.h>

namespace
{
    using Reply = gktest::LocalWebService::Reply;

    // Adds form helpers to the account fixture, and a pair that plants data outside the account
    // and later confirms that a login has left it alone.
    class LoginLayoutTest : public gktest::AccountFixture
    {
    protected:
        /** Types text into a field as the user does: the label's editor is committed. */
        static void type (juce::Label& field, const juce::String& text)
        {
            // The synchronous notification runs the form's reaction before setText returns, so a
            // test can read a restored placeholder on the next line.
            field.setText (text, juce::sendNotificationSync);
        }

        // The form leaves its busy state through messages on this thread, so the wait has to pump
        // them; a plain sleep would never see it finish.
        static bool finished (LoginLayout& form)
        {
            return gktest::pumpUntil ([&form] { return ! form.isBusy(); });
        }

        /** The product node and an interface key that no account change may touch. */
        void addNonAccountData()
        {
            shared->getProductNode().setProperty ("version", MySharedData::productVersion, nullptr);
            // This key sits directly beside the account keys in the user tree, while the version
            // sits in a child node. Replacing the whole tree at login would lose both.
            user().setProperty ("uiScale", 1.25, nullptr);
        }

        void expectNonAccountDataKept()
        {
            EXPECT_TRUE (user().getChildWithName (MySharedData::getProductNodeType()).hasProperty ("version"));
            EXPECT_EQ ((double) user().getProperty ("uiScale"), 1.25);
        }
    };

    /** The texts of the notices shown inside parent. */
    juce::StringArray toastsIn (juce::Component& parent)
    {
        juce::StringArray texts;

        // Looks at direct children only, so a notice shown elsewhere is not found here but in the
        // fixture's notices.
        for (auto* c : parent.getChildren())
            if (auto* toast = dynamic_cast<DisplayWindow*> (c))
                texts.add (toast->getText());

        return texts;
    }
} // namespace

//==============================================================================
TEST_F (LoginLayoutTest, AKnownUserStartsOnTheLoginTabAndANewOneOnSignUp)
{
    {
        // The inner scope ends this form before an address is stored, and the second form then
        // makes its choice afresh.
        LoginLayout form;
        EXPECT_TRUE (form.signUpTab.getToggleState());
        EXPECT_FALSE (form.loginTab.getToggleState());
        EXPECT_EQ (form.emailField.getText(), "email");
        EXPECT_EQ (form.userField.getText(), "username");
        EXPECT_EQ (form.submitButton.getButtonText(), "Register");
        EXPECT_TRUE (form.confirmField.isVisible());
    }

    // A stored address is what makes the user known; no user id is needed for the form to open on
    // the login tab.
    user().setProperty ("email", "kim@example.org", nullptr);
    LoginLayout form;
    form.setBounds (0, 0, 200, 322);
    EXPECT_TRUE (form.loginTab.getToggleState());
    EXPECT_FALSE (form.signUpTab.getToggleState());
    EXPECT_EQ (form.userField.getText(), "kim@example.org");
    // The stored address must count as typed text, or submitting would treat the field as empty.
    EXPECT_FALSE (LoginLayout::showsPlaceholder (form.userField));
    EXPECT_FALSE (form.emailField.isVisible());
    EXPECT_FALSE (form.confirmField.isVisible());
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");

    // Rows are 30 pixels apart, and the hidden email and confirm fields keep their places at 30
    // and 120, so the other fields do not move when the tab changes.
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
        { &form.signUpTab, { 0, 0, 100, 20 } },      { &form.loginTab, { 100, 0, 100, 20 } },
        { &form.emailField, { 0, 30, 200, 20 } },    { &form.userField, { 0, 60, 200, 20 } },
        { &form.passwordField, { 0, 90, 200, 20 } }, { &form.confirmField, { 0, 120, 200, 20 } },
        { &form.submitButton, { 0, 150, 200, 20 } },
    };

    for (const auto& [c, bounds] : places)
        EXPECT_EQ (c->getBounds(), bounds);
}

TEST_F (LoginLayoutTest, SignUpChecksRunInOrder)
{
    struct Row { const char* email; const char* user; bool placeholder; const char* pw; const char* confirm; const char* problem; };
    // The expected text is that of the first check to fail, and an empty text means that the form
    // may be sent. The first row is wrong in its email and its user name, yet reports the email.
    // The user name "username or email" is refused even when it is not flagged as a placeholder.
    // Names take plain letters, digits and underscores, so a space, a hyphen or an accented letter
    // fails, and the passwords are compared with regard to case.
    const Row rows[] = {
        { "email", "username", true, "password", "password (confirm)", "Invalid Email" },
        { "", "kim", false, "a", "a", "Invalid Email" },
        { "kim@example", "kim", false, "a", "a", "Invalid Email" },
        { "kim example.org", "kim", false, "a", "a", "Invalid Email" },
        { "kim @example.org", "kim", false, "a", "a", "Invalid Email" },
        { "kim@example.org", "", false, "a", "a", "User Name Invalid" },
        { "kim@example.org", "username or email", false, "a", "a", "User Name Invalid" },
        { "kim@example.org", "username", true, "a", "a", "User Name Invalid" },
        { "kim@example.org", "kim lee", false, "a", "a", "User Name Invalid" },
        { "kim@example.org", "kim-lee", false, "a", "a", "User Name Invalid" },
        { "kim@example.org", "j\xc3\xa9r\xc3\xb4me", false, "a", "a", "User Name Invalid" },
        { "kim@example.org", "Kim_Lee2", false, "Secret", "secret", "Passwords Don't Match" },
        { "kim@example.org", "Kim_Lee2", false, "Secret", "Secret", "" },
    };

    // The names go through fromUTF8 because one row holds multi-byte characters, which a plain
    // char pointer would not carry into a juce::String correctly.
    for (const auto& r : rows)
        EXPECT_EQ (LoginLayout::findSignUpProblem (r.email, juce::String::fromUTF8 (r.user), r.placeholder, r.pw, r.confirm),
                   juce::String (r.problem))
            << r.email << " / " << r.user;
}

TEST_F (LoginLayoutTest, AnUntouchedSignUpIsRefusedInsideTheFormAndSendsNothing)
{
    LoginLayout form;
    form.setBounds (0, 0, 200, 322);
    // With no stored address the form is on the sign-up tab, so this click runs the sign-up checks
    // on untouched fields.
    form.buttonClicked (&form.submitButton);

    EXPECT_EQ (toastsIn (form), juce::StringArray ("Invalid Email")) << "a check's message appears inside the form";
    EXPECT_FALSE (form.isBusy());

    // Emptying the user name puts back the login placeholder, which is refused as well.
    type (form.emailField, "kim@example.org");
    type (form.userField, {});
    EXPECT_EQ (form.userField.getText(), "username or email");
    form.buttonClicked (&form.submitButton);
    // Uses contains and not equality, since the notice from the first click may still be among the
    // form's children.
    EXPECT_TRUE (toastsIn (form).contains ("User Name Invalid"));
    // Leaves time for a stray request to arrive; without the wait an empty list would prove
    // little.
    ASSERT_TRUE (gktest::pumpForAbsence (50));
    EXPECT_TRUE (service.getRequests().empty());
    EXPECT_TRUE (notices.get().isEmpty());
}

TEST_F (LoginLayoutTest, ARefusedLoginShowsTheServiceTextAndKeepsTheAccount)
{
    // Leaves the address and userId of account 3 in the tree, which a refused login must not
    // alter.
    logIn (3, "old@example.org");
    user().removeProperty ("id", nullptr);  // logged out, but the stored address is known
    addNonAccountData();
    service.answer ("/customer/login/", R"({"error_message": "Wrong password"})");

    LoginLayout form;
    // The user field already holds the stored address, so the password is the one thing left to
    // type.
    type (form.passwordField, "hunter2");
    form.buttonClicked (&form.submitButton);
    // Busy is set within the click itself, and the disabled button keeps a second submit from
    // overlapping the first.
    EXPECT_TRUE (form.isBusy());
    EXPECT_FALSE (form.submitButton.isEnabled());
    ASSERT_TRUE (finished (form));

    EXPECT_EQ (notices.get(), juce::StringArray ("Wrong password"));
    EXPECT_EQ (user().getProperty ("email").toString(), "old@example.org");
    EXPECT_EQ ((int) user().getProperty ("userId"), 3);
    expectNonAccountDataKept();
    // The record is asked for after an accepted login, so a refusal must end the exchange here.
    EXPECT_TRUE (service.getRequests ("/registration/get_user_info/").empty());
    EXPECT_EQ (form.passwordField.getText(), "password") << "the password is gone from the field once sent";
}

TEST_F (LoginLayoutTest, ALoginWithoutAUserIdIsNoSuccess)
{
    addNonAccountData();
    user().setProperty ("email", "old@example.org", nullptr);
    // Each body comes with status 200: nothing at all, an empty object, an object without an id,
    // and text that is not JSON. Success must depend on the id and not on the status.
    const char* replies[] = { "", "{}", R"({"welcome": "yes"})", "<html>" };

    for (const auto* body : replies)
    {
        // Notices pile up over the rounds, so the list is emptied to let each body be judged by
        // its own message.
        notices.clear();
        service.answer ("/customer/login/", Reply (200, body, "text/plain"));
        LoginLayout form;
        ChangeCount changes;
        form.addChangeListener (&changes);

        form.buttonClicked (&form.submitButton);
        ASSERT_TRUE (finished (form));
        // JUCE delivers change messages asynchronously; without this pump a count of 0 could just
        // mean that the message was still waiting.
        gktest::pumpQueuedMessages();

        EXPECT_EQ (notices.get(), juce::StringArray ("Network Error")) << body;
        EXPECT_EQ (changes.n, 0) << body;
        EXPECT_EQ (user().getProperty ("email").toString(), "old@example.org") << body;
        expectNonAccountDataKept();
        // The counter is declared after the form and so is destroyed before it; the form must not
        // keep a pointer to it.
        form.removeChangeListener (&changes);
    }

    EXPECT_TRUE (service.getRequests ("/registration/get_user_info/").empty())
        << "no record is asked for the placeholder address";
}

TEST_F (LoginLayoutTest, AnAcceptedLoginMergesOnlyAccountKeysAndKeepsSecretsOut)
{
    const juce::String password ("MyPassword1"), token ("tok-5ecret-99");
    addNonAccountData();
    user().setProperty ("email", "old@example.org", nullptr);
    // A key of the previous account that neither answer contains, so it can disappear only by
    // being cleared.
    user().setProperty ("user_name", "previous", nullptr);

    // The answer mixes wanted account data with a token, a password and another secret, none of
    // which may reach the tree.
    service.answer ("/customer/login/", R"({"id": 7, "email": "kim@example.org", "session_token": ")" + token.toStdString()
                                            + R"(", "password": "MyPassword1", "cart_secret": "x"})");
    // The empty name is what makes the form send an update afterwards, and api_key is a further
    // key that must be filtered out.
    service.answer ("/registration/get_user_info/", R"({"userId": 7, "name": "", "headline": "Beats", "api_key": "k"})");

    // Collects what is logged during the login so that it can be searched for secrets at the end.
    struct Logged : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    } log;
    juce::Logger::setCurrentLogger (&log);

    LoginLayout form;
    ChangeCount changes;
    form.addChangeListener (&changes);

    type (form.userField, "Kim_Lee");
    type (form.passwordField, password);
    // "MyPassword1" has 11 characters and gives 11 asterisks. Masking must follow the placeholder
    // state and not the text, since this password contains the word itself.
    EXPECT_EQ (StyleSheet::getLabelDisplayText (form.passwordField.getName(), form.passwordField.getText(),
                                                StyleSheet::showsPlaceholder (form.passwordField)),
               "***********") << "typed text is masked, also when it holds the word";
    form.buttonClicked (&form.submitButton);
    ASSERT_TRUE (finished (form));
    // The update may still be on its way when the form stops being busy, so it gets a wait of its
    // own.
    ASSERT_TRUE (gktest::pumpUntil ([this] { return ! service.getRequests ("/registration/set_user_info/").empty(); }));
    gktest::pumpQueuedMessages();
    // JUCE does not own the current logger, so it is unset before the local object goes out of
    // scope.
    juce::Logger::setCurrentLogger (nullptr);
    form.removeChangeListener (&changes);

    const auto login = service.getRequests ("/customer/login/");
    ASSERT_EQ (login.size(), 1u);
    EXPECT_EQ (login[0].names().joinIntoString (","), "email,password");
    // The typed name travels in the email parameter, as one field serves for both kinds of login.
    EXPECT_EQ (login[0].value ("email"), "Kim_Lee");
    EXPECT_EQ (login[0].value ("password"), password);
    // The record is requested by the address from the login answer, not by the typed "Kim_Lee".
    EXPECT_EQ (service.getRequests ("/registration/get_user_info/")[0].value ("user_email"), "kim@example.org");

    EXPECT_EQ (notices.get(), juce::StringArray ("Success!!"));
    EXPECT_EQ (changes.n, 1);
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ ((int) user().getProperty ("userId"), 7);
    EXPECT_EQ (user().getProperty ("email").toString(), "kim@example.org");
    EXPECT_EQ (user().getProperty ("headline").toString(), "Beats");
    EXPECT_EQ (user().getProperty ("name").toString(), "") << "the local tree keeps the record's empty name";
    EXPECT_FALSE (user().hasProperty ("user_name")) << "the previous account's keys are gone";
    EXPECT_FALSE (user().hasProperty ("api_key"));
    expectNonAccountDataKept();

    const auto update = service.getRequests ("/registration/set_user_info/");
    // The record's name was empty, so the typed login name is sent in its place.
    EXPECT_EQ (update[0].value ("name"), "Kim_Lee");
    EXPECT_EQ (update[0].authorization, "Bearer " + token.toStdString())
        << "the token lives in the client's memory and goes with later requests";

    // No secret anywhere the interface leaves things: the tree, the saved file, the notices, the
    // log, the fields, later requests.
    shared->saveUserData();
    // Read after saveUserData, so the file reflects the state after the login.
    const auto saved = MySharedData::getUserFile().loadFileAsString();
    const auto treeText = user().toXmlString();

    // For the third secret the key is searched and not its value, because "x" would turn up in
    // ordinary text.
    for (const auto& secret : { password, token, juce::String ("cart_secret") })
    {
        EXPECT_FALSE (treeText.contains (secret)) << secret;
        EXPECT_FALSE (saved.contains (secret)) << secret;
        EXPECT_FALSE (notices.get().joinIntoString ("\n").contains (secret)) << secret;
        EXPECT_FALSE (log.lines.joinIntoString ("\n").contains (secret)) << secret;
        EXPECT_FALSE (form.passwordField.getText().contains (secret)) << secret;
        EXPECT_FALSE (update[0].value ("password").contains (secret)) << secret;
    }
}

TEST_F (LoginLayoutTest, ASignUpRegistersAndFetchesTheRecord)
{
    service.answer ("/customer/register/", R"({"id": 12, "email": "new@example.org"})");
    service.answer ("/registration/get_user_info/", R"({"userId": 12, "name": "New"})");

    LoginLayout form;
    type (form.emailField, "new@example.org");
    type (form.userField, "New_One");
    // The password contains the placeholder word and must still be sent unchanged as typed text.
    type (form.passwordField, "pw password");
    type (form.confirmField, "pw password");
    form.buttonClicked (&form.submitButton);
    ASSERT_TRUE (finished (form));

    const auto sent = service.getRequests ("/customer/register/");
    ASSERT_EQ (sent.size(), 1u);
    // The confirmation is compared in the form and is not part of the request.
    EXPECT_EQ (sent[0].names().joinIntoString (","), "email,password,user_name");
    EXPECT_EQ (sent[0].value ("password"), "pw password");
    EXPECT_EQ (notices.get(), juce::StringArray ("Success!!"));
    EXPECT_EQ (shared->getUserId(), 12);
    EXPECT_EQ (user().getProperty ("name").toString(), "New");
    EXPECT_TRUE (service.getRequests ("/registration/set_user_info/").empty()) << "the record has a name";
    EXPECT_TRUE (StyleSheet::showsPlaceholder (form.confirmField));
}

TEST_F (LoginLayoutTest, ClosingTheFormDuringARequestNeitherWaitsNorCrashes)
{
    Reply slow (200, R"({"id": 4, "email": "slow@example.org"})");
    // Holds the answer back long enough for the form to be destroyed while its request is still
    // open.
    slow.delayMs = 400;
    // Written by the service's hook while this thread polls it, so it is atomic.
    std::atomic<bool> answered { false };
    slow.beforeAnswer = [&] { answered = true; };
    service.answer ("/customer/login/", slow);

    auto form = std::make_unique<LoginLayout>();
    // No address is stored, so the form opens on sign-up and has to be switched before it can send
    // a login.
    form->buttonClicked (&form->loginTab);
    form->buttonClicked (&form->submitButton);
    // Destroys the form right after the submit, before any message with an answer could have been
    // pumped.
    form.reset();

    ASSERT_TRUE (service.waitForRequests (1));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return answered.load(); }));
    // Keeps pumping after the service has answered, so that a callback aimed at the dead form
    // would have its chance to run.
    ASSERT_TRUE (gktest::pumpForAbsence (300));
    EXPECT_TRUE (notices.get().isEmpty()) << "an answer for a closed form is dropped";
    // An id of -1 means that nobody is logged in, so the accepted answer did not change the
    // account.
    EXPECT_EQ (shared->getUserId(), -1);
}
