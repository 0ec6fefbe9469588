#pragma once

#include "dsp/ADSR_Generator.h"
#include "dsp/Resampler.h"
#include "effects/SkipFader.h"
#include "params/ParameterReferencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <SoundTouch.h>

#include <array>
#include <atomic>
#include <memory>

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
    The sampler deck's reader of its clip: renders each block by variable-speed resampling from a
    per-sample speed array, makes every jump of the read position click-free (a fading tail of the
    old position plus a 20 ms fade-in of the new one) and applies the deck's envelope.

    It owns the deck's playback parameters. SoundTouch serves only as the arithmetic of rate,
    tempo and pitch: "Tempo" and "PitchSemis" feed its controls, and the deck reads back the
    effective rate and tempo it derives to move its read position. No audio passes through it.

    Threads: getBlock runs on the audio thread and neither locks nor allocates (within the window
    prepared). The render, jumps, pitch changes and clip changes are kept apart by getLock(): the
    audio thread only try-locks it around its render (skipping the block when busy) and calls
    resetToPosition and setInputBuffer only while holding it; other threads may take it.
*/
class BPMShifter : public soundtouch::SoundTouch,
                   public ParameterValueObject::Listener
{
public:
    BPMShifter();
    ~BPMShifter() override;

    //==============================================================================
    /** Sizes everything for a rate (Hz) and a largest block: SoundTouch's rate, the envelope, the
        resampler, a window of 16 blocks, the jump fader (50 ms tails) and the 20 ms fade-in,
        which starts from silence. The deck's prepare step; not the audio thread. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Makes `buffer` the clip to read (not owned): resets "Freq", "Tempo" and "PitchSemis",
        parks the read position at -1 and clears SoundTouch. The same buffer again changes
        nothing. */
    void setInputBuffer (juce::AudioBuffer<float>* buffer);

    /** Renders one sample per element of `speeds` (read-position increments in source samples,
        negative backwards) into both channels of `out` from `startSample` on, adding to what is
        there. Does not move the read position; the deck advances it afterwards. Audio thread. */
    void getBlock (juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample);

    /** Jumps the read position to newPosition (samples) without a click. blockOffset counts from
        the first sample the next getBlock renders: the old position's tail starts there and plays
        on at fadeSpeed while it fades. A jump to the current non-zero position does nothing; a jump to 0 always
        retriggers. */
    void resetToPosition (double newPosition, double blockOffset, float fadeSpeed);

    /** Feeds "Tempo" and "PitchSemis" to SoundTouch. Whatever thread changed the value. */
    void PVO_Changed (ParameterValueObject& changed) override;

    //==============================================================================
    /** SoundTouch's effective rate (pitch ratio x rate) and tempo (tempo / pitch ratio). */
    double getEffectiveRate() const noexcept        { return rate; }
    double getEffectiveTempo() const noexcept       { return tempo; }

    const juce::CriticalSection& getLock() const noexcept   { return stretcherLock; }

    /** Clip samples, fractional; may lie outside the clip. Any thread. */
    float getReadPosition() const noexcept          { return readPosition.load (std::memory_order_relaxed); }
    void setReadPosition (float p) noexcept         { readPosition.store (p, std::memory_order_relaxed); }
    float getWritePosition() const noexcept         { return writePosition.load (std::memory_order_relaxed); }
    void setWritePosition (float p) noexcept        { writePosition.store (p, std::memory_order_relaxed); }

    /** Moves the read position on by what the last getBlock calls rendered, given the sum of
        their speeds; with wrap, keeps it within 0..clipLength. Audio thread, holding getLock(). */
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
    void jumpLocked (double newPosition, double blockOffset, float fadeSpeed);
    std::array<MidiParam*, 6> listenedParams() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::CriticalSection stretcherLock;

    juce::AudioBuffer<float> windowBuffer;
    juce::AudioBuffer<float>* inputBuffer = nullptr;
    GainRamp jumpGain;

    std::atomic<float> readPosition { -1.0f };
    std::atomic<float> writePosition { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPMShifter)
};
