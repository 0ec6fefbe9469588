#include "dsp/WaveformCacher.h"
#include "support/LockHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    /** value (x) = x * scale, counting every computation. */
    class LineCurve : public WaveformCacher
    {
    public:
        explicit LineCurve (int length, float initialScale = 0.01f)
            : scale (initialScale)
        {
            resize (length);
        }

        float calculateValueAt (float x) override
        {
            ++computations;
            return x * scale.load();
        }

        void resize (int n)                     { resetWithAtLeast (n); }

        float entry (int i)
        {
            const juce::SpinLock::ScopedLockType sl (getLock());
            return values[i];
        }

        std::atomic<float> scale;
        std::atomic<int> computations { 0 };
    };
} // namespace

//==============================================================================
TEST (WaveformCacher, ComputesEachEntryOnceAndKeepsItUntilReset)
{
    LineCurve curve (11);
    ASSERT_EQ (curve.values.size(), 11);

    EXPECT_NEAR (curve.getCachedValueAt (3.25f), 0.0325f, 1.0e-7f);
    EXPECT_EQ (curve.computations, 2);
    EXPECT_NEAR (curve.getCachedValueAt (3.75f), 0.0375f, 1.0e-7f);
    EXPECT_NEAR (curve.getCachedValueAt (3.0f), 0.03f, 1.0e-7f);
    EXPECT_EQ (curve.computations, 2);
    EXPECT_EQ (curve.entry (5), WaveformCacher::notComputed);

    // Until the owner resets it, the table keeps the shape it had.
    curve.scale = 0.02f;
    EXPECT_NEAR (curve.getCachedValueAt (3.25f), 0.0325f, 1.0e-7f);

    curve.clearCache();
    EXPECT_EQ (curve.values.size(), 11);

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (curve.entry (i), WaveformCacher::notComputed) << i;

    EXPECT_NEAR (curve.getCachedValueAt (3.25f), 0.065f, 1.0e-7f);
    EXPECT_EQ (curve.computations, 4);
}

TEST (WaveformCacher, ReadsTheEndValueFromTheLastEntryOn)
{
    LineCurve curve (11);

    struct Case { float x; float expected; };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 9.0f, 0.09f },   // ceil 9: the last position still read from the table
        { 9.01f, 1.0f },   // ceil 10 + 1 reaches the 11 entries
        { 10.0f, 1.0f },
        { 1.0e9f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
        { -3.0f, 0.0f },   // outside the domain: read as position 0
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (curve.getCachedValueAt (c.x), c.expected, 1.0e-7f) << c.x;

    LineCurve empty (0);
    empty.clearCache();
    EXPECT_EQ (empty.values.size(), 0);
    EXPECT_EQ (empty.getCachedValueAt (0.0f), 1.0f);
    EXPECT_EQ (empty.computations, 0);
}

TEST (WaveformCacher, GrowsButNeverShrinks)
{
    LineCurve curve (101);
    curve.resize (6);
    EXPECT_EQ (curve.getNumEntries(), 101);
    EXPECT_EQ (curve.values.size(), 101);
    EXPECT_NEAR (curve.getCachedValueAt (50.5f), 0.505f, 1.0e-6f);
}

//==============================================================================
TEST (WaveformCacher, NeverWaitsForTheTableWhileAnotherThreadHoldsIt)
{
    LineCurve curve (11);
    EXPECT_NEAR (curve.getCachedValueAt (3.5f), 0.035f, 1.0e-7f); // entries 3 and 4 now held

    {
        gktest::LockHolder<juce::SpinLock> busy ({ &curve.getLock() });

        // Lookups compute the values directly and leave the table alone.
        EXPECT_NEAR (curve.getCachedValueAt (3.5f), 0.035f, 1.0e-7f);
        EXPECT_NEAR (curve.getCachedValueAt (7.25f), 0.0725f, 1.0e-7f);

        // Resets return at once, and lookups see the new shape and length at once.
        curve.scale = 0.02f;
        curve.clearCache();
        curve.resize (21);
        EXPECT_EQ (curve.getNumEntries(), 21);
        EXPECT_NEAR (curve.getCachedValueAt (3.5f), 0.07f, 1.0e-7f);
        EXPECT_NEAR (curve.getCachedValueAt (15.5f), 0.31f, 1.0e-6f);

        busy.release();
        EXPECT_FALSE (busy.timedOut());
    }

    // The next lookup that gets the table applies the reset it missed: no stale entry survives.
    EXPECT_NEAR (curve.getCachedValueAt (3.5f), 0.07f, 1.0e-7f);
    EXPECT_EQ (curve.values.size(), 21);
    EXPECT_EQ (curve.entry (5), WaveformCacher::notComputed);
}

TEST (WaveformCacher, ResetsRacingLookupsGiveOnlyTheValuesOfTheirMoment)
{
    constexpr int numResets = 20000;
    auto scaleOf = [] (int k) { return 0.001f * (float) (k + 1); };

    LineCurve curve (101, scaleOf (0));
    std::atomic<int> published { 0 };
    std::atomic<bool> done { false };

    // The message thread's side: a new shape, then a reset, over and over.
    std::thread resetter ([&]
    {
        for (int k = 1; k <= numResets; ++k)
        {
            curve.scale = scaleOf (k);
            curve.clearCache();
            published = k;
        }

        done = true;
    });

    juce::Random random (7);
    int lookups = 0, outside = 0;

    while (! done.load() || lookups < 1000)
    {
        const float x = random.nextFloat() * 99.0f;
        const int before = published.load();
        const float v = curve.getCachedValueAt (x);
        const int after = juce::jmin (published.load() + 1, numResets);

        // Every value comes from a shape current at some moment of the lookup.
        const float lo = x * scaleOf (before), hi = x * scaleOf (after);

        if (v < lo - 1.0e-5f * lo - 1.0e-7f || v > hi + 1.0e-5f * hi + 1.0e-7f)
            ++outside;

        ++lookups;
    }

    resetter.join();
    EXPECT_EQ (outside, 0) << "of " << lookups << " lookups";

    curve.clearCache();
    EXPECT_NEAR (curve.getCachedValueAt (50.0f), 50.0f * scaleOf (numResets), 1.0e-5f);
}
