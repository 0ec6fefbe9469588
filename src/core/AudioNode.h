#pragma once

#include "params/ParameterReferencer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class MySharedData;
class StyleSheet;

//==============================================================================
/**
    The stereo channel strip: a working buffer, "Volume", "Pan", "Solo" and "Mute" with 10 ms
    gain ramps, and RMS and peak meters for input and output.

    Every processor owns one for its output; a few processors own more, and the effect slot's
    strip derives from it. The strip mixes nothing by itself: owners render into its buffer (or
    pass their own), apply its gains, meter and add it to an output. "Solo" is stored, restored
    and shown, but only the owners that implement soloing read it.

    Threads: the gain, metering and adding calls run on the audio thread inside the owner's block
    and read the parameters without locks; prepare runs where the owner prepares (before audio or
    under its callback lock); views read the level arrays from the message thread.
*/
class AudioNode : public juce::Value::Listener
{
public:
    /** A linear gain ramp whose length can change without disturbing the ramp in progress. */
    struct GainRamp
    {
        /** New target: a ramp over rampLength samples from the gain in force (a jump when the
            length is 0). A target approximately equal to the current target changes nothing. */
        void setTarget (float newTarget) noexcept;

        /** Advances by n samples; a ramp with no more than n steps left ends on its target. */
        void skip (int n) noexcept;

        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int stepsLeft = 0;
        int rampLength = 0;
    };

    AudioNode();
    ~AudioNode() override;

    /** Does nothing: the strip follows its parameters through their value holders. */
    void valueChanged (juce::Value&) override;

    //==============================================================================
    /** Sizes the working buffer and the level arrays ahead of the audio thread, so that blocks of
        up to maxBlockSize samples and numChannels channels never allocate. Never shrinks them.
        Call where the owner prepares. */
    void prepare (int maxBlockSize, int numChannels);

    /** Sets both target gains from "Mute", "Pan", "Volume" and the gain multiplier. Audio thread. */
    void calculateCurrentVolume();

    /** A linear gain applied with the volume (a sampler deck's velocity gain); 1 by default.
        Any thread: it reaches the gains at the next calculateCurrentVolume. */
    void setGainMultiplier (float gain) noexcept    { gainMultiplier.store (gain, std::memory_order_relaxed); }
    float getGainMultiplier() const noexcept        { return gainMultiplier.load (std::memory_order_relaxed); }

    /** Applies the gains (with their ramps) to the working buffer. Audio thread. */
    void applyCurrentVolume();

    /** Applies the gains to another buffer of one or two channels: channel 0 left, channel 1
        right. Audio thread. */
    void applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer);

    /** Adds the working buffer into target (copies into a target flagged clear); a mono target
        receives left and right. A target longer than the buffer gets only the buffer's length.
        Audio thread. */
    void addAudioTo (juce::AudioBuffer<float>& target);

    /** Meters the working buffer into the output arrays (RMS 0.96/0.04, peak 0.8/0.2 per call). */
    void calculateOutputLevels();

    /** Meters another buffer into the output arrays (0.95/0.05 per call). Null does nothing. */
    void calculateOutputLevelsFrom (juce::AudioBuffer<float>* buffer);

    /** As calculateOutputLevelsFrom for a block its owner knows is silent: the meters fall as on
        zeros, and the samples are not read. */
    void calculateOutputLevelsOfSilence (const juce::AudioBuffer<float>& buffer);

    /** Meters a block into the input arrays (0.95/0.05 per call): the block frame's input meters. */
    void calculateInputLevelsFrom (const juce::AudioBuffer<float>& buffer);

    /** Restores "Volume", "Pan", "Mute" and "Solo", in this order, from a state tree. Message
        thread or load/save worker. */
    void loadScene (juce::ValueTree scene);

    /** The pan gains for a normalised pan position p (clamped to 0.01 .. 0.99): 3 dB down at the
        centre on both sides, 0 on the far side at the extremes. */
    static float getLeftPanGain (float p) noexcept;
    static float getRightPanGain (float p) noexcept;

    /** The real value of a parameter, or whenMissing when it has no value holder. Any thread. */
    static float realValueOf (const MidiParam& p, float whenMissing = 0.0f) noexcept
    {
        return p.param != nullptr ? p.param->getValue() : whenMissing;
    }

    /** The default look-and-feel as a StyleSheet, installing a new one as the default when it is
        not one (it is never owned by the caller). Message thread. */
    static StyleSheet& ensureStyleSheet();

    /** 10^(dB/20) above -100 dB, else 0 (the bottom of every gain range is silence). */
    static float gainFromDecibels (float dB) noexcept;

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> sharedData;

    /** The working buffer: 2 channels x 512 samples at construction, grown by prepare only (never
        inside a block, where its owner may hold views of it), never shrunk. */
    juce::AudioBuffer<float> audioBuffer;

    /** The number of samples the last call worked on. */
    int numSamples = 0;

    GainRamp leftGain, rightGain;

    /** Per-channel meters, 0..1; the input pair is written by the owner's block frame. Audio
        thread (and tests); displays read getShownLevel instead. */
    juce::Array<float> inputRMS, inputPeak, outputRMS, outputPeak;

    /** The smoothed RMS of channel 0 (left) or 1 (right) of the input or output, as meters read
        it: a copy the metering calls publish after each block (a mono strip shows channel 0 on
        both). Any thread. */
    const std::atomic<float>* getShownLevel (bool output, int channel) const noexcept
    {
        return &shownLevels[output ? 1 : 0][channel > 0 ? 1 : 0];
    }

    MidiParam volume;   ///< "Volume": -80 .. +6 dB, skew 4, 0 dB
    MidiParam pan;      ///< "Pan": -100 .. +100 %, centre
    MidiParam mute;     ///< "Mute": on/off, toggle, yellow
    MidiParam solo;     ///< "Solo" (shown "S"): on/off, toggle, light blue

    /** Whether the strip's editor shows the Solo button: off unless the strip's owner offers solo.
        Message thread. */
    bool showsSoloButton = false;

    /** 0 for the first strip of the process, then one more per strip. */
    const int nodeNumber;

protected:
    /** Meters the first n samples of the working buffer into the output arrays, by the law of
        calculateOutputLevels (for owners that work on a part of the buffer). */
    void calculateOutputLevels (int n);

    /** Meters the first n samples of another buffer by the same law (an owner whose work lands
        elsewhere for a while). Every channel of it is metered. */
    void calculateOutputLevels (const juce::AudioBuffer<float>& buffer, int n);

private:
    std::atomic<float> gainMultiplier { 1.0f };
    std::atomic<float> shownLevels[2][2] {};    // [input, output][left, right]; the audio thread stores

    static void publishLevels (const juce::Array<float>& rms, std::atomic<float> (&shown)[2]) noexcept;

    void prepareForCall();
    void updateRampLengths();
    static void growLevels (juce::Array<float>& levels, int numChannels);
    static void applyRamp (GainRamp& ramp, juce::AudioBuffer<float>& buffer, int channel, int n);
    /** How a meter decays: stored = keep × stored + (1 − keep) × new, and snaps to 0 below the
        floor (or at it, when floorIncluded). */
    struct MeterLaw
    {
        double keep;
        double floor;
        bool floorIncluded;
    };

    static void meterInto (juce::Array<float>& rms, juce::Array<float>& peak, const juce::AudioBuffer<float>& buffer,
                           int n, MeterLaw rmsLaw, MeterLaw peakLaw, bool silent = false);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
