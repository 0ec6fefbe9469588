#pragma once

#include "effects/filters/AutoFilter.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "dsp/CompressorKernel.h"

#include <array>
#include <atomic>

//==============================================================================
/**
    The compressor (type 37), and the dynamics block that the limiter, the multiband compressor
    and other effects embed by value and run through the common processBlock.

    The sound is a CompressorKernel (detector, gain computer, lookahead, make-up and shapers);
    this class maps the 23 parameters and the modes onto it once a block, filters the kernel's
    detector signal through an embedded auto filter, feeds the display queues and meters, saves
    the scene and makes the editor.

    The 23 parameters are a contract: embedding effects re-export them by index (ParameterIndex).

    Threads: construction, parameters, scene and editor on the message thread; preparation and
    blocks on the audio thread, which alone touches the kernel. Every field the two share is an
    atomic, the display queues are single-producer (audio) single-consumer (editor timer).
    Blocks longer than the prepared size or half a second are processed in chunks; nothing
    allocates after preparation.
*/
class CompressorProcessor : public InternalPlugin,
                            private CompressorKernel::DetectorFilter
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

    static constexpr int maxWindowLength = CompressorKernel::maxWindowLength;
    static constexpr int queueSize = 1000;
    static constexpr int curvePoints = 100;

    /** Make-up and upward gains stop at +24 dB. */
    static constexpr float maxGainDb = CompressorKernel::maxGainDb;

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
    static int lookaheadSamples (float ms, double rate) noexcept     { return CompressorKernel::lookaheadSamples (ms, rate); }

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
    CompressorKernel::GainComputer getGainComputer() const noexcept;

    void createParameters();
    void refreshCaches();
    float readTimeParameter (const MidiParam& p) const;
    void updateKernel() noexcept;
    void publishChunk (int n, bool playing) noexcept;

    /** Runs the detector signal through detectorFilter's full frame. Audio thread. */
    void filterDetector (juce::AudioBuffer<float>& detector) override;

    /** The same block, its filter handed to the kernel when it stands still. Audio thread. */
    bool filterDetectorOrHandOver (juce::AudioBuffer<float>& detector, Dsp::SteadySection& steady) override;

    // Audio thread (sized at preparation).
    CompressorKernel kernel;
    std::array<int, 2> historyCounters {};
    std::atomic<double> preparedRate { 0.0 };   // written at preparation, read by getLookaheadDelay

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
