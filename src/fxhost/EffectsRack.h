#pragma once

#include "EffectPanel.h"
#include "EffectsReferencer.h"

class EffectsHost;

//==============================================================================
/** Four effect panels for the first four slots of one chain (the chain grows to four). A
    refresh re-points every panel, controls and all, to the chain's slot. Message thread only. */
class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener
{
public:
    explicit EffectsRack (EffectsHost* host);
    ~EffectsRack() override;

    void refreshUI();
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    EffectsReferencer& getReferencer() noexcept         { return *referencer; }
    juce::OwnedArray<EffectPanel>& getPanels() noexcept { return panels; }

    static constexpr int numPanels = 4;

private:
    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
