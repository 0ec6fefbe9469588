#pragma once

#include "ui/ColorShiftingComponent.h"

class AutoFilterProcessor;

//==============================================================================
/**
    The response chart of an auto filter: its magnitude on the mel frequency scale from 20 Hz to
    20 kHz over -24..+24 dB, with a handle at ("Freq", "Res"). The owner creates, places and
    deletes it; it follows the filter's change messages. Message thread.

    So far it draws the response only; the analyser's spectrum and dragging the handle come with
    the filter's editor.
*/
class BrickWallChart : public ColorShiftingComponent,
                       private juce::ChangeListener
{
public:
    explicit BrickWallChart (AutoFilterProcessor* filter);
    ~BrickWallChart() override;

    void paint (juce::Graphics& g) override;

    /** The y of a gain (linear) for a chart of height h: 0 dB in the middle, +-24 dB at the edges. */
    static float yForGain (float gain, float h) noexcept;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    AutoFilterProcessor* filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickWallChart)
};
