#pragma once

#include "core/InternalPlugin.h"
#include "dsp/WaveGenProcessor.h"

//==============================================================================
/**
    The tremolo (type 34): an LFO modulates the level of both channels in phase.

    The LFO runs in measures of the host's tempo by default ("Freq" 0.1 measure on the common beat
    grid) and, while the host plays, is pulled forward onto the bar at the start of every block,
    by at most maxPullSamples of its own travel and never backwards, so a jump in the host's
    position glides into time instead of clicking.

    The level follows g = 1 - d (1 - w) / 2, with d the depth and w the LFO's wave in -1..1: unity
    at depth 0, and between silence and unity at full depth, so the signal's polarity never flips.

    "Mix" is the base's, linked; "Depth", "Freq" and "Skew" are the LFO's own parameters, linked,
    so the LFO follows them. Threads: blocks and prepare on the audio thread, which alone touches
    the LFO's rendering state; the parameters reach it through their shared value objects; scene
    loads on the load/save worker; the editor on the message thread.
*/
class TremoloProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": the base's wet share, 0..100 %
        depthIndex,     ///< "Amp", shown "Depth": 0..100 %, 8
        freqIndex,      ///< "Freq": 0.1..10 Hz, or 1/256..1/2 measure in beat mode (0.1 measure)
        skewIndex,      ///< "Warp", shown "Skew": -100..100 %
        numParameters
    };

    /** The most LFO travel, in samples, one block's pull onto the bar may add. */
    static constexpr double maxPullSamples = 15000.0;

    /** Enabled, sine LFO at 0.1 measure, "Depth" 8 %, the four parameters registered. Message
        thread. */
    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void valueChanged (juce::Value&) override;

    /** A null play head is ignored; otherwise also the LFO's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A TremoloUI on this processor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The LFO's state as the scene's child "LFO". */
    void saveScene (juce::ValueTree scene) override;
    void loadScene (juce::ValueTree scene) override;

    /** The level the law gives for depth d (0..1) and wave value w (-1..1). Pure. */
    static float gainFor (float depth, float wave) noexcept     { return 1.0f - depth * (1.0f - wave) * 0.5f; }

    /** The modulation source; its editor graph and the tests reach it here. */
    WaveGenProcessor lfo;

private:
    void createParameters();
    void pullOntoTheBar (const juce::AudioPlayHead::PositionInfo& position);
    void processChunk (float* const* channels, int numChannels, int numSamples);

    int chunkSize = 512;    // audio thread: the prepared block length, the LFO's render limit

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
