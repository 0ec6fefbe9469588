#pragma once

#include "dsp/filters/Filter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>

struct EightSquareSums;

//==============================================================================
/**
    The compressor's sound, apart from any host, parameter or editor: a feed-forward (or
    feedback) RMS or peak detector drives a gain computer with four modes (downward and upward
    compression, gate, upward expansion) and a Bezier soft knee.

    A block of one to four channels is processed in place. The detector works on linked stereo or
    on mid and side of channels 0 and 1, or of channels 2 and 3 (the sidechain) when the
    sidechain is on and the block has them; an owner may filter the detector signal through a
    DetectorFilter of its own. Lookahead delays channels 0 and 1; make-up is manual or automatic
    (back to the input's RMS); three output shapers (soft clip, saturation, tanh) blend in by
    their amounts. Gains and make-up stop at +24 dB. A block whose output is not a number is
    silenced and the detector starts again from silence.

    Blocks longer than the prepared size (or half a second) run in chunks; the per-sample
    detector values (getDetectorRms, getGains) are those of the last chunk. Nothing allocates
    after prepare.

    Threads: none of its own. Setters, prepare, reset and process all run on one thread (the
    owner's audio thread; before playback, any one thread); prepare allocates.
*/
class CompressorKernel
{
public:
    /** Make-up and upward gains stop at +24 dB. */
    static constexpr float maxGainDb = 24.0f;

    static constexpr int maxWindowLength = 1000;

    enum Mode { downward = 0, upward, gate, upwardExpansion };
    enum Shaper { softClip = 0, saturation, tanhSaturation, numShapers };

    /** The instruction sets the block loops are built for: the x86-64 baseline, and AVX2 (twice
        the lanes). Neither fuses a multiply with an add, so both give the same samples to the
        bit. */
    enum class Lanes { baseline, avx2 };

    /** The widest Lanes this CPU runs (baseline off x86). */
    static Lanes widestLanes() noexcept;

    /** Filters the detector signal (two channels, in place) between its mix and the envelope. */
    class DetectorFilter
    {
    public:
        virtual ~DetectorFilter() = default;
        virtual void filterDetector (juce::AudioBuffer<float>& detector) = 0;

        /** filterDetector, or for a filter that is one steady section this block, the section
            and its states in steady (returning true) for the kernel to run in a detector loop,
            where its chain of dependent steps overlaps the detector's. */
        virtual bool filterDetectorOrHandOver (juce::AudioBuffer<float>& detector, Dsp::SteadySection& steady)
        {
            juce::ignoreUnused (steady);
            filterDetector (detector);
            return false;
        }
    };

    //==============================================================================
    /** The static curve: the gain change in dB (positive attenuates) for a level, with the
        settings taken once and what follows from them worked out then, so that block loops have
        no branches. Any thread. */
    class GainComputer
    {
    public:
        GainComputer (float thresholdDb, float ratio, float kneeDb, int mode) noexcept;

        /** Outside the knee: the slope on the mode's side of the threshold. */
        float plain (float levelDb) const noexcept;
        float forDecibels (float levelDb) const noexcept;

        /** For a linear level (exact log; 0 and below read as -200 dB). */
        float operator() (float level) const noexcept;

        /** Linear gains for n linear levels, up to +24 dB (fast log and exp). Levels and gains
            may be the same array, but separate ones let the loop vectorise. */
        void process (const float* levels, float* gains, int n) const noexcept  { process (levels, gains, n, widestLanes()); }
        void process (const float* levels, float* gains, int n, Lanes lanes) const noexcept;

    private:
        struct Avx2Loop;                        // the block loop written out for AVX2

        float threshold;
        float side, slope;                      // the side of the threshold a mode acts on, and its slope
        float kneeLo, kneeHi, edgeLo, edgeHi;   // the knee's edges, in and out
        float bezierLinear, bezierSquare;       // the knee's curve as edgeLo + a t + b t^2
        float inverseWidth, kneeReach;          // kneeReach < 0 without a knee
    };

    //==============================================================================
    CompressorKernel();

    /** Sizes everything for blocks of up to maximumBlockSize samples at a rate. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the detector, the lookahead ring and the envelopes. */
    void reset() noexcept;

