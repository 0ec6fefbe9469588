#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/UserInfoBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The details box of the preset browser: the result last focused in the search panel and a
    user card for the user who made it. Only a user id the result carries ("user_id") is asked
    about: an item's own store id names no user.

    Message thread only.
*/
class PropertiesBox : public ColorShiftingComponent
{
public:
    explicit PropertiesBox (juce::ValueTree item);
    ~PropertiesBox() override;

    /** Hands the box a result. */
    void setItem (juce::ValueTree item);

    /** The user id the box asks about for node: its "user_id", else 0 (none). Pure. */
    static int getUserIdOf (const juce::ValueTree& node);

    void resized() override;

    juce::ValueTree node;
    UserInfoBox userCard;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
