#pragma once

#include "API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A card showing a user record: the user's name (or that nobody is logged in) and e-mail.
    It has a web client of its own, for the user's picture and headline that the account
    panels add to it.

    Message thread only.
*/
class UserInfoBox : public juce::Component,
                    private juce::ValueTree::Listener
{
public:
    UserInfoBox();
    ~UserInfoBox() override;

    /** Shows this record (a "userData" tree) and follows its changes. */
    void setUser (juce::ValueTree user);

    /** The name the card shows: "name", else "user_name", else "Not logged in". */
    juce::String getShownName() const;

    /** The card's own web client, through which its owner asks for the user's record. */
    API_Adaptor& getClient() noexcept       { return client; }

    void paint (juce::Graphics&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { repaint(); }

    juce::ValueTree user;
    API_Adaptor client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
