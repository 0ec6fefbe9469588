#pragma once

#include <cmath>

namespace SoftClip
{
    /** The cubic soft clip: 1.5 (x - x^3 / 3) within -1..1, which meets +-1 there with zero slope,
        and +-1 beyond. Continuous and monotonic; small signals gain 1.5. */
    inline float cubic (float x) noexcept
    {
        if (x >= 1.0f)  return 1.0f;
        if (x <= -1.0f) return -1.0f;
        return 1.5f * (x - x * x * x / 3.0f);
    }

    /** Applies cubic to n samples in place. */
    inline void process (float* data, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            data[i] = cubic (data[i]);
    }
} // namespace SoftClip
