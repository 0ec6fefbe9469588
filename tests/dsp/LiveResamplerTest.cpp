#include "dsp/Resampler.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr int rate = 48000;

    /** The anti-alias design for a ratio, from the first-order bilinear low-pass. */
    struct FirstOrder
    {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0, state = 0.0;

        explicit FirstOrder (double ratio)
        {
            const double k = std::tan (juce::MathConstants<double>::pi * 0.5 * juce::jmin (ratio, 1.0 / ratio));
            b0 = b1 = k / (k + 1.0);
            a1 = (k - 1.0) / (k + 1.0);
        }

        double process (double x)
        {
            const double y = b0 * x + state;
            state = b1 * x - a1 * y;
            return y;
        }
    };

    juce::AudioBuffer<float> sine (double cyclesPerSample, int length, int channels = 2, double phase = 0.3)
    {
        juce::AudioBuffer<float> b (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (0.5 * std::sin (twoPi * cyclesPerSample * i + phase + c)));

        return b;
    }

    juce::AudioBuffer<float> ramp (int length, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (c == 0 ? i : -i));

        return b;
    }

    /** Runs the resampler over `speeds` in blocks of the given size, each block starting at the
        position where the previous one ended, as owners drive it. */
    juce::AudioBuffer<float> play (LiveResampler& r, juce::AudioBuffer<float>& source, const std::vector<float>& speeds,
                                   float start, int blockSize)
    {
        const int total = (int) speeds.size();
        juce::AudioBuffer<float> out (source.getNumChannels(), total);
        out.clear();

        juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
        juce::Array<float> blockSpeeds;
        double position = start;

        for (int done = 0; done < total; done += blockSize)
        {
            const int n = juce::jmin (blockSize, total - done);
            blockSpeeds.clearQuick();
            for (int i = 0; i < n; ++i)
                blockSpeeds.add (speeds[(size_t) (done + i)]);

            block.setSize (source.getNumChannels(), n, false, false, true);
            block.clear();
            r.resample_Using_Freq_Array (&source, block, blockSpeeds, (float) position, 0.0f);

            for (int c = 0; c < out.getNumChannels(); ++c)
                out.copyFrom (c, done, block, c, 0, n);

            for (auto s : blockSpeeds)
                position += s;
        }

        return out;
    }

    LiveResampler& prepared (LiveResampler& r)
    {
        r.prepareToPlay (rate);
        return r;
    }
} // namespace

//==============================================================================
TEST (LiveResampler, PassesTheSignalUntilPrepared)
{
    LiveResampler r;
    EXPECT_EQ (r.speedRatio, 1.0f);
    EXPECT_EQ (r.sampleRate, 0.0f);
    EXPECT_TRUE (r.antiAliasEnabled);
    EXPECT_FALSE (r.riaaEnabled);

    // A new ratio is recorded but the filters stay transparent without a rate.
    r.refreshCoefficients (2.0f);
    EXPECT_EQ (r.speedRatio, 2.0f);

    for (auto& f : r.antiAliasFilters)
        EXPECT_EQ (f.processSample (0.7f), 0.7f);

    r.riaaEnabled = true;
    auto b = sine (0.01, 64);
    const juce::AudioBuffer<float> original (b);
    r.apply_RIAA_Recording (b);

    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (b.getSample (0, i), original.getSample (0, i) * std::pow (10.0f, 0.45f), 1.0e-5f);

    r.prepareToPlay (0); // only clears the fraction
    EXPECT_EQ (r.sampleRate, 0.0f);
}

