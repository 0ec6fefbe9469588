#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A popup-menu item showing an icon, with or without a text, highlighted under the mouse and
    tinted when ticked. The icon chooser builds its menu from these; the slider menu uses one for
    "Invert". Clicking it chooses the item.
*/
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** Copies icon's path and fills (stroke thickness 1); ticked when non-zero. */
    CustomMenuItem (juce::DrawablePath* icon, juce::String text, int ticked);
    ~CustomMenuItem() override;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    /** Where the icon goes in an item of this size: fitted in a square at (6, 6) with a text,
        stretched over the item without. */
    static juce::Rectangle<float> iconArea (int width, int height, bool withText) noexcept;

    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
