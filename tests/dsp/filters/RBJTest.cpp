#include "support/FilterMeasures.h"

#include <gtest/gtest.h>

using namespace Dsp;
using FilterMeasures::magnitudeDb;

namespace
{
    constexpr double rate = 48000.0;

    template <class D>
    D makeAt (double hz)
    {
        D f;
        f.setParam (idSampleRate, rate);
        f.setParam (idFrequency, hz);
        return f;
    }
} // namespace

// The cookbook's closed forms: low- and high-pass 3.01 dB down at the cutoff for Q = 1/sqrt 2,
// the 0 dB band pass peaks at 0 dB, the notch nulls its centre, the all-pass is flat.
TEST (DspRBJ, PassAndBandDesignsMeetTheCookbookValues)
{
    for (double hz : { 50.0, 1000.0, 12000.0 })
    {
        auto lp = makeAt<RBJ::Design::LowPass> (hz);
        auto hp = makeAt<RBJ::Design::HighPass> (hz);
        lp.setParam (idQ, 1.0 / std::sqrt (2.0));
        hp.setParam (idQ, 1.0 / std::sqrt (2.0));
        EXPECT_NEAR (magnitudeDb (lp, hz), -3.0103, 0.01) << hz;
        EXPECT_NEAR (magnitudeDb (hp, hz), -3.0103, 0.01) << hz;
        EXPECT_NEAR (magnitudeDb (lp, 1.0), 0.0, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (hp, rate / 2), 0.0, 1.0e-6);

        auto bp2 = makeAt<RBJ::Design::BandPass2> (hz);
        auto bp1 = makeAt<RBJ::Design::BandPass1> (hz);
        auto notch = makeAt<RBJ::Design::BandStop> (hz);
        EXPECT_NEAR (magnitudeDb (bp2, hz), 0.0, 1.0e-6) << hz;
        EXPECT_LT (magnitudeDb (bp2, hz * 4.0), -6.0);
        EXPECT_LT (magnitudeDb (notch, hz), -100.0);
        EXPECT_NEAR (magnitudeDb (notch, hz / 8.0), 0.0, 0.1);
        EXPECT_GT (magnitudeDb (bp1, hz), magnitudeDb (bp1, hz * 2.0));

        auto ap = makeAt<RBJ::Design::AllPass> (hz);

        for (double f = 10.0; f < rate / 2; f *= 1.3)
        {
            EXPECT_NEAR (magnitudeDb (ap, f), 0.0, 1.0e-9);
        }
    }
}

// Shelves reach "Gain" on their side and 0 dB on the other; the band shelf reaches it at the
// centre, and every shelf is at half the gain (in dB) at its frequency.
TEST (DspRBJ, ShelvesReachTheirGain)
{
    for (double gain : { -24.0, -6.0, 3.0, 24.0 })
    {
        auto low = makeAt<RBJ::Design::LowShelf> (1000.0);
        auto high = makeAt<RBJ::Design::HighShelf> (1000.0);
        auto band = makeAt<RBJ::Design::BandShelf> (1000.0);

        for (Filter* f : { (Filter*) &low, (Filter*) &high, (Filter*) &band })
            f->setParam (idGain, gain);

        EXPECT_NEAR (magnitudeDb (low, 1.0), gain, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (low, rate / 2), 0.0, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (low, 1000.0), gain / 2, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (high, rate / 2), gain, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (high, 1.0), 0.0, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (high, 1000.0), gain / 2, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (band, 1000.0), gain, 1.0e-6);
        EXPECT_NEAR (magnitudeDb (band, 1.0), 0.0, 1.0e-3);
    }
}

// A shelf slope past what the gain allows would take the square root of a negative number;
// it stays a finite, stable section instead.
TEST (DspRBJ, SteepShelvesStayStable)
{
    for (double gain : { -24.0, 24.0 })
    {
        auto low = makeAt<RBJ::Design::LowShelf> (22040.0);
        low.setParam (idGain, gain);
        low.setParam (idSlope, 4.0);
        EXPECT_TRUE (FilterMeasures::polesInsideUnitCircle (low));
        EXPECT_NEAR (magnitudeDb (low, 1.0), gain, 1.0e-6);
    }
}
