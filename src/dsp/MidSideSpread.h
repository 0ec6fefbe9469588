#pragma once

//==============================================================================
/**
    The stereo width of a pair by mid and side: left = mid - e x side, right = mid + e x side, with
    mid and side half the sum and half the difference (right - left). e = 1 leaves the pair as it
    is, 0 makes it mono, 2 doubles the side. Pure; any thread, the audio thread included.
*/
struct MidSideSpread
{
    static void pair (float& left, float& right, float e) noexcept
    {
        const float mid = (left + right) * 0.5f, side = (right - left) * 0.5f;
        left = mid - e * side;
        right = mid + e * side;
    }

    /** n pairs in place. */
    static void apply (float* left, float* right, int n, float e) noexcept
    {
        for (int i = 0; i < n; ++i)
            pair (left[i], right[i], e);
    }
};
