#pragma once

#include "ui/ColorShiftingComponent.h"

//==============================================================================
/**
    A narrow column of tabs, 17 pixels each; a click selects the tab under it (an index past
    the last tab selects none) and announces a change. Message thread only.
*/
class BasicSelector : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster
{
public:
    static constexpr int tabHeight = 17;

    BasicSelector() = default;

    void setItems (const juce::StringArray& newItems)   { items = newItems; repaint(); }
    const juce::StringArray& getItems() const noexcept  { return items; }

    int getSelectedIndex() const noexcept               { return selectedIndex; }
    void setSelectedIndex (int index)                   { selectedIndex = index; repaint(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::StringArray items;
    int selectedIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSelector)
};
