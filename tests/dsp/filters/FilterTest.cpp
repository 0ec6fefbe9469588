#include "dsp/filters/Filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    double magnitudeDb (const Dsp::Filter& f, double hz) { return 20.0 * std::log10 (std::abs (f.getResponse (hz))); }

    /** The filter's gain for a steady sine, measured after it settles. */
    double measuredGain (Dsp::Filter& f, double hz)
    {
        const int n = 48000;
        std::vector<float> data ((size_t) n);

        for (int i = 0; i < n; ++i)
            data[(size_t) i] = (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / rate);

        float* channels[] = { data.data() };
        f.process (n, channels, 1);

        float peak = 0.0f;

        for (int i = n / 2; i < n; ++i)
            peak = std::max (peak, std::abs (data[(size_t) i]));

        return peak;
    }
} // namespace

// A Butterworth of any even order is 3.01 dB down at its cutoff and falls 6 dB per octave per
// order beyond it; the high-pass mirrors the low-pass.
TEST (DspFilter, ButterworthIsThreeDecibelsDownAtTheCutoffForEveryOrder)
{
    for (const int order : { 2, 4, 8 })
    {
        Dsp::Butterworth::Design::LowPass<50> low;
        Dsp::Butterworth::Design::HighPass<50> high;

        for (Dsp::Filter* f : { (Dsp::Filter*) &low, (Dsp::Filter*) &high })
        {
            f->setParam (Dsp::idSampleRate, rate);
            f->setParam (Dsp::idOrder, order);
            f->setParam (Dsp::idFrequency, 1000.0);
            EXPECT_EQ (f->getNumStages(), order / 2);
            EXPECT_NEAR (magnitudeDb (*f, 1000.0), -3.0103, 1.0e-3) << order;
        }

        EXPECT_NEAR (magnitudeDb (low, 100.0), 0.0, 0.01) << order;
        EXPECT_NEAR (magnitudeDb (high, 10000.0), 0.0, 0.05) << order;
        EXPECT_NEAR (magnitudeDb (low, 4000.0), -6.02 * 2 * order, 1.5 * order) << order;
    }
}

// The cookbook low-pass peaks to Q at its cutoff; its processing matches its response.
TEST (DspFilter, RbjLowPassGivesQAtTheCutoffAndProcessesAsItsResponseSays)
{
    Dsp::RBJ::Design::LowPass f;
    f.setParam (Dsp::idSampleRate, rate);
    f.setParam (Dsp::idFrequency, 2000.0);
    f.setParam (Dsp::idQ, 4.0);
    EXPECT_NEAR (std::abs (f.getResponse (2000.0)), 4.0, 1.0e-6);
    EXPECT_NEAR (measuredGain (f, 2000.0), 4.0, 0.01);

    f.reset();
    EXPECT_NEAR (measuredGain (f, 500.0), std::abs (f.getResponse (500.0)), 0.005);
}

// At Q = 1/sqrt 2 the all-pass is the sum of the Linkwitz-Riley pair at its frequency.
TEST (DspFilter, AllPassIsTheSumOfALinkwitzRileyPair)
{
    Dsp::RBJ::Design::AllPass ap;
    Dsp::Butterworth::Design::LowPass<50> low;
    Dsp::Butterworth::Design::HighPass<50> high;

    for (Dsp::Filter* f : { (Dsp::Filter*) &ap, (Dsp::Filter*) &low, (Dsp::Filter*) &high })
    {
        f->setParam (Dsp::idSampleRate, rate);
        f->setParam (Dsp::idFrequency, 3000.0);
    }

    ap.setParam (Dsp::idQ, 1.0 / std::sqrt (2.0));

    for (double hz = 20.0; hz < 20000.0; hz *= 1.5)
    {
        const auto sum = low.getResponse (hz) * low.getResponse (hz) + high.getResponse (hz) * high.getResponse (hz);
        EXPECT_NEAR (std::abs (ap.getResponse (hz) - sum), 0.0, 1.0e-9) << hz;
    }
}

TEST (DspFilter, CopiesOnlyTheParametersItHas)
{
    Dsp::RBJ::Design::LowPass rbj;
    rbj.setParam (Dsp::idFrequency, 500.0);
    rbj.setParam (Dsp::idQ, 3.0);

    Dsp::Butterworth::Design::LowPass<50> bw;
    bw.setParam (Dsp::idOrder, 6.0);
    bw.copyParamsFrom (rbj);
    EXPECT_DOUBLE_EQ (bw.getParam (Dsp::idFrequency), 500.0);
    EXPECT_DOUBLE_EQ (bw.getParam (Dsp::idOrder), 6.0);
    EXPECT_DOUBLE_EQ (bw.getParam (Dsp::idQ), 0.0);
    EXPECT_EQ (bw.getNumStages(), 3);
}
