#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The login and sign-up form of the account panel: the tabs "Sign Up" and "Login", four
    one-line fields and one action button. A change message follows a successful login or
    sign-up.

    The requests run on threads of their own, so the interface never waits for the service;
    while one runs the form is busy (its button says so and takes no further click). The typed
    password goes only into the login or registration form posted from that thread: it is never
    queued, stored as an answer, written into the user tree, shown or logged, and the password
    fields are back to their placeholders as soon as it has been sent.

    A field showing its placeholder word carries StyleSheet's placeholder flag, set here and
    nowhere else: the style draws only such a password field unmasked, so typed text is masked
    whatever it holds.

    The account keys of the user tree (AccountKeys) are replaced only by a login that names its
    user; a refused or unanswered login leaves the tree as it was.

    Message thread only.
*/
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    void visibilityChanged() override;
    void resized() override;

    /** A faint frame around each shown field, so a new user sees where to type. */
    void paint (juce::Graphics&) override;

    /** Applies the login layout (nobody logged in, "Sign Up" off) or the sign-up layout. */
    void checkLayout();

    /** Italic, half-transparent text for the fields showing their placeholders. */
    void refreshUI();

    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;

    /** True while a login, sign-up or user-record request is on its way. */
    bool isBusy() const noexcept                     { return busy; }

    /** Whether label shows its placeholder word rather than typed text. */
    static bool showsPlaceholder (const juce::Label& label);

    /** The first sign-up check that fails, as its message ("Invalid Email", "User Name Invalid",
        "Passwords Don't Match"), or empty when the fields may be sent. A user name still
        showing its placeholder is refused like an empty one. Pure. */
    static juce::String findSignUpProblem (const juce::String& email, const juce::String& userName,
                                           bool userNameIsPlaceholder, const juce::String& password,
                                           const juce::String& confirmation);

    juce::Label emailField, userField, passwordField { "password" }, confirmField { "password2" };
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" };

    static constexpr int loginTimeoutMs = 8000;
    static constexpr int userInfoTimeoutMs = 6000;

private:
    void logIn();
    void signUp();

    /** The answer of a login or registration: the notice, the merge, the change message, then
        the user's record. */
    void applyAccountAnswer (const juce::ValueTree& answer, bool isLogin);

    void fetchUserRecord();
    void applyUserRecord (const juce::ValueTree& record);

    void setBusy (bool isNowBusy);

    /** Shows the placeholder word in label (no notification) and flags it. */
    static void showPlaceholder (juce::Label& label, const juce::String& word);

    /** The word a field shows when it is emptied. */
    juce::String placeholderFor (const juce::Label& label) const;

    /** Empties both password fields back to their placeholders. */
    void forgetPasswords();

    void setCaption (juce::Button& b, const juce::String& caption);

    juce::SharedResourcePointer<MySharedData> shared;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
