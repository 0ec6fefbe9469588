#pragma once

#include "effects/filters/AutoFilter.h"
#include "effects/dynamics/Envelope_Follower.h"
#include "core/InternalPlugin.h"

//==============================================================================
/**
    FlexMorph (type 20): an envelope follower listens to the input, and its envelope moves an
    embedded auto filter's cutoff, resonance, LFO rate and LFO depth, and the effect's wet/dry
    mix, each by its own signed depth (-100..100 %).

    Per block: e = (|L| + |R|) / 2 of the follower's two outputs; "Mix", "Res", "Freq" (the LFO's
    rate) and "Amp" (its depth) take their depth / 100 x e on top of their position, gliding over
    50 ms (setMod; e below 0.0001 counts as 0); the filter's cutoff takes "Freq Mod" / 100 x e of
    the mel-scaled span (through its freqMod, so only while its LFO runs). It starts disabled.

    Blocks longer than the prepared size run in chunks of it, so the nested frames never grow
    their buffers.

    Threads: the block (and the modulation writes) on the audio thread; parameter reactions and
    the editor on the message thread; scenes on the load/save worker.
*/
class FlexMorphProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,           ///< "Mix": the base's, linked to the filter's
        modeIndex,              ///< "Mode": the follower's; "Trigger Mode" / "Track Mode"
        thresholdIndex,         ///< "Threshold": the follower's, -100..-6 dB
        attackIndex, decayIndex, sustainIndex, releaseIndex, attackSlopeIndex, releaseSlopeIndex,
        mixModIndex,            ///< "Mix Mod": -100..100 %, 50
        freqModIndex,           ///< "Freq Mod": -100..100 %, 50
        resModIndex,            ///< "Res Mod": -100..100 %, 0
        lfoFreqModIndex,        ///< "LFO F Mod": -100..100 %, 0
        lfoAmpModIndex,         ///< "LFO Amp Mod": -100..100 %, 0
        baseIndex,              ///< "Base": the filter's "Freq"
        resIndex,               ///< "Res": the filter's "Res"
        lfoFreqIndex,           ///< "Freq": the filter's "LFO Freq"
        lfoAmpIndex,            ///< "Amp": the filter's "LFO Amp"
        lfoSkewIndex,           ///< "Skew": the filter's "LFO Warp"
        lfoPhaseIndex,          ///< "Phase": the filter's "LFO Phase"
        numParameters
    };

    FlexMorphProcessor();
    ~FlexMorphProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Clears the filter's state. */
    void reset() override;

    /** A null play head is ignored; otherwise also the follower's and the filter's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Marks the processor dirty; "Mode" relabels itself, switches the envelope's decay stage and
        enables "Decay" and "Sustain" only in trigger mode. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    juce::Component* createNativeUI() override;

    /** The filter's and the follower's states; the restored "Threshold" is kept. Load/save worker. */
    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    /** The envelope value of the last block, (|L| + |R|) / 2. Audio thread. */
    float getLastEnvelope() const noexcept          { return lastEnvelope; }

    EnvFollowerProcessor follower;
    AutoFilterProcessor autoFilter;

private:
    void createParameters();
    void followMode (bool triggerMode);
    void processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midi);

    int chunkSize = 512;                // audio thread (prepare)
    float lastEnvelope = 0.0f;          // audio thread
    juce::MidiBuffer noMidi, nestedMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlexMorphProcessor)
};
