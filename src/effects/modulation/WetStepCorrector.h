#pragma once

#include "dsp/WaveGenProcessor.h"
#include "dsp/minBlepGenerator.h"

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Band-limits, in a modulated delay's wet signal, the jumps an LFO's square and saw shapes make
    the read head take: the LFO (in step mode 1) queues its steps, and this applies them to the two
    wet channels where the wet signal really jumps. A modulated delay moves its read head with
    whole read speeds, one sample behind its LFO, so a step lands on the sample boundary after the
    LFO's own.

    Audio thread only (the scratch storage is reserved at construction).
*/
class WetStepCorrector
{
public:
    WetStepCorrector();

    /** Takes the LFO's queued steps once and corrects channels 0 and 1 of wet (n samples), at a
        band limit of widthFactor x (2 f / sampleRate) of half the rate, f the LFO's rate, within
        0.001..1. */
    void process (WaveGenProcessor& lfo, juce::AudioBuffer<float>& wet, int n, double widthFactor, double sampleRate) noexcept;

    /** Drops the steps waiting (their jumps are gone with the signal). Any thread, never waits. */
    void requestClear() noexcept;

private:
    MinBlepGenerator correctors[2];
    juce::Array<MinBlepGenerator::BlepOffset> steps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WetStepCorrector)
};
