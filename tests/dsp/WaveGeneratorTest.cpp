/*
 * Checks an oscillator against closed-form shapes, Fourier coefficients and hand-worked numbers,
 * then tests its display feed, ramps and scene saving. Samples come about in a set order:
 * moveAngleForward steps the phase, the ramps and the display counter, warpAngle bends the phase
 * and wraps it into one cycle, and getValueAt turns it into a value. The tests build their own
 * oscillators and write fields such as angle and angleDelta directly, so they start from a known
 * phase and step. Scene tests go through saveScene and loadScene, then read the state back through
 * getters.
 */
#include "dsp/WaveGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    // Kept as a float because the wrap expectations are worked out in float and compared to within
    // a few ulps.
    constexpr float twoPiF = 6.2831855f;

    /** The ideal shapes, a in 0..2pi. */
    double analytic (int type, double a)
    {
        switch (type)
        {
            case WaveGenerator::sine:     return std::sin (a);
            // Both saws start at 0 and jump in mid-cycle. This one falls to -1 at pi, jumps to 1
            // and falls back to 0: pi/2 gives -0.5 and 3pi/2 gives 2 - 1.5 = 0.5. The strict
            // comparison gives pi itself to the second half.
            case WaveGenerator::sawDown:  return a < pi ? -a / pi : 2.0 - a / pi;
            case WaveGenerator::sawUp:    return a < pi ? a / pi : a / pi - 2.0;
            case WaveGenerator::triangle: return a <= pi / 2 ? 2 * a / pi : (a <= 3 * pi / 2 ? 2 - 2 * a / pi : 2 * a / pi - 4);
            case WaveGenerator::square:   return a < pi ? 1.0 : -1.0;
            default:                      return 0.0;
        }
    }

    /** Renders n samples the way owners do: advance, warp, evaluate. */
    std::vector<float> render (WaveGenerator& osc, int n)
    {
        std::vector<float> out ((size_t) n);

        for (auto& v : out)
        {
            // Advancing comes first, so out[0] lies one step past the starting angle. Tests that
            // work out the phase of sample i must therefore use i + 1 steps.
            osc.moveAngleForward (1);
            v = osc.getValueAt (osc.warpAngle (osc.angle));
        }

        return out;
    }

    // Empties the queue in one read: its total size is 512, so the buffer is large enough, and the
    // resize cuts it to the count that was really read.
    std::vector<float> drain (LockFreeQueue& q)
    {
        std::vector<float> out (512);
        out.resize ((size_t) q.readFrom (out.data(), 512));
        return out;
    }
} // namespace

//==============================================================================
TEST (WaveGenerator, StartsAsDescribed)
{
    WaveGenerator osc;
    EXPECT_EQ (osc.getWaveType(), WaveGenerator::square);
    EXPECT_EQ (osc.blepMode, 2);
    EXPECT_EQ (osc.getBlepOvertoneDepth(), 128.0f);
    EXPECT_EQ (osc.angle, 0.01f);
    EXPECT_EQ (osc.currentAngleDelta, 0.1f);
    EXPECT_TRUE (osc.isHardSync());
    EXPECT_EQ (osc.displayQueue.getTotalSize(), 512);

    // Both ramps take 2205 samples at 44100 Hz.
    osc.pitchRamp.setTargetValue (2.0f);
    // Stops one sample short of the end, so that the next single step shows the ramp length is
    // exactly 2205 samples, or 0.05 s.
    osc.pitchRamp.skip (2204);
    EXPECT_TRUE (osc.pitchRamp.isSmoothing());
    osc.pitchRamp.skip (1);
    EXPECT_FALSE (osc.pitchRamp.isSmoothing());
}

TEST (WaveGenerator, SineTableHoldsOneCycleInHundredEntries)
{
    WaveGenerator osc;
    ASSERT_EQ (sinArray.size(), 100);
    EXPECT_EQ (sinArray[0], 0.0f);

    // The factor is 2pi / 100, so entry 25 is the peak. The end of the cycle has no entry of its
    // own; it equals entry 0.
    for (int k = 0; k < 100; ++k)
        EXPECT_NEAR (sinArray[k], std::sin (k * 0.06283186), 1.0e-5) << k;
}

