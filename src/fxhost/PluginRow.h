#pragma once

#include "DynamicControl.h"
#include "PluginContainer.h"

//==============================================================================
/** The base of the row of one effect slot: keeps the slot alive, follows its change messages
    and reports the slot's chain as its host. Message thread only. */
class PluginRow : public DynamicControl,
                  public juce::ChangeListener
{
public:
    PluginRow (PluginReferencer* slot, juce::String name);
    ~PluginRow() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    virtual void setEffectsHost (EffectsHost*) {}
    virtual void refreshUI() {}

    juce::String getTooltip() override              { return "Plugin Row"; }
    EffectsHost* getEffectsHost() override;

    PluginReferencer* getSlot() const noexcept      { return slot.get(); }

protected:
    PluginReferencer::Ptr slot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
