#include "dsp/PeriodRemainder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** The same bits: +0 and -0 differ, and a NaN equals a NaN. */
    bool sameBits (float a, float b)
    {
        if (std::isnan (a) && std::isnan (b))
            return true;

        juce::uint32 x = 0, y = 0;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }
} // namespace

// The oscillators wrap their phase on every sample with it, and their sound must stay what
// std::fmod made it: every result is std::fmod's, bit for bit.
TEST (PeriodRemainder, GivesStdFmodBitForBit)
{
    constexpr float twoPi = 6.2831855f;
    const float inf = std::numeric_limits<float>::infinity();

    const float periods[] = { twoPi, 100.0f, 1.0f, 3.0e-3f };

    for (const float period : periods)
    {
        // The edges of the fast cases, and what lies beyond them.
        const float edges[] = { 0.0f, -0.0f, period, -period, 2.0f * period, -2.0f * period,
                                std::nextafter (period, 0.0f), std::nextafter (period, inf),
                                std::nextafter (2.0f * period, 0.0f), std::nextafter (2.0f * period, inf),
                                std::nextafter (-period, 0.0f), std::nextafter (-period, -inf),
                                1.0e-30f, -1.0e-30f, 7.5f * period, -7.5f * period, 1.0e9f, -1.0e9f,
                                inf, -inf, std::numeric_limits<float>::quiet_NaN() };

        for (const float x : edges)
            EXPECT_TRUE (sameBits (PeriodRemainder::of (x, period), std::fmod (x, period))) << x << " mod " << period;

        juce::Random random (7);

        for (int i = 0; i < 20000; ++i)
        {
            const float x = (random.nextFloat() * 6.0f - 3.0f) * period;
            ASSERT_TRUE (sameBits (PeriodRemainder::of (x, period), std::fmod (x, period))) << x << " mod " << period;
        }
    }

    // Whole sample indexes into a table, as the sine reads it.
    for (float whole = -250.0f; whole <= 250.0f; whole += 1.0f)
        ASSERT_TRUE (sameBits (PeriodRemainder::of (whole, 100.0f), std::fmod (whole, 100.0f))) << whole;
}
