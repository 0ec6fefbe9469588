/*
 * Measures the frequency response of the filter designs and compares it with closed formulas or
 * with the limits each family must keep. A test builds a design through make, sets whatever
 * further parameters it needs, and reads decibels with magnitudeDb at chosen frequencies. Expected
 * values are worked out in analog terms, so digital frequencies first pass through warped, which
 * makes the cutoff 1. For the Bessel and Legendre designs the reference curves are computed here
 * from their polynomials, independently of the designs under test.
 */
#include "support/FilterMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Dsp;
using FilterMeasures::magnitudeDb;
using FilterMeasures::pi;

namespace
{
    // Shared by make and warped, which must agree on it; Nyquist is 24000 Hz.
    constexpr double rate = 48000.0;

    // Sets only what the designs have in common. Gain, ripple, bandwidth and the like are left to
    // the caller, and those not set stay at the design's own defaults.
    template <class D>
    std::unique_ptr<D> make (int order, double hz)
    {
        auto f = std::make_unique<D>();
        f->setParam (idSampleRate, rate);
        f->setParam (idOrder, (double) order);
        f->setParam (idFrequency, hz);
        return f;
    }

    /** The pre-warped analog frequency of a digital one, relative to the cutoff's. */
    double warped (double hz, double cutoff)   { return std::tan (pi * hz / rate) / std::tan (pi * cutoff / rate); }

    /** Frequencies from 10 Hz to just below Nyquist, a sixth of an octave apart. */
    std::vector<double> sweep()
    {
        // 1.12 is close to the sixth root of 2 (1.1225). The sweep ends below 23952 Hz because the
        // tangent in warped grows without bound towards Nyquist.
        std::vector<double> f;

        for (double hz = 10.0; hz < rate * 0.499; hz *= 1.12)
            f.push_back (hz);

        return f;
    }

    /** Where the magnitude crosses `db` between lo and hi (it must cross once). */
    double crossing (const Filter& f, double lo, double hi, double db)
    {
        // Bisection that works for rising and falling curves: the first reading tells which side
        // of db the lower end lies on, and each midpoint on that same side replaces lo, any other
        // hi. The conditional yields a reference, so the assignment goes to the chosen variable.
        // With more than one crossing in the range, which one is found would be left to chance.
        const bool risingAtLo = magnitudeDb (f, lo) < db;

        for (int i = 0; i < 100; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            ((magnitudeDb (f, mid) < db) == risingAtLo ? lo : hi) = mid;
        }

        return 0.5 * (lo + hi);
    }
} // namespace

//==============================================================================
// Through the pre-warped bilinear transform a Butterworth of order n is exactly
// 1 / (1 + (W / Wc)^2n) in power: 3.01 dB down at the cutoff for every order and 6n dB per
// octave beyond it; the high-pass mirrors it.
TEST (DspButterworth, LowAndHighPassFollowTheButterworthLawForOrdersOneToFifty)
{
    for (int order = 1; order <= 50; ++order)
    {
        auto low = make<Butterworth::Design::LowPass<50>> (order, 1000.0);
        auto high = make<Butterworth::Design::HighPass<50>> (order, 1000.0);
        // A second-order stage takes two poles and an odd order needs one more stage for its
        // single pole: order 5 gives 3.
        EXPECT_EQ (low->getNumStages(), (order + 1) / 2);
        EXPECT_NEAR (magnitudeDb (*low, 1000.0), -3.0103, 1.0e-6) << order;
        EXPECT_NEAR (magnitudeDb (*high, 1000.0), -3.0103, 1.0e-6) << order;

        for (double hz : sweep())
        {
            // At the cutoff w is 1 and the law gives 10 * log10 (2) = 3.0103 dB for any order. At
            // w = 2, order 2 gives 10 * log10 (1 + 16) = 12.3 dB. The high-pass uses the negative
            // exponent, which swaps w for 1 / w.
            const double w = warped (hz, 1000.0);
            const double lowDb = -10.0 * std::log10 (1.0 + std::pow (w, 2.0 * order));
            const double highDb = -10.0 * std::log10 (1.0 + std::pow (w, -2.0 * order));

            // Deeper points are skipped: at 10 Hz an order-50 high-pass is due about 2000 dB down,
            // far below what rounding lets a measurement resolve. The tolerance grows with the
            // depth for the same reason.
            if (lowDb > -200.0)
            {
                EXPECT_NEAR (magnitudeDb (*low, hz), lowDb, 1.0e-6 + 1.0e-6 * std::abs (lowDb)) << order << " " << hz;
            }

            if (highDb > -200.0)
            {
                EXPECT_NEAR (magnitudeDb (*high, hz), highDb, 1.0e-6 + 1.0e-6 * std::abs (highDb)) << order << " " << hz;
            }
        }

        // The slope, an octave far above a low cutoff.
        auto steep = make<Butterworth::Design::LowPass<50>> (order, 20.0);

        // Both frequencies lie at least five octaves above 20 Hz, where the 1 in the law no longer
        // counts. Pre-warping adds about 0.015 dB per order to this octave, which the tolerance of
        // 0.05 per order absorbs.
        if (order <= 10)
        {
            EXPECT_NEAR (magnitudeDb (*steep, 1280.0) - magnitudeDb (*steep, 640.0), -6.02 * order, 0.05 * order) << order;
        }
    }
}

