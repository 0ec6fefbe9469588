#pragma once

#include "AutoFilter.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"

#include <array>
#include <atomic>

//==============================================================================
/**
    The compressor (type 37), and the dynamics block that the limiter, the multiband compressor
    and other effects embed by value and run through the common processBlock.

    A feed-forward (or feedback) RMS or peak detector, filtered by an embedded auto filter, drives
    a gain computer with four modes (downward and upward compression, gate, upward expansion)
    and a Bezier soft knee. The detector works on linked stereo or on mid and side, on the main
    input or on the sidechain (channels 2 and 3 of a four-channel block). Lookahead delays
    channels 0 and 1 (reported as latency); make-up is manual or automatic; three output shapers
    (soft clip, saturation, tanh) blend in by their amounts once an editor or owner enables them.

    The 23 parameters are a contract: embedding effects re-export them by index (ParameterIndex).

    Threads: construction, parameters, scene and editor on the message thread; preparation and
    blocks on the audio thread. Every field the two share is an atomic, the display queues are
    single-producer (audio) single-consumer (editor timer). Blocks longer than the prepared size
    or half a second are processed in chunks; nothing allocates after preparation.
*/
class CompressorProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        preGainIndex = 0, thresholdIndex, ratioIndex, attackIndex, releaseIndex, kneeIndex,
        lookaheadIndex, windowIndex, postGainIndex, autoMakeupIndex, sidechainIndex,
        midSideModeIndex, stereoLinkIndex, autoReleaseIndex, feedbackModeIndex, usePeakIndex,
        softClipIndex, saturationIndex, tanhSaturationIndex, filterEnabledIndex, filterFreqIndex,
        filterResIndex, mixIndex,
        numParameters
    };

    static constexpr int maxWindowLength = 1000;
    static constexpr int queueSize = 1000;
    static constexpr int curvePoints = 100;

    /** Make-up and upward gains stop at +24 dB. */
    static constexpr float maxGainDb = 24.0f;

    CompressorProcessor();
    ~CompressorProcessor() override;

    //==============================================================================
    /** "Compressor". */
    const juce::String getName() const override;
    void releaseResources() override;
    bool hasEditor() const override;

    /** A null play head is ignored; otherwise the detector filter's, its LFO's and its analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** First input and output bus of 2 to 4 channels; the sidechain is not examined. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the detector, the lookahead ring and the gains' history (a hook for tests and hosts). */
    void reset() override;

    /** Re-caches the parameter values the block reads. Nothing while the shared rate is 0. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** A new CompressorUI; the caller owns it. */
    juce::Component* createNativeUI() override;

    /** "compressorMode", "midCompBy", "sideCompBy", "useMidSideMode". */
    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    //==============================================================================
    /** The gain change in dB (positive attenuates) for a linear level, by compressorMode, the
        cached threshold and ratio and the knee. Any thread. */
    float getGainTargetFor (float level) const noexcept;

    /** Redraws gainCurve (100 points, x 0..100 for -60..0 dB in, y 0..60 for 0..-60 dB out) and
        refreshes knee, when curveNeedsRebuild is set. Message thread. */
    void rebuildGainCurve();

    /** An "Attack" or "Release" value in milliseconds: "meas" converts measures at bpm (0 or less:
        120) and numerator (0 or less: 4 beats); other units are milliseconds. */
    static float timeToMilliseconds (float value, const juce::String& units, double bpm, int numerator) noexcept;

    /** The delay in samples that a lookahead of ms milliseconds gives at a rate. */
    static int lookaheadSamples (float ms, double rate) noexcept     { return (int) (ms * rate * 0.001); }

    /** The delay the lookahead applies to the main channels now. Any thread. */
    int getLookaheadDelay() const noexcept                          { return lookaheadSamples (lookaheadMs.load(), preparedRate); }

    /** The parameter at an index of the contract. */
    MidiParam* getParam (ParameterIndex index) const noexcept  { return params[(int) index]; }

    //==============================================================================
    // Written by the editor, owners and the scene (message thread), read by the audio thread.
    std::atomic<int> compressorMode { 0 };      ///< 0 down, 1 up compression, 2 gate, 3 up expansion
    std::atomic<bool> useMidSideMode { false };
    std::atomic<int> midCompBy { 0 };           ///< mid takes the mid (0) or side (1) gain, else none
    std::atomic<int> sideCompBy { 2 };
    std::atomic<bool> audition { false };       ///< output the detector signal
    std::atomic<float> historyRate { 200.0f };  ///< display values per second, 100..2000
    std::atomic<bool> curveNeedsRebuild { true };

    // Caches of the parameters (message thread writes, the audio thread reads).
    std::atomic<float> thresholdDb { 0.0f }, ratio { 0.0f }, attackMs { 0.0f }, releaseMs { 0.0f },
                       lookaheadMs { 0.0f }, windowLength { 16.0f };
    std::atomic<float> knee { 0.0f };           ///< normalised Knee, 24 dB half-width at 1
    std::atomic<bool> feedbackMode { false };

    // Meters (the audio thread writes, editors read).
    std::array<std::atomic<float>, 2> envelopes {}, inputRms {}, outputRms {};
    std::atomic<float> averageInputRms { 0.0f }, reducedRms { 0.0f }, shaperActivity { 0.0f };

    /** Detector level, level after gain, and gain (dB) per detector channel: the audio thread
        writes while the transport plays, one editor timer reads. */
    std::array<LockFreeQueue, 2> levelQueues, reducedQueues, gainQueues;

    /** The static transfer curve (message thread). */
    juce::Path gainCurve;

    /** Filters the detector signal. */
    AutoFilterProcessor detectorFilter;

