#pragma once

#include "dsp/ADSR_Generator.h"
#include "dsp/Resampler.h"
#include "effects/shared/SkipFader.h"
#include "params/ParameterReferencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <SoundTouch.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class MySharedData;

//==============================================================================
/** A jump of a deck's read position, queued by the trigger handling and rendered by the block
    that queued it. */
struct JumpRequest
{
    double position = 0.0;  ///< in clip samples
    int blockOffset = 0;    ///< sample offset within the block
    float velocity = 1.0f;
};

//==============================================================================
/**
    The jumps queued for one block. Only the first is rendered and the velocity of the last sets a
    one-shot's gain, so those two are kept and the rest only counted: queuing never allocates,
    however many a slice repeat adds. Written on the audio thread; isEmpty from any thread.
*/
class JumpQueue
{
public:
    void add (const JumpRequest& request) noexcept
    {
        if (count.load (std::memory_order_relaxed) == 0)
            firstJump = request;

        lastJump = request;
        count.fetch_add (1, std::memory_order_release);
    }

    bool isEmpty() const noexcept                   { return count.load (std::memory_order_acquire) == 0; }
    int size() const noexcept                       { return count.load (std::memory_order_acquire); }
    const JumpRequest& first() const noexcept       { return firstJump; }
    const JumpRequest& last() const noexcept        { return lastJump; }
    void clear() noexcept                           { count.store (0, std::memory_order_release); }

private:
    JumpRequest firstJump, lastJump;
    std::atomic<int> count { 0 };
};

