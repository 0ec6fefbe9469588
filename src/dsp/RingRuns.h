#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

//==============================================================================
/**
    Walking a ring buffer of `length` samples: a position brought into the ring, and n samples
    from a position taken in the runs that end where the ring wraps. A ring of no length has no
    positions and no runs. Pure; any thread, the audio thread included.
*/
struct RingRuns
{
    /** position modulo length, in 0 .. length - 1 also for negative positions; 0 without a ring. */
    static int wrap (int position, int length) noexcept
    {
        return length > 0 ? ((position % length) + length) % length : 0;
    }

    /** The sample a fractional position lies in (its floor), wrapped. */
    static int wrap (double position, int length) noexcept
    {
        const auto p = (juce::int64) std::floor (position);
        return length > 0 ? (int) (((p % length) + length) % length) : 0;
    }

    /** Calls run (ringPosition, offset, count) for the runs of n samples from position (inside
        the ring), offset counting from the first sample. */
    template <typename Run>
    static void forEach (int position, int n, int length, Run&& run) noexcept
    {
        if (length <= 0)
            return;

        for (int done = 0; done < n;)
        {
            const int count = juce::jmin (n - done, length - position);
            run (position, done, count);
            done += count;
            position = (position + count) % length;
        }
    }
};