// The band designs are 3.01 dB down at two edges "BW" apart whose pre-warped geometric mean
// is the centre; the band pass peaks at 0 dB there, the band stop nulls it.
TEST (DspButterworth, BandDesignsSpanTheirBandwidthAroundTheCentre)
{
    // The pairs include a width larger than the centre and a band close to Nyquist. For 200 Hz and
    // 1000 Hz the edges fall near 38.5 and 1038.5 Hz: their difference is the width and their
    // product about 200 squared, whereas edges placed evenly around the centre would start below 0
    // Hz.
    for (auto [centre, width] : { std::pair { 1000.0, 400.0 }, { 200.0, 1000.0 }, { 9000.0, 3000.0 }, { 20000.0, 6000.0 } })
    {
        for (int order : { 1, 2, 5, 25, 50 })
        {
            auto bp = make<Butterworth::Design::BandPass<50>> (order, centre);
            auto bs = make<Butterworth::Design::BandStop<50>> (order, centre);
            bp->setParam (idBandwidthHz, width);
            bs->setParam (idBandwidthHz, width);

            // Turning a low-pass into a band design doubles its poles, so order n needs n
            // second-order stages.
            EXPECT_EQ (bp->getNumStages(), order);
            EXPECT_NEAR (magnitudeDb (*bp, centre), 0.0, 1.0e-6);
            EXPECT_LT (magnitudeDb (*bs, centre), -100.0);

            // Splitting the range at the centre, where the response peaks, leaves one crossing on
            // each side, as the bisection requires.
            const double f1 = crossing (*bp, 1.0, centre, -3.0103);
            const double f2 = crossing (*bp, centre, rate * 0.49999, -3.0103);
            EXPECT_NEAR (f2 - f1, width, 1.0e-3 * width) << centre << " " << order;
            EXPECT_NEAR (std::tan (pi * f1 / rate) * std::tan (pi * f2 / rate), std::pow (std::tan (pi * centre / rate), 2.0), 1.0e-6);
            // At the band pass's edge the band stop also passes half the power, so one edge serves
            // for both designs.
            EXPECT_NEAR (magnitudeDb (*bs, f1), -3.0103, 1.0e-3);
        }
    }
}

// Shelves: "Gain" on their side, 0 dB on the other and exactly half the gain (in dB) at the
// cutoff; the band shelf reaches it at the centre.
TEST (DspButterworth, ShelvesReachTheirGainWithTheMidpointAtTheCutoff)
{
    for (int order : { 1, 2, 3, 8, 50 })
    {
        for (double gain : { -24.0, -0.01, 6.0, 24.0 })
        {
            auto low = make<Butterworth::Design::LowShelf<50>> (order, 1000.0);
            auto high = make<Butterworth::Design::HighShelf<50>> (order, 1000.0);
            auto band = make<Butterworth::Design::BandShelf<50>> (order, 1000.0);

            // The casts give the list one element type; three different pointer types could not
            // form it.
            for (Filter* f : { (Filter*) low.get(), (Filter*) high.get(), (Filter*) band.get() })
                f->setParam (idGain, gain);

            // The bilinear transform sends Nyquist to infinite analog frequency, so 0 Hz and rate
            // / 2 are the true ends of the curve and the limits hold there exactly, not just
            // approximately.
            EXPECT_NEAR (magnitudeDb (*low, 0.0), gain, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*low, rate / 2), 0.0, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*low, 1000.0), gain / 2, 1.0e-6) << order << " " << gain;
            EXPECT_NEAR (magnitudeDb (*high, rate / 2), gain, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*high, 0.0), 0.0, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*high, 1000.0), gain / 2, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*band, 1000.0), gain, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*band, 0.0), 0.0, 1.0e-6);
        }
    }
}