TEST (LiveResampler, AntiAliasDesignFollowsTheRatio)
{
    LiveResampler r;
    prepared (r);

    for (float ratio : { 2.0f, 0.5f, 4.0f, 0.25f, 1.5f, 1.01f, 0.9f })
    {
        r.refreshCoefficients (ratio);
        const FirstOrder expected (ratio);
        const auto* c = r.antiAliasCoefficients.getFirst()->getRawCoefficients();

        EXPECT_NEAR (c[0], expected.b0, 1.0e-6) << ratio;
        EXPECT_NEAR (c[1], expected.b1, 1.0e-6) << ratio;
        EXPECT_NEAR (c[2], expected.a1, 1.0e-6) << ratio;

        // Both channels share the design, and the cut-off is 0.5 min (r, 1/r) of the rate: -3 dB.
        EXPECT_EQ (r.antiAliasFilters[0].coefficients.get(), r.antiAliasCoefficients.getFirst());
        EXPECT_EQ (r.antiAliasFilters[1].coefficients.get(), r.antiAliasCoefficients.getFirst());
        const double fc = rate * 0.5 * juce::jmin (ratio, 1.0f / ratio);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (r.antiAliasCoefficients.getFirst()->getMagnitudeForFrequency (fc, rate)),
                     -3.0103, 0.01) << ratio;
    }

    // At a ratio of 1 the design is exactly transparent.
    r.refreshCoefficients (1.0f);
    const auto* c = r.antiAliasCoefficients.getFirst()->getRawCoefficients();
    EXPECT_EQ (c[0], 1.0f);
    EXPECT_EQ (c[1], 0.0f);
    EXPECT_EQ (c[2], 0.0f);
}

TEST (LiveResampler, NewDesignKeepsTheFilterState)
{
    LiveResampler r;
    prepared (r);
    r.refreshCoefficients (2.0f);
    r.antiAliasFilters[0].processSample (1.0f);

    // Same ratio: nothing changes; new ratio: the state carries on into the new design.
    r.refreshCoefficients (2.0f);
    r.refreshCoefficients (3.0f);
    EXPECT_NEAR (r.antiAliasFilters[0].processSample (0.0f), 0.5 * 1.0, 1.0e-6); // b1 x1 of the old design

    r.resetFilters();
    EXPECT_EQ (r.antiAliasFilters[0].processSample (0.0f), 0.0f);
}

//==============================================================================
TEST (LiveResampler, StretchingToHalfTheLengthTakesEverySecondFilteredSample)
{
    LiveResampler r;
    prepared (r);

    auto in = sine (0.05, 101, 1);
    juce::AudioBuffer<float> reference (in);
    juce::AudioBuffer<float> out (1, 50);
    r.resampleToNewPlaySpeed (in, out);

    EXPECT_EQ (r.speedRatio, 2.0f);
    FirstOrder lp (2.0); // a quarter of the sample rate

    std::vector<double> filtered;
    for (int i = 0; i < 101; ++i)
        filtered.push_back (lp.process (reference.getSample (0, i)));

    for (int j = 0; j < 50; ++j)
        EXPECT_NEAR (out.getSample (0, j), filtered[(size_t) (2 * j)], 1.0e-5) << j;

    // The input was filtered in place.
    EXPECT_NEAR (in.getSample (0, 40), filtered[40], 1.0e-5);
}

TEST (LiveResampler, StretchingToTwiceTheLengthInterpolatesThenFilters)
{
    LiveResampler r;
    prepared (r);

    auto in = ramp (51, 2);
    juce::AudioBuffer<float> out (2, 100);
    r.antiAliasEnabled = false;
    r.resampleToNewPlaySpeed (in, out);
    EXPECT_EQ (r.speedRatio, 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 0.5f * (in.getSample (0, 0) + in.getSample (0, 1)));
    EXPECT_FLOAT_EQ (out.getSample (1, 99), -49.5f);

    r.antiAliasEnabled = true;
    r.resampleToNewPlaySpeed (in, out);
    FirstOrder lp (0.5);

    for (int j = 0; j < 100; ++j)
        EXPECT_NEAR (out.getSample (0, j), lp.process (0.5 * j), 1.0e-3) << j;

    // The input is left alone when stretching.
    EXPECT_EQ (in.getSample (0, 50), 50.0f);
}

