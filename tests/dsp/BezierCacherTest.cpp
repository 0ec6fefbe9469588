/*
 * Checks the cached curve an envelope phase follows from 0 to 1: table size, shape and the values
 * read at and beyond its end. A curve is built on a slope parameter, and setting the end point in
 * milliseconds fills a table with one entry per whole millisecond, which reads then interpolate.
 * The expected shape comes from a separate Bezier formula.
 */
#include "dsp/BezierCacher.h"
#include "support/ParamTestFixture.h"

#include "params/ParameterReferencer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** The quadratic Bezier from 0 to 1 with its control point at height s, at u in 0..1. */
    double bezier (double s, double u)
    {
        // With s = 0.5 the terms reduce to u, the straight line. The control point sits halfway
        // along the time axis, so u is also the fraction of the time.
        return 2.0 * s * u * (1.0 - u) + u * u;
    }

    class BezierCacherTest : public gktest::ParamTestFixture
    {
    protected:
        BezierCacherTest()
        {
            // This range makes 0 % the middle, so the normalised slope can serve directly as the
            // height s.
            slope.setRange (-100.0f, 100.0f);
        }

        MidiParam slope { "Slope", { 0.0f, 1.0f } };
    };
} // namespace

//==============================================================================
TEST_F (BezierCacherTest, TableSpansTheEndPointAndReadsOneFromItsLastMillisecond)
{
    BezierCacher curve (slope);
    EXPECT_EQ (curve.values.size(), 0);
    EXPECT_EQ (curve.endPoint.load(), 0.0f);
    EXPECT_FALSE (curve.inverted);

    // Ten milliseconds need entries 0 to 10, hence 11. From 9 ms on the read is exactly 1, where
    // interpolating a straight line would give 0.95 at 9.5. A length of 12.3 rounds up to 13,
    // hence 14 entries.
    curve.setEndPoint (10.0f);
    EXPECT_EQ (curve.values.size(), 11);
    EXPECT_EQ (curve.getCachedValueAt (0.0f), 0.0f);
    EXPECT_EQ (curve.getCachedValueAt (9.5f), 1.0f);
    EXPECT_EQ (curve.getCachedValueAt (20.0f), 1.0f);

    // A fractional length rounds the table up.
    curve.setEndPoint (12.3f);
    EXPECT_EQ (curve.values.size(), 14);
}

TEST_F (BezierCacherTest, SlopeBendsTheCurveAsAQuadraticBezier)
{
    // s is (slope + 100) / 200, and inverting gives 1 - s: -40 % is 0.3, inverted 0.7.
    struct Case { float slopePercent; bool inverted; double s; };
    const Case cases[] = {
        { 0.0f, false, 0.5 },   // the straight line
        { 100.0f, false, 1.0 }, // 2u - u^2: fast start
        { -100.0f, false, 0.0 },// u^2: slow start
        { 100.0f, true, 0.0 },  // mirrored
        { -100.0f, true, 1.0 },
        { 40.0f, false, 0.7 },
        { -40.0f, true, 0.7 },
    };

    for (const auto& c : cases)
    {
        // Slope and inversion are set before the end point, because setting the end point fills
        // the table.
        slope.setParamValue (c.slopePercent);
        BezierCacher curve (slope);
        curve.inverted = c.inverted;
        curve.setEndPoint (10.0f);

        // Within the table the value is the chord between the curve's whole-millisecond points.
        for (float x = 0.0f; x <= 9.0f; x += 0.25f)
        {
            // With s = 1 and x = 2.5 the neighbours are 0.36 and 0.51, so 0.435 is expected, not
            // the true curve's 0.4375. On a whole millisecond both indices match and the chord
            // term vanishes.
            const double i0 = std::floor (x), i1 = std::ceil (x);
            const double expected = bezier (c.s, i0 / 10.0) + (bezier (c.s, i1 / 10.0) - bezier (c.s, i0 / 10.0)) * (x - i0);
            EXPECT_NEAR (curve.getCachedValueAt (x), expected, 1.0e-6) << c.slopePercent << (c.inverted ? " inverted at " : " at ") << x;
        }
    }

    // The numbers to hold on to.
    slope.setParamValue (0.0f);
    BezierCacher straight (slope);
    straight.setEndPoint (10.0f);
    EXPECT_FLOAT_EQ (straight.getCachedValueAt (2.5f), 0.25f);

    slope.setParamValue (100.0f);
    BezierCacher fast (slope), mirrored (slope);
    mirrored.inverted = true;
    fast.setEndPoint (10.0f);
    mirrored.setEndPoint (10.0f);
    EXPECT_FLOAT_EQ (fast.getCachedValueAt (5.0f), 0.75f);
    EXPECT_FLOAT_EQ (mirrored.getCachedValueAt (5.0f), 0.25f);
}

TEST_F (BezierCacherTest, ShorterEndPointKeepsTheLongerTableAndEndsAtTheNewLength)
{
    BezierCacher curve (slope);
    curve.setEndPoint (100.0f);
    EXPECT_NEAR (curve.getCachedValueAt (50.0f), 0.5f, 1.0e-6f);

    // The table keeps its 101 entries, but reads must follow the new length: 2.5 of 5 ms is 0.5.
    curve.setEndPoint (5.0f);
    EXPECT_EQ (curve.values.size(), 101);
    EXPECT_NEAR (curve.getCachedValueAt (2.5f), 0.5f, 1.0e-6f);

    // Entries of the longer curve may remain behind the new end, where 50 ms once read 0.5. None
    // of them may show through.
    for (float x : { 5.0f, 5.5f, 7.25f, 50.0f, 98.6f, 100.0f, 150.0f })
        EXPECT_FLOAT_EQ (curve.getCachedValueAt (x), 1.0f) << x;
}

TEST_F (BezierCacherTest, RegrowingToTheLongestPhaseDoesNotReallocate)
{
    BezierCacher curve (slope);
    curve.setEndPoint (1.0f);
    const float* storage = curve.values.getRawDataPointer();

    // The table needs one entry more than its length in milliseconds, so this fills the reserve
    // exactly. The unchanged pointer proves that growing did not allocate.
    curve.setEndPoint ((float) (BezierCacher::reservedEntries - 1));
    EXPECT_EQ (curve.values.size(), BezierCacher::reservedEntries);
    EXPECT_EQ (curve.values.getRawDataPointer(), storage);
    EXPECT_NEAR (curve.getCachedValueAt (5000.0f), 0.5f, 1.0e-6f);
}

TEST_F (BezierCacherTest, LengthThatIsNotPositiveReadsTheEndValue)
{
    BezierCacher curve (slope);

    // NaN compares false with every number, so a plain test for zero or less would miss it.
    // Position 0 normally reads 0, but a phase without length is already at its end.
    for (float length : { 0.0f, -5.0f, std::nanf ("") })
    {
        curve.setEndPoint (length);
        EXPECT_EQ (curve.calculateValueAt (0.0f), 1.0f) << length;
        EXPECT_EQ (curve.getCachedValueAt (0.0f), 1.0f) << length;
    }
}
