#pragma once

#include "effects/dynamics/Compressor.h"

#include <array>

//==============================================================================
/**
    The limiter (type 16): three compressors in series on the block, a compressor stage with
    fixed starting settings, then a gate stage (mode 2), then an upward ("Exp") stage (mode 1).
    It re-exports each stage's threshold, ratio, attack and release and the first stage's pre-
    and post-gain as its fourteen parameters, linked copies sharing the stages' values.

    Threads: construction and editor on the message thread; preparation and blocks on the audio
    thread, where it only forwards the block to the stages (nothing of its own is allocated).
*/
class LimiterProcessor : public InternalPlugin
{
public:
    static constexpr int numParameters = 14;

    /** The editor's row colours: compressor, Exp, gate. */
    static const std::array<juce::Colour, 3> compColours;

    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** A null play head is ignored; otherwise every stage's and everything nested in them. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** While enabled: the compressor, the gate and the Exp stage in that order, in place. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the stages' detectors and lookahead (a hook for tests and hosts). */
    void reset() override;

    juce::Component* createNativeUI() override;

    CompressorProcessor compStage, expStage, gateStage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
