#pragma once

#include "CueButton.h"
#include "CueWaveform.h"

//==============================================================================
/**
    The "Cues" page of a sampler deck: the cue waveform over eight pairs of cue and clear-cue
    buttons, lit while their slot holds a cue; 350 x 150. It follows the deck's change messages.
    Message thread only; the deck must outlive it.
*/
class CueControl : public ColorShiftingComponent,
                   public juce::TooltipClient,
                   public juce::ChangeListener
{
public:
    explicit CueControl (SamplePlayer* deck);
    ~CueControl() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    CueWaveform& getCueWaveform() noexcept          { return *cueWaveform; }

    juce::OwnedArray<CueButton> cueButtons, clearButtons;

private:
    SamplePlayer* player;
    std::unique_ptr<CueWaveform> cueWaveform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
