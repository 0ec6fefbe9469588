#pragma once

#include "API_Adaptor.h"
#include "UserImageBox.h"

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The "MY ACCOUNT" section of the account panel: the logged-in user's picture and name, the
    name editable, and the log-out button. It works on the shared user tree itself: it refreshes
    it from the service (the account keys only, see AccountKeys), writes the user's edits into
    it and, at log-out, removes the account keys, leaving the product nodes and the interface's
    own keys. A change message after a log-out tells the account panel.

    The headline and web-address editors are kept up to date but given no place.

    Message thread only.
*/
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void refreshUI();

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    API_Adaptor& getClient() noexcept               { return client; }

    UserImageBox picture;
    juce::TextButton loginButton { "Login" };
    juce::TextEditor userName { "userName" }, userHeadline { "userHeadline" }, userURL { "userURL" };

    static constexpr int minimumHeight = 200;

private:
    bool isLoggedIn()                               { return shared->getUserId() != -1; }

    API_Adaptor client;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::ValueTree userTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
