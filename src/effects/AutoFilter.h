#pragma once

#include "core/InternalPlugin.h"
#include "dsp/WaveGenProcessor.h"
#include "dsp/filters/Filter.h"
#include "product/FFTKiss.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    The auto filter (type 2) and the system's common filter block: one second-order filter on
    channels 0 and 1, with an LFO and a spectrum analyser of the filtered signal.

    So far it filters with type 1, the RBJ low-pass at "Freq" with Q from "Res"; the other filter
    types, the LFO's sweep of the cutoff and the design's glide between settings are not built
    yet (the LFO and the analyser exist, take the play head and are prepared). Owners embed it by
    value, prepare it through prepareToPlay and run it through the common processBlock.

    The design belongs to the audio thread: parameter changes (message thread) store the target
    cutoff and Q in atomics, and the block rebuilds the sections when they moved, which only
    recomputes a few coefficients. While the shared sample rate is 0 the buffer passes untouched.
*/
class AutoFilterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,   ///< linked copy of the base's "Enabled"
        mixIndex,           ///< linked copy of the base's "Mix"
        freqIndex,          ///< "Freq": 20..20000 Hz on the mel scale, 8000.1
        resIndex,           ///< "Res": 0.1..2, 1
        lfoFreqIndex,       ///< "LFO Freq": the LFO's "Freq"
        lfoAmpIndex,        ///< "LFO Amp": the LFO's "Amp", the sweep's depth
        lfoWarpIndex,       ///< "LFO Warp": the LFO's "Warp"
        lfoPhaseIndex,      ///< "LFO Phase": the LFO's "Phase"
        numParameters
    };

    /** Type 1 at 8000.1 Hz, Q 1, enabled. Message thread. */
    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    /** Clears the filter's state (a test hook for a tail; hosts call it on a stop). Audio thread. */
    void reset() override;

    /** A null play head is ignored; otherwise also the LFO's and the analyser's. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** "Res" sets Q to 2^(8 v - 4) of its position v; "Freq" sets the cutoff. Message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** The generic parameter form until the filter's own panel exists. Caller owns it. */
    juce::Component* createNativeUI() override;

    void loadScene (juce::ValueTree root) override;
    void saveScene (juce::ValueTree root) override;

    //==============================================================================
    /** Makes type the current filter type; type 1 takes Q = "Res" clamped to 0.05..15. Other
        types are stored but keep the current design for now. Message thread. */
    void createFilter (int type, int unused);

    int getFilterType() const noexcept              { return filterType.load(); }

    /** The response (linear magnitude) the current settings give at f Hz, for the chart. Any
        thread: it designs a copy from the targets. */
    float getMagnitudeAt (double frequencyHz) const;

    /** The target cutoff (Hz) and Q. Any thread. */
    float getCutoff() const noexcept                { return targetFrequency.load(); }
    float getQ() const noexcept                     { return targetQ.load(); }

    /** Views that show the analyser's spectrum register here; the analyser is fed only while at
        least one does (it costs more than the filter). Message thread. */
    void addAnalyserViewer() noexcept               { ++analyserViewers; }
    void removeAnalyserViewer() noexcept            { --analyserViewers; }

    MidiParam* getFreqParameter() const noexcept    { return freqParam; }
    MidiParam* getResParameter() const noexcept     { return resParam; }

    FFTProcessor analyser;
    WaveGenProcessor lfo;

private:
    void createParameters();
    double currentSampleRate() const noexcept;

    std::atomic<int> analyserViewers { 0 };         // message thread writes, the audio thread reads
    std::atomic<int> filterType { 1 };              // message thread writes, any reads
    std::atomic<float> targetFrequency { 8000.1f }; // message thread writes, the audio thread follows
    std::atomic<float> targetQ { 1.0f };

    // Audio thread (prepare and blocks).
    Dsp::RBJ::Design::LowPass filter;
    float designedFrequency = 0.0f, designedQ = 0.0f;
    double designedRate = 0.0;
    int chunkSize = 512;
    juce::MidiBuffer analyserMidi;

    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