TEST (WaveGenerator, ShapesTakeTheirValuesAtKeyAngles)
{
    struct Case { int type; float angle; float expected; };
    const float p = juce::MathConstants<float>::pi;

    // At a jump the value belongs to the half that follows, hence 1 for sawDown and -1 for sawUp
    // and square at pi. Type 17 is no known wave and must give 0.
    const Case cases[] = {
        { WaveGenerator::sine,     0.0f,          0.0f },
        { WaveGenerator::square,   0.0f,          1.0f },
        { WaveGenerator::square,   p,            -1.0f },
        { WaveGenerator::sawDown,  0.0f,          0.0f },
        { WaveGenerator::sawDown,  p,             1.0f },
        { WaveGenerator::sawUp,    p,            -1.0f },
        { WaveGenerator::triangle, 0.0f,          0.0f },
        { WaveGenerator::triangle, p / 2.0f,      1.0f },
        { WaveGenerator::triangle, p,             0.0f },
        { WaveGenerator::triangle, 1.5f * p,     -1.0f },
        { 17,                      1.0f,          0.0f },
    };

    WaveGenerator osc;

    for (const auto& c : cases)
    {
        osc.setWaveType (c.type);
        EXPECT_NEAR (osc.getValueAt (c.angle), c.expected, 1.0e-6f) << "type " << c.type << " at " << c.angle;
    }
}

TEST (WaveGenerator, SineJustBelowTwoPiInterpolatesTheLastAndFirstEntries)
{
    WaveGenerator osc;
    osc.setWaveType (WaveGenerator::sine);
    // This is table position 99.5, halfway between the last entry and the end of the cycle. The
    // upper neighbour has to wrap to entry 0, giving about -0.031; reading on would run past the
    // table.
    const float a = twoPiF * 99.5f / 100.0f;
    EXPECT_NEAR (osc.getValueAt (a), 0.5f * (sinArray[99] + sinArray[0]), 1.0e-6f);
}

TEST (WaveGenerator, ShapesFollowTheirIdealCurveOverTheCycle)
{
    WaveGenerator osc;

    for (int type = WaveGenerator::sine; type <= WaveGenerator::square; ++type)
    {
        osc.setWaveType (type);
        // The table sine is linear between 100 points: at most (2pi/100)^2 / 8 off.
        const double tolerance = type == WaveGenerator::sine ? 5.0e-4 : 2.0e-6;

        for (int i = 0; i < 1000; ++i)
        {
            // The offset of 0.37 keeps samples off the jumps. Without it i = 500 would land on pi,
            // where float rounding could pick the other side and differ by 2.
            const double a = (i + 0.37) * 2.0 * pi / 1000.0;
            ASSERT_NEAR (osc.getValueAt ((float) a), analytic (type, a), tolerance) << "type " << type << " at " << a;
        }
    }
}

TEST (WaveGenerator, ShapesHaveTheFundamentalOfTheirFourierSeries)
{
    // One cycle rendered at 4800 samples per period; the fundamental's sine and cosine parts give
    // amplitude and phase: sin a, -(2/pi) sin a, (2/pi) sin a, (8/pi^2) sin a, (4/pi) sin a.
    const double expectedSine[] = { 1.0, -2.0 / pi, 2.0 / pi, 8.0 / (pi * pi), 4.0 / pi };
    const int period = 4800;

    for (int type = WaveGenerator::sine; type <= WaveGenerator::square; ++type)
    {
        WaveGenerator osc;
        osc.setWaveType (type);
        osc.angle = 0.0f;
        osc.angleDelta = (float) (2.0 * pi / period);

        double sinPart = 0.0, cosPart = 0.0, mean = 0.0;

        for (int i = 0; i < period; ++i)
        {
            // Read before the advance, so the sine and cosine weights use the same phase as the
            // value. Unlike render, this loop evaluates first and so starts at phase 0.
            const double a = osc.angle;
            const double v = osc.getValueAt (osc.warpAngle (osc.angle));
            // Over a full cycle sin squared sums to period / 2, so the factor 2 / period makes a
            // unit sine come out as 1.
            sinPart += v * std::sin (a) * 2.0 / period;
            cosPart += v * std::cos (a) * 2.0 / period;
            mean += v / period;
            osc.moveAngleForward (1);
        }

        // The tolerance leaves room for a jump that lands one sample off: for the square that
        // changes the cosine part by 2 * 2 / 4800, about 0.0008.
        EXPECT_NEAR (sinPart, expectedSine[type], 2.0e-3) << "type " << type;
        EXPECT_NEAR (cosPart, 0.0, 2.0e-3) << "type " << type;
        EXPECT_NEAR (mean, 0.0, 2.0e-3) << "type " << type;
    }
}