TEST (LiveResampler, StretchingStopsWhenItsWorkerIsAskedTo)
{
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread ("stretch test") {}

        void run() override
        {
            signalThreadShouldExit();
            resampler.resampleToNewPlaySpeed (in, out);
        }

        LiveResampler resampler;
        juce::AudioBuffer<float> in = ramp (201, 2);
        juce::AudioBuffer<float> out { 2, 100 };
    };

    Worker w;
    w.resampler.prepareToPlay (rate);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (w.out.getWritePointer (c), -7.0f, 100);

    w.startThread();
    ASSERT_TRUE (w.waitForThreadToExit (5000));

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < 100; ++j)
            ASSERT_EQ (w.out.getSample (c, j), -7.0f);

        EXPECT_EQ (w.in.getSample (c, 100), c == 0 ? 100.0f : -100.0f); // not even filtered
    }
}

//==============================================================================
TEST (LiveResampler, NormalSpeedAddsTheSource)
{
    LiveResampler r;
    prepared (r);
    auto src = sine (0.013, 256);

    juce::AudioBuffer<float> dst (2, 200);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dst.getWritePointer (c), 0.25f, 200);

    juce::Array<float> speeds;
    speeds.insertMultiple (0, 1.0f, 200);
    r.resample_Using_Freq_Array (&src, dst, speeds, 0.0f, 0.0f);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 200; ++k)
            ASSERT_FLOAT_EQ (dst.getSample (c, k), 0.25f + src.getSample (c, k)) << c << " " << k;
}

TEST (LiveResampler, BackwardsWalksTheSourceDown)
{
    LiveResampler r;
    prepared (r);
    auto src = ramp (32);

    juce::AudioBuffer<float> dst (2, 8);
    dst.clear();
    juce::Array<float> speeds;
    speeds.insertMultiple (0, -1.0f, 8);
    r.resample_Using_Freq_Array (&src, dst, speeds, 10.0f, 0.0f);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (dst.getSample (0, k), (float) (10 - k));
        EXPECT_EQ (dst.getSample (1, k), (float) (k - 10));
    }

    // Half-way positions backwards interpolate the two neighbours.
    dst.clear();
    r.resample_Using_Freq_Array (&src, dst, speeds, 10.25f, 0.0f);
    EXPECT_FLOAT_EQ (dst.getSample (0, 0), 10.25f);
    EXPECT_FLOAT_EQ (r.fraction, 0.75f);
}

TEST (LiveResampler, StandingStillRepeatsOneValueAndKeepsTheDesign)
{
    auto src = ramp (64);
    juce::Array<float> speeds;
    speeds.insertMultiple (0, 0.0f, 16);

    // Reading ahead through the filter: the first entry reads the source up to index 21, the
    // others read nothing, and no tail follows.
    LiveResampler r, once;
    for (auto* x : { &r, &once })
    {
        prepared (*x);
        x->refreshCoefficients (2.0f);
    }

    juce::AudioBuffer<float> dst (2, 16), first (2, 1);
    dst.clear();
    first.clear();
    r.resample_Using_Freq_Array (&src, dst, speeds, 20.5f, 0.0f);
    once.resample_Using_Freq_Array (&src, first, { 0.0f }, 20.5f, 0.0f);

    EXPECT_EQ (r.speedRatio, 2.0f);
    EXPECT_EQ (dst.getSample (0, 0), first.getSample (0, 0));

    for (int k = 1; k < 16; ++k)
        EXPECT_EQ (dst.getSample (0, k), dst.getSample (0, 0)) << k;

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (r.history[(size_t) c].current, once.history[(size_t) c].current);
        EXPECT_EQ (r.history[(size_t) c].previous, once.history[(size_t) c].previous);
    }
}

TEST (LiveResampler, SmallSpeedChangesKeepTheDesign)
{
    LiveResampler r;
    prepared (r);
    r.refreshCoefficients (1.5f);
    auto src = ramp (64);
    juce::AudioBuffer<float> dst (2, 4);
    dst.clear();

    r.resample_Using_Freq_Array (&src, dst, { 1.503f, 1.497f, 1.5049f, 1.4951f }, 2.0f, 0.0f);
    EXPECT_EQ (r.speedRatio, 1.5f);

    r.resample_Using_Freq_Array (&src, dst, { 1.506f }, 2.0f, 0.0f);
    EXPECT_EQ (r.speedRatio, 1.506f);

    // Very slow speeds never redesign.
    r.resample_Using_Freq_Array (&src, dst, { 0.009f, -0.005f }, 2.0f, 0.0f);
    EXPECT_EQ (r.speedRatio, 1.506f);
}

