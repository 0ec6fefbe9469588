#pragma once

#include "API_Adaptor.h"
#include "UserImageBox.h"

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A card showing one user of the web service: picture, name, headline and web address. The
    owner hands it a user tree (setUser) or asks the card's own client for a user's info
    (getClient().getUserInfo (id, false)); the answer is applied when it comes.

    On the logged-in user's own card the three fields are editable: leaving one writes its text
    into the shared user tree, saves it and sends it to the service from a thread of its own.
    The name is written as "user_name" and "name" both, so the field keeps what was typed.

    Message thread only.
*/
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    explicit UserInfoBox (int unused = 0);
    ~UserInfoBox() override;

    /** Shows user (the tree itself, not a copy). */
    void setUser (juce::ValueTree user);

    /** Editability and the rows' visibility. */
    void refreshUI();

    /** True when the card shows the logged-in user. */
    bool isOwnCard();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    API_Adaptor& getClient() noexcept                   { return client; }
    const juce::ValueTree& getUser() const noexcept     { return user; }

    juce::TextEditor userName { "userName" }, userHeadline { "userHeadline" }, userURL { "userURL" };
    UserImageBox picture;

private:
    API_Adaptor client;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::ValueTree user;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
