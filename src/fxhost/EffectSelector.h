#pragma once

#include "PluginContainer.h"
#include "ui/ColorShiftingComponent.h"

class MySharedData;

//==============================================================================
/** The name field of an effect panel: shows the slot's effect and opens the effects menu.
    Message thread only. */
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit EffectSelector (PluginReferencer::Ptr slot);
    ~EffectSelector() override;

    /** Follows another slot (listener moved). */
    void setSlot (PluginReferencer::Ptr newSlot);
    PluginReferencer* getSlot() const noexcept          { return slot.get(); }

    /** The name shown for a slot ("Effect" while empty). */
    static juce::String nameFor (PluginReferencer* slot);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override    { repaint(); }

private:
    PluginReferencer::Ptr slot;
    juce::SharedResourcePointer<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};
