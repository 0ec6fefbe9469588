#pragma once

#include "effects/dynamics/Compressor.h"
#include "effects/filters/MultiBandEQ.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "dsp/ChebychevShaper.h"

#include <array>

//==============================================================================
/**
    "Overdrive 5" (type 18): an amplifier-style distortion. The block takes the "Pre Gain", then
    a main path that fattens the wave with a power law ("Fatten": |x|^(1 / (1 + 2f))) and rounds
    it with the shared cubic soft clip; beside it four Chebyshev shapers of orders 2 to 5 ("Dist B"
    to "Dist E"), each run at 2 x order times the rate, are weighted by their amounts, freed of DC
    by a 5 Hz high-pass, soft clipped and added to the main path. An embedded multi-band EQ and
    then an embedded compressor shape the sum, and "Gain" sets the output. Every tenth output
    sample, the mean of both sides, goes to the editor's oscilloscope queue.

    A new Overdrive is switched off ("Enabled" 0): the block passes untouched until it is on. A
    shaper whose amount is 0 costs nothing. Mono blocks run as both sides of one signal.

    Threads: construction, scene and editor on the message thread (the scene also on the load/save
    worker while blocks are held); preparation and blocks on the audio thread under the callback
    lock, which alone touches the work buffers, the shapers' oversampling state and the DC
    blockers. Every buffer is sized at preparation; longer blocks run in pieces of that size. The
    scope queue has one producer (the block) and one consumer (the editor's scope).
*/
class OverdriveProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, fattenIndex,
        distBIndex, distCIndex, distDIndex, distEIndex,
        lowIndex, midIndex, midHiIndex, hiIndex,
        thresholdIndex, ratioIndex, gainIndex,
        numParameters
    };

    static constexpr int numShapers = 4;    ///< orders 2, 3, 4 and 5
    static constexpr int scopeStep = 10;    ///< one scope value per this many samples

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    /** "Overdrive 5". */
    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** A null play head is ignored; any other becomes this effect's, the compressor's and the
        EQ's (and so their inner processors'). */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the shapers', DC blockers' and nested stages' state. */
    void reset() override;

    juce::Component* createNativeUI() override;

    /** The compressor's and then the EQ's state as children ("MultiBandEQ" first); loading gives
        "Pre Gain" its full definition back (its value stays). */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** The main path's power law for a "Fatten" position f (0..1): sign (x) |x|^(1 / (1 + 2f)). */
    static float fatten (float x, float exponent) noexcept;

    /** The exponent 1 / (1 + 2f) for a "Fatten" of value 0..100 % (f = sqrt (value / 100), the
        control's position on its skewed range). */
    static float fattenExponentFor (float percent) noexcept;

    /** The phase the next block's first scope value is taken at (0..9). Audio thread; tests. */
    int getScopePhase() const noexcept              { return scopePhase; }

    /** The shaper of order 2 + k. */
    ChebyshevWaveShaper& getShaper (int k) noexcept { return shapers[(size_t) k]; }

    //==============================================================================
    LockFreeQueue scopeQueue;                       ///< 512 values: mean of both output sides, every 10th sample
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;

private:
    void createParameters();
    void definePreGain();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);

    int scopePhase = 0;                             // audio thread
    std::array<ChebyshevWaveShaper, numShapers> shapers;

    // Audio thread, sized at preparation to 2 x the prepared block.
    juce::AudioBuffer<float> shaperBuffer, distortionBuffer, mainBuffer;
    juce::MidiBuffer stageMidi;                     // stays empty: the stages take no notes
    std::array<juce::IIRFilter, 2> dcBlockers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
