#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

//==============================================================================
/**
    The process-wide band-limited step tables, 161 entries each, built once by the first
    MinBlepGenerator::buildBlep() and only read afterwards.

    `minBlepArray` is the step residual (band-limited step minus ideal step, from about 1 at the
    step down to exactly 0); `minBlepDerivArray` is the residual of the integrated step, used to
    round off a change of slope.
*/
extern juce::Array<float> minBlepArray;
extern juce::Array<float> minBlepDerivArray;

//==============================================================================
/**
    Removes the aliasing of hard edges in rendered waves with minimum-phase band-limited steps
    (minBLEP, after Brandt, "Hard Sync Without Aliasing", ICMC 2001).

    Whoever renders a discontinuity queues a step record; processBlock() then adds, from the step's
    exact fractional position onward, the residual between a band-limited and an ideal step scaled
    by the step's height (and, for a change of slope, the integrated residual).

    Threads: steps are queued and processed on the owner's audio thread (an owning effect takes an
    oscillator's steps on its own audio thread); clear() may come from the message thread or the
    load worker when the wave type changes (an editor only requests it, requestClear). The queue sits behind a private lock that clear() holds
    and that every audio-side operation only try-locks, once per call: while a clear holds it, that
    call does nothing (its steps would be cleared anyway). The queue's storage is reserved once and
    never shrinks, so the audio side never allocates.
*/
class MinBlepGenerator
{
public:
    /** One queued step. */
    struct BlepOffset
    {
        /** Position of the step relative to the start of the current block, negated: a step at
            t samples into the block is -t. Grows by the block length after each processed block,
            so positive values count samples since the step. */
        float offset = 0.0f;

        /** Table entries advanced per output sample (overSampling x cutoffScale when queued with
            addBlep): 8 spans the table over about 20 samples, smaller values stretch it. */
        float freqMultiple = 0.0f;

        /** Height of the step correction: value just before the step minus value just after. */
        float magnitude = 0.0f;

        /** Height of the slope correction (0 for a plain step). */
        float derivMagnitude = 0.0f;
    };

    /** Members at their initial values; builds the shared tables when they are not built yet. */
    MinBlepGenerator();
    ~MinBlepGenerator() = default;

    //==============================================================================
    /** Builds the shared tables on the first call in the process; later calls return at once.
        Safe from any thread. */
    static void buildBlep();

    /** Empties the queue and zeroes the end values. Message thread or load worker: waits for the
        lock. The storage is kept. */
    void clear();

    /** The same clear, left to the audio side: its next operation on the queue empties it first.
        For editors, which must not wait for a lock the audio side holds through a block. Any
        thread; never waits. */
    void requestClear() noexcept;

    /** A step at offset with the given heights, taking freqMultiple = overSampling x cutoffScale as
        addBlep does; for owners that collect a block's steps and queue them at once. */
    BlepOffset makeStep (float offset, float magnitude, float derivMagnitude) const noexcept;

    /** Queues a step with freqMultiple = overSampling x cutoffScale; the other fields as given.
        Owner's audio thread (one try-lock). */
    void addBlep (BlepOffset step);

    /** Queues the given steps unchanged. Owner's audio thread (one try-lock). */
    void addBlepArray (const juce::Array<BlepOffset>& steps);

    /** As addBlepArray, from a plain run of steps. */
    void addBleps (const BlepOffset* steps, int numSteps);

    /** Returns a copy of the queued steps and empties the queue. Allocates: not for the audio
        thread. */
    juce::Array<BlepOffset> getNextBleps();

    /** As above, into the caller's array (cleared first): no allocation once that array holds
        enough storage. Owner's audio thread (one try-lock; empty while a clear holds the lock). */
    void getNextBleps (juce::Array<BlepOffset>& destination);

    /** Number of queued steps. Any thread. */
    int getNumPendingBleps() const noexcept         { return numPending.load(); }

    /** Last sample of the previous processed block, or the value before the step being measured.
        Any thread. */
    float getLastSample() const noexcept            { return lastSample.load(); }

    /** Sample-to-sample slope at that point. Any thread. */
    float getLastSlope() const noexcept             { return lastSlope.load(); }

    //==============================================================================
    /** Adds the corrections of every queued step into the n samples, then advances the steps by
        n and retires those that have run past the end of the table.

        Also keeps the block's last sample and end slope (getLastSample, getLastSlope). Blocks of
        1 or 2 samples take the missing earlier samples from the previous block's last sample.
        Owner's audio thread (one try-lock). */
    void processBlock (float* samples, int n);

    /** Queues newSteps unchanged and then processes the block, under one hold of the lock. */
    void processBlock (float* samples, int n, const BlepOffset* newSteps, int numNewSteps);

    /** For every queued step that falls inside these n samples, measures the jump the audio
        actually shows at the step (each side extrapolated to the step's position with its own
        slope) and makes it the step's magnitude; steps whose jump is below 0.0001 are dropped.
        Steps beyond the block keep their heights. The third argument is not used.
        Owner's audio thread, before processBlock on the same samples (one try-lock). */
    void rescale_bleps_to_buffer (const float* samples, int n, float unused = 0.0f);

    //==============================================================================
    /** Table entries per sample at full band. */
    float overSampling = 8.0f;

    /** Zero crossings of the windowed sinc on each side. */
    int zeroCrossings = 10;

    /** Band limit of new steps as a fraction of half the sample rate, 0.001 .. 1. Set by the owner
        on its audio thread. */
    float cutoffScale = 0.5f;

    /** Steps the queue holds at most; a step queued beyond them is dropped. At the densest (steps
        on every sample at the full band) about 20 are active at once. */
    static constexpr int maxPendingSteps = 512;

private:
    void queueSteps (const BlepOffset* steps, int numSteps) noexcept;
    void processHeld (float* samples, int n) noexcept;
    void publishCount() noexcept                    { numPending.store ((int) pending.size()); }
    void clearHeld() noexcept;
    void takeClearRequest() noexcept;

    std::atomic<float> lastSample { 0.0f }; // written by the audio side and by clear()
    std::atomic<float> lastSlope { 0.0f };  // likewise

    std::vector<BlepOffset> pending;        // under queueLock; storage reserved once
    std::atomic<int> numPending { 0 };      // pending.size(), for readers on any thread
    juce::CriticalSection queueLock;        // clear() waits for it, the audio side try-locks it
    std::atomic<bool> clearRequested { false }; // requestClear(); taken under queueLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinBlepGenerator)
};