TEST (WaveGenerator, RenderedShapesRepeatWithTheirPeriod)
{
    const int period = 480; // 100 Hz at 48 kHz

    for (int type = WaveGenerator::sine; type <= WaveGenerator::square; ++type)
    {
        WaveGenerator osc;
        osc.setWaveType (type);
        osc.angle = 0.1f;
        osc.angleDelta = (float) (2.0 * pi / period);

        const auto v = render (osc, 10 * period);

        // Edges are where a phase error of a few ulps flips the value: skip samples next to them.
        int compared = 0;

        for (int i = 0; i + period < (int) v.size(); ++i)
        {
            // Works out the phase of sample i in double, apart from the oscillator's own float
            // sum, so accumulated rounding cannot move the skipped zones.
            const double a = std::fmod (0.1 + (i + 1) * 2.0 * pi / period, 2.0 * pi);
            const bool nearEdge = std::abs (a - pi) < 0.02 || a < 0.02 || a > 2.0 * pi - 0.02;

            // Sine and triangle have no jumps, so they are compared at every sample.
            if (type != WaveGenerator::sine && type != WaveGenerator::triangle && nearEdge)
                continue;

            ASSERT_NEAR (v[(size_t) (i + period)], v[(size_t) i], 1.0e-3) << "type " << type << " sample " << i;
            ++compared;
        }

        // Makes sure the skipping has not emptied the test. A step is about 0.0131 rad, so 3
        // samples fall near an edge and 6 are lost per period: of 4320 pairs 4266 remain, above
        // the 3840 asked for.
        EXPECT_GT (compared, 8 * period);

        // Ten periods: the square changes sign twenty times.
        if (type == WaveGenerator::square)
        {
            // The run starts just after 0.1 and ends ten cycles later, so it passes pi ten times
            // and the wrap ten times.
            int changes = 0;

            for (size_t i = 1; i < v.size(); ++i)
                changes += (v[i] > 0) != (v[i - 1] > 0) ? 1 : 0;

            EXPECT_EQ (changes, 20);
        }
    }
}

TEST (WaveGenerator, RandomWalkStepsFollowTheFrequencyAndStayInRange)
{
    WaveGenerator osc;
    osc.setWaveType (WaveGenerator::randomWalk);

    // The walk's step scales with angleDelta, so at zero it must hold lastValue however often it
    // is asked.
    osc.angleDelta = 0.0f;
    osc.lastValue = 0.3f;

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (osc.getValueAt (1.0f), 0.3f);

    // The step limit is ten times angleDelta, here 0.01. The angle passed in stays the same, so
    // the changes come from the stored lastValue: for this type, calling getValueAt moves the
    // state on.
    osc.angleDelta = 0.001f;
    float previous = osc.lastValue;

    for (int i = 0; i < 10000; ++i)
    {
        const float v = osc.getValueAt (1.0f);
        ASSERT_LE (std::abs (v - previous), 0.01f + 1.0e-6f);
        ASSERT_LE (std::abs (v), 1.0f);
        previous = v;
    }

    // At the top a rising step stays at 1.
    osc.angleDelta = 1.0f;
    // Steps are now a thousand times larger and would leave the range without a limit. The
    // direction is random, so one call would prove little; lastValue is put back to the top before
    // each try.
    for (int i = 0; i < 200; ++i)
    {
        osc.lastValue = 1.0f;
        const float v = osc.getValueAt (0.0f);
        ASSERT_LE (v, 1.0f);
    }
}