TEST (LiveResampler, ReadsStopAtTheEdgesOfTheSource)
{
    LiveResampler r;
    prepared (r);
    r.antiAliasEnabled = false;
    auto src = ramp (10);

    // Forwards past the end holds the last sample; backwards past 0 holds the first.
    juce::AudioBuffer<float> dst (2, 6);
    dst.clear();
    r.resample_Using_Freq_Array (&src, dst, { 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f }, 4.0f, 0.0f);
    EXPECT_EQ (dst.getSample (0, 0), 4.0f);
    EXPECT_EQ (dst.getSample (0, 2), 8.0f);
    EXPECT_EQ (dst.getSample (0, 5), 9.0f);

    dst.clear();
    r.resample_Using_Freq_Array (&src, dst, { -2.0f, -2.0f, -2.0f, -2.0f, -2.0f, -2.0f }, 5.0f, 0.0f);
    EXPECT_EQ (dst.getSample (0, 0), 5.0f);
    EXPECT_EQ (dst.getSample (0, 2), 1.0f);
    EXPECT_EQ (dst.getSample (0, 5), 0.0f);

    // Values beyond +-100 are dropped.
    juce::AudioBuffer<float> loud (1, 4);
    juce::FloatVectorOperations::fill (loud.getWritePointer (0), 150.0f, 4);
    juce::AudioBuffer<float> one (1, 2);
    one.clear();
    r.resample_Using_Freq_Array (&loud, one, { 1.0f, 1.0f }, 0.0f, 0.0f);
    EXPECT_EQ (one.getSample (0, 1), 0.0f);
}

TEST (LiveResampler, BlockSplitDoesNotChangeTheOutput)
{
    // Whatever the block sizes, each block continuing from where the last one ended gives the
    // same samples as one long call: history, filter states and the tail carry over.
    // While the speed changes, a source sample read by one call's tail goes through the design of
    // the last speed of that call rather than the next one's, so sweeps agree to 5e-4 only.
    struct Case { const char* name; std::function<float (int)> speed; float start; float tolerance; };

    const Case cases[] = {
        { "half",      [] (int) { return 0.5f; },  3.0f, 1.0e-6f },
        { "normal",    [] (int) { return 1.0f; },  0.0f, 1.0e-6f },
        { "one and a half", [] (int) { return 1.5f; }, 2.0f, 1.0e-6f },
        { "double",    [] (int) { return 2.0f; },  1.0f, 1.0e-6f },
        { "backwards", [] (int) { return -1.5f; }, 3000.0f, 1.0e-6f },
        { "sweep",     [] (int k) { return 0.5f + 1.5f * (float) k / 1024.0f; }, 0.25f, 5.0e-4f },
        { "turn",      [] (int k) { return k < 500 ? 2.5f : -2.5f; }, 10.0f, 1.0e-6f },
    };

    auto src = sine (0.031, 4096);

    for (const auto& c : cases)
    {
        std::vector<float> speeds;
        for (int k = 0; k < 1024; ++k)
            speeds.push_back (c.speed (k));

        LiveResampler whole, split, odd;
        const auto reference = play (prepared (whole), src, speeds, c.start, 1024);
        const auto blocks = play (prepared (split), src, speeds, c.start, 64);
        const auto uneven = play (prepared (odd), src, speeds, c.start, 37);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int k = 0; k < 1024; ++k)
            {
                ASSERT_NEAR (blocks.getSample (ch, k), reference.getSample (ch, k), c.tolerance) << c.name << " " << k;
                ASSERT_NEAR (uneven.getSample (ch, k), reference.getSample (ch, k), c.tolerance) << c.name << " " << k;
            }
        }
    }
}

