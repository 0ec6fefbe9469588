#pragma once

#include "minBlepGenerator.h"
#include "core/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    The process-wide sine table of the oscillators: 100 entries over one cycle, filled by the
    first WaveGenerator and never rebuilt.
*/
extern juce::Array<float> sinArray;

//==============================================================================
/**
    The oscillator state every low-frequency oscillator of the system is built on.

    A plain class whose owners read and write its members directly: the LFO processor renders
    blocks from it, the tempo-synced parameter automation advances it once per block and reads one
    value, and the LFO graph draws its shape and the values it pushes into `displayQueue`.

    Angles are radians in 0..2pi, phase increments radians per sample. Everything runs on the
    owner's audio thread, except `displayQueue` (read by the graph on the message thread) and
    `waveType` (read by the graph). No locks of its own.
*/
class WaveGenerator
{
public:
    /** Wave shapes, the values of `waveType`. */
    enum WaveType
    {
        sine       = 0,   ///< from `sinArray`
        sawDown    = 1,   ///< 0 at 0, falling to -1, jumping to +1 at pi, falling to 0
        sawUp      = 2,   ///< the negative of sawDown
        triangle   = 3,   ///< 0 at 0, +1 at pi/2, 0 at pi, -1 at 3pi/2
        square     = 4,   ///< +1 below pi, -1 from pi
        randomWalk = 5    ///< steps of at most 10 x angleDelta, within -1..1
    };

    /** Members at their initial values; fills `sinArray` when it is empty and sets the display
        queue's capacity to 512. Message thread or the owner's constructor. */
    WaveGenerator();
    ~WaveGenerator() = default;

    //==============================================================================
    /** The value of `waveType` at angle a (0..2pi), in -1..1; 0 for an unknown type.
        The random walk ignores a and takes a step on every call. */
    float getValueAt (float a);

    /** The phase warp every user applies before getValueAt: a + skew x cos (a) (a unchanged when
        skew is 0), wrapped into 0..2pi. */
    float warpAngle (float a) const noexcept;

    /** Advances by numSamples samples without rendering: one display value per 20 samples into
        `displayQueue`, both ramps, and the phase. Nothing happens for numSamples <= 0 or when
        `angleDelta` is 0. Returns the new `angle`. Owner's audio thread. */
    float moveAngleForward (int numSamples);

    /** Readies the oscillator for a sample rate: display queue capacity max (512, a quarter
        second of samples), the rate, the phase ramp (0.05 s) and pitch ramp (0.1 s) reset at it,
        the high-pass at 5 Hz, Q 2, and the shared step tables. Where the owner prepares, while
        nothing renders the oscillator. */
    void prepare (double newSampleRate);

    /** Writes `waveType` and clears the step corrector's pending steps, as every change of wave
        type must. Any thread that owns the oscillator at that moment. */
    void setWaveType (int newType);

    //==============================================================================
    /** Reads the oscillator's keys from the tree's own properties (no child of its own). Missing
        keys take their defaults; values that are not finite numbers are ignored, and a pitch
        ratio that is not positive counts as 1. `hardSync` is always set to true. */
    void loadScene (const juce::ValueTree& tree);

    /** Writes the oscillator's keys into the tree's own properties. */
    void saveScene (juce::ValueTree tree) const;

    //==============================================================================
    /** Band-limited step corrections of this oscillator. */
    MinBlepGenerator blepGenerator;

    /** Harmonics of the current frequency kept by the step corrections. */
    float blepOvertoneDepth = 128.0f;

    /** Phase increment of the master (sync) oscillator = base increment x masterPitchOffset. */
    float masterAngleDelta = 0.0f;

    /** Pitch ratio of the master oscillator, 2^(semitones / 12). */
    float masterPitchOffset = 1.0f;

    /** Phase of the master oscillator, 0..2pi. */
    float masterAngle = 0.0f;

    /** Phase increment of the audible oscillator = base increment x toneRatio. */
    float angleDelta = 0.0f;

    /** Pitch ratio of the audible oscillator = masterPitchOffset x 2^(tone / 12). */
    float toneRatio = 1.0f;

    /** Phase of the audible oscillator. */
    float angle = 0.01f;

    /** `angle` after the phase warp, for the sample just rendered. */
    float warpedAngle = 0.0f;

    /** `warpedAngle` of the previous rendered sample. */
    float lastWarpedAngle = 0.0f;

    /** Last wave value rendered; also the state of the random walk. */
    float lastValue = 0.0f;

    /** Difference between the last two rendered values. */
    float lastDelta = 0.0f;

    /** Pitch factor applied to angleDelta, ramped (2205 samples at construction). */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> pitchRamp { 1.0f };

    /** angleDelta x the current pitch factor, refreshed per rendered sample. */
    float currentAngleDelta = 0.1f;

    /** Output gain of the rendered wave. */
    float volume = 1.0f;

    /** Pan position, 0 (left) .. 1 (right). */
    float pan = 0.5f;

    /** Channel gains used at the end of the previous rendered block. */
    float lastGainLeft = 0.0f, lastGainRight = 0.0f;

    /** Phase warp amount, -1..1. */
    float skew = 0.0f;

    /** Sample rate used for ramp lengths, Hz. */
    float sampleRate = 44100.0f;

    /** Mono wave values of the last rendered block. */
    juce::Array<float> blockValues;

    /** Decimated wave values for the graph (audio thread writes, message thread reads). */
    LockFreeQueue displayQueue;

    /** Position in the 20-sample display decimation, 0..19. */
    int displayCounter = 0;

    /** When true the right channel is rendered with inverted polarity. */
    bool stereo = false;

    /** Phase offset added to `angle`, ramped; its target is saved as "phaseAngleTarget". */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseAngle { 0.0f };

    /** Master/slave hard sync. */
    bool hardSync = true;

    /** High-pass for audio-rate blocks; inactive until the owner gives it coefficients. */
    juce::IIRFilter highPass;

    /** The wave shape, a WaveType. Change it with setWaveType(). */
    int waveType = square;

    /** 0: detect steps and apply them to the own block; 1: detect steps and leave them pending for
        the owner; 2: no step detection. */
    int blepMode = 2;

    /** Samples in one display decimation step. */
    static constexpr int displayDecimation = 20;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