    /** Processes a block of one to four channels in place. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    //==============================================================================
    /** Gain on every channel (the sidechain too) before anything else, ramped over each block
        from the last one's; -100 dB or less is silence. */
    void setPreGain (float decibels) noexcept                { preGainDb = decibels; }
    void setThreshold (float decibels) noexcept              { thresholdDb = decibels; }

    /** The gain computer's slope, 0 (no change) .. 1. */
    void setRatio (float slope) noexcept                     { ratio = slope; }

    void setAttack (float milliseconds) noexcept             { attackMs = milliseconds; }
    void setRelease (float milliseconds) noexcept            { releaseMs = milliseconds; }

    /** The knee's half-width (0: a hard knee). */
    void setKnee (float decibels) noexcept                   { kneeDb = decibels; }
    void setMode (int newMode) noexcept                      { mode = newMode; }

    /** The delay of channels 0 and 1, up to the ring's half second. */
    void setLookahead (float milliseconds) noexcept          { lookaheadMs = milliseconds; }

    /** The RMS window, 1..1000 samples (and the peak's decay, 1 - 1 / samples a sample). */
    void setWindow (float samples) noexcept                  { window = juce::jlimit (1.0f, (float) maxWindowLength, samples); }

    /** Manual make-up, capped at +24 dB; automatic make-up, when on, replaces it. */
    void setPostGain (float decibels) noexcept               { postGainDb = decibels; }
    void setAutoMakeup (bool on) noexcept                    { autoMakeup = on; }

    /** Detects on channels 2 and 3 when the block has more than two. */
    void setSidechain (bool on) noexcept                     { sidechain = on; }

    /** 0: each channel on its own, 1: both on their mid. */
    void setStereoLink (float proportion) noexcept           { stereoLink = proportion; }

    /** The release follows 20 x peak / rms milliseconds (within 0.005 .. 5000). */
    void setAutoRelease (bool on) noexcept                   { autoRelease = on; }

    /** The detector takes the input times the last envelope. */
    void setFeedback (bool on) noexcept                      { feedback = on; }
    void setPeakDetection (bool on) noexcept                 { usePeak = on; }

    /** A shaper's blend, 0 (off) .. 1. */
    void setShaper (Shaper shaper, float amount) noexcept    { shaperAmounts[(size_t) shaper] = amount; }

    /** Mid and side detection; the mid and the side each take the gain of detector 0 (mid) or
        1 (side), any other value none. */
    void setMidSide (bool on, int midTakesGainOf, int sideTakesGainOf) noexcept;

    /** Outputs the detector signal on channels 0 and 1. */
    void setAudition (bool on) noexcept                      { audition = on; }

    /** The instruction set of the block loops; widestLanes() unless set. */
    void setLanes (Lanes newLanes) noexcept                  { lanes = newLanes; }

    /** Null: the detector signal is not filtered. The filter must outlive its use here. */
    void setDetectorFilter (DetectorFilter* filter) noexcept { detectorFilter = filter; }

    //==============================================================================
    GainComputer getGainComputer() const noexcept            { return { thresholdDb, ratio, kneeDb, mode }; }

    /** The delay in samples that a lookahead of ms milliseconds gives at a rate. */
    static int lookaheadSamples (float ms, double rate) noexcept    { return (int) (ms * rate * 0.001); }

    int getLookaheadDelay() const noexcept                   { return lookaheadSamples (lookaheadMs, sampleRate); }
    int getMaximumBlockSize() const noexcept                 { return chunkSize; }

    /** After a block: the detector envelope per detector channel. */
    float getEnvelope (int channel) const noexcept           { return envelopes[(size_t) channel]; }

    /** After a block: the RMS of the detector's channels (input, before pre-gain) and of the
        output, the mean RMS of channels 0 and 1 after the gains (before make-up), and what the
        shapers took off that RMS. */
    float getInputRms (int channel) const noexcept           { return inputRms[(size_t) channel]; }
    float getOutputRms (int channel) const noexcept          { return outputRms[(size_t) channel]; }
    float getReducedRms() const noexcept                     { return reducedRms; }
    float getShaperActivity() const noexcept                 { return shaperActivity; }

