#pragma once

#include <juce_core/juce_core.h>

namespace RingRuns
{
    /** Calls run (position, offset, count) over n samples from position of a ring of length, in
        runs that wrap at its end as often as they need, so a span longer than the ring is
        covered too. Nothing for a length of 0. */
    template <typename Run>
    void inRuns (int position, int n, int length, Run&& run) noexcept
    {
        for (int done = 0; done < n && length > 0;)
        {
            const int count = juce::jmin (n - done, length - position);
            run (position, done, count);
            done += count;
            position = (position + count) % length;
        }
    }
} // namespace RingRuns
