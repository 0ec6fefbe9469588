#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The widget kit's text combo box: a juce::ComboBox that hands its own explicit colours on to
    its inner parts (the text label the look-and-feel gives it). Message thread only. */
class ZS_ComboBox : public juce::ComboBox
{
public:
    /** The given name is not kept: the box is always named "ZS_ComboBox". */
    explicit ZS_ComboBox (juce::String name = {});
    ~ZS_ComboBox() override;

    void colourChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_ComboBox)
};