//==============================================================================
// The pass band ripples by "Ripple" dB, no more, up to the cutoff, and falls below it beyond.
TEST (DspChebyshevI, PassBandRipplesWithinRipple)
{
    for (double ripple : { 0.01, 0.5, 3.0, 12.0 })
    {
        for (int order = 1; order <= 16; ++order)
        {
            auto low = make<ChebyshevI::Design::LowPass<50>> (order, 2000.0);
            auto high = make<ChebyshevI::Design::HighPass<50>> (order, 2000.0);
            low->setParam (idRippleDb, ripple);
            high->setParam (idRippleDb, ripple);

            // The starting values only serve the minimum and maximum: -1000 gives way to the first
            // reading, and a lowest left at 0 means no reading was below 0 dB.
            double lowest = 0.0, highest = -1000.0;

            for (double hz = 1.0; hz <= 2000.0; hz += 2.0)
            {
                lowest = std::min (lowest, magnitudeDb (*low, hz));
                highest = std::max (highest, magnitudeDb (*low, hz));
            }

            EXPECT_GE (lowest, -ripple - 1.0e-6) << ripple << " " << order;
            EXPECT_LE (highest, 1.0e-6);
            // The loop's steps of 2 Hz from 1 Hz end at 1999, so the cutoff itself is checked
            // here. Just beyond it, at 2100 Hz, even order 1 must have dropped below the ripple.
            EXPECT_NEAR (magnitudeDb (*low, 2000.0), -ripple, 1.0e-6);
            EXPECT_LT (magnitudeDb (*low, 2100.0), -ripple);
            EXPECT_NEAR (magnitudeDb (*high, 2000.0), -ripple, 1.0e-6);

            for (double hz = 2000.0; hz < rate / 2; hz *= 1.05)
            {
                EXPECT_GE (magnitudeDb (*high, hz), -ripple - 1.0e-6);
            }
        }
    }
}

// The shelf is 0 dB on the far side, keeps its ripple (at most half the gain) on the gain side
// and is at half the gain at the cutoff.
TEST (DspChebyshevI, ShelvesKeepTheRippleOnTheGainSide)
{
    for (int order : { 1, 2, 4, 7 })
    {
        for (double gain : { -18.0, 12.0 })
        {
            auto low = make<ChebyshevI::Design::LowShelf<50>> (order, 1000.0);
            low->setParam (idGain, gain);
            low->setParam (idRippleDb, 1.0);
            EXPECT_NEAR (magnitudeDb (*low, rate / 2), 0.0, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*low, 1000.0), gain / 2, 1.0e-6) << order << " " << gain;

            for (double hz = 0.0; hz < 30.0; hz += 3.0)
            {
                // The ripple of 1 dB reaches from the full gain towards 0 dB: a gain of 12 may
                // read 11 to 12, a gain of -18 may read -18 to -17. The expected value is the
                // middle of that span, with half of it as tolerance.
                EXPECT_NEAR (magnitudeDb (*low, hz), gain - (gain > 0 ? 0.5 : -0.5), 0.5 + 1.0e-6) << hz;
            }

            auto band = make<ChebyshevI::Design::BandShelf<50>> (order, 1000.0);
            band->setParam (idGain, gain);
            band->setParam (idBandwidthHz, 500.0);
            EXPECT_NEAR (magnitudeDb (*band, 0.0), 0.0, 1.0e-6);
            // The centre may lie anywhere within the ripple, so it is held to the gain only within
            // 1 dB.
            EXPECT_NEAR (magnitudeDb (*band, 1000.0), gain, 1.0 + 1.0e-6);
        }
    }
}

