#pragma once

#include "core/InternalPlugin.h"
#include "dsp/FourBandSplit.h"
#include "product/FFTKiss.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>
#include <vector>

//==============================================================================
/**
    The multi-band EQ (type 5): Linkwitz-Riley crossovers at 300, 1200 and 2200 Hz split the
    signal into four bands, "Low", "Mid", "Mid Hi" and "Hi"; each band is scaled by its own gain
    and the bands are summed. The split is a tree: 1200 Hz divides the signal, then 300 Hz its low
    side and 2200 Hz its high side; each side also passes the all-pass of the crossover it does not
    meet, so every band carries the same phase and with every gain at 0 dB the EQ is transparent
    (an all-pass: flat magnitude).

    It is the system's reusable tone stage: owners embed it by value, hand it their play head,
    prepare it through prepareToPlay and run it through the common processBlock, and may re-export
    the four gains (parameters 1 to 4) under names of their own.

    Gains glide linearly over 10 ms; the first block after construction fades in from silence. A
    block longer than the prepared size is processed in chunks of the prepared size, so processing
    never allocates. An embedded FFTProcessor analyses the output for the editor's spectrum view,
    and a 64-point display curve holds the EQ's response for the gains it is heading to.

    Threads: construction, destruction and the editor on the message thread; preparation and
    processing on the audio thread under the callback lock; getDisplayCurve on any thread.
*/
class MultiBandEQProcessor : public InternalPlugin
{
public:
    /** The parameters, in array (and host) order. */
    enum ParameterIndex
    {
        mixIndex = 0,   ///< "Mix": a linked copy of the base's "Mix"
        lowIndex,       ///< "Low": gain of band 0, -80..6 dB
        midIndex,       ///< "Mid": gain of band 1, -80..6 dB
        midHiIndex,     ///< "Mid Hi": gain of band 2, -80..6 dB
        hiIndex,        ///< "Hi": gain of band 3, -80..6 dB
        freqLoIndex,    ///< "Freq Lo": 20..20000 Hz (mel), 200; stored only, the crossovers are fixed
        freqHiIndex,    ///< "Freq Hi": 20..20000 Hz (mel), 8000; stored only
        numParameters
    };

    static constexpr int numBands = 4;
    static constexpr int numCurvePoints = 64;

    /** The three crossover frequencies, Hz. */
    static constexpr std::array<float, 3> crossovers { 300.0f, 1200.0f, 2200.0f };

    /** Length of a gain glide, in seconds. */
    static constexpr double rampSeconds = 0.01;

    /** Stereo "In" and "Out", type 5, the seven parameters at 0 dB; no default preset is loaded
        into it. Message thread. */
    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    //==============================================================================
    /** "MultiBand EQ". */
    const juce::String getName() const override;

    bool hasEditor() const override;
    void releaseResources() override;

    /** A null play head is ignored; otherwise it becomes the play head of the EQ and its analyser. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Builds the filters for the rate (their state starts at zero), sets the ramp length, lets
        every gain jump to its target, sizes the work buffers to the block size and prepares the
        analyser. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int maxBlockSize) override;

    /** Filters channels 0 and 1 into the four bands and sums them with their gains, in chunks of
        at most the prepared size; further channels and the MIDI are left as they are. Audio
        thread; no allocation, no lock. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Clears the filters' state (their memory of earlier blocks). Not while a block runs. */
    void reset() override;

    /** The MultiBandEQ_UI panel. Caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    //==============================================================================
    /** The display curve: the EQ's magnitude response (linear, 1 = 0 dB) at the 64 curve
        frequencies, for the gains the EQ is heading to. Empty before the first preparation; all
        zero until the first block has set the gains. Any thread (the values are copied one by
        one, so a curve being rewritten may mix old and new points). */
    std::vector<float> getDisplayCurve() const;

    /** Frequency of curve point i, Hz: i / 64 on the shared mel scale, 20 Hz at point 0. */
    static float getCurveFrequency (int pointIndex);

    /** The gain parameter of band 0..3 (parameters 1 to 4), owned by the parameter array. */
    MidiParam* getBandGainParameter (int band) const noexcept;

    /** The analyser of the output, for the spectrum view. */
    FFTProcessor& getAnalyser() noexcept    { return fftProcessor; }

private:
    /** A linear glide to a target over a fixed number of samples; the value at any point is a
        function of the samples left, so it does not depend on how the glide is split. Audio thread. */
    class GainRamp
    {
    public:
        /** The glide length; a running glide finishes at once. */
        void setLength (int samples) noexcept;

        /** Starts a glide from the current value; an equal target is ignored. Returns whether
            the target changed. */
        bool setTarget (float newTarget) noexcept;

        /** The current value becomes the target. */
        void jumpToTarget() noexcept;

        float getCurrent() const noexcept       { return remaining > 0 ? target - step * (float) remaining : target; }
        float getTarget() const noexcept        { return target; }
        float getStep() const noexcept          { return step; }
        int getRemaining() const noexcept       { return remaining; }

        /** Moves n samples on. */
        void advance (int n) noexcept           { remaining = juce::jmax (0, remaining - n); }

    private:
        float target = 0.0f, step = 0.0f;
        int remaining = 0, length = 0;
    };

    //==============================================================================
    void createParameters();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int numChannels);
    void prepareCurveResponses();
    void refreshDisplayCurve();

    // The split and the weighted sum (audio thread, designed at preparation): the middle crossover
    // at 1200 Hz, its low side followed by the 2200 Hz all-pass and its high side by the 300 Hz
    // one; then 300 Hz divides the low side into bands 0 and 1, 2200 Hz the high side into bands
    // 2 and 3.
    FourBandSplit split;
    FFTProcessor fftProcessor;

    // Audio thread: the chunk length (the prepared block size) and the gains.
    int chunkSize = 0;
    std::array<GainRamp, numBands> gainRamps;
    juce::MidiBuffer analyserMidi;   // stays empty: the analyser needs no MIDI

    // Each band's response at each curve point, for the prepared rate (audio thread).
    std::array<std::array<std::complex<double>, numBands>, numCurvePoints> curveResponses {};

    // Written on the audio thread, read anywhere.
    std::array<std::atomic<float>, numCurvePoints> displayCurve {};
    std::atomic<bool> curvePrepared { false };

    std::array<MidiParam*, numBands> bandGains {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
