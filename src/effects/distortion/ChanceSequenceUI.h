#pragma once

#include "ui/ColorShiftingComponent.h"

class MySharedData;
class ProbabilitySequencer;

//==============================================================================
/**
    The sixteen chances of a ProbabilitySequencer as bars over four beat bands, with the shared
    transport's position as a line across the bar; clicking or dragging draws the chance of the
    step under the pointer (height from the bottom). Drawing touches only the sequencer's table:
    no parameter, gesture or change message, so the host hears of it with the next state save.

    Message thread only; a 100 ms timer repaints. The sequencer must outlive the view.
*/
class ChanceSequenceUI : public ColorShiftingComponent,
                         private juce::Timer
{
public:
    explicit ChanceSequenceUI (ProbabilitySequencer* sequencer);
    ~ChanceSequenceUI() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Draws one chance at the pointer: ignored unless 0 <= x <= width; step = 16 x (x / width,
        at most 0.99); chance = 1 - y / height within 0..1. */
    void setProbability (const juce::MouseEvent& e);

private:
    void timerCallback() override           { repaint(); }

    ProbabilitySequencer* sequencer;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
