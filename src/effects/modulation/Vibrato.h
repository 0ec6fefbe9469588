#pragma once

#include "effects/modulation/LfoDelayProcessor.h"

//==============================================================================
/**
    The vibrato (type 35): the flanger's line used for pitch modulation. Each channel is read
    through a delay ("Depth", in milliseconds) that an LFO sweeps, both channels together; the
    wet signal returns through a loop a sixteenth of a bar long and is spread by mid/side, and the
    output is the wet signal alone (output channel k gets wet channel k mod 2). The ring and the
    loop follow the bar's length both ways. Every tenth output sample goes to two display queues.

    Threads: prepare and blocks on the audio thread; the editor reads the display queues and the
    line's atomic positions.
*/
class VibratoProcessor : public LfoDelayProcessor
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": the base's, 0..100 %
        depthIndex,     ///< "Depth": 0.05..10 ms, 0.25
        feedbackIndex,  ///< "Feedback": 0..50 %, 5
        freqIndex,      ///< "Freq": the LFO's, 1/64..2 measures (0.25), or 0.1..10 Hz
        skewIndex,      ///< "Warp", shown "Skew": the LFO's phase warp
        spreadIndex,    ///< "Spread": 0..200 %, 150
        numParameters
    };

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override;

    /** A VibratoUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

protected:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n) override;

private:
    void createParameters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
