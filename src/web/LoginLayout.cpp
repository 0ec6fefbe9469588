/*
 * Drives an account form whose layout follows the shared user id and the selected tab. checkLayout
 * picks the visible fields, placeholders and caption; refreshUI then styles the fields from their
 * placeholder flags, so it runs second. A submit sets busy, posts copies of the typed values on a
 * background thread and comes back to applyAccountAnswer on the message thread. An accepted answer
 * is merged into the shared data and leads on to fetchUserRecord and applyUserRecord, which ends
 * the busy state. Every failure path has to clear busy as well, or the button would stay disabled.
 */
#include "LoginLayout.h"

#include "AccountKeys.h"
#include "API_Adaptor.h"
#include "BackgroundCall.h"

#include "core/JsonToJuce.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
    constexpr const char* emailWord = "email";
    constexpr const char* userOrEmailWord = "username or email";
    constexpr const char* userNameWord = "username";
    constexpr const char* passwordWord = "password";
    constexpr const char* confirmWord = "password (confirm)";

    juce::ValueTree parse (const juce::String& body, const juce::Identifier& type)
    {
        juce::ValueTree tree (type);
        JsonToJuceReader().ReadJsonSynchronous (body, tree);
        return tree;
    }

    // Nobody being logged in shows either as an empty text or as the loggedOutEmail marker;
    // neither may be put into a field as an address.
    bool isStoredEmail (const juce::String& email)
    {
        return email.isNotEmpty() && email != MySharedData::loggedOutEmail;
    }
} // namespace

LoginLayout::LoginLayout()
{
    const auto stored = shared->getEmail();
    const auto email = isStoredEmail (stored) ? stored : juce::String (emailWord);
    const auto text = findColour (textColourId);

    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        field->setColour (juce::TextEditor::textColourId, text);
        field->setColour (juce::Label::outlineColourId, text);
    }

    emailField.setText (email, juce::dontSendNotification);
    // The flag has to be set by hand here, because the field holds either a stored address or the
    // placeholder word and the silent setText tells no listener which.
    StyleSheet::setShowsPlaceholder (emailField, email == emailWord);
    showPlaceholder (userField, userOrEmailWord);
    showPlaceholder (passwordField, passwordWord);
    showPlaceholder (confirmField, confirmWord);

    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        addAndMakeVisible (*field);
        // One click opens the editor; the last false keeps the typed text when the focus moves on,
        // for example to the submit button.
        field->setEditable (true, false, false);
        field->addListener (this);
    }

    for (auto* b : { &signUpTab, &loginTab, &submitButton })
    {
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::purple);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    signUpTab.setToggleState (true, juce::dontSendNotification);

    // A known user starts on the Login tab.
    if (email != emailWord)
    {
        loginTab.setToggleState (true, juce::dontSendNotification);
        signUpTab.setToggleState (false, juce::dontSendNotification);
    }

    // Reads signUpTab, so the tab states above must be final by now.
    checkLayout();
    refreshUI();
}

LoginLayout::~LoginLayout()
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->removeListener (this);
}

void LoginLayout::visibilityChanged()
{
    // The account may have changed while the form was hidden, so the layout is worked out anew
    // from the shared user id.
    checkLayout();
    refreshUI();
    resized();
}

void LoginLayout::resized()
{
    // With a user logged in the children keep the bounds they had; -1 stands for nobody.
    if (shared->getUserId() != -1)
        return;

    const int w = getWidth(), half = (int) (0.5 * w);
    signUpTab.setBounds (0, 0, half, 20);
    loginTab.setBounds (half, 0, half, 20);
    emailField.setBounds (0, 30, w, 20);
    userField.setBounds (0, 60, w, 20);
    passwordField.setBounds (0, 90, w, 20);
    confirmField.setBounds (0, 120, w, 20);
    submitButton.setVisible (true);
    submitButton.setBounds (0, 150, w, 20);
}

void LoginLayout::paint (juce::Graphics& g)
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        if (field->isVisible())
        {
            // Half a pixel inwards puts the one-pixel line on whole pixels: a field at y = 30 gets
            // its top edge centred on 30.5, which fills row 30.
            g.setColour (field->findColour (juce::Label::outlineColourId).withAlpha (0.25f));
            g.drawRoundedRectangle (field->getBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
        }
}

void LoginLayout::checkLayout()
{
    // The login layout needs both conditions. With a user logged in the other branch applies
    // whichever tab is on, and setBusy uses the same rule for its caption.
    if (shared->getUserId() == -1 && ! signUpTab.getToggleState())
    {
        confirmField.setVisible (false);
        emailField.setVisible (false);

        if (const auto email = shared->getEmail(); isStoredEmail (email))
        {
            userField.setText (email, juce::dontSendNotification);
            StyleSheet::setShowsPlaceholder (userField, false);
        }
        else
        {
            showPlaceholder (userField, userOrEmailWord);
        }

        // While a request runs the caption belongs to setBusy; a tab click must not replace
        // "Please wait...".
        if (! busy)
            setCaption (submitButton, "Login");
    }
    else
    {
        confirmField.setVisible (true);
        emailField.setVisible (true);
        showPlaceholder (userField, userNameWord);

        if (! busy)
            setCaption (submitButton, "Register");
    }

    resized();
}

