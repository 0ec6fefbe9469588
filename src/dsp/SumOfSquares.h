#pragma once

//==============================================================================
/**
    Eight running float sums of squares, one for each sample position modulo 8, added in pairs in
    double at the end: a loop that feeds them vectorises without reordering any one sum, free of
    the one long chain of a serial sum. A loop that already walks a block for other work feeds it
    through add() in sumOfSquares's order (blocks of eight, then the rest into the first sum) and
    gets sumOfSquares's total without a pass of its own.
*/
struct EightSquareSums
{
    float sums[8] = {};

    /** Position j of a block of eight (the tail after the last block: j = 0). */
    void add (int j, float v) noexcept      { sums[j] += v * v; }

    double total() const noexcept
    {
        return ((double) sums[0] + sums[1]) + ((double) sums[2] + sums[3])
             + ((double) sums[4] + sums[5]) + ((double) sums[6] + sums[7]);
    }
};

/** The sum of n squares through EightSquareSums. Inline, so that a caller built for a wider
    instruction set gets a loop of its own. */
[[gnu::always_inline]] inline double sumOfSquares (const float* d, int n) noexcept
{
    EightSquareSums s;
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            s.add (j, d[i + j]);

    for (; i < n; ++i)
        s.add (0, d[i]);

    return s.total();
}
