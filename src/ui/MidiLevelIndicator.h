#pragma once

#include "ColorShiftingComponent.h"

class InternalPlugin;

//==============================================================================
/**
    A column of yellow dots showing a processor's MIDI activity: the dots light from the bottom
    up, each covering one n-th of the level, the top partial dot dimmed in proportion.

    The level is written by the audio thread (an atomic of the processor); the meter reads it on
    its timer, which the owner starts, and repaints only while there is activity.

    Message thread only (the processor must outlive the meter).
*/
class MidiLevelIndicator : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    MidiLevelIndicator() = default;
    ~MidiLevelIndicator() override;

    void paint (juce::Graphics&) override;

    /** Repaints when the level is at least 0.05; below that the last picture stays. */
    void timerCallback() override;

    /** The level shown: the source's MIDI input (index 0) or output (1) level, 0..1; 0 without
        a source. Any level index above 1 reads the output. */
    float getLevel() const noexcept;

    //==============================================================================
    /** The number of dots of a w x h meter: h / w, at least 4 and at most 12. Pure. */
    static int dotCountFor (int w, int h) noexcept;

    /** The brightness of dot k (1 at the bottom) of n for level v: the part of the dot's n-th of
        the level that v covers, 0..1. Pure. */
    static float dotBrightness (float v, int k, int n) noexcept;

    /** The ellipse of dot k (1 at the bottom) of n in a w x h meter. Pure. */
    static juce::Rectangle<float> dotBounds (int k, int n, int w, int h) noexcept;

    /** The processor whose level is shown (not owned; may be null). */
    InternalPlugin* source = nullptr;

    /** 0 = MIDI input, 1 = MIDI output. */
    juce::uint8 levelIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
