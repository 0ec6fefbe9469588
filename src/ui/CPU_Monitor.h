#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

//==============================================================================
/**
    The load meter of the editor header: a bar with a percentage of the processor's block time
    over the block's duration. It rises at once with the load and falls by 5 % of its value per
    paint; it turns from green towards red above half load.

    Its 100 ms timer repaints it; the load is read without a lock, once per paint (the audio
    thread writes it). Message thread only.
*/
class CPU_Monitor : public juce::Component,
                    public juce::Timer
{
public:
    /** processor is not owned and must outlive the meter. */
    explicit CPU_Monitor (InternalPlugin* processor);
    ~CPU_Monitor() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The value shown after a paint that reads load: the load itself when above the shown
        value, else 95 % of the shown value plus 5 % of the load; limited to 0..1. Pure. */
    static float smoothedLoad (float displayed, float load) noexcept;

    /** The bar's colour for the shown value v and the raw load: green, towards red by
        (load - 0.5) x 2 while v is above one half. Pure. */
    static juce::Colour barColour (float v, float load) noexcept;

    /** The text for a shown value: whole percent followed by "%". Pure. */
    static juce::String loadText (float v);

    float getDisplayedLoad() const noexcept     { return displayedLoad; }

private:
    InternalPlugin* processor;
    float displayedLoad = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};
