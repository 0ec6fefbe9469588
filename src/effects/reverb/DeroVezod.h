#pragma once

#include "effects/dynamics/Compressor.h"
#include "effects/reverb/FIRImpulseFilter.h"
#include "effects/filters/MultiBandEQ.h"

#include <array>
#include <atomic>

//==============================================================================
/**
    The convolution reverb (type 36, "DeroVezod"). A copy of the input, the wet path, runs
    through the impulse-response engine, a pre-delay of up to 200 ms, the multi-band EQ and the
    compressor; it is mixed with the untouched input by "Mix" (a ramp over each block), scaled by
    "Out" and soft-clipped.

    The response comes from the current preset's asset (a library clip); a restored scene whose
    preset has no asset file falls back to "convFile" under the engine's path rule (an absolute
    path only for a file chosen on this machine, a bare name only in the library). The editor
    loads the user's own files.

    Feedback guard: the output's channel 0 RMS above 2 in a block, or above 1 for 250 ms in a
    row, mutes the effect until the editor's alert is clicked.

    Threads: construction, editor and uploads on the message thread; loadScene/saveScene on the
    load/save worker; preparation and blocks on the audio thread under the callback lock. Blocks
    longer than the prepared size run in chunks of it; nothing allocates there. The meters and
    the mute are atomics the editor reads.
*/
class DeroVezodProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0, pushIndex, preDelayIndex, hiIndex, midHiIndex, midIndex, lowIndex, outIndex,
        numParameters
    };

    /** The preset of the library pack a new instance asks for. */
    static constexpr const char* defaultSpaceName = "Stone Hall";

    /** The pre-delay ring's length in seconds, and the longest pre-delay in ms. */
    static constexpr double ringSeconds = 0.5;
    static constexpr float maxPreDelayMs = 200.0f;

    /** The feedback guard's thresholds (output RMS) and how long the lower one may last. */
    static constexpr float feedbackRms = 1.0f;
    static constexpr float feedbackBurstRms = 2.0f;
    static constexpr double feedbackSeconds = 0.25;

    DeroVezodProcessor();
    ~DeroVezodProcessor() override;

    //==============================================================================
    /** "DeroVezod". */
    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Ignores null; hands the play head to the engine, the compressor and the EQ. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the wet path's memory: the pre-delay, the stages and (at the next block) the
        convolution's history. The response and its file stay. Under the callback lock. */
    void reset() override;

    /** The response of the preset's asset (else "convFile"), the EQ's tree, "Mix" made
        whole-numbered, an "asset" child, then a change message. Load/save worker. */
    void loadScene (juce::ValueTree root) override;

    /** "convFile" when the engine's file exists, then the EQ's tree. */
    void saveScene (juce::ValueTree root) override;

    /** Uploads the engine's file, when the user chose it on this machine, as a library clip on
        a thread of its own; the answer becomes the preset's asset on the message thread. Returns
        at once. Message thread. */
    void uploadAssets (bool isAdministrator) override;

    /** A new DeroVezodUI; the caller owns it. */
    juce::Component* createNativeUI() override;

    //==============================================================================
    /** The smoothed RMS of output channel 0 or 1. Any thread. */
    float getOutputLevel (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, 2) ? outputLevels[(size_t) channel].load() : 0.0f;
    }

    /** The meter's source for channel 0 or 1. */
    const std::atomic<float>* getLevelSource (int channel) const noexcept   { return &outputLevels[(size_t) (channel & 1)]; }

    /** While true the effect outputs silence. The editor's alert clears it. Any thread. */
    bool isFeedbackMuted() const noexcept           { return feedbackMute.load(); }
    void clearFeedbackMute() noexcept               { feedbackMute = false; }

    /** The number of uploads of uploadAssets still on their way. Any thread. */
    int getNumUploadsRunning() const noexcept       { return uploadsRunning.load(); }

    /** The processors of the wet path. */
    MultiBandEQProcessor eq;
    CompressorProcessor compressor;
    ConvolutionProcessor impulseEngine;

private:
    void createParameters();
    void setUpCompressor();

    /** One chunk of at most the prepared size, in place. Audio thread. */
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi);

    void applyPreDelay (int n) noexcept;
    void updateLevelsAndGuard (juce::AudioBuffer<float>& out, int n) noexcept;

    juce::AudioBuffer<float> wetBuffer;             // audio thread, sized at prepare
    juce::AudioBuffer<float> preDelayRing;          // audio thread, sized at prepare
    bool ringIsClear = false;
    int writePosition = 0;
    double preparedRate = 0.0;
    float lastWetGain = -1.0f;                      // the mix the last chunk ended on; -1 before the first
    juce::MidiBuffer innerMidi;                     // the embedded stages' MIDI: empty

    std::atomic<bool> feedbackMute { false };
    std::array<juce::uint32, 2> feedbackCounters {}; // audio thread: samples over 1, blocks over 2
    std::array<std::atomic<float>, 2> outputLevels {};
    std::atomic<int> uploadsRunning { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeroVezodProcessor)
};