// At normal speed the output filter's design passes the signal; going from a slower speed to
// normal and back, its state runs out and builds up again as one first-order filter whose design
// follows the speed would do it, sample for sample, whatever the block split.
TEST (LiveResampler, TheOutputFilterFollowsSpeedsToAndFromNormal)
{
    std::vector<float> speeds;

    for (const auto& [speed, count] : { std::pair<float, int> { 1.0f, 200 }, { 0.5f, 200 }, { 1.0f, 200 }, { 0.8f, 100 }, { 1.0f, 100 } })
        speeds.insert (speeds.end(), (size_t) count, speed);

    auto src = sine (0.031, 4096);
    const double start = 2.25;

    // The reference: interpolate, then filter with the design of the current speed.
    std::vector<double> want[2];

    for (int c = 0; c < 2; ++c)
    {
        double ratio = 1.0, b0 = 1.0, b1 = 0.0, a1 = 0.0, state = 0.0, p = start;

        for (const float s : speeds)
        {
            if (std::abs (ratio - s) >= 0.005)
            {
                ratio = s;
                const double cutoff = 0.5 * juce::jmin (ratio, 1.0 / ratio);
                b0 = 1.0;
                b1 = a1 = 0.0;

                if (cutoff < 0.5 - 1.0e-6)
                {
                    const double k = std::tan (juce::MathConstants<double>::pi * cutoff);
                    b0 = b1 = k / (k + 1.0);
                    a1 = (k - 1.0) / (k + 1.0);
                }
            }

            const int i = (int) std::floor (p);
            const double x = src.getSample (c, i) + (src.getSample (c, i + 1) - src.getSample (c, i)) * (p - i);
            const double y = b0 * x + state;
            state = b1 * x - a1 * y;
            want[c].push_back (y);
            p += s;
        }
    }

    for (const int blockSize : { (int) speeds.size(), 64, 37 })
    {
        LiveResampler r;
        const auto got = play (prepared (r), src, speeds, (float) start, blockSize);

        for (int c = 0; c < 2; ++c)
            for (size_t k = 0; k < speeds.size(); ++k)
                ASSERT_NEAR (got.getSample (c, (int) k), want[c][k], 1.0e-5) << "block " << blockSize << ", channel " << c << ", sample " << k;
    }
}

//==============================================================================
TEST (LiveResampler, SineComesOutAtTheSpeedTimesItsFrequency)
{
    // A 960 Hz sine (at 48 kHz) played at a constant speed: the output's spectral peak sits at
    // speed x 960 Hz, and everything else stays below -55 dB. Whole and half-way read positions
    // (speeds 0.5, 1, 2) leave about -88 dB; other fractions meet the linear interpolation's own
    // floor, about (pi f)^2 / 4 = -60 dB at f = 0.02 of the rate.
    const int order = 14;
    const int length = 1 << order;
    const double f = 0.02;

    for (float speed : { 0.5f, 1.0f, 1.5f, 2.0f })
    {
        auto src = sine (f, (int) (length * speed) + 64, 1);
        LiveResampler r;
        const auto out = play (prepared (r), src, std::vector<float> ((size_t) length, speed), 0.0f, 512);

        const auto power = gktest::powerSpectrum (out.getReadPointer (0), order);
        const double expectedBin = f * speed * length;
        EXPECT_NEAR (gktest::peakBin (power), expectedBin, 1.0) << "speed " << speed;

        const double spurious = gktest::unwantedToWantedDb (power, [&] (int k) { return std::abs (k - expectedBin) <= 6; });
        EXPECT_LT (spurious, -55.0) << "speed " << speed;
    }
}