void LoginLayout::refreshUI()
{
    const juce::Font plain (12.0f), italic (12.0f, juce::Font::italic);
    // Taken from the form and not from the field, so repeated calls do not halve the opacity again
    // and again: a placeholder stays at 0x80 of 255.
    const auto text = findColour (textColourId);

    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        const bool placeholder = showsPlaceholder (*field);
        field->setFont (placeholder ? italic : plain);
        field->setColour (textColourId, placeholder ? text.withAlpha ((juce::uint8) 0x80) : text);
    }
}

bool LoginLayout::showsPlaceholder (const juce::Label& label)
{
    return StyleSheet::showsPlaceholder (label);
}

void LoginLayout::showPlaceholder (juce::Label& label, const juce::String& word)
{
    // A notification would reach labelTextChanged, which sees a text that is not empty and clears
    // the flag.
    label.setText (word, juce::dontSendNotification);
    StyleSheet::setShowsPlaceholder (label, true);
}

juce::String LoginLayout::placeholderFor (const juce::Label& label) const
{
    if (&label == &emailField)      return emailWord;
    if (&label == &userField)       return userOrEmailWord;
    if (&label == &passwordField)   return passwordWord;
    if (&label == &confirmField)    return confirmWord;
    return {};
}

// Called for edits by the user; the form's own setText calls are silent and set the flag
// themselves. An emptied field gets its word back, any other new text clears the flag, and
// refreshUI restyles to match.
void LoginLayout::labelTextChanged (juce::Label* label)
{
    if (label == nullptr)
        return;

    if (const auto word = placeholderFor (*label); word.isNotEmpty())
    {
        if (label->getText().isEmpty())
            showPlaceholder (*label, word);
        else
            StyleSheet::setShowsPlaceholder (*label, false);
    }

    refreshUI();
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if (label != &passwordField && label != &confirmField)
        return;

    // A Label makes a new editor for each edit, so the mask character has to be set each time one
    // is shown.
    if (editor.getPasswordCharacter() != (juce::juce_wchar) '*')
        editor.setPasswordCharacter ((juce::juce_wchar) '*');

    // The placeholder is not a password to edit.
    if (showsPlaceholder (*label))
        editor.setText ({}, false);
}

void LoginLayout::buttonClicked (juce::Button* b)
{
    if (b == &signUpTab || b == &loginTab)
    {
        // Each tab's state comes from which one was clicked, so exactly one is on, and clicking
        // the active tab leaves it on.
        signUpTab.setToggleState (b == &signUpTab, juce::dontSendNotification);
        loginTab.setToggleState (b == &loginTab, juce::dontSendNotification);
        checkLayout();
        refreshUI();
    }
    else if (b == &submitButton && ! busy)
    {
        if (signUpTab.getToggleState())
            signUp();
        else
            logIn();
    }
}

juce::String LoginLayout::findSignUpProblem (const juce::String& email, const juce::String& userName,
                                             bool userNameIsPlaceholder, const juce::String& password,
                                             const juce::String& confirmation)
{
    if (email.isEmpty() || ! email.containsChar ('@') || ! email.containsChar ('.') || email.containsChar (' '))
        return "Invalid Email";

    // The name must come through asIdentifier unchanged, so one that it would alter is refused
    // here and not silently renamed.
    if (userName.isEmpty() || userNameIsPlaceholder || userName == userOrEmailWord || userName != asIdentifier (userName))
        return "User Name Invalid";

    if (password != confirmation)
        return "Passwords Don't Match";

    return {};
}

void LoginLayout::logIn()
{
    const auto password = showsPlaceholder (passwordField) ? juce::String() : passwordField.getText();
    // Must be complete before forgetPasswords, which overwrites the password field.
    const auto url = API_Adaptor::getEndpoint ("customer/login/")
                         .withParameter ("email", userField.getText())
                         .withParameter ("password", password);
    forgetPasswords();
    setBusy (true);

    juce::Component::SafePointer<LoginLayout> self (this);

    // The work gets only a copy of the address, since it runs off the message thread. The form is
    // reached through the SafePointer, in the continuation alone, and is left out if it has been
    // deleted meanwhile.
    if (! BackgroundCall::run<juce::ValueTree> ([url] { return parse (API_Adaptor::postOnly (url, loginTimeoutMs), "response"); },
                                                [self] (juce::ValueTree answer)
                                                {
                                                    if (self != nullptr)
                                                        self->applyAccountAnswer (answer, true);
                                                }))
        setBusy (false);
}

