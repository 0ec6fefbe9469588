#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A plain component holding one child (owned) with a 4-pixel margin, sized to the child at
    construction. Message thread only. */
class SimpleHolder : public juce::Component
{
public:
    explicit SimpleHolder (juce::Component* held);

    void resized() override;

    juce::Component* getHeld() const noexcept      { return held.get(); }

private:
    std::unique_ptr<juce::Component> held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
