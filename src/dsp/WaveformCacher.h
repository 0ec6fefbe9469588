#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>

//==============================================================================
/**
    A lazily filled lookup table of a curve sampled at whole-number positions (milliseconds, for
    the envelope): an entry is computed by calculateValueAt() the first time a lookup needs it and
    kept until the table is reset; values between entries are interpolated linearly. A position
    at or beyond the last entry reads 1.0, the end value of the curves kept here.

    The table is written by lookups on the audio thread and reset from both the audio and the
    message thread. Nobody ever waits for it: every operation only try-locks the table's lock (a
    spin lock, as nobody spins on it). A lookup that finds the table busy computes its two
    entries directly, which gives the value the table would have given; a reset that finds it
    busy is left for the next lookup that gets the lock, which applies it before reading
    anything. So a reset racing a lookup can at worst give that one lookup the value of the
    moment just before the reset.
*/
class WaveformCacher
{
public:
    WaveformCacher() = default;
    virtual ~WaveformCacher() = default;

    //==============================================================================
    /** Marks every entry as not computed; the number of entries does not change. Any thread;
        never waits. */
    void clearCache();

    /** The curve at position x (whole-number units from 0): entries i0 = floor (x) and ceil (x)
        interpolated, each computed on first use; 1.0 when ceil (x) + 1 reaches the number of
        entries. Negative positions and NaN are read at position 0. Any thread; never waits and does not
        allocate while the table's storage suffices. */
    float getCachedValueAt (float x);

    /** The curve at position x, computed afresh. Called by lookups on their own thread, possibly
        on two threads at once, so it must only read shared state. */
    virtual float calculateValueAt (float x) = 0;

    /** The number of entries, counting resets that are still waiting for a lookup. Any thread. */
    int getNumEntries() const noexcept              { return numEntries.load(); }

    /** The lock guarding `values`. Hold it only briefly: lookups never wait for it. */
    juce::SpinLock& getLock() noexcept              { return lock; }

    /** The table: entry i holds the value at position i, -1 while it has not been computed.
        Read it only while holding getLock(). */
    juce::Array<float> values;

    /** The value an entry holds while it has not been computed. */
    static constexpr float notComputed = -1.0f;

protected:
    /** Grows the table to at least n entries of notComputed (it never shrinks) and resets it.
        Any thread; never waits. Allocates only beyond the storage reserved for `values`. */
    void resetWithAtLeast (int n);

private:
    /** Requests a reset, applied at once when the lock is free, else by the next lookup. */
    void requestReset();

    /** With the lock held: grows the table to numEntries and clears what a pending reset asks. */
    void applyPendingReset();

    /** With the lock held: entry i, computed when it is missing. */
    float getEntry (int i);

    juce::SpinLock lock;
    std::atomic<int> numEntries { 0 };
    std::atomic<juce::uint32> resetsRequested { 0 };

    // Guarded by the lock. Only entries from firstComputed to lastComputed have been written since
    // the last reset, so a reset clears only those.
    juce::uint32 resetsApplied = 0;
    int firstComputed = std::numeric_limits<int>::max();
    int lastComputed = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCacher)
};
