/*
 * Fills a card's picture, name, headline and web address from a user record and enables editing
 * only on the card of the logged-in user. Records arrive through setUser, either from the owner or
 * from an answer picked out of the client's answers, and setUser then has refreshUI decide what is
 * enabled and visible. Leaving an editor hands the texts to ProfileEdit. The right to edit hangs
 * on isOwnCard, which compares the record with the shared login.
 */
#include "UserInfoBox.h"

#include "AnswerScan.h"
#include "ProfileEdit.h"

#include "ui/Style.h"

UserInfoBox::UserInfoBox (int)
{
    picture.setUserId (-1);
    addAndMakeVisible (picture);

    for (auto* editor : { &userName, &userHeadline, &userURL })
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty ({}, findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        editor->setText ({}, false);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
    client.addChangeListener (this);
    setVisible (true);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    client.removeChangeListener (this);

    for (auto* editor : { &userName, &userHeadline, &userURL })
        editor->removeListener (this);
}

void UserInfoBox::setUser (juce::ValueTree newUser)
{
    user = newUser;

    userName.setText (user.getProperty (user.hasProperty ("label_name") ? "label_name" : "name").toString(), true);
    userHeadline.setText (user.getProperty ("headline").toString(), true);
    userURL.setText (user.getProperty ("url").toString(), true);
    picture.setUserId ((int) user.getProperty ("id", -1));
    refreshUI();
}

bool UserInfoBox::isOwnCard()
{
    const int loggedIn = shared->getUserId();
    // Without a login the id is -1, and so is the default for a record without userId; the first
    // test keeps those two from matching.
    return loggedIn != -1 && loggedIn == (int) user.getProperty ("userId", -1);
}

void UserInfoBox::refreshUI()
{
    const bool own = isOwnCard();

    for (auto* editor : { &userName, &userHeadline, &userURL })
        editor->setEnabled (own);

    userHeadline.setVisible (own || userHeadline.getText().isNotEmpty());
    userURL.setVisible (own || userURL.getText().isNotEmpty());
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    const auto answers = AnswerScan::takeAnswers (client);

    // Searched from the end, so of several matching answers only the last in the list is shown and
    // the others are dropped.
    for (int i = answers.size(); --i >= 0;)
        if (AnswerScan::isAnswerFor (answers.getReference (i), "registration/get_user_info/"))
        {
            setUser (answers.getReference (i).tree);
            return;
        }

    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    if (! isOwnCard())
        return;

    ProfileEdit::sendFromEditor (*shared, editor, userName, userHeadline, userURL);
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();

    if (h < 90)
    {
        picture.setBounds (0, 0, h, h);
        userName.setBounds (h + 4, 4, w - (h + 4) - 4, h - 8);
        return;
    }

    // At 300 x 100 the picture is 92 square, the text starts at x = 100 and is 195 wide, ending 5
    // short of the edge.
    const int s = h - 8, x = s + 8, r = w - s - 13;
    picture.setBounds (4, 4, s, s);
    userName.setBounds (x, 4, r, 20);
    userHeadline.setBounds (x, 29, r, 20);
    userURL.setBounds (x, 54, r, 20);
    userURL.setVisible (false);
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (panelColourId));
}
