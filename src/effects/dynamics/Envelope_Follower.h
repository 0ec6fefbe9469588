#pragma once

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "dsp/ADSR_Generator.h"

#include <array>

//==============================================================================
/**
    The envelope follower (type 1): measures each block's level against "Threshold" and drives
    an ADSR, whose value after the block is its product (envelopeOut); the audio passes through
    untouched. A block above the threshold starts the attack (once: again only after the
    envelope went idle or into release), a block below it starts the release.

    Effects that embed it run it through the common processBlock on their copy of the block and
    read envelopeOut right after. It starts disabled.

    Threads: the detection runs on the audio thread and is the one producer of both queues; the
    EnvGraph's timer (message thread) is their consumer.
*/
class EnvFollowerProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        modeIndex = 0, thresholdIndex, attackIndex, decayIndex, sustainIndex, releaseIndex,
        attackSlopeIndex, releaseSlopeIndex,
        numParameters
    };

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Passes the rate on to the envelope. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** The detection step; the buffer and the MIDI are left as they are. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Puts the envelope to idle at 0 (a hook for tests and hosts: no block does this). */
    void reset() override;

    /** A change message, once a sample rate is known. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    juce::Component* createNativeUI() override;

    //==============================================================================
    /** The envelope after the last block, per output channel. Audio thread. */
    std::array<float, 2> envelopeOut {};

    /** RMS of channels 0 and 1 of the last block (channel 1 kept from the last stereo block). */
    float rmsLeft = 0.0f, rmsRight = 0.0f;

    /** One level (dB) and one envelope value per block, for the graph. */
    LockFreeQueue levelQueue, envelopeQueue;

    ADSR_Generator adsr;

private:
    void createParameters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
