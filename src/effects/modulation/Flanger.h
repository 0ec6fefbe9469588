#pragma once

#include "effects/modulation/LfoDelayProcessor.h"
#include "effects/modulation/WetStepCorrector.h"

//==============================================================================
/**
    The flanger (type 8): each channel is read through a short delay ("Depth", 0.025..10 ms) that
    an LFO sweeps around itself; the wet signal returns into the input through a loop a sixteenth
    of a bar long ("Feedback"), is widened or narrowed by mid/side ("Spread"), and every tenth wet
    sample goes to two display queues for the editor's goniometer. Out comes 0.7 x (input with
    the loop's returns) + 0.7 x wet; the framework's "Mix" stage sets the effect's balance.

    The ring modulator embeds one and re-exports the parameters by index. Threads: prepare and
    blocks on the audio thread; the display queues have the editor's goniometer as their reader.
*/
class FlangerProcessor : public LfoDelayProcessor
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": the base's, 0..100 %
        depthIndex,     ///< "Amp", shown "Depth": the LFO's level, 0.025..10 ms, 8
        feedbackIndex,  ///< "Feedback": 0..50 %, 5
        freqIndex,      ///< "Freq": the LFO's, 1/64..4 measures (1), or 0.1..10 Hz
        warpIndex,      ///< "Warp": the LFO's phase warp, -100..100 %
        spreadIndex,    ///< "Spread": 0..200 %, 150
        numParameters
    };

    static constexpr float dryGain = 0.7f, wetGain = 0.7f;
    static constexpr double blepWidthScale = 8.0;

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override;
    void reset() override;

    /** A FlangerUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** Step corrections of the wet signal; on at construction. Tests switch them off. */
    std::atomic<bool> useBlepCorrection { true };

protected:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n) override;
    void correctWet (juce::AudioBuffer<float>& wet, int n) override;

private:
    void createParameters();

    WetStepCorrector stepCorrector;   // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
