#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    One edit of the logged-in user's profile, as the user card and the profile section make it:
    the text goes into the shared user tree ("user_name" and "name", "userHeadline" or
    "userURL"), the tree is saved, and the service gets a "userInfo" form with the e-mail and
    the field ("name", "headline" or "url"), sent from a thread of its own so that leaving a
    field never waits for the network. Message thread.
*/
struct ProfileEdit
{
    enum class Field { name, headline, url };

    static void send (MySharedData& shared, Field field, const juce::String& text);

    /** The edit of whichever of the three editors lost the focus; others are ignored. */
    static void sendFromEditor (MySharedData& shared, const juce::TextEditor& edited, const juce::TextEditor& name,
                                const juce::TextEditor& headline, const juce::TextEditor& url);
};
