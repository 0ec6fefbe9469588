#pragma once

//==============================================================================
/**
    The sum of n squares in eight running float sums, added in pairs in double at the end: the
    loop vectorises without reordering any one sum, free of the one long chain of a serial sum.
    Inline, so that a caller built for a wider instruction set gets a loop of its own.
*/
[[gnu::always_inline]] inline double sumOfSquares (const float* d, int n) noexcept
{
    float sums[8] = {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            sums[j] += d[i + j] * d[i + j];

    for (; i < n; ++i)
        sums[0] += d[i] * d[i];

    return ((double) sums[0] + sums[1]) + ((double) sums[2] + sums[3])
         + ((double) sums[4] + sums[5]) + ((double) sums[6] + sums[7]);
}
