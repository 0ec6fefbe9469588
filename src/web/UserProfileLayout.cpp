/*
 * Shows the account held in the shared user tree and keeps the two in step. The constructor asks
 * the client for the user's info; the answer's account keys are written into the tree, and a
 * property change there comes back through valueTreePropertyChanged to refreshUI, which sets name,
 * button and picture for a logged-in or logged-out user and then lays out again. Leaving an editor
 * passes the texts to ProfileEdit, and the button clears the account and sends a change message.
 */
#include "UserProfileLayout.h"

#include "AccountKeys.h"
#include "AnswerScan.h"
#include "ProfileEdit.h"

#include "ui/PictureDecoder.h"
#include "ui/Style.h"

UserProfileLayout::UserProfileLayout()
    : userTree (shared->userTree)
{
    // userTree is a second handle on the shared node, so this listener also hears changes made
    // elsewhere through the shared tree.
    userTree.addListener (this);
    const auto email = shared->getEmail();

    addAndMakeVisible (loginButton);
    loginButton.addListener (this);
    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    if (email.isNotEmpty() && email != MySharedData::loggedOutEmail)
        loginButton.setButtonText ("Logout");

    addAndMakeVisible (picture);

    if (const auto cached = UserImageBox::getProfileFile(); cached.existsAsFile())
        if (const auto image = PictureDecoder::loadFrom (cached); image.isValid())
            picture.picture = image;

    picture.setUserId (shared->getUserId());

    const std::pair<juce::TextEditor*, const char*> editors[] = {
        { &userName, "Your Name" }, { &userHeadline, "Your headline!" }, { &userURL, "Your Website!" },
    };
    // Runs parallel to the editors above, k moving on once per pass, so both lists must keep the
    // same order.
    const char* keys[] = { "name", "headline", "url" };
    int k = 0;

    for (const auto& [editor, placeholder] : editors)
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (placeholder, findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        editor->setText (userTree.getProperty (keys[k++]).toString(), false);
        editor->addListener (this);
    }

    setRepaintsOnMouseActivity (true);
    toFront (false);
    client.addChangeListener (this);
    client.getUserInfo (shared->getUserId(), false);
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    userTree.removeListener (this);
    client.removeChangeListener (this);
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();

    // Setting the larger bounds calls resized() again at once, and that second pass does the
    // layout; without the return it would be done twice. A height of 150 becomes 200.
    if (h < minimumHeight)
    {
        setBounds (getX(), getY(), w, minimumHeight);
        return;
    }

    if (! isLoggedIn())
        return;

    picture.setVisible (true);
    userName.setVisible (true);
    // At w = 400 the picture is 100 square at (10, 20); the button starts at x = 266, y = 100 and
    // is 123 wide.
    const int q = (int) (w * 0.25);
    picture.setBounds (10, 20, q, q);
    userName.setBounds (2 * w / 3, picture.getY(), (int) (w / 3 - 10), 20);
    loginButton.setBounds (2 * w / 3, picture.getBottom() - 20, (int) (w / 3 - 10), 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto bar = findColour (raisedColourId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
    const int x0 = picture.getRight() + 10, y0 = picture.getY();

    g.setColour (bar);
    g.fillRect (x0, y0, w - x0 - 10, 20);
    g.fillRect (w / 2, y0, w / 2 - 10, 20);

    g.setColour (findColour (textColourId));
    g.drawText ("Username", juce::Rectangle<int> (x0 + 10, y0, 100, 20), juce::Justification::centredLeft, true);

    userName.setBounds (x0 + 100, y0 + 2, w - x0 - 120, 16);
}

void UserProfileLayout::refreshUI()
{
    if (! isLoggedIn())
    {
        userName.setText ({}, false);
        userName.setEnabled (false);

        if (loginButton.getButtonText() != "Login")
            loginButton.setButtonText ("Login");

        picture.setUserId (-1);
    }
    else
    {
        userName.setEnabled (true);
        userName.setText (shared->getUserName(), false);
        picture.setUserId (shared->getUserId());

        if (loginButton.getButtonText() != "Logout")
            loginButton.setButtonText ("Logout");
    }

    // Needed although the size is unchanged: resized() stops early while logged out, so after a
    // login this call places the children.
    resized();
    repaint();
}

void UserProfileLayout::buttonClicked (juce::Button* b)
{
    if (b != &loginButton || ! isLoggedIn())
        return;

    // The account goes; the product nodes with their versions and the interface keys stay.
    AccountKeys::clear (userTree);
    API_Adaptor::setSessionToken ({});
    // Sent last, when the account keys and the session token have both been cleared.
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    const auto answers = AnswerScan::takeAnswers (client);

    for (int i = answers.size(); --i >= 0;)
    {
        if (! AnswerScan::isAnswerFor (answers.getReference (i), "registration/get_user_info/"))
            continue;

        const auto part = AccountKeys::accountPart (answers.getReference (i).tree);

        // Copied key by key, so properties missing from the answer and the product child nodes
        // stay as they are. Each value that differs runs refreshUI at once.
        for (int p = 0; p < part.getNumProperties(); ++p)
            userTree.setProperty (part.getPropertyName (p), part.getProperty (part.getPropertyName (p)), nullptr);

        userName.setText (userTree.getProperty ("user_name").toString(), false);
        userHeadline.setText (userTree.getProperty ("userHeadline").toString(), false);
    }

    resized();
    repaint();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    if (! isLoggedIn())
        return;

    ProfileEdit::sendFromEditor (*shared, editor, userName, userHeadline, userURL);
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshUI();
}
