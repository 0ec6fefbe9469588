/*
 * Checks a relative float comparison on both sides of its tolerance, then runs the vector routines
 * on 37-sample arrays against values worked out one element at a time. The arithmetic routines
 * change their first array in place, so each call builds on the last and the expected values hold
 * for that order only.
 */
#include "core/FloatCompare.h"
#include "core/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ApproximatelyEqualRelative, ScalesByTheLargerMagnitude)
{
    const float eps = std::numeric_limits<float>::epsilon();

    // One step above 1 must pass and four must not, which puts the tolerance between those two.
    EXPECT_TRUE (approximatelyEqualRelative (1.0f, 1.0f + eps));
    EXPECT_FALSE (approximatelyEqualRelative (1.0f, 1.0f + 4 * eps));

    // negative values: JUCE 7.0.5's version fails these
    EXPECT_TRUE (approximatelyEqualRelative (-1000.0f, std::nextafter (-1000.0f, -2000.0f)));
    EXPECT_FALSE (approximatelyEqualRelative (-1.0f, -2.0f));

    // Against zero the difference equals the larger magnitude, so a purely relative test would
    // reject both values. The smallest normal float must still pass, while 1e-30 counts as
    // different.
    EXPECT_TRUE (approximatelyEqualRelative (0.0f, std::numeric_limits<float>::min()));
    EXPECT_FALSE (approximatelyEqualRelative (0.0f, 1.0e-30f));
}

TEST (VectorOps, MatchANaiveLoop)
{
    constexpr int n = 37; // odd length exercises the scalar tail
    float a[n], b[n], expected[n];

    for (int i = 0; i < n; ++i)
    {
        a[i] = (float) i * 0.5f - 3.0f;
        b[i] = (float) (n - i) * 0.25f;
    }

    // Worked out before the calls overwrite a. For i = 0, a is -3 and b is 9.25, giving 6.25 *
    // 9.25 * 2 + 4.625 = 120.25.
    for (int i = 0; i < n; ++i)
        expected[i] = (a[i] + b[i]) * b[i] * 2.0f + b[i] * 0.5f;

    VectorOps::add (a, b, n);
    VectorOps::multiply (a, b, n);
    VectorOps::scale (a, 2.0f, n);
    VectorOps::scaleAdd (a, b, 0.5f, n);

    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ (a[i], expected[i]) << i;

    // The destination comes first: b takes the result before a is cleared.
    VectorOps::copy (b, a, n);
    VectorOps::clear (a, n);

    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (a[i], 0.0f);
        EXPECT_FLOAT_EQ (b[i], expected[i]);
    }
}

// The safety guard's scan: one sample past the limit, an infinity or a NaN fails it wherever it
// lies, in the vector body or the scalar tail, and the limit itself passes.
TEST (VectorOps, AllWithinFindsASampleBeyondTheLimitAnywhere)
{
    constexpr int n = 37;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { float value; bool within; };
    const Case cases[] { { 20.0f, true }, { -20.0f, true }, { 20.001f, false }, { -20.001f, false },
                         { inf, false }, { -inf, false }, { nan, false } };

    for (const auto& c : cases)
    {
        for (const int at : { 0, 7, 8, 19, 31, 32, 36 })
        {
            float a[n];

            // The filler stays within 19, so the planted value alone decides the outcome.
            for (int i = 0; i < n; ++i)
                a[i] = std::sin ((float) i) * 19.0f;

            a[at] = c.value;
            EXPECT_EQ (VectorOps::allWithin (a, n, 20.0f), c.within) << c.value << " at " << at;
        }
    }

    EXPECT_TRUE (VectorOps::allWithin (nullptr, 0, 20.0f));
}