TEST (LiveResampler, SweepFollowsTheSpeedWithoutAliasing)
{
    // Speed rising linearly from 0.5 to 2 over 16 windows: in each window the peak sits at the
    // window's mean speed x 960 Hz, and energy outside the band the speeds span stays below -55 dB
    // (the linear interpolation's floor, as above).
    const int order = 12;
    const int window = 1 << order;
    const int windows = 16;
    const int length = window * windows;
    const double f = 0.02;

    std::vector<float> speeds ((size_t) length);
    for (int k = 0; k < length; ++k)
        speeds[(size_t) k] = 0.5f + 1.5f * (float) k / (float) length;

    auto src = sine (f, 2 * length, 1);
    LiveResampler r;
    const auto out = play (prepared (r), src, speeds, 0.0f, 256);

    for (int w = 0; w < windows; ++w)
    {
        const double sLow = speeds[(size_t) (w * window)];
        const double sHigh = speeds[(size_t) (w * window + window - 1)];
        const auto power = gktest::powerSpectrum (out.getReadPointer (0) + w * window, order);

        const double lowBin = f * sLow * window, highBin = f * sHigh * window;
        EXPECT_NEAR (gktest::peakBin (power), 0.5 * (lowBin + highBin), 0.5 * (highBin - lowBin) + 1.0) << "window " << w;

        const double outside = gktest::unwantedToWantedDb (power, [&] (int k) { return k >= lowBin - 6 && k <= highBin + 6; });
        EXPECT_LT (outside, -55.0) << "window " << w;
    }
}

TEST (LiveResampler, AntiAliasFilterCutsFoldedTones)
{
    // A tone at 0.45 of the sample rate played at double speed would land at 0.9 and fold back to
    // 0.1. The first-order filter at a quarter of the rate takes it down by cos (0.45 pi): -16 dB.
    const int order = 13;
    const int length = 1 << order;
    const double f = 0.45;

    auto aliasPower = [&] (bool antiAlias)
    {
        auto src = sine (f, 2 * length + 64, 1);
        LiveResampler r;
        prepared (r).antiAliasEnabled = antiAlias;
        const auto out = play (r, src, std::vector<float> ((size_t) length, 2.0f), 0.0f, 512);
        const auto power = gktest::powerSpectrum (out.getReadPointer (0), order);
        const int folded = (int) std::round ((1.0 - 2.0 * f) * length);
        EXPECT_NEAR (gktest::peakBin (power), folded, 1.0);
        return 10.0 * std::log10 (power[(size_t) folded]);
    };

    EXPECT_NEAR (aliasPower (true) - aliasPower (false), 20.0 * std::log10 (std::cos (0.45 * juce::MathConstants<double>::pi)), 0.5);
}

//==============================================================================
TEST (LiveResampler, TurntableCurveIsLeftAloneWhenOff)
{
    LiveResampler r;
    prepared (r);
    auto b = sine (0.01, 128);
    const juce::AudioBuffer<float> original (b);

    r.apply_RIAA_Recording (b);
    r.apply_RIAA_Playback (b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (b.getSample (c, i), original.getSample (c, i));
}

TEST (LiveResampler, TurntableRecordingCurveCutsLowsAndLiftsHighs)
{
    LiveResampler r;
    prepared (r).riaaEnabled = true;

    // Steady state of DC and of the highest frequency: about -9 dB and +9 dB.
    juce::AudioBuffer<float> dc (2, 48000), nyquist (2, 4800);
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 1.0f, 48000);
        for (int i = 0; i < 4800; ++i)
            nyquist.setSample (c, i, i % 2 == 0 ? 1.0f : -1.0f);
    }

    r.apply_RIAA_Recording (dc);
    r.resetFilters();
    r.apply_RIAA_Recording (nyquist);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (juce::Decibels::gainToDecibels (dc.getSample (c, 47999)), 3 * (3.0 - 6.0206), 0.05);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (std::abs (nyquist.getSample (c, 4799))), 9.0, 0.05);
    }
}

TEST (LiveResampler, TurntablePlaybackUndoesTheRecordingCurve)
{
    LiveResampler r;
    prepared (r).riaaEnabled = true;

    for (double f : { 30.0, 300.0, 1000.0, 5000.0 })
    {
        r.resetFilters();
        auto b = sine (f / rate, rate);
        const juce::AudioBuffer<float> original (b);

        r.apply_RIAA_Recording (b);
        r.apply_RIAA_Playback (b);

        // Compare levels over the last half second, once the shelves have settled.
        const float in = original.getRMSLevel (0, rate / 2, rate / 2);
        const float out = b.getRMSLevel (0, rate / 2, rate / 2);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (out / in), 0.0, 0.1) << f << " Hz";
    }
}
