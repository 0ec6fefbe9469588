#pragma once

#include "effects/distortion/ProbabilitySequencer.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"
#include "dsp/ADSR_Generator.h"

#include <atomic>

//==============================================================================
/**
    The Chance Gate (type 29, made by the factory only): at every new sixteenth note of the
    shared transport (within a four-beat bar) the sequencer decides whether the step fires; a
    firing step restarts the envelope's attack from silence, any other step releases it. The
    envelope's level after the block is the linear gain of the gate's strip, ramped by the
    strip: 0 dB fully open, silence closed.

    Steps are detected at block starts only; positions before zero give negative steps, which
    never fire. The first block always decides.

    Threads: the gate runs on the audio thread and writes nothing but its own members (no
    parameter, no notice). The editor reads the sequencer and getGateLevel.
*/
class GaterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        attackIndex = 0,    ///< the envelope's "Attack", 0.1 .. 6000 ms
        releaseIndex,       ///< the envelope's "Release", 1 .. 5000 ms
        numParameters
    };

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void valueChanged (juce::Value&) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    /** The sixteen "prob" chances. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The sixteenth note (0..15, negative before zero) of a position in quarter notes. */
    static int stepAt (double ppq) noexcept;

    /** The envelope level the last block ended on (its gain), 0..1. Any thread. */
    float getGateLevel() const noexcept         { return gateLevel.load (std::memory_order_relaxed); }

    //==============================================================================
    AudioNode gateNode;
    ProbabilitySequencer sequencer;
    ADSR_Generator envelope;

private:
    float lastPpqPosition = -1.0f;              // audio thread
    std::atomic<float> gateLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