void LoginLayout::signUp()
{
    const auto email = emailField.getText(), user = userField.getText();
    const auto password = showsPlaceholder (passwordField) ? juce::String() : passwordField.getText();
    const auto confirmation = showsPlaceholder (confirmField) ? juce::String() : confirmField.getText();

    // Flagged fields are passed as empty texts, so a placeholder word is not judged as input. A
    // problem returns before forgetPasswords and setBusy, which leaves the typed values in place
    // for correction.
    if (const auto problem = findSignUpProblem (showsPlaceholder (emailField) ? juce::String() : email, user,
                                                showsPlaceholder (userField), password, confirmation);
        problem.isNotEmpty())
    {
        displayMessageBox (this, problem);
        return;
    }

    forgetPasswords();
    setBusy (true);

    juce::Component::SafePointer<LoginLayout> self (this);

    if (! BackgroundCall::run<juce::ValueTree> ([email, user, password] { return API_Adaptor::customerRegistration (email, user, password); },
                                                [self] (juce::ValueTree answer)
                                                {
                                                    if (self != nullptr)
                                                        self->applyAccountAnswer (answer, false);
                                                }))
        setBusy (false);
}

// isLogin comes with the request and is not read from the tabs, because those can still be
// switched while it runs.
void LoginLayout::applyAccountAnswer (const juce::ValueTree& answer, bool isLogin)
{
    if (answer.hasProperty ("error_message"))
    {
        displayMessageWindow (answer.getProperty ("error_message").toString());
        setBusy (false);
        return;
    }

    // Only a login that names its user replaces the account; anything else (no connection, an
    // unreadable or empty reply) leaves the one logged in before, if any.
    const bool accepted = isLogin ? AccountKeys::isSuccessfulLogin (answer)
                                  : answer.getNumProperties() > 0 || answer.getNumChildren() > 0;

    if (! accepted)
    {
        displayMessageWindow ("Network Error");
        setBusy (false);
        return;
    }

    // Goes before the merge, so that no account key of the previous user survives beside the new
    // ones.
    if (isLogin)
        AccountKeys::clear (shared->userTree);

    // An answer without a token leaves the present session token alone.
    if (const auto token = AccountKeys::sessionTokenOf (answer); token.isNotEmpty())
        API_Adaptor::setSessionToken (token);

    displayMessageWindow ("Success!!");
    shared->update_ZS_UserData (AccountKeys::accountPart (answer));
    // Delivered later by the message loop: listeners find the account part merged, but perhaps not
    // yet the user record.
    sendChangeMessage();
    // Busy stays on here on purpose of the second request; applyUserRecord ends it, or
    // fetchUserRecord itself when its thread does not start.
    fetchUserRecord();
}

void LoginLayout::fetchUserRecord()
{
    // Reads the address from the shared data, so the account answer has to be merged first.
    const auto url = API_Adaptor::getEndpoint ("registration/get_user_info/").withParameter ("user_email", shared->getEmail());
    juce::Component::SafePointer<LoginLayout> self (this);

    if (! BackgroundCall::run<juce::ValueTree> ([url] { return parse (API_Adaptor::postOnly (url, userInfoTimeoutMs), "userData"); },
                                                [self] (juce::ValueTree record)
                                                {
                                                    if (self != nullptr)
                                                        self->applyUserRecord (record);
                                                }))
        setBusy (false);
}

void LoginLayout::applyUserRecord (const juce::ValueTree& record)
{
    // Comes first so that the early return below cannot leave the form busy, and so that
    // checkLayout may set the caption again.
    setBusy (false);

    if (! record.hasProperty ("userId"))
    {
        displayMessageWindow ("Network Error");
        return;
    }

    shared->update_ZS_UserData (AccountKeys::accountPart (record));

    // The service keeps the name typed here when the record has none.
    if (record.getProperty ("name").toString().isEmpty())
    {
        // A ValueTree is a handle to shared data; the deep copy keeps the new name out of record
        // and gives the background thread a tree of its own. The field is read before checkLayout,
        // which can put a placeholder in it.
        auto update = record.createCopy();
        update.setProperty ("name", userField.getText(), nullptr);
        BackgroundCall::run ([update] { API_Adaptor::setUserInfo (update); });
    }

    checkLayout();
    refreshUI();
}

void LoginLayout::setBusy (bool isNowBusy)
{
    busy = isNowBusy;
    submitButton.setEnabled (! busy);

    if (busy)
        setCaption (submitButton, "Please wait...");
    else
        setCaption (submitButton, signUpTab.getToggleState() || shared->getUserId() != -1 ? "Register" : "Login");
}

void LoginLayout::forgetPasswords()
{
    showPlaceholder (passwordField, passwordWord);
    showPlaceholder (confirmField, confirmWord);
    refreshUI();
}

void LoginLayout::setCaption (juce::Button& b, const juce::String& caption)
{
    if (b.getButtonText() != caption)
        b.setButtonText (caption);
}
