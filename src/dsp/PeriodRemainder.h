#pragma once

#include <cmath>

//==============================================================================
/**
    The remainder of a phase or index after whole periods, as std::fmod gives it, without the
    library call in the cases a running oscillator meets on nearly every sample. Pure; any
    thread, the audio thread included.
*/
struct PeriodRemainder
{
    /** std::fmod (x, period) for a period > 0, bit for bit: within one period below zero or
        two above it the result needs no division (x - period is exact for period <= x < 2 period),
        anything else goes to std::fmod. */
    static float of (float x, float period) noexcept
    {
        if (x >= 0.0f)
        {
            if (x < period)
                return x;

            if (x < 2.0f * period)
                return x - period;
        }
        else if (x > -period)
        {
            return x;
        }

        return std::fmod (x, period);
    }
};
