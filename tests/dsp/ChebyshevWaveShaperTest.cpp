#include "dsp/ChebychevShaper.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
    /** Lowest-degree term of the Chebyshev polynomial T_n: T_n (0) for even n, n (-1)^((n-1)/2) x for odd n. */
    double lowestTerm (int n, double x)
    {
        return n % 2 == 0 ? (n % 4 == 0 ? 1.0 : -1.0)
                          : (n % 4 == 1 ? n * x : -n * x);
    }

    /** Steady-state gain of the shaper's low-pass for a sine at f cycles per sample. */
    double lowPassGain (ChebyshevWaveShaper& s, double f)
    {
        const int n = 20000;
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * f * i);

        s.lowPass (x.data(), n, 0);

        double peak = 0.0;
        for (int i = n / 2; i < n; ++i)
            peak = juce::jmax (peak, (double) std::abs (x[(size_t) i]));

        return peak;
    }
} // namespace

TEST (ChebyshevWaveShaper, StartsWithoutADesign)
{
    ChebyshevWaveShaper s;
    EXPECT_EQ (s.getOrder(), 0);
    EXPECT_EQ (s.getNumChannels(), 2);
    EXPECT_EQ (s.getCoefficients().b0, 0.0);
    EXPECT_EQ (s.getCoefficients().a2, 0.0);
    EXPECT_TRUE (s.ownerFlag);
    EXPECT_EQ (s.ownerValue, 1.0f);

    // Without setOrder there is no filter state, and filtering leaves the samples alone.
    float x[] = { 0.5f, -0.5f };
    EXPECT_FALSE (s.lowPass (x, 2, 0));
    EXPECT_EQ (x[0], 0.5f);
}

TEST (ChebyshevWaveShaper, OrderSetsAButterworthLowPassAtItsShareOfTheBand)
{
    struct Case { int order; double cutoff; };

    for (auto c : { Case { 2, 0.125 }, Case { 3, 1.0 / 12.0 }, Case { 4, 0.0625 }, Case { 5, 0.05 },
                    Case { 1, 0.25 }, Case { 0, 0.001 }, Case { -3, 0.001 } })
    {
        ChebyshevWaveShaper s;
        s.setOrder (c.order);
        EXPECT_EQ (s.getOrder(), c.order);
        const auto d = s.getCoefficients();

        const double k = 1.0 / std::tan (juce::MathConstants<double>::pi * (double) (float) c.cutoff);
        const double c1 = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
        EXPECT_NEAR (d.b0, c1, 1.0e-9 * c1) << c.order;
        EXPECT_NEAR (d.b1, 2.0 * c1, 1.0e-9 * c1) << c.order;
        EXPECT_NEAR (d.b2, c1, 1.0e-9 * c1) << c.order;
        EXPECT_EQ (d.a0, 1.0) << c.order;
        EXPECT_NEAR (d.a1, 2.0 * c1 * (1.0 - k * k), 1.0e-9) << c.order;
        EXPECT_NEAR (d.a2, c1 * (1.0 - std::sqrt (2.0) * k + k * k), 1.0e-9) << c.order;

        if (c.order >= 2)
        {
            // Butterworth: unity in the pass band, -3.01 dB at the cut-off, -12 dB per octave above.
            EXPECT_NEAR (lowPassGain (s, 0.001), 1.0, 1.0e-3) << c.order;
            s.setOrder (c.order);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (lowPassGain (s, c.cutoff)), -3.0103, 0.02) << c.order;
        }
    }
}

TEST (ChebyshevWaveShaper, SetOrderClearsEveryChannelsMemory)
{
    // After a loud block the filter rings on into silence, unless its memory has been cleared.
    auto tailAfterLoudBlock = [] (bool redesign)
    {
        ChebyshevWaveShaper s;
        s.setNumChannels (3);
        s.setOrder (2);

        std::vector<float> loud (64, 0.8f);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE (s.lowPass (loud.data(), 64, c));

        if (redesign)
            s.setOrder (3);

        float tail = 0.0f;

        for (int c = 0; c < 3; ++c)
        {
            std::vector<float> silence (16, 0.0f);
            s.lowPass (silence.data(), 16, c);

            for (auto v : silence)
                tail = juce::jmax (tail, std::abs (v));
        }

        return tail;
    };

    EXPECT_GT (tailAfterLoudBlock (false), 0.1f);
    EXPECT_EQ (tailAfterLoudBlock (true), 0.0f);

    // Channels beyond those sized by setOrder are left alone.
    ChebyshevWaveShaper s;
    s.setOrder (2);
    s.setNumChannels (8);
    float y[] = { 0.3f };
    EXPECT_FALSE (s.lowPass (y, 1, 5));
    EXPECT_EQ (y[0], 0.3f);
}

TEST (ChebyshevWaveShaper, ShapesWithTheChebyshevPolynomialLessItsLowestTerm)
{
    // T_n (cos t) = cos (n t): the shaped value plus the dropped term is cos (n t).
    ChebyshevWaveShaper s;

    for (int n = 2; n <= 5; ++n)
    {
        s.setOrder (n);

        for (int i = 0; i <= 200; ++i)
        {
            const double t = juce::MathConstants<double>::pi * i / 200.0;
            const double x = std::cos (t);
            EXPECT_NEAR (s.shapeSample ((float) x) + lowestTerm (n, x), std::cos (n * t), 2.0e-5) << n << " at " << x;
        }
    }

    // The even orders carry a DC offset: 2x^2 of a full-scale sine averages 1.
    s.setOrder (2);
    EXPECT_EQ (s.shapeSample (1.0f), 2.0f);
    EXPECT_EQ (s.shapeSample (-1.0f), 2.0f);

    s.setOrder (7);
    EXPECT_EQ (s.shapeSample (0.5f), 0.0f);
}

TEST (ChebyshevWaveShaper, AudioSideNeverWaitsWhileTheOrderChanges)
{
    // Two threads (also a ThreadSanitizer case): the interface redesigns while the audio filters.
    ChebyshevWaveShaper s;
    s.setOrder (2);
    std::atomic<bool> stop { false };

    std::thread interface ([&]
    {
        for (int i = 0; i < 2000 && ! stop; ++i)
            s.setOrder (2 + i % 4);
    });

    std::vector<float> x (64);
    int filtered = 0;
    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audio;

        for (int block = 0; block < 500; ++block)
        {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = std::sin (0.3f * (float) (block * 64 + (int) i));

            filtered += s.lowPass (x.data(), 64, block % 2) ? 1 : 0;

            for (auto v : x)
                ASSERT_TRUE (std::isfinite (v));
        }
    }

    stop = true;
    interface.join();

    EXPECT_GT (filtered, 0);

    if (gktest::RealtimeGuard::isActive())
    {
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
    }
}