// The warp is angle + skew * cos (angle), wrapped into 0..2pi. With no skew just the wrap is left:
// 7 becomes about 0.717.
TEST (WaveGenerator, WarpBendsThePhaseAndWrapsIntoOneCycle)
{
    WaveGenerator osc;
    EXPECT_FLOAT_EQ (osc.warpAngle (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (osc.warpAngle (-0.1f), twoPiF - 0.1f);
    EXPECT_FLOAT_EQ (osc.warpAngle (7.0f), 7.0f - twoPiF);

    osc.setSkew (0.5f);
    EXPECT_FLOAT_EQ (osc.warpAngle (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (osc.warpAngle (2.0f), 2.0f + 0.5f * std::cos (2.0f));

    // At angle 0 the cosine is 1, so the bent phase is -0.5 and has to wrap to about 5.783 before
    // a shape can use it.
    osc.setSkew (-0.5f);
    EXPECT_FLOAT_EQ (osc.warpAngle (0.0f), twoPiF - 0.5f);
}

//==============================================================================
TEST (WaveGenerator, MoveForwardFeedsTheDisplayEveryTwentySamples)
{
    WaveGenerator osc;
    osc.setWaveType (WaveGenerator::sine);
    osc.angle = 1.0f;
    osc.angleDelta = 0.01f;

    const float start = osc.angle;
    // A move of n samples pushes (n - displayCounter) / 20 values, rounded down, the first
    // displayCounter samples in. From 0, 30 samples give one value at the start angle, and the
    // counter becomes (0 + 30) % 20 = 10.
    osc.moveAngleForward (30);
    auto pushed = drain (osc.displayQueue);
    ASSERT_EQ (pushed.size(), 1u);
    EXPECT_FLOAT_EQ (pushed[0], osc.getValueAt (start));
    EXPECT_EQ (osc.displayCounter, 10);

    // Now (30 - 10) / 20 gives one value, 10 samples in, and the counter returns to (10 + 30) % 20
    // = 0. The grid thus carries over from call to call.
    const float second = osc.angle;
    osc.moveAngleForward (30);
    pushed = drain (osc.displayQueue);
    ASSERT_EQ (pushed.size(), 1u);
    EXPECT_FLOAT_EQ (pushed[0], osc.getValueAt (second + 10.0f * 0.01f));
    EXPECT_EQ (osc.displayCounter, 0);

    osc.moveAngleForward (19);
    EXPECT_TRUE (drain (osc.displayQueue).empty());
    EXPECT_EQ (osc.displayCounter, 19);

    osc.moveAngleForward (65); // from 19: (65 - 19) / 20 values, at 19 and 39 samples in
    EXPECT_EQ (drain (osc.displayQueue).size(), 2u);
    EXPECT_EQ (osc.displayCounter, 4);
}

// With no graph reading, the queue fills and further values are not worked out: the wave goes
// on as before, and once a reader frees room the values arrive on the same 20-sample grid as
// with a reader all along.
TEST (WaveGenerator, AFullDisplayQueueLeavesTheWaveAndItsGridAsTheyWere)
{
    WaveGenerator read, unread;

    for (auto* osc : { &read, &unread })
    {
        osc->setWaveType (WaveGenerator::sine);
        osc->angleDelta = 0.013f;
    }

    for (int block = 0; block < 800; ++block)   // about 700 values; the queue holds 511
    {
        // The blocks are not a multiple of 20, so the counter varies between calls. Both
        // oscillators do the same float additions, which is why their angles can be compared
        // exactly.
        read.moveAngleForward (37);
        drain (read.displayQueue);
        unread.moveAngleForward (37);
        ASSERT_EQ (unread.angle, read.angle);
    }

    // Confirms that the queue really was full; otherwise the comparison below would not test the
    // skipped values.
    EXPECT_EQ (unread.displayQueue.getFreeSpace(), 0);
    drain (unread.displayQueue);

    // 800 * 37 samples bring the counter back to 0, so these blocks start from counters 0, 17 and
    // 14 and push one value each. They match only if the counter kept running while the queue was
    // full.
    for (int block = 0; block < 3; ++block)
    {
        read.moveAngleForward (37);
        unread.moveAngleForward (37);
        EXPECT_EQ (drain (unread.displayQueue), drain (read.displayQueue));
    }
}

TEST (WaveGenerator, MoveForwardAdvancesPhaseAndBothRamps)
{
    WaveGenerator osc;
    osc.angle = 1.0f;
    osc.angleDelta = 0.002f;
    osc.pitchRamp.setTargetValue (2.0f);
    // This sets just the target; moveAngleForward hands it to the phaseAngle ramp, so no separate
    // followPhaseTarget call is needed here.
    osc.setPhaseAngleTarget (0.441f); // 0.0002 rad per sample over 2205 samples

    osc.moveAngleForward (1000);
    EXPECT_NEAR (osc.pitchRamp.getCurrentValue(), 1.0f + 1000.0f / 2205.0f, 1.0e-4f);
    // The pitch ramp does not scale the advance; the phase ramp adds its own step.
    EXPECT_NEAR (osc.angle, 1.0f + 1000 * 0.002f + 1000 * 0.0002f, 1.0e-4f);

    // Runs well past the 1205 ramp samples that are left. The phase ramp must add its remainder
    // and then stop, 0.441 in total: 1 + 12 + 0.441 = 13.441, which wraps to about 0.875.
    osc.moveAngleForward (5000);
    EXPECT_EQ (osc.pitchRamp.getCurrentValue(), 2.0f);
    EXPECT_EQ (osc.phaseAngle.getCurrentValue(), 0.441f);
    EXPECT_NEAR (osc.angle, std::fmod (1.0f + 6000 * 0.002f + 0.441f, twoPiF), 1.0e-3f);
}

TEST (WaveGenerator, MoveForwardByNothingChangesNothing)
{
    WaveGenerator osc;
    osc.angleDelta = 0.01f;
    // A value other than zero, so that a reset of the counter would show.
    osc.displayCounter = 7;
    osc.pitchRamp.setTargetValue (3.0f);

    osc.moveAngleForward (0);
    EXPECT_EQ (osc.angle, 0.01f);
    EXPECT_EQ (osc.displayCounter, 7);
    EXPECT_EQ (osc.pitchRamp.getCurrentValue(), 1.0f);

    // Without an increment the oscillator stands still as well.
    osc.angleDelta = 0.0f;
    osc.moveAngleForward (100);
    EXPECT_EQ (osc.angle, 0.01f);
    EXPECT_EQ (osc.displayCounter, 7);
}

TEST (WaveGenerator, ChangingTheWaveTypeDropsPendingSteps)
{
    WaveGenerator osc;
    // The oscillator starts as a square, so setting sawUp below is a real change, and a step
    // queued for the old shape must not outlive it.
    osc.blepGenerator.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f });
    osc.setWaveType (WaveGenerator::sawUp);
    EXPECT_EQ (osc.getWaveType(), WaveGenerator::sawUp);
    EXPECT_EQ (osc.blepGenerator.getNumPendingBleps(), 0);
}

//==============================================================================
TEST (WaveGenerator, SceneRoundTripsEveryKey)
{
    WaveGenerator a;
    a.setWaveType (WaveGenerator::triangle);
    // The tone ratio is absolute and includes the master pitch: 5 + 7 semitones make it 2. The
    // scene stores the distance between the two, so toneOffset must read 7, not 12.
    a.setMasterPitchOffset (std::pow (2.0f, 5.0f / 12.0f));
    a.setToneRatio (a.getMasterPitchOffset() * std::pow (2.0f, 7.0f / 12.0f));
    a.setVolume (0.7f);
    a.setPan (0.2f);
    a.setSkew (-0.4f);
    a.setBlepOvertoneDepth (32.0f);
    a.setPhaseAngleTarget (1.25f);
    a.setStereo (true);
    a.setHardSync (false);

    juce::ValueTree scene ("Automator");
    a.saveScene (scene);

    const char* keys[] = { "waveType", "masterPitchOffset", "volume", "pan", "skew", "blepOvertoneDepth",
                           "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    ASSERT_EQ (scene.getNumProperties(), 10);

    // The order of the properties is checked as well as their names, so adding or moving a key in
    // saveScene breaks this test.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (scene.getPropertyName (i).toString(), keys[i]);

    EXPECT_TRUE (scene["waveType"].isInt());
    EXPECT_TRUE (scene["stereo"].isBool());
    EXPECT_NEAR ((double) scene["toneOffset"], 7.0, 1.0e-4);

    WaveGenerator b;
    // Leaves a step pending, so the check after loading can tell that loadScene clears it.
    b.blepGenerator.addBlep ({});
    b.loadScene (scene);

    EXPECT_EQ (b.getWaveType(), WaveGenerator::triangle);
    EXPECT_EQ (b.blepGenerator.getNumPendingBleps(), 0);
    EXPECT_FLOAT_EQ (b.getMasterPitchOffset(), a.getMasterPitchOffset());
    // Looser than its neighbours because the ratio is turned into semitones on saving and back
    // into a ratio on loading.
    EXPECT_NEAR (b.getToneRatio(), a.getToneRatio(), 1.0e-5f);
    EXPECT_FLOAT_EQ (b.getVolume(), 0.7f);
    EXPECT_FLOAT_EQ (b.getPan(), 0.2f);
    EXPECT_FLOAT_EQ (b.getSkew(), -0.4f);
    EXPECT_FLOAT_EQ (b.getBlepOvertoneDepth(), 32.0f);
    EXPECT_FLOAT_EQ (b.getPhaseAngleTarget(), 1.25f);
    // Loading sets the target alone; the ramp starts moving when the oscillator follows it.
    b.followPhaseTarget();
    EXPECT_TRUE (b.phaseAngle.isSmoothing()); // ramps to the saved offset
    EXPECT_TRUE (b.isStereo());
    EXPECT_TRUE (b.isHardSync()); // loading always turns hard sync on
}

TEST (WaveGenerator, SceneWithoutKeysGivesTheLoadDefaults)
{
    WaveGenerator osc;
    // These values differ from the load defaults, to show which settings an empty scene resets and
    // which it keeps. The tone ratio goes from 3 to the master's 1, as a missing toneOffset means
    // no distance between them.
    osc.setMasterPitchOffset (2.0f);
    osc.setToneRatio (3.0f);
    osc.setVolume (0.5f);
    osc.setStereo (true);
    osc.setHardSync (false);

    osc.loadScene (juce::ValueTree ("Empty"));

    EXPECT_EQ (osc.getWaveType(), WaveGenerator::sine);
    EXPECT_EQ (osc.getMasterPitchOffset(), 1.0f);
    EXPECT_EQ (osc.getToneRatio(), osc.getMasterPitchOffset());
    EXPECT_EQ (osc.getVolume(), 0.5f); // missing keys keep the present value
    EXPECT_EQ (osc.getBlepOvertoneDepth(), 64.0f);
    EXPECT_FALSE (osc.isStereo());
    EXPECT_TRUE (osc.isHardSync());
    osc.followPhaseTarget();
    EXPECT_FALSE (osc.phaseAngle.isSmoothing());
}

TEST (WaveGenerator, SceneWithTheSameOffsetTargetStartsNoRamp)
{
    WaveGenerator osc;
    osc.setPhaseAngleTarget (0.5f);
    // Puts the ramp on its target, so any smoothing seen later must come from loading the scene.
    osc.phaseAngle.setCurrentAndTargetValue (0.5f);

    juce::ValueTree scene ("S");
    // Floats near 0.5 are about 6e-8 apart, so this double becomes exactly 0.5f. Comparing as
    // doubles would see a change and start a ramp.
    scene.setProperty ("phaseAngleTarget", 0.5 + 1.0e-9, nullptr); // equal within float precision
    osc.loadScene (scene);
    osc.followPhaseTarget();
    EXPECT_FALSE (osc.phaseAngle.isSmoothing());
    EXPECT_EQ (osc.getPhaseAngleTarget(), 0.5f);
}

TEST (WaveGenerator, MalformedSceneValuesAreIgnored)
{
    WaveGenerator osc;
    osc.setVolume (0.8f);

    juce::ValueTree scene ("S");
    // Each value is bad in its own way: not a number, a negative ratio, infinity, and a type far
    // beyond the int range. The first three leave volume 0.8 and both ratios at 1.
    scene.setProperty ("volume", std::numeric_limits<double>::quiet_NaN(), nullptr);
    scene.setProperty ("masterPitchOffset", -2.0, nullptr);
    scene.setProperty ("toneOffset", std::numeric_limits<double>::infinity(), nullptr);
    scene.setProperty ("waveType", 1.0e12, nullptr);
    osc.loadScene (scene);

    EXPECT_EQ (osc.getVolume(), 0.8f);
    EXPECT_EQ (osc.getMasterPitchOffset(), 1.0f);
    EXPECT_EQ (osc.getToneRatio(), 1.0f);
    EXPECT_EQ (osc.getValueAt (1.0f), 0.0f); // an unknown type renders silence

    // Scenes read back from XML carry their numbers as text.
    juce::ValueTree text ("S");
    text.setProperty ("waveType", "4", nullptr);
    text.setProperty ("pan", "0.25", nullptr);
    // Loads into the same oscillator, which also shows that a valid type brings it back from the
    // unknown one. 0.25 is exact in float, so the pan can be compared without tolerance.
    osc.loadScene (text);
    EXPECT_EQ (osc.getWaveType(), WaveGenerator::square);
    EXPECT_EQ (osc.getPan(), 0.25f);
}