//==============================================================================
// From the cutoff on the stop band is at least "Stop" dB down; the pass band is flat at 0 dB.
TEST (DspChebyshevII, StopBandIsAtLeastStopDown)
{
    for (double stop : { 3.0, 20.0, 48.0, 60.0 })
    {
        for (int order = 1; order <= 16; ++order)
        {
            // In this family the cutoff marks the edge of the stop band, not a 3 dB point, so the
            // loops start right at 2000 Hz.
            auto low = make<ChebyshevII::Design::LowPass<50>> (order, 2000.0);
            auto high = make<ChebyshevII::Design::HighPass<50>> (order, 2000.0);
            low->setParam (idStopDb, stop);
            high->setParam (idStopDb, stop);

            EXPECT_NEAR (magnitudeDb (*low, 0.0), 0.0, 1.0e-9);
            EXPECT_NEAR (magnitudeDb (*high, rate / 2), 0.0, 1.0e-9);

            for (double hz = 2000.0; hz < rate / 2; hz *= 1.01)
            {
                // The stop band ripples back up to -stop but never above it, hence a one-sided
                // check here and an exact one at the edge below.
                EXPECT_LE (magnitudeDb (*low, hz), -stop + 1.0e-6) << stop << " " << order << " " << hz;
            }

            for (double hz = 2000.0; hz > 5.0; hz /= 1.01)
            {
                EXPECT_LE (magnitudeDb (*high, hz), -stop + 1.0e-6) << stop << " " << order << " " << hz;
            }

            EXPECT_NEAR (magnitudeDb (*low, 2000.0), -stop, 1.0e-6);
        }
    }
}

TEST (DspChebyshevII, ShelvesAreExactOnTheGainSide)
{
    for (int order : { 1, 2, 5 })
    {
        for (double gain : { -12.0, 18.0 })
        {
            auto low = make<ChebyshevII::Design::LowShelf<50>> (order, 1000.0);
            auto high = make<ChebyshevII::Design::HighShelf<50>> (order, 1000.0);
            low->setParam (idGain, gain);
            high->setParam (idGain, gain);
            EXPECT_NEAR (magnitudeDb (*low, 0.0), gain, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*high, rate / 2), gain, 1.0e-6);
            EXPECT_NEAR (magnitudeDb (*low, 1000.0), gain / 2, 1.0e-6) << order << " " << gain;

            // On the 0 dB side, once it comes within the gain's step brought down by "Stop"
            // (48 dB), it stays there; a fifth-order shelf gets there below Nyquist.
            const double step = std::abs (std::pow (10.0, gain / 20.0) - 1.0) * std::pow (10.0, -48.0 / 20.0);
            // For a gain of 18 dB the step is (7.943 - 1) * 0.00398 = 0.0276. A cut is treated
            // like the boost of the same size: for -12 dB, 0.749 * 0.00398 / 0.251 = 0.0119, just
            // what +12 dB would give.
            const double bound = (gain > 0 ? step : step / std::pow (10.0, gain / 20.0)) + 1.0e-9;
            bool inside = false;

            for (double hz = 1000.0; hz < rate / 2; hz *= 1.02)
            {
                // The distance is taken in linear amplitude, as the bound is, not in decibels.
                const bool within = std::abs (std::pow (10.0, magnitudeDb (*low, hz) / 20.0) - 1.0) <= bound;
                // Fails only when the curve leaves the bound after having entered it; being
                // outside before the first entry is allowed.
                EXPECT_TRUE (within || ! inside) << order << " " << gain << " " << hz;
                inside = inside || within;
            }

            EXPECT_TRUE (inside || order < 5) << order << " " << gain;
        }
    }
}

