#pragma once

#include "effects/filters/AutoFilter.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"

//==============================================================================
/**
    The BitCrusher (type 17): lowers the bit depth ("Bits": steps of 1 / 2^bits, truncated
    towards zero), holds samples ("Rate Reduction": groups of r samples restarting at every
    block), adds Gaussian noise that can follow the crushed signal ("Noise Mode" 1) and passes an
    embedded filter, and narrows or widens the stereo image ("Spread", 100 % leaves it). Every
    tenth output sample of each side goes to a display queue for the editor's phase scope.

    A mono block is crushed as both sides of one signal, so nothing stale enters the spread.
    Blocks longer than the prepared scratch buffers are processed in pieces; the noise generator
    is seeded once and runs on from block to block.

    Threads: processing on the audio thread (the queues' one producer); the editor's scope timer
    is their one consumer. A scene load runs on the load/save worker while blocks are suspended.
*/
class BitCrusherProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0, mixIndex, noiseIndex, bitsIndex, rateReductionIndex, noiseModeIndex,
        filterEnabledIndex, filterMixIndex, filterFreqIndex, filterResIndex, filterLfoFreqIndex,
        filterLfoAmpIndex, filterWarpIndex, filterPhaseIndex,
        spreadIndex,
        numParameters
    };

    static constexpr int scopeStep = 10;       ///< one scope value per this many samples
    static constexpr int scopeCapacity = 1000;

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override   {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override  {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Prepares the filter and sizes both scratch buffers to twice the block size. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the noise filter's state. */
    void reset() override;

    juce::Component* createNativeUI() override;

    /** The filter's tree in the child "filter"; loading re-applies the ranges of "Bits" and
        "Rate Reduction" (clamping them) and sends a change message for the editor. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** x reduced to a multiple of 1 / 2^bits, towards zero. */
    static float quantise (float x, float bits) noexcept;

    //==============================================================================
    AutoFilterProcessor noiseFilter;
    LockFreeQueue leftScopeQueue, rightScopeQueue;

private:
    void createParameters();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);

    juce::AudioBuffer<float> noiseBuffer { 2, 1024 };   // audio thread, sized at prepare
    juce::AudioBuffer<float> crushBuffer { 2, 1024 };
    juce::MidiBuffer filterMidi;                        // stays empty: the filter takes no notes
    juce::Random noise;                                 // audio thread; seeded once
    int scopePhase = 0;                                 // audio thread, 0..9

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
