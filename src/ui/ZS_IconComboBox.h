#pragma once

#include "ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A chooser of pictures: shows the selected one of its icons and, on a click, a one-column
    popup of all of them. Picking another icon sets `selected` and sends a change message (the
    owner maps the index to its parameter); dismissing or re-picking the shown one sends none.
    Never taller than half its width. Message thread only.
*/
class ZS_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit ZS_IconComboBox (juce::String name);
    ~ZS_IconComboBox() override;

    /** Appends a copy of icon drawn with a 2-pixel stroke in the seed colour at brightness 0.8. */
    void addIconItem (juce::DrawablePath& icon);
    void addIconItem (juce::DrawablePath* icon)     { if (icon != nullptr) addIconItem (*icon); }

    /** Removes every icon (the selection index stays as it is). */
    void clearIcons()                               { icons.clear(); repaint(); }

    int getNumIcons() const noexcept                { return icons.size(); }
    juce::DrawablePath* getIcon (int i) const       { return icons[i]; }

    /** The popup as it opens now: one icon item per icon, ids 1..n. */
    juce::PopupMenu buildMenu() const;

    /** The popup's options for this box: one column at least as wide as the box, rows the box's
        height limited to 12..24. */
    juce::PopupMenu::Options menuOptions();

    /** The popup's result: nothing for 0 (dismissed), the shown icon or a deleted box. */
    static void myMenuCallback (int result, ZS_IconComboBox* box);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void colourChanged() override;

    int selected = 0;   ///< the icon shown; owners write it to follow their parameter

private:
    juce::OwnedArray<juce::DrawablePath> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZS_IconComboBox)
};