//==============================================================================
/**
    The sampler deck's reader of its clip. It owns the deck's playback parameters, keeps the read
    position, renders each block from a per-sample speed array, makes every jump of the read
    position click-free (a fading tail of the old position plus a 20 ms fade-in of the new one)
    and applies the deck's envelope.

    What the controls do:
    - The speed array (the deck builds it from "Freq" x 2^("Speed" / 12)) is varispeed: faster
      reading raises speed and pitch together, negative reads backwards.
    - "Tempo" t changes the speed and keeps the pitch: the clip moves t times as fast.
    - "PitchSemis" (the deck copies "Key" into it when it resyncs) moves the pitch by the ratio
      P = 2^(semitones / 12) and keeps the tempo.
    Per output sample the clip therefore moves by speed x t, at a pitch of speed x P. The
    effective rate is P and the effective tempo t / P; their product is the tempo control t.

    Two ways of rendering:
    - Direct, while t is 1 and the pitch 0 (the default, and every one-shot): variable-speed
      resampling straight from the clip. A jump lands at its exact offset in the block, with
      the old position's tail from the SkipFader and the 20 ms fade-in.
    - Stretched, otherwise: the clip is read at speed x P into SoundTouch, which time-stretches
      it by t / P (its tempo control; its own rate stage stays at 1, because a rate change
      redesigns its anti-alias filter, which allocates), and the block is pulled from
      SoundTouch's output. The whole clip is in memory, so after a jump SoundTouch is cleared
      and fed from the new position until the block is there: no audible latency, and the
      first sample heard is the jump target. The tail of a jump is then SoundTouch's own
      continuation of the old stream, faded out over the fader's length.
    A change between the two ways (t reaching or leaving 1, the pitch reaching or leaving 0)
    crossfades like a jump to the position being heard, without retriggering the envelope.

    The read position is always the clip sample being heard now: the stretched path feeds
    SoundTouch ahead of it (by SoundTouch's latency) from a position of its own, while the
    read position moves by what was heard, speed x t per output sample. Looping wraps both at
    the clip length. While the speed glides, the audio may lead or trail that arithmetic by up
    to SoundTouch's latency times the change of speed (some milliseconds); every jump aligns
    them again.

    Threads: getBlock runs on the audio thread and neither locks nor allocates (within what
    prepare sized: the window, SoundTouch's pipes, the scratch buffers; any speed and any
    tempo of the parameter ranges). The render, jumps and clip changes are kept apart by
    getLock(): the audio thread only try-locks it around its render (skipping the block when
    busy) and calls resetToPosition, setInputBuffer and clear only while holding it; other
    threads may take it. Parameter changes only store atomics; the render hands them to
    SoundTouch, so SoundTouch is touched only under the lock. Its tempo, pitch and rate
    setters are therefore not public here: "Tempo" and "PitchSemis" are the way in.
*/
class BPMShifter : public soundtouch::SoundTouch,
                   public ParameterValueObject::Listener
{
public:
    BPMShifter();
    ~BPMShifter() override;

    //==============================================================================
    /** Sizes everything for a rate (Hz) and a largest block: SoundTouch's rate, the envelope, the
        resamplers, a window of 16 blocks, the jump fader (50 ms tails), the 20 ms fade-in, which
        starts from silence, and SoundTouch's pipes, run once at the extremes of the tempo and
        pitch ranges so that rendering never grows them. The deck's prepare step; not the audio
        thread. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Makes `buffer` the clip to read (not owned): resets "Freq", "Tempo" and "PitchSemis",
        parks the read position at -1 and clears SoundTouch. The same buffer again changes
        nothing. */
    void setInputBuffer (juce::AudioBuffer<float>* buffer);

    /** Renders one sample per element of `speeds` (varispeed read-position increments in source
        samples, negative backwards) into both channels of `out` from `startSample` on, adding to
        what is there, and continues from where the previous call stopped. Does not move the
        read position; advanceReadPosition does. All zeros, or none, render nothing. Speeds that
        would read more of the clip than the prepared window holds (fast "Freq" and "Speed")
        render in shorter runs, one after another, as shorter blocks would. Audio thread,
        holding getLock(). */
    void getBlock (juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample);

    /** Jumps the read position to newPosition (samples) without a click, retriggering the
        envelope. blockOffset is the offset in the current block where the jump takes effect: the
        next getBlock starts the new position, and the old position's tail (played on at
        fadeSpeed while it fades) starts with it. A jump to the current non-zero position does
        nothing; a jump to 0 always retriggers. The tail reads only the clip's first `readable`
        samples (those a recording has appended, for a jump from another thread) and ends there
        as at the clip's end. Takes getLock(). */
    void resetToPosition (double newPosition, double blockOffset, float fadeSpeed,
                          int readable = std::numeric_limits<int>::max());

    /** Takes "Tempo" and "PitchSemis" as the tempo and pitch controls (the render hands them to
        SoundTouch). Whatever thread changed the value; lock- and allocation-free. */
    void PVO_Changed (ParameterValueObject& changed) override;

    /** Clears SoundTouch's pipes and counters; the next stretched render starts afresh from the
        read position. Takes getLock(). */
    void clear() override;

    //==============================================================================
    /** The effective rate (the pitch ratio P) and tempo (t / P) of the controls in force. Any
        thread. */
    double getEffectiveRate() const noexcept        { return (double) pitchRatio.load (std::memory_order_relaxed); }
    double getEffectiveTempo() const noexcept       { return getTempoControl() / getEffectiveRate(); }

    /** The tempo control t in force: the clip moves t x speed samples per output sample, the
        product of the effective rate and tempo. This is what the sync tempo is compared with. */
    double getTempoControl() const noexcept         { return (double) tempoControl.load (std::memory_order_relaxed); }

    /** True when the controls call for the stretched render (t not 1, or a pitch other than 0). */
    bool isStretching() const noexcept              { return getTempoControl() != 1.0 || getEffectiveRate() != 1.0; }

    const juce::CriticalSection& getLock() const noexcept   { return stretcherLock; }

    /** The clip sample being heard now, fractional; may lie outside the clip. Any thread.
        setReadPosition places it without a crossfade (for a deck that is not sounding). */
    float getReadPosition() const noexcept          { return readPosition.load (std::memory_order_relaxed); }
    void setReadPosition (float p) noexcept;
    float getWritePosition() const noexcept         { return writePosition.load (std::memory_order_relaxed); }
    void setWritePosition (float p) noexcept        { writePosition.store (p, std::memory_order_relaxed); }

    /** Moves the read position on by what getBlock rendered since the position was last set:
        the sum of those speeds (sumOfSpeeds, as the deck adds them up since its last jump),
        times t when the render was stretched. With wrap, keeps it within 0..clipLength, the
        length the stretched render wraps at too. Called once at the end of every block that
        rendered. Audio thread, holding getLock(). */
    void advanceReadPosition (double sumOfSpeeds, bool wrap, int clipLength) noexcept;
    juce::AudioBuffer<float>* getInputBuffer() const noexcept { return inputBuffer; }

    /** The current gain of the fade-in that follows a jump. */
    float getJumpGain() const noexcept              { return jumpGain.current; }

    //==============================================================================
    /** A linear ramp of the gain of what the stage copies from the clip, in source samples. */
    struct GainRamp
    {
        float current = 1.0f;
        float target = 1.0f;
        int samplesLeft = 0;
        float step = 0.0f;
        int rampLength = 0;

        /** From 0 to 1 over rampLength (at 1 at once when it is 0). */
        void restart() noexcept;

        /** Moves on by n samples and returns the new gain. */
        float advance (int n) noexcept;
    };

    // The deck's playback parameters, in the order they are created.
    std::unique_ptr<MidiParam> looping, freq, syncedLengthMeasures, tempoParam, pitchSemis, key, speed, syncLock;

    ADSR_Generator envelope;
    LiveResampler resampler;
    SkipFader jumpFader;

    /** Queued by the deck's trigger handling and consumed by the same block. */
    JumpQueue pendingJumps;

    /** The deck's free-running position (samples) and whether it holds one. Any thread. */
    std::atomic<float> freePosition { 0.0f };
    std::atomic<bool> freePositionValid { false };

private:
    // The controls reach SoundTouch only through the parameters (see the class comment).
    using soundtouch::SoundTouch::setTempo;
    using soundtouch::SoundTouch::setTempoChange;
    using soundtouch::SoundTouch::setRate;
    using soundtouch::SoundTouch::setRateChange;
    using soundtouch::SoundTouch::setPitch;
    using soundtouch::SoundTouch::setPitchOctaves;
    using soundtouch::SoundTouch::setPitchSemiTones;

    void jumpLocked (double newPosition, double blockOffset, float fadeSpeed, int readable);
    std::array<MidiParam*, 6> listenedParams() const;

    void renderDirect (const juce::Array<float>& speeds, juce::AudioBuffer<float>& view, double position);
    void renderStretched (const juce::Array<float>& speeds, juce::AudioBuffer<float>& view, double position);
    void restartStretch (double position, float firstSpeed);
    double wrapFeedPosition (double p) const noexcept;

    /** Puts one stretch of clip audio into SoundTouch, read from feedPosition at speed x P per
        sample; speeds[k] for output sample `outputIndex` + k / stretch (the last one beyond). */
    void feedSoundTouch (const float* speeds, int numSpeeds, int outputIndex, int outputsWanted);

    /** One run of getBlock, whose window fits the prepared one. */
    void renderRun (const juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample);

    /** Pulls the rest of SoundTouch's stream into the tail store, fading from startGain to 0. */
    void takeStretchTail (float startGain, float tailSpeed);
    void mixStretchTail (juce::AudioBuffer<float>& view);
    void applyControlsToSoundTouch();
    void followPositionSets() noexcept;
    /** The first `length` samples of window from clip position start: across the seam while
        looping, silence outside the clip otherwise, and silence from readLimit on. */
    void fillWindow (juce::AudioBuffer<float>& window, int start, int length) const;
    int getLoopLength() const noexcept;
    bool loopsAcrossSeam() const noexcept;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::CriticalSection stretcherLock;

    juce::AudioBuffer<float> windowBuffer;
    int windowRoom = 0;                   ///< samples the prepared window holds
    juce::Array<float> runSpeeds;         ///< one run's speeds (room for a block, from prepare)
    juce::AudioBuffer<float>* inputBuffer = nullptr;
    GainRamp jumpGain;

    std::atomic<float> readPosition { -1.0f };
    std::atomic<float> writePosition { 0.0f };

    // The controls, as the parameters last set them.
    std::atomic<double> tempoControl { 1.0 };
    std::atomic<double> pitchRatio { 1.0 };

    // Render state: touched only under stretcherLock.
    double pendingMovement = 0.0;     ///< clip samples rendered since the read position was set
    int renderedInBlock = 0;          ///< output samples rendered since then
    bool renderedSinceJump = false;   ///< something was heard from the current position on
    bool stretchedLast = false;       ///< the last render went through SoundTouch
    float tempoFactorLast = 1.0f;     ///< t of the last render (1 when direct)
    int wrapLength = 0;               ///< clip length positions wrap at while looping
    int readLimit = std::numeric_limits<int>::max(); ///< clip samples a read may reach (a jump's tail lowers it)
    std::atomic<unsigned> positionSets { 0 };
    unsigned positionSetsSeen = 0;

    // The stretched path.
    double appliedStretch = 1.0;      ///< the tempo SoundTouch runs at (t / P)
    double renderTempo = 1.0;         ///< t and P of the last render
    double renderRatio = 1.0;
    double feedPosition = 0.0;        ///< next clip position SoundTouch is fed from
    int maximumBlock = 0;
    LiveResampler feedResampler;
    juce::AudioBuffer<float> feedWindow, feedBlock, stretchTail;
    juce::Array<float> feedSpeeds;
    std::vector<float> interleaved;
    int tailStart = 0, tailLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPMShifter)
};
