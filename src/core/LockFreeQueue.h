#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A single-producer, single-consumer queue of floats from the audio thread to a display timer.

    The indices follow juce::AbstractFifo, whose atomics are sequentially consistent: the producer
    publishes its copy by moving the write index only after the samples are in the store, and the
    consumer frees slots by moving the read index only after it has copied them out. One slot
    always stays free, so a queue of capacity n holds at most n - 1 values.

    Neither side allocates or locks. setTotalSize() must not run while either side is active.
*/
class LockFreeQueue
{
public:
    /** Capacity 512, empty, store zeroed. */
    LockFreeQueue();
    ~LockFreeQueue() = default;

    /** Empties the queue and sets its capacity to n (n > 0); the store grows but never shrinks, and
        its first n values are zeroed. Call only while neither side is running. */
    void setTotalSize (int n);

    /** The capacity set by setTotalSize (512 at construction). */
    int getTotalSize() const noexcept               { return fifo.getTotalSize(); }

    /** Values waiting for the consumer. Either side. */
    int getNumReady() const noexcept                { return fifo.getNumReady(); }

    /** Free slots for the producer (capacity - 1 - ready). Either side. */
    int getFreeSpace() const noexcept               { return fifo.getFreeSpace(); }

    //==============================================================================
    /** Producer: queues as many of the m values as fit and drops the rest.
        Returns the number queued. */
    int write (const float* source, int m) noexcept;

    /** Producer: queues every step-th of the n values from phase on (phase, phase + step, ...
        below n; none when phase >= n) and returns the phase of the next block: the samples the
        next one starts with, phase + step x count - n. Values that do not fit are dropped. */
    int writeEvery (const float* source, int n, int step, int phase) noexcept;

    //==============================================================================
    /** Consumer: copies min (m, ready) values, oldest first, and returns how many. */
    int readFrom (float* destination, int m) noexcept;

    /** Consumer: drains the queue into the circular display array starting at position.

        When more values are ready than the array holds, the oldest are discarded first. Returns
        the number written (0 for a negative position or a null array); the caller advances its
        own position by that many, modulo the array size. */
    int writeToArray (juce::Array<float>* display, int position) noexcept;

private:
    juce::AbstractFifo fifo { 512 };
    juce::Array<float> store;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
