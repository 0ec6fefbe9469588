#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace gktest
{
    /** A stereo block whose every sample is value. */
    inline juce::AudioBuffer<float> constantBlock (int numSamples, float value)
    {
        juce::AudioBuffer<float> b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

        return b;
    }
} // namespace gktest