private:
    /** A linear glide over a fixed number of samples. Audio thread. */
    class LinearRamp
    {
    public:
        void setLength (int samples) noexcept       { length = juce::jmax (0, samples); jump(); }
        void setTarget (float newTarget) noexcept;
        void jump() noexcept                        { current = target; remaining = 0; }
        float getCurrent() const noexcept           { return current; }

        /** Moves n samples on and returns the value reached. */
        float advance (int n) noexcept;

    private:
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0, length = 0;
    };

    /** The gain computer with its settings taken once (per block on the audio thread), and
        what follows from them worked out then, so the per-sample path has no branches. */
    struct GainComputer
    {
        GainComputer (float thresholdDb, float ratio, float kneeDb, int mode) noexcept;

        float plain (float levelDb) const noexcept;
        float forDecibels (float levelDb) const noexcept;
        float operator() (float level) const noexcept;

        /** Linear gains for n linear levels, up to +24 dB; levels and gains may be the same array. */
        void process (const float* levels, float* gains, int n) const noexcept;

        float threshold;
        int mode;

    private:
        float side, slope;                      // the side of the threshold a mode acts on, and its slope
        float kneeLo, kneeHi, edgeLo, edgeHi;   // the knee's edges, in and out
        float inverseWidth, kneeReach;          // kneeReach < 0 without a knee
    };

    GainComputer getGainComputer() const noexcept;

    void createParameters();
    void refreshCaches();
    float readTimeParameter (const MidiParam& p) const;
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n);
    void runDetector (int n, int c0, int c1);
    void applyLookahead (juce::AudioBuffer<float>& chunk, int n, int channels);
    void applyGains (juce::AudioBuffer<float>& chunk, int n, int channels);
    void applyMakeup (juce::AudioBuffer<float>& chunk, int n, int channels, int c0);
    void applyShapers (juce::AudioBuffer<float>& chunk, int n, int channels);
    void clearDetectorState() noexcept;

    // Audio thread (sized at preparation).
    juce::AudioBuffer<float> lookaheadBuffer { 2, 441 };
    int lookaheadWritePos = 0;
    juce::AudioBuffer<float> detectorBuffer, rmsLevels, shaperBuffer;
    std::array<std::array<float, maxWindowLength>, 2> rmsWindows {};
    std::array<int, 2> rmsWindowLength {}, rmsWindowPos {}, historyCounters {};
    std::array<float, 2> rmsSums {}, peakLevels {};
    juce::AudioBuffer<float> gainBuffers;
    float preGainLast = 0.0f;
    std::array<LinearRamp, 2> makeupGains;
    int chunkSize = 0;
    std::atomic<double> preparedRate { 0.0 };   // written at preparation, read by getLookaheadDelay

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
