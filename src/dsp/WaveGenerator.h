#pragma once

#include "minBlepGenerator.h"
#include "PeriodRemainder.h"
#include "core/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>

//==============================================================================
/**
    The process-wide sine table of the oscillators: 100 entries over one cycle, filled by the
    first WaveGenerator and never rebuilt.
*/
extern juce::Array<float> sinArray;

//==============================================================================
/**
    The oscillator state every low-frequency oscillator of the system is built on.

    The LFO processor renders blocks from it, the tempo-synced parameter automation advances it
    once per block and reads one value, and the LFO graph draws its shape and the values it pushes
    into `displayQueue`.

    Angles are radians in 0..2pi, phase increments radians per sample.

    Threads: the public members are the rendering state, owned by the owner's audio thread (its
    prepare runs while nothing renders). The settings a user or a scene changes (wave type, pitch
    ratios, volume, pan, warp, step depth, phase target, stereo, hard sync) may be set from the
    message thread or the load worker while the audio thread renders: they are private atomics
    behind accessors, and the audio side takes a new phase target into its ramp at the start of
    each block (followPhaseTarget). `displayQueue` carries values to the message thread. No locks
    of its own; a change of wave type clears the step corrector's queue under its lock.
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
    /** The value of the wave type at angle a (0..2pi), in -1..1; 0 for an unknown type.
        The random walk ignores a and takes a step on every call (owner's audio thread). */
    float getValueAt (float a);

    /** The phase warp every user applies before getValueAt: a + skew x cos (a) (a unchanged when
        skew is 0), wrapped into 0..2pi. Inline, as the sine below: block loops call them per sample. */
    float warpAngle (float a) const noexcept
    {
        if (const float amount = getSkew(); amount != 0.0f)
            a += amount * std::cos (a);

        a = PeriodRemainder::of (a, cycle);
        return a < 0.0f ? a + cycle : a;
    }

    /** getValueAt for the sine: `sinArray` read between its entries, never beyond the next one. */
    static float sineAt (float a) noexcept
    {
        const int n = sinArray.size();
        const float pos = (float) n * (a / cycle);

        if (n == 0 || ! std::isfinite (pos))
            return 0.0f;

        const float whole = std::floor (pos);
        int i0 = (int) PeriodRemainder::of (whole, (float) n);

        if (i0 < 0)
            i0 += n;

        const int i1 = i0 + 1 < n ? i0 + 1 : 0;   // i0 is within [0, n): no division
        const float y0 = sinArray.getUnchecked (i0);
        const float y1 = sinArray.getUnchecked (i1);
        const float frac = pos - whole;

        if ((y0 <= 0.0f && 0.0f <= y1) || (y0 >= 0.0f && 0.0f >= y1))
            return y1 * frac + (1.0f - frac) * y0;

        if (frac == 1.0f)
            return y1;

        const float v = (y1 - y0) * frac + y0;
        return y1 > y0 ? juce::jmin (v, y1) : juce::jmax (v, y1);
    }

    /** 2pi rounded to float: the cycle of every shape. */
    static constexpr float cycle = 6.2831855f;

    /** Advances by numSamples samples without rendering: a new phase target, one display value
        per 20 samples into `displayQueue` (as many as it has room for), both ramps, and the
        phase. Nothing happens for numSamples <= 0 or when `angleDelta` is 0. Returns the new
        `angle`. Owner's audio thread. */
    float moveAngleForward (int numSamples);

    /** Readies the oscillator for a sample rate: display queue capacity max (512, a quarter
        second of samples), the rate, the phase ramp (0.05 s) and pitch ramp (0.1 s) reset at it,
        the high-pass at 5 Hz, Q 2, and the shared step tables. Where the owner prepares, while
        nothing renders the oscillator. */
    void prepare (double newSampleRate);

    /** Starts the phase ramp towards the phase target when that was changed since the last
        call (a target equal within float precision starts no ramp). Owner's audio thread, at the
        start of each block; moveAngleForward does it itself. */
    void followPhaseTarget() noexcept;

    //==============================================================================
    /** The wave shape, a WaveType. Any thread. */
    int getWaveType() const noexcept                    { return waveType.load (std::memory_order_relaxed); }

    /** Sets the wave shape and clears the step corrector's pending steps, as every change of wave
        type must. Message thread or load worker (waits for the corrector's lock). */
    void setWaveType (int newType);

    /** The same change from an editor: the step corrector's queue is emptied by the audio side at
        its next block, so the caller never waits for it. Any thread; never waits. */
    void requestWaveType (int newType) noexcept;

    /** Pitch ratio of the master oscillator, 2^(semitones / 12). Any thread. */
    float getMasterPitchOffset() const noexcept         { return masterPitchOffset.load (std::memory_order_relaxed); }
    void setMasterPitchOffset (float ratio) noexcept    { masterPitchOffset.store (ratio, std::memory_order_relaxed); }

    /** Pitch ratio of the audible oscillator = master ratio x 2^(tone / 12). Any thread. */
    float getToneRatio() const noexcept                 { return toneRatio.load (std::memory_order_relaxed); }
    void setToneRatio (float ratio) noexcept            { toneRatio.store (ratio, std::memory_order_relaxed); }

    /** Output gain of the rendered wave. Any thread. */
    float getVolume() const noexcept                    { return volume.load (std::memory_order_relaxed); }
    void setVolume (float gain) noexcept                { volume.store (gain, std::memory_order_relaxed); }

    /** Pan position, 0 (left) .. 1 (right); rendering limits it to 0.01 .. 0.99. Any thread. */
    float getPan() const noexcept                       { return pan.load (std::memory_order_relaxed); }
    void setPan (float position) noexcept               { pan.store (position, std::memory_order_relaxed); }

    /** Limits the pan to 0.01 .. 0.99 unless another thread set it meanwhile; returns the limited
        value. Owner's audio thread. */
    float limitPan() noexcept;

    /** Phase warp amount, -1..1. Any thread. */
    float getSkew() const noexcept                      { return skew.load (std::memory_order_relaxed); }
    void setSkew (float amount) noexcept                { skew.store (amount, std::memory_order_relaxed); }

    /** Harmonics of the current frequency kept by the step corrections. Any thread. */
    float getBlepOvertoneDepth() const noexcept         { return blepOvertoneDepth.load (std::memory_order_relaxed); }
    void setBlepOvertoneDepth (float depth) noexcept    { blepOvertoneDepth.store (depth, std::memory_order_relaxed); }

    /** Target of the phase offset ramp, radians; saved as "phaseAngleTarget". Any thread; the
        audio side ramps to it from its next block. */
    float getPhaseAngleTarget() const noexcept          { return phaseTarget.load (std::memory_order_relaxed); }
    void setPhaseAngleTarget (float target) noexcept;

    /** When on, the right channel is rendered with inverted polarity. Any thread. */
    bool isStereo() const noexcept                      { return stereo.load (std::memory_order_relaxed); }
    void setStereo (bool on) noexcept                   { stereo.store (on, std::memory_order_relaxed); }

    /** Master/slave hard sync. Any thread. */
    bool isHardSync() const noexcept                    { return hardSync.load (std::memory_order_relaxed); }
    void setHardSync (bool on) noexcept                 { hardSync.store (on, std::memory_order_relaxed); }

    //==============================================================================
    /** Reads the oscillator's keys from the tree's own properties (no child of its own). Missing
        keys take their defaults; values that are not finite numbers are ignored, and a pitch
        ratio that is not positive counts as 1. Hard sync is always set on. Message thread or load
        worker, also while the audio thread renders. */
    void loadScene (const juce::ValueTree& tree);

    /** Writes the oscillator's keys into the tree's own properties. Any thread. */
    void saveScene (juce::ValueTree tree) const;

    //==============================================================================
    /** Band-limited step corrections of this oscillator. */
    MinBlepGenerator blepGenerator;

    /** Phase increment of the master (sync) oscillator = base increment x masterPitchOffset. */
    float masterAngleDelta = 0.0f;

    /** Phase of the master oscillator, 0..2pi. */
    float masterAngle = 0.0f;

    /** Phase increment of the audible oscillator = base increment x toneRatio. */
    float angleDelta = 0.0f;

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

    /** Channel gains used at the end of the previous rendered block. */
    float lastGainLeft = 0.0f, lastGainRight = 0.0f;

    /** Sample rate used for ramp lengths, Hz. */
    float sampleRate = 44100.0f;

    /** Mono wave values of the last rendered block, in its first entries; it only grows, so that
        blocks of varying length never reallocate it. */
    juce::Array<float> blockValues;

    /** Decimated wave values for the graph (audio thread writes, message thread reads). */
    LockFreeQueue displayQueue;

    /** Position in the 20-sample display decimation, 0..19. */
    int displayCounter = 0;

    /** Phase offset added to `angle`, ramped towards the phase target (followPhaseTarget). */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseAngle { 0.0f };

    /** High-pass for audio-rate blocks; inactive until the owner gives it coefficients. */
    juce::IIRFilter highPass;

    /** 0: detect steps and apply them to the own block; 1: detect steps and leave them pending for
        the owner; 2: no step detection. Set by the owner before it renders. */
    int blepMode = 2;

    /** Samples in one display decimation step. */
    static constexpr int displayDecimation = 20;

private:
    // Settings that any thread may set (see the accessors).
    std::atomic<int> waveType { square };
    std::atomic<float> masterPitchOffset { 1.0f };
    std::atomic<float> toneRatio { 1.0f };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    std::atomic<float> skew { 0.0f };
    std::atomic<float> blepOvertoneDepth { 128.0f };
    std::atomic<float> phaseTarget { 0.0f };
    std::atomic<bool> stereo { false };
    std::atomic<bool> hardSync { true };

    juce::Random random; // the random walk's own source (owner's audio thread)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
