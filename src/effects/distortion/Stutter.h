#pragma once

#include "effects/shared/SkipFader.h"
#include "core/AudioBufferSwap.h"
#include "core/InternalPlugin.h"
#include "dsp/Resampler.h"

#include <array>
#include <atomic>

//==============================================================================
/**
    The Stutter (type 49): records the current bar of its input into a circular buffer that
    follows the shared transport's tempo and metre, cuts a grain out of that recording and loops
    it, optionally pitched and stepping through the bar, over the live input ("Gate" off) or in
    its place ("Gate" on). Grain jumps are hidden by a SkipFader and by fade windows inside the
    grain; with "Dynamics" on the output level follows the input level.

    Threads: everything the grain is made of (bar and grain buffers, positions, fader, ramps)
    belongs to the audio thread. Other threads ask for grain restarts, rebuilds and the buttons'
    flags through atomics, which the next block takes at its start. The bar and grain buffers
    are sized at prepare with headroom; a longer bar gets larger buffers built on the message
    thread (AudioBufferSwap). Views never read those buffers: the audio thread publishes a
    per-column level summary of the bar and its positions through atomics.
*/
class StutterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,       ///< linked copy of the base "Enabled"
        mixIndex,               ///< linked copy of the base "Mix"
        grainLengthIndex,       ///< "Grain Length": ms, or measures in beat mode
        grainWindowIndex,       ///< "Grain Window": the snapping grid of grain starts
        grainFreqIndex,         ///< "Grain Freq": semitones in pitch mode, else percent
        grainMoveIndex,         ///< "Grain Move": grain lengths per completed pass
        grainPositionIndex,     ///< "Grain Position": grain start within the bar, 0..100 %
        fadeLengthIndex,        ///< "Fade Length": fade windows, 0..100 % of half the grain
        numParameters
    };

    /** Columns of the published level summary of the bar. */
    static constexpr int summaryColumns = 2048;

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void valueChanged (juce::Value&) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::Component* createNativeUI() override;

    /** Re-clamps "Grain Move" into its active range; the parameters restore themselves. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** Samples per bar: 44100 without a time signature or a rate, else sample rate x numerator
        (limited to 2..20) x seconds per beat (60 / tempo; 0.5 without a tempo or at 0 or less). */
    static int barLengthFor (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept;

    /** Where in the bar the position lies, 0 <= phase < 1 (0 before zero). */
    static double barPhaseFor (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** A grain start snapped to the window grid: down to the window's start, or on to the next
        boundary once more than 80 % of a window has passed. No grid below one sample. */
    static int snapToWindow (int position, double windowLength, int barLength) noexcept;

    /** The grain's playback speed for a "Grain Freq" value: 2^(v / 12) in semitones, v / 100 in
        percent, within 0.25 .. 4. */
    static float pitchRatioFor (float value, bool semitones) noexcept;

    //==============================================================================
    // Any thread (parameter values and published lengths).

    /** "Grain Length" in samples: measures of the bar, milliseconds, or samples. */
    float getRelGrainLength() const noexcept;

    /** "Grain Window" in samples, as getRelGrainLength. */
    float getWinLength() const noexcept;

    /** The speed "Grain Freq" asks for now. */
    float getPitchRatioTarget() const noexcept;

    //==============================================================================
    // Requests, taken by the next block. Any thread.

    /** Starts a grain at a normalised bar position (0..1), or at the write position for -1. */
    void requestGrainStart (float normalisedPosition) noexcept;

    /** The "Gate" button: on, the grain replaces the input, and the live input comes back to
        full level until the next grain start fades it out; off, the live input comes back to
        full level with the grain added. */
    void setGate (bool shouldGate) noexcept;
    bool getGate() const noexcept                       { return gate.load(); }

    /** The "Dynamics" button: the output level follows the input's; off, the level returns to 1. */
    void setDynamics (bool shouldFollow) noexcept       { dynamics = shouldFollow; }
    bool getDynamics() const noexcept                   { return dynamics.load(); }

    //==============================================================================
    // Published by the audio thread for views. Any thread.

    int getBarLength() const noexcept                   { return publishedBarLength.load (std::memory_order_relaxed); }
    int getWritePosition() const noexcept               { return publishedWritePosition.load (std::memory_order_relaxed); }
    int getGrainStart() const noexcept                  { return publishedGrainStart.load (std::memory_order_relaxed); }
    float getGrainPlayPosition() const noexcept         { return publishedPlayPosition.load (std::memory_order_relaxed); }

    /** Counts the times the recording was emptied (a new bar length, a reset). */
    juce::uint32 getSummaryGeneration() const noexcept  { return summaryGeneration.load (std::memory_order_acquire); }

    /** 0.5 x RMS of channel 0 + 0.5 x RMS of channel 1 of the bar samples [start, end), as far
        as the summary resolves them. */
    float getLevelOver (int start, int end) const noexcept;

    //==============================================================================
    // The audio thread's own state; for tests between blocks.

    int getGrainLength() const noexcept                 { return grainLength; }
    float getGrainSample (int channel, int index) noexcept;
    float getDryGain() const noexcept                   { return dryGain.getCurrentValue(); }
    float getLevelGain() const noexcept                 { return levelGain.getTargetValue(); }
    int getBarCapacity() const noexcept                 { return barStore.getCapacity(); }
    int getGrainCapacity() const noexcept               { return grainStore.getCapacity(); }

private:
    void createParameters();

    // Audio thread.
    void takeRequests();
    void followBarLength();
    void processChunk (juce::AudioBuffer<float>& chunk);
    void record (const juce::AudioBuffer<float>& chunk);
    void startGrain (int position);
    void rebuildGrain (bool fadeOld);
    int grainLengthWanted (float ratio) const noexcept;
    void clearRecording();
    void publishColumn (bool finished) noexcept;

    juce::AudioBuffer<float> barView() noexcept;
    juce::AudioBuffer<float> grainView() noexcept;

    bool isOn() const noexcept;
    float samplesOf (int index) const noexcept;
    bool isBeatMode (int index) const noexcept;

    LiveResampler resampler;
    juce::Array<float> speeds;
    juce::LinearSmoothedValue<float> pitchRatio { 1.0f };
    juce::LinearSmoothedValue<float> dryGain { 1.0f };
    juce::LinearSmoothedValue<float> levelGain { 1.0f };

    AudioBufferSwap grainStore { 2 };
    AudioBufferSwap barStore { 2 };
    juce::AudioBuffer<float> grainSource;   // the grain samples a chunk consumes
    juce::AudioBuffer<float> grainOutput;   // the resampled grain of a chunk

    int barLength = 44100;
    int grainLength = 0;
    int writePosition = 0;
    int grainStart = 0;
    double grainPlayPosition = 0.0;
    int maxChunk = 512;
    double preparedRate = 0.0;

    SkipFader fader;

    // The level summary: the column being recorded, and every column's mean squares.
    int recordColumn = -1;
    double columnSums[2] = { 0.0, 0.0 };
    int columnCount = 0;
    std::array<std::atomic<float>, summaryColumns> meanSquares[2];

    std::atomic<int> publishedBarLength { 44100 };
    std::atomic<int> publishedWritePosition { 0 };
    std::atomic<int> publishedGrainStart { 0 };
    std::atomic<float> publishedPlayPosition { 0.0f };
    std::atomic<juce::uint32> summaryGeneration { 0 };

    // Requests from other threads.
    static constexpr float noRequest = -2.0f;
    std::atomic<float> pendingStart { noRequest };
    std::atomic<float> positionWritten { -1.0f };    // what the audio thread last wrote to "Grain Position"

    enum EnableRequest { enableNone = 0, enableStart, enableRelease };
    std::atomic<int> pendingEnable { enableNone };
    std::atomic<bool> pendingRebuild { false };
    std::atomic<bool> pendingDryUnity { false };
    std::atomic<bool> pendingReset { false };
    std::atomic<bool> gate { false };
    std::atomic<bool> dynamics { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