    /** After a block: per sample of the last chunk, the detector's RMS and the linear gain. */
    const float* getDetectorRms (int channel) const noexcept { return rmsLevels.getReadPointer (channel); }
    const float* getGains (int channel) const noexcept       { return gainBuffers.getReadPointer (channel); }

private:
    /** A linear glide over a fixed number of samples. */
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

    void processChunk (juce::AudioBuffer<float>& chunk, int n) noexcept;
    /** Also sums the squares of c0 and c1 when squares (two) is given. */
    void mixDetector (const juce::AudioBuffer<float>& chunk, int n, int c0, int c1, EightSquareSums* squares) noexcept;
    /** Runs the detector; a steady section given is the detector filter, run in its first loop. */
    void runDetector (int n, const Dsp::SteadySection* filter) noexcept;
    void runFeedbackDetector (int ch, int n, float attack, float release) noexcept;
    template <bool filtered>
    void runFeedForward (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept;
    template <bool levelIsPeak, bool releaseFollowsLevel, bool filtered>
    void runFeedForwardDetector (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept;
    template <bool levelIsPeak, bool filtered>
    void runFusedDetector (int n, float attack, float release, const Dsp::SteadySection* filter) noexcept;
    void applyLookahead (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept;
    /** Returns the RMS of channels 0 and 1 after the gains (0 for a channel the chunk lacks). */
    std::array<float, 2> applyGains (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept;
    /** Each returns whether it changed the chunk. */
    bool applyMakeup (juce::AudioBuffer<float>& chunk, int n, int channels, int c0) noexcept;
    bool applyShapers (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept;

    /** The linear gain of a level in dB, worked out again only when the level changes. */
    struct CachedGain
    {
        float of (float newDecibels) noexcept;

        float decibels = std::numeric_limits<float>::quiet_NaN(), gain = 0.0f;
    };

    /** A one-pole's coefficient for a time in ms at a rate, worked out again only when they change. */
    struct CachedCoefficient
    {
        float of (float newMilliseconds, double newRate) noexcept;

        float milliseconds = std::numeric_limits<float>::quiet_NaN(), value = 0.0f;
        double rate = 0.0;
    };

    // Settings.
    float preGainDb = 0.0f, thresholdDb = 0.0f, ratio = 0.0f, attackMs = 0.0f, releaseMs = 0.0f,
          kneeDb = 0.0f, lookaheadMs = 0.0f, window = 16.0f, postGainDb = 0.0f, stereoLink = 0.0f;
    int mode = downward, midTakes = 0, sideTakes = 2;
    bool autoMakeup = false, sidechain = false, autoRelease = false, feedback = false, usePeak = false,
         midSide = false, audition = false;
    std::array<float, numShapers> shaperAmounts {};
    DetectorFilter* detectorFilter = nullptr;
    Lanes lanes = widestLanes();

    // State, sized at prepare.
    double sampleRate = 0.0;
    int chunkSize = 0;
    juce::AudioBuffer<float> lookaheadBuffer { 2, 441 };
    int lookaheadWritePos = 0;
    juce::AudioBuffer<float> detectorBuffer, rmsLevels, envelopeBuffer, gainBuffers, shaperBuffer;
    juce::AudioBuffer<float> peakScratch, releaseScratch;   // the feed-forward detector's passes
    std::array<float, 2 * maxWindowLength> rmsWindows {};   // both channels' squares, interleaved
    std::array<int, 2> rmsWindowLength {}, rmsWindowPos {};
    std::array<float, 2> rmsSums {}, peakLevels {}, envelopes {};
    float preGainLast = 0.0f;
    std::array<LinearRamp, 2> makeupGains;
    CachedGain preGain, postGain;
    CachedCoefficient attackCoefficient, releaseCoefficient;

    // Measured by each chunk.
    std::array<float, 2> inputRms {}, outputRms {};
    float reducedRms = 0.0f, shaperActivity = 0.0f;

    JUCE_LEAK_DETECTOR (CompressorKernel)
};