//==============================================================================
TEST (DspElliptic, RipplesWithinRippleAndStopsAsDocumented)
{
    for (double ripple : { 0.01, 1.0 })
    {
        for (double w : { -4.0, 0.0, 2.0 })
        {
            for (int order = 1; order <= 10; ++order)
            {
                SCOPED_TRACE (testing::Message() << "ripple " << ripple << " W " << w << " order " << order);
                auto low = make<Elliptic::Design::LowPass<50>> (order, 1000.0);
                low->setParam (idRippleDb, ripple);
                low->setParam (idTransitionWidth, w);
                // Checked on its own because magnitudes cannot reveal it: a pole mirrored to the
                // outside of the unit circle leaves the shape of the magnitude curve unchanged.
                EXPECT_TRUE (FilterMeasures::polesInsideUnitCircle (*low));

                for (double hz = 1.0; hz <= 1000.0; hz += 3.0)
                {
                    EXPECT_LE (magnitudeDb (*low, hz), 1.0e-6);
                    EXPECT_GE (magnitudeDb (*low, hz), -ripple - 1.0e-6);
                }

                EXPECT_NEAR (magnitudeDb (*low, 1000.0), -ripple, 1.0e-6);

                const double attenuation = EllipticFamily::getStopBandAttenuation (order, ripple, w);
                // The edge is a ratio of pre-warped frequencies, so it is applied to the cutoff's
                // tangent and brought back to Hz with the arctangent. A ratio of 2 would give
                // about 1991 Hz, not 2000.
                const double edge = rate / pi * std::atan (EllipticFamily::getStopBandEdge (w) * std::tan (pi * 1000.0 / rate));

                for (double hz = edge; hz < rate / 2; hz *= 1.01)
                {
                    // Beyond 250 dB no more is asked for, since rounding limits how deep a
                    // measured null can go; the exact match at the edge is asked for only below
                    // 200 dB.
                    EXPECT_LE (magnitudeDb (*low, hz), -std::min (attenuation, 250.0) + 1.0e-3) << hz;
                }

                if (attenuation < 200.0)
                {
                    EXPECT_NEAR (magnitudeDb (*low, edge), -attenuation, 1.0e-3);
                }
            }
        }
    }

    // The figures the design's documentation quotes.
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (2, 0.01, 0.0), 1.6, 0.05);
    // The arguments are order, ripple in dB and transition width. The figures show each one's
    // pull: from order 4, 0.01 dB and 0, raising the width to 2 lifts 31.4 dB to 65.3, and raising
    // the ripple to 1 dB lifts it to 51.9. The tolerance is half of the last quoted digit.
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (4, 0.01, 0.0), 31.4, 0.05);
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (8, 0.01, 0.0), 101.2, 0.05);
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (8, 0.01, -4.0), 31.8, 0.05);
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (4, 0.01, 2.0), 65.3, 0.05);
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (12, 0.01, 2.0), 272.8, 0.05);
    EXPECT_NEAR (EllipticFamily::getStopBandAttenuation (4, 1.0, 0.0), 51.9, 0.05);
}

//==============================================================================
namespace
{
    /** |theta_n (0) / theta_n (j w)|^2 of the reverse Bessel polynomial, a_k = (2n - k)! / (2^(n-k) k! (n-k)!). */
    double besselPower (int n, double w)
    {
        // For n = 2 the coefficients are 3, 3 and 1. At w = 1 the sum is 3 + 3j - 1 = 2 + 3j,
        // whose squared magnitude is 13, so the result is 9 / 13 = 0.69. At w = 0 only a0 remains
        // and the result is 1.
        std::complex<double> sum (0.0), power (1.0);
        double a0 = 0.0;

        for (int k = 0; k <= n; ++k)
        {
            // Computed through logarithms, with lgamma (m + 1) as the log of m!, so that large
            // factorials such as 50! at order 25 are never formed.
            const double a = std::exp (std::lgamma (2.0 * n - k + 1.0) - std::lgamma (k + 1.0) - std::lgamma (n - k + 1.0)
                                       - (n - k) * std::log (2.0));
            if (k == 0)
                a0 = a;

            sum += a * power;
            power *= std::complex<double> (0.0, w);
        }

        return a0 * a0 / std::norm (sum);
    }

