#pragma once

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    One row of the preset menu: the preset's name on a tinted strip, the tint turning with the
    row's place in its menu window and leaning to green for a priced preset that is free or
    owned. 170 x 20 pixels. It listens to the preset's record for as long as it exists.

    Message thread only.
*/
class PresetMenuItem : public juce::PopupMenu::CustomComponent,
                       public juce::ValueTree::Listener
{
public:
    explicit PresetMenuItem (juce::ValueTree presetRecord);
    ~PresetMenuItem() override;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    /** The strip's colour for a row at position (x, y) in its window. Pure. */
    static juce::Colour tintFor (juce::Colour text, juce::Point<int> position, const juce::ValueTree& record);

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    const juce::ValueTree& getRecord() const noexcept   { return record; }

private:
    juce::ValueTree record;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuItem)
};