    /** L_n (w^2) of the optimum-L filter, by Simpson's rule over its defining integral. */
    double legendreL (int n, double w)
    {
        const bool odd = n % 2 == 1;
        // The highest Legendre polynomial in the sum: 2 for n = 5, 1 for n = 4.
        const int k = odd ? (n - 1) / 2 : (n - 2) / 2;

        auto integrand = [&] (double x)
        {
            // p0 and p1 start as the Legendre polynomials P0 and P1. From i = 1 on, p1 holds the
            // polynomial for the current i, and the recurrence below prepares the next one only
            // after it has been used.
            double sum = 0.0, p0 = 1.0, p1 = x;

            for (int i = 0; i <= k; ++i)
            {
                const double p = i == 0 ? p0 : p1;
                double a = 0.0;

                // Odd orders use each polynomial up to k. Even orders use only those whose index
                // has the parity of k, the others keeping a weight of 0, and take the extra factor
                // x + 1 in the return value.
                if (odd)
                    a = (2.0 * i + 1.0) / (std::sqrt (2.0) * (k + 1));
                else if (i % 2 == k % 2)
                    a = (2.0 * i + 1.0) / std::sqrt ((k + 1.0) * (k + 2.0));

                sum += a * p;

                if (i >= 1)
                {
                    const double next = ((2.0 * i + 1.0) * x * p1 - i * p0) / (i + 1.0);
                    p0 = p1;
                    p1 = next;
                }
            }

            return sum * sum * (odd ? 1.0 : x + 1.0);
        };

        // For n = 1 the integrand is 1/2 over a length of 2 * w * w, which gives w squared, the
        // Butterworth law of order 1. At w = 0 the interval is empty and the result is 0.
        const double upper = 2.0 * w * w - 1.0;
        // Simpson's rule needs an even number of steps: inner points are weighted 4 and 2 in turn,
        // the two ends 1.
        const int steps = 4000;
        const double h = (upper + 1.0) / steps;
        double s = integrand (-1.0) + integrand (upper);

        for (int i = 1; i < steps; ++i)
            s += integrand (-1.0 + i * h) * (i % 2 == 1 ? 4.0 : 2.0);

        return s * h / 3.0;
    }
} // namespace

// Against the reverse Bessel polynomial, scaled to 3.01 dB at the cutoff, for orders 1..25.
TEST (DspBessel, LowPassMatchesTheBesselPolynomial)
{
    for (int order = 1; order <= 25; ++order)
    {
        // Finds where the Bessel curve falls to half power. Midpoints are geometric because the
        // range spans four decades; order 1 ends at w = 1.
        double lo = 0.01, hi = 100.0;

        for (int i = 0; i < 200; ++i)
            (besselPower (order, std::sqrt (lo * hi)) > 0.5 ? lo : hi) = std::sqrt (lo * hi);

        const double w3 = std::sqrt (lo * hi);
        auto low = make<Bessel::Design::LowPass<25>> (order, 1000.0);

        for (double hz : sweep())
        {
            // Multiplying by w3 places the half-power point at the cutoff, where warped gives 1.
            const double expected = 10.0 * std::log10 (besselPower (order, warped (hz, 1000.0) * w3));

            if (expected > -120.0)
            {
                EXPECT_NEAR (magnitudeDb (*low, hz), expected, 1.0e-4 + 1.0e-5 * std::abs (expected)) << order << " " << hz;
            }
        }
    }
}

// Against the optimum-L characteristic, integrated here from Legendre polynomials, for orders
// 1..25: 3.01 dB at the cutoff and a pass band that never rises.
TEST (DspLegendre, LowPassMatchesTheOptimumLCharacteristic)
{
    for (int order = 1; order <= 25; ++order)
    {
        auto low = make<Legendre::Design::LowPass<25>> (order, 1000.0);
        EXPECT_NEAR (magnitudeDb (*low, 1000.0), -3.0103, 1.0e-3) << order;
        // Starts above 0 dB so that the first reading passes; after that each point below the
        // cutoff is held against the one before it.
        double previous = 1.0;

        for (double hz : sweep())
        {
            const double w = warped (hz, 1000.0);
            const double expected = -10.0 * std::log10 (1.0 + legendreL (order, w));
            const double db = magnitudeDb (*low, hz);

            // The reference integral has a fixed number of steps while its interval widens with w,
            // reaching from -1 to 17 at w = 3, so the comparison stops there.
            if (w < 3.0 && expected > -120.0)
            {
                EXPECT_NEAR (db, expected, 1.0e-3 + 1.0e-4 * std::abs (expected)) << order << " " << hz;
            }

            if (hz < 1000.0)
            {
                EXPECT_LE (db, previous + 1.0e-9);
                previous = db;
            }
        }
    }
}
