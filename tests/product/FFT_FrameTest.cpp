/*
 * Pins down the numbers that FFT_Frame and FFTEngine produce: array statistics, spectrum marks,
 * mel bands, cepstra, and the state a frame keeps across resize, clear and copy. Most analysis
 * tests fill samples or bins, run the frame's calculation, and compare the results with a slow,
 * direct calculation written here. Order matters where stages feed each other: the engine turns
 * samples into bins before the mel bands are taken from them. Some comparisons allow for rounding,
 * while others demand equal bits, so reordering float operations in the product or in these
 * references can break a test. Fixed random seeds keep the inputs repeatable.
 */
#include "product/FFTEngine.h"
#include "product/FFT_Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // The braces may hold plain integers, because a constant that a float represents exactly is
    // not a narrowing conversion.
    juce::Array<float> arrayOf (std::initializer_list<float> values)
    {
        juce::Array<float> a;
        for (float v : values)
            a.add (v);
        return a;
    }

    // Lower edge of band i in Hz. The edges are evenly spaced on the mel scale and converted back
    // to Hz: i = 0 gives about 20 Hz and i = numBands about 20 kHz. Passing i + 1 therefore gives
    // the upper edge of band i, also for the last band.
    double melEdge (int i, int numBands = 128)
    {
        return 700.0 * (std::pow (10.0, ((double) i / numBands * 3785.165 + 31.748415) / 2595.0) - 1.0);
    }

    /** The mel bands straight from their definition, in double precision, over every bin. */
    std::vector<double> referenceMel (const juce::Array<std::complex<float>>& bins, double sampleRate)
    {
        // Index half is the Nyquist bin and is read too, so bins must hold at least half + 1
        // entries.
        const int half = bins.size() / 2;
        std::vector<double> mel (128, 0.0);

        for (int i = 0; i < 128; ++i)
        {
            // The triangle peaks at the band's lower edge, not at its middle, and falls to zero
            // one band width to either side. Neighbouring bands overlap for that reason.
            const double lo = melEdge (i), width = melEdge (i + 1) - lo;
            double sum = 0.0;

            for (int j = 0; j <= half; ++j)
            {
                const double d = std::abs (lo - (double) j / half * sampleRate / 2.0);

                if (d < width)
                    sum += (1.0 - d / width) * std::abs (bins[j]);
            }

            // Adding 1 maps an empty band to exactly 0 and keeps each result at or above 0.
            mel[(size_t) i] = std::log10 (sum + 1.0);
        }

        return mel;
    }

    /** Fills a frame's samples with a sine of frequency hz and analyses its spectrum. */
    void analyseSine (FFTEngine& engine, FFT_Frame& frame, double hz, double sampleRate)
    {
        // The samples array is twice the transform size. The second half is written as zeros, so
        // nothing from an earlier use of the same frame remains there.
        const int n = engine.getFFTSize();
        for (int i = 0; i < 2 * n; ++i)
            frame.samples.set (i, i < n ? (float) std::sin (2.0 * pi * hz * i / sampleRate) : 0.0f);

        // The mel bands are computed from the bins, so the engine has to run first.
        engine.calculateFrameSpectrum (&frame);
        frame.calculateMelSpectrum (128, (float) sampleRate);
    }
} // namespace

//==============================================================================
TEST (FFT_Frame, StatisticsOfSmallArrays)
{
    FFT_Frame::FrameStats s;

    // Silence would divide by zero in the centroid, spread and standard score and take the log of
    // zero in the levels. The expected results are 0 for the former and the -100 dB floor for the
    // latter.
    FFT_Frame::refreshAllStats (arrayOf ({ 0, 0, 0 }), s);
    EXPECT_FLOAT_EQ (s.levelDb, -100.0f);
    EXPECT_FLOAT_EQ (s.centroid, 0.0f);
    EXPECT_FLOAT_EQ (s.spread, 0.0f);
    EXPECT_FLOAT_EQ (s.meanStandardScore, 0.0f);
    EXPECT_FLOAT_EQ (s.flatnessDb, -100.0f);

    FFT_Frame::refreshAllStats (arrayOf ({ 1, 2, 3, 4 }), s);
    EXPECT_FLOAT_EQ (s.sum, 10.0f);
    EXPECT_FLOAT_EQ (s.max, 4.0f);
    EXPECT_FLOAT_EQ (s.maxIndex, 3.0f);
    EXPECT_FLOAT_EQ (s.min, 1.0f);
    EXPECT_FLOAT_EQ (s.minIndex, 0.0f);
    EXPECT_FLOAT_EQ (s.variance, 1.25f);
    // The centroid weights each index by its value's magnitude: (0*1 + 1*2 + 2*3 + 3*4) / 10 = 2.
    // The variance above is the mean square less the squared mean, 7.5 - 6.25 = 1.25.
    EXPECT_FLOAT_EQ (s.centroid, 2.0f);
    EXPECT_FLOAT_EQ (s.power, 30.0f);
    EXPECT_FLOAT_EQ (s.levelDb, (float) (20.0 * std::log10 (2.0 * std::sqrt (30.0) / 4.0)));

    // Both extremes occur twice here. The first occurrence has to win, so an implementation that
    // works in lanes must still report the lowest index.
    FFT_Frame::refreshAllStats (arrayOf ({ 1, 5, -2, 5, -2 }), s);
    EXPECT_FLOAT_EQ (s.maxIndex, 1.0f);
    EXPECT_FLOAT_EQ (s.minIndex, 2.0f);

    // 0.1 has no exact float form, so the subtraction inside the variance can come out slightly
    // below zero. A negative variance would turn the standard deviation into NaN.
    FFT_Frame::refreshAllStats (arrayOf ({ 0.1f, 0.1f, 0.1f }), s);
    EXPECT_GE (s.variance, 0.0f);
    EXPECT_FALSE (std::isnan (s.stdDev));

    // An empty array has no extreme, so both indices are -1, and the standard score is expected to
    // be NaN rather than 0.
    FFT_Frame::refreshAllStats (juce::Array<float>(), s);
    EXPECT_TRUE (std::isnan (s.meanStandardScore));
    EXPECT_FLOAT_EQ (s.maxIndex, -1.0f);
    EXPECT_FLOAT_EQ (s.minIndex, -1.0f);
    EXPECT_FLOAT_EQ (s.sum, 0.0f);
    EXPECT_FLOAT_EQ (s.levelDb, -100.0f);
    EXPECT_FLOAT_EQ (s.flatnessDb, -100.0f);
}

TEST (FFT_Frame, StatisticsMatchTheirDefinitions)
{
    // The values run from -1 to 2, so signed sums, absolute sums and the positive-only power all
    // differ, and a mix-up between them shows.
    juce::Random random (11);
    juce::Array<float> x;
    for (int i = 0; i < 200; ++i)
        x.add (random.nextFloat() * 3.0f - 1.0f);

    FFT_Frame::FrameStats s;
    FFT_Frame::refreshAllStats (x, s);

    const double n = x.size();
    double sum = 0, power = 0, positivePower = 0, absSum = 0, absMoment = 0, powerMoment = 0, logSum = 0;
    for (int i = 0; i < x.size(); ++i)
    {
        const double v = x[i];
        sum += v;
        power += v * v;
        // Only positive values add power here, but the level below still divides by the full count
        // n.
        positivePower += v > 0 ? v * v : 0;
        absSum += std::abs (v);
        absMoment += std::abs (v) * i;
        powerMoment += v * v * i;
        logSum += std::log (v * v);
    }

    const double mean = sum / n, centroid = absMoment / absSum, powerCentroid = powerMoment / power;
    double variance = 0, spread = 0, powerSpread = 0, deviation = 0;
    for (int i = 0; i < x.size(); ++i)
    {
        const double v = x[i];
        variance += (v - mean) * (v - mean) / n;
        // The spread is the mean absolute distance from the centroid, weighted by magnitude; it is
        // not a standard deviation. For {1, 2, 3, 4} the centroid is 2 and the spread is (2*1 +
        // 1*2 + 0*3 + 1*4) / 10 = 0.8.
        spread += std::abs ((centroid - i) * v);
        powerSpread += std::abs (v * v * (powerCentroid - i));
        deviation += std::abs (v - mean);
    }
    spread /= absSum;
    powerSpread /= power;

    double bandSum = 0, bandPower = 0;
    for (int i = 0; i < x.size(); ++i)
    {
        // The band covers the indices no further than the spread from the centroid, ends included.
        // With centroid 2 and spread 0.8 only index 2 qualifies, so {1, 2, 3, 4} would give a band
        // sum of 3 and a band power of 9.
        if (std::abs (centroid - i) <= spread)
        {
            bandSum += x[i];
            bandPower += (double) x[i] * x[i];
        }
    }

    EXPECT_NEAR (s.sum, sum, 1.0e-3);
    EXPECT_NEAR (s.power, power, 1.0e-2);
    EXPECT_NEAR (s.norm, std::sqrt (power), 1.0e-3);
    EXPECT_NEAR (s.levelDb, 20.0 * std::log10 (2.0 * std::sqrt (power) / n), 1.0e-3);
    EXPECT_NEAR (s.positiveLevelDb, 20.0 * std::log10 (2.0 * std::sqrt (positivePower) / n), 1.0e-3);
    EXPECT_NEAR (s.variance, variance, 1.0e-4);
    EXPECT_NEAR (s.centroid, centroid, 1.0e-2);
    EXPECT_NEAR (s.spread, spread, 1.0e-2);
    EXPECT_NEAR (s.powerCentroid, powerCentroid, 1.0e-2);
    EXPECT_NEAR (s.powerSpread, powerSpread, 1.0e-2);
    EXPECT_NEAR (s.bandSum, bandSum, 1.0e-2);
    EXPECT_NEAR (s.bandPower, bandPower, 1.0e-2);
    EXPECT_NEAR (s.meanStandardScore, deviation / std::sqrt (variance) / n, 1.0e-3);
    // Flatness is the geometric mean of the squared values over their arithmetic mean, in dB. A
    // single zero value makes the log sum minus infinity and the geometric mean 0.
    EXPECT_NEAR (s.flatnessDb, 20.0 * std::log10 (std::exp (logSum / n) / (power / n)), 1.0e-2);
}

TEST (FFT_Frame, SpectrumStatisticsSetOneQuartileMarkPerBin)
{
    // The magnitudes sit in the imaginary part here and in the real part further down, so both
    // components have to count.
    FFT_Frame frame (8);
    juce::Array<std::complex<float>> x;
    for (float m : { 0.1f, 0.1f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f })
        x.add ({ 0.0f, m });

    frame.refreshSpectrumStats (x, frame.binStats);
    const auto& s = frame.binStats;

    // Every mark is reached at bin 2; they are set one per bin from there.
    EXPECT_FLOAT_EQ (s.centroid, 3.0f);
    // The norm is sqrt(4.02), about 2.005, and the running sum is 0.2 after bin 1 and 2.2 after
    // bin 2, which passes all four thresholds at once. With one mark per bin they land at 2, 3, 4
    // and 5, so the centroid is the second mark, 3, and the spread is 1.25.
    EXPECT_FLOAT_EQ (s.spread, 0.25f * 2 + 0.25f * 1 + 0.25f * 1 + 0.25f * 1);
    EXPECT_NEAR (s.norm, std::sqrt (4.02f), 1.0e-5f);
    EXPECT_NEAR (s.sum, 2.2f, 1.0e-5f);
    EXPECT_FLOAT_EQ (s.max, 2.0f);
    EXPECT_FLOAT_EQ (s.maxIndex, 2.0f);

    // A mark reached at bin 0 still counts as unset there and is set at bin 1.
    x.clearQuick();
    for (float m : { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f })
        x.add ({ m, 0.0f });

    // The same record is filled again, and s is a reference to it, so the checks below see the new
    // values. The marks now fall at bins 1, 2, 3 and 4.
    frame.refreshSpectrumStats (x, frame.binStats);
    EXPECT_FLOAT_EQ (s.centroid, 2.0f);
    EXPECT_FLOAT_EQ (s.spread, 1.0f);
}

//==============================================================================
namespace
{
    // Compensated summation: carry holds the low-order part lost when the last value was added,
    // and the next add takes it back out. The order of the float operations is the whole point; a
    // compiler allowed to reassociate them would reduce carry to zero.
    struct Kahan
    {
        float sum = 0.0f, carry = 0.0f;

        void add (float value)
        {
            const float y = value - carry;
            const float t = sum + y;
            carry = (t - sum) - y;
            sum = t;
        }
    };

    // Rounds away what is too small to register next to 0.1: 1e-9 + 0.1f is 0.1f again, so the
    // result is 0. Applied to a running sum, it also rounds that sum a little at each step, which
    // is why the reference has to do it as well.
    float flush (float v) { v += 0.1f; v -= 0.1f; return v; }
    // Zero, negative and NaN inputs fail the comparison and give the -100 dB floor; very small
    // positive values are clamped to the same floor.
    float dbOf (float v)  { return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f; }

    /** The statistics in single precision, one pass per quantity in the order of their definition:
        what the frame's fused passes must give but for the rounding of their order. */
    FFT_Frame::FrameStats statsInSeparatePasses (const std::vector<float>& x)
    {
        // The array must not be empty, because x[0] seeds both extremes.
        const int n = (int) x.size();
        const float count = (float) n;
        FFT_Frame::FrameStats s;
        Kahan sum, squares;
        float power = 0, absSum = 0, positive = 0, powerMoment = 0, absMoment = 0;
        float maxValue = x[0], minValue = x[0];
        int maxAt = 0, minAt = 0;

        for (int i = 0; i < n; ++i)
        {
            const float v = x[(size_t) i], sq = v * v;
            sum.add (v);
            squares.add (sq);
            power += sq;
            absSum += std::abs (v);
            positive += v > 0.0f ? sq : 0.0f;
            powerMoment += sq * (float) i;
            absMoment += std::abs (v) * (float) i;
            // The strict comparison keeps the first index when a value repeats.
            if (v > maxValue) { maxValue = v; maxAt = i; }
            if (v < minValue) { minValue = v; minAt = i; }
        }

        const float mean = sum.sum / count;
        s.power = power;
        s.norm = std::sqrt (power);
        s.levelDb = dbOf (2.0f * std::sqrt (power) / count);
        s.positiveLevelDb = dbOf (2.0f * std::sqrt (positive) / count);
        // Taken back from the rounded mean rather than straight from the compensated sum, so it
        // may differ from that sum in the last bits.
        s.sum = count * mean;
        s.centroid = absSum != 0.0f ? absMoment / absSum : 0.0f;
        s.powerCentroid = power != 0.0f ? powerMoment / power : 0.0f;
        // Rounding can push the difference below zero for nearly constant input, and the square
        // root that follows would then be NaN, hence the clamp at 0.
        s.variance = juce::jmax (0.0f, (squares.sum - sum.sum * sum.sum / count) / count);
        s.stdDev = std::sqrt (s.variance);
        s.max = maxValue;
        s.min = minValue;
        s.maxIndex = (float) maxAt;
        s.minIndex = (float) minAt;

        float spread = 0, powerSpread = 0, deviation = 0;
        for (int i = 0; i < n; ++i)
        {
            const float v = x[(size_t) i];
            spread += std::abs ((s.centroid - (float) i) * v);
            powerSpread += std::abs (v * v * (s.powerCentroid - (float) i));
            // For values around 1e-20 each addition is lost next to 0.1, so the deviation stays 0
            // and the standard score with it.
            deviation = flush (deviation + std::abs (v - mean));
        }

        s.spread = absSum != 0.0f ? spread / absSum : 0.0f;
        s.powerSpread = powerSpread != 0.0f ? powerSpread / power : 0.0f;
        s.meanStandardScore = s.stdDev != 0.0f ? (deviation / s.stdDev) / count : 0.0f;

        float bandSum = 0, bandPower = 0;
        for (int i = 0; i < n; ++i)
        {
            // This needs both the centroid and the finished spread, so it cannot be merged into
            // the passes above.
            if (std::abs (s.centroid - (float) i) <= s.spread)
            {
                bandSum += x[(size_t) i];
                bandPower += x[(size_t) i] * x[(size_t) i];
            }
        }

        s.bandSum = bandSum;
        s.bandPower = bandPower;
        s.flatnessDb = -100.0f;

        // With no spread, as for a single value or an array of zeros, the flatness stays at the
        // floor set just above.
        if (s.spread != 0.0f)
        {
            float logSum = 0, squareSum = 0;
            for (float v : x)
            {
                logSum = flush (logSum + std::log (v * v));
                squareSum += v * v;
            }

            // For {1, 2, 3, 4} the geometric mean of the squares is about 4.9 and their mean 7.5,
            // a ratio of about 0.65 or -3.7 dB. A zero in the input makes the log sum minus
            // infinity, the exponential 0 and the result -100 dB.
            const float ratio = squareSum != 0.0f ? std::exp (logSum / count) / (squareSum / count) : 0.0f;
            s.flatnessDb = dbOf (ratio);
        }

        return s;
    }

    /** The quartile marks over every entry of the spectrum, the pass the frame may end early. */
    void quartileMarksOverAllBins (const juce::Array<std::complex<float>>& x, FFT_Frame::FrameStats& s)
    {
        // A mark of 0 doubles as "not set yet". The thresholds use s.norm, so the record passed in
        // must already hold the norm of this spectrum; only its centroid and spread are
        // overwritten.
        float marks[4] = {}, cumulative = 0.0f;
        const float fractions[4] = { 0.25f, 0.5f, 0.75f, 1.0f };

        for (int i = 0; i < x.size(); ++i)
        {
            cumulative += std::hypot (x[i].real(), x[i].imag());

            // The break allows one new mark per bin, so a single strong bin spreads its four marks
            // over consecutive bins. A mark set at bin 0 stores 0, still looks unset, and is set
            // again at bin 1. With a norm of 0 the marks thus come out as 1, 2, 3 and 4. Marks
            // left over when the spectrum ends stay 0.
            for (int m = 0; m < 4; ++m)
                if (marks[m] == 0.0f && cumulative >= fractions[m] * s.norm)
                {
                    marks[m] = (float) i;
                    break;
                }
        }

        s.centroid = marks[1];
        // Apart from rounding, the four terms telescope to a quarter of the last mark: marks 2, 3,
        // 4 and 5 give 0.25 * 5 = 1.25. The steps are kept separate to repeat the definition's
        // float operations.
        s.spread = 0.25f * marks[0];
        s.spread += 0.25f * (marks[1] - marks[0]);
        s.spread += 0.25f * (marks[2] - marks[1]);
        s.spread += 0.25f * (marks[3] - marks[2]);
    }

    /** Every field of two records, compared as bit patterns. */
    void expectSameBits (const FFT_Frame::FrameStats& actual, const FFT_Frame::FrameStats& expected)
    {
        // Viewing the record as 19 floats is valid only while it holds nothing else. A new field
        // needs the count changed here and in both comparison helpers.
        static_assert (sizeof (FFT_Frame::FrameStats) == 19 * sizeof (float), "every field is a float");
        float a[19], e[19];
        std::memcpy (a, &actual, sizeof (a));
        std::memcpy (e, &expected, sizeof (e));

        // Comparing bytes lets NaN match a NaN with the same bits and tells 0 from -0, neither of
        // which == would do.
        for (int i = 0; i < 19; ++i)
            EXPECT_EQ (std::memcmp (&a[i], &e[i], sizeof (float)), 0) << "field " << i << ": " << a[i] << " against " << e[i];
    }

    /** Every field of two records, the statistics of n values summed in different orders: the
        extremes and their indices alike bit for bit; the sums within the bound of a float sum of
        n terms, (n - 1) 2^-24 of the sum of their magnitudes, for either order (the logs are
        within a float step of each other, far inside it); the levels in dB within as much
        absolutely (20 log10 turns a relative error e into 8.7 e dB). */
    void expectWithinSumRounding (const FFT_Frame::FrameStats& actual, const FFT_Frame::FrameStats& expected, size_t n)
    {
        float a[19], e[19];
        std::memcpy (a, &actual, sizeof (a));
        std::memcpy (e, &expected, sizeof (e));
        // For n = 1024 this is about 0.00106: that fraction of the expected value for plain
        // fields, or that many dB for levels. An expected value of 0 leaves no tolerance at all
        // for a field that isn't in dB.
        const double bound = 2.0 * 8.7 * (double) n * std::ldexp (1.0, -24);

        for (int i = 0; i < 19; ++i)
        {
            // These positions follow the order in which FrameStats declares its fields. Reordering
            // the record would apply the wrong tolerance to some of them without a compile error.
            const bool exact = i >= 1 && i <= 4;                // max, min and their indices
            const bool decibels = i == 6 || i == 7 || i == 17;  // levelDb, positiveLevelDb, flatnessDb

            if (exact)
                EXPECT_EQ (std::memcmp (&a[i], &e[i], sizeof (float)), 0) << "field " << i << ": " << a[i] << " against " << e[i];
            else
                EXPECT_NEAR (a[i], e[i], bound * (decibels ? 1.0 : std::abs ((double) e[i]))) << "field " << i;
        }
    }
} // namespace

// The statistics run their quantities side by side in lanes and the quartile marks stop once all
// are set: the numbers are those of one pass per quantity over the whole array, but for the
// rounding of the sums' order.
TEST (FFT_Frame, StatisticsAreThoseOfOnePassPerQuantity)
{
    juce::Random random (23);
    std::vector<std::vector<float>> arrays;

    // Sizes 1 and 7 leave values that do not fill a lane group, while 128 and 1024 are powers of
    // two. At n = 1 the withZeros array is a single 0, which makes it the all-zero case.
    for (int n : { 1, 7, 128, 1024 })
    {
        std::vector<float> mixed, withZeros, tiny;

        for (int i = 0; i < n; ++i)
        {
            mixed.push_back (random.nextFloat() * 6.0f - 2.0f);
            withZeros.push_back (i % 5 == 0 ? 0.0f : random.nextFloat());
            // Magnitudes reach 5e-21 at most, so the squares stay below 2.5e-41, under the
            // smallest normal float. This exercises the divisions and guards on extremely small
            // power.
            tiny.push_back ((random.nextFloat() - 0.5f) * 1.0e-20f);
        }

        arrays.push_back (mixed);
        arrays.push_back (withZeros);
        arrays.push_back (tiny);
        arrays.push_back (std::vector<float> ((size_t) n, 0.5f));
    }

    // The analysis's own statistics are those fields bit for bit, and leave the rest at their
    // initial values, also in a record that held another array's; a flatness left out and taken
    // after is the same.
    FFT_Frame::FrameStats analysis, withoutFlatness;
    const FFT_Frame::FrameStats initial;

    for (const auto& x : arrays)
    {
        SCOPED_TRACE (std::to_string (x.size()) + " values from " + std::to_string (x[0]));
        juce::Array<float> values (x.data(), (int) x.size());
        FFT_Frame::FrameStats s;
        FFT_Frame::refreshAllStats (values, s);
        expectWithinSumRounding (s, statsInSeparatePasses (x), x.size());

        // analysis still holds the full statistics of the previous array from the end of the last
        // round, so a field the call failed to reset would show up in the comparison.
        FFT_Frame::refreshStats (values, analysis);
        auto expected = s;
        expected.min = initial.min;
        expected.minIndex = initial.minIndex;
        expected.levelDb = initial.levelDb;
        expected.bandSum = initial.bandSum;
        expected.bandPower = initial.bandPower;
        expected.meanStandardScore = initial.meanStandardScore;
        expectSameBits (analysis, expected);

        // The flag set to false skips the flatness. refreshFlatness then runs on the same record
        // and the same values, and the two steps together must equal the single call.
        FFT_Frame::refreshStats (values, withoutFlatness, false);
        EXPECT_EQ (withoutFlatness.flatnessDb, initial.flatnessDb);
        FFT_Frame::refreshFlatness (values, withoutFlatness);
        expectSameBits (withoutFlatness, expected);
        // Loads both records with a complete set of values, including the fields refreshStats has
        // to put back to their initial state in the next round.
        analysis = withoutFlatness = s;
    }

    // Spectra: noise, a single tone, a tone at the top and silence.
    for (int kind = 0; kind < 4; ++kind)
    {
        SCOPED_TRACE ("spectrum " + std::to_string (kind));
        FFT_Frame frame (1024);
        juce::Array<std::complex<float>> x;

        for (int i = 0; i < 1024; ++i)
        {
            // Kind 1 puts its tone at index 40, kind 2 at index 1000 of 1024, and kind 3 matches
            // neither condition and stays silent.
            const float re = kind == 0 ? random.nextFloat() - 0.5f : (kind == 1 && i == 40) || (kind == 2 && i == 1000) ? 3.0f : 0.0f;
            x.add ({ re, kind == 0 ? random.nextFloat() - 0.5f : 0.0f });
        }

        FFT_Frame::FrameStats s;
        frame.refreshSpectrumStats (x, s);
        // The reference needs the frame's norm, so it starts from a copy of the result and
        // replaces only the centroid and spread. The other fields therefore compare equal by
        // construction; this checks the marks alone.
        auto expected = s;
        quartileMarksOverAllBins (x, expected);
        expectWithinSumRounding (s, expected, 512);
    }
}

// The flux is this frame's bin magnitudes less the previous frame's, also when that frame is of
// another size, and the statistics the views take are those of the steps one by one.
TEST (FFT_Frame, FluxAndViewStatisticsAreThoseOfTheSteps)
{
    juce::Random random (31);

    // A previous frame of 1024 points matches the current one. One of 256 points has fewer bins
    // than the 512 flux values, which tests the bound on the subtraction.
    for (const int previousSize : { 1024, 256 })
    {
        SCOPED_TRACE ("previous frame of " + std::to_string (previousSize));
        FFTEngine engine (1024), previousEngine (previousSize);
        FFT_Frame previous (previousSize), frame (1024), steps (1024);

        for (int i = 0; i < previousSize; ++i)
            previous.samples.set (i, random.nextFloat() - 0.5f);

        for (int i = 0; i < 1024; ++i)
            frame.samples.set (i, (float) std::sin (0.3 * i) * (random.nextFloat() + 0.5f));

        previousEngine.calculateFrameSpectrum (&previous);
        engine.calculateFrameSpectrum (&frame);
        steps.copyFrom (&frame);
        // copyFrom does not carry over magnitudePhase, so the copy has to be analysed again before
        // its magnitudes can be used below.
        engine.calculateFrameSpectrum (&steps);

        steps.refreshSpectrumStats (steps.bins, steps.binStats);
        // Bins are paired by index, not by frequency. With a previous frame of 256 points only
        // entries 0 to 255 are set here, and the rest keep what the new frame's flux held.
        for (int j = 0; j < juce::jmin (512, previous.magnitudePhase.size()); ++j)
            steps.binFlux.set (j, steps.magnitudePhase[j].magnitude - previous.magnitudePhase[j].magnitude);
        FFT_Frame::refreshStats (steps.binFlux, steps.fluxStats);

        // The flux has to be refreshed before the view statistics, which are compared with the
        // ones computed from it.
        frame.refreshFlux (previous);
        frame.refreshViewStats();

        expectSameBits (frame.binStats, steps.binStats);
        expectSameBits (frame.fluxStats, steps.fluxStats);
        EXPECT_EQ (std::memcmp (frame.binFlux.begin(), steps.binFlux.begin(), 512 * sizeof (float)), 0);
    }
}

//==============================================================================
TEST (FFT_Frame, MelBandsMatchTheirDefinition)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        // Bins are written directly, without the engine. At 2048 points they lie at most 23.4 Hz
        // apart, while the narrowest triangle spans about 38 Hz, so each band holds a bin and the
        // plain definition applies throughout.
        FFT_Frame frame (2048);
        juce::Random random (5);
        for (int i = 0; i < 2048; ++i)
            frame.bins.set (i, { random.nextFloat() * 4.0f - 2.0f, random.nextFloat() * 4.0f - 2.0f });

        frame.calculateMelSpectrum (128, (float) rate);
        const auto expected = referenceMel (frame.bins, rate);

        for (int b = 0; b < 128; ++b)
            EXPECT_NEAR (frame.mel[b], expected[(size_t) b], 1.0e-4) << rate << " band " << b;
    }
}

TEST (FFT_Frame, SineLandsInTheBandStartingAtItsFrequency)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        FFTEngine engine (2048);
        FFT_Frame frame (2048);
        const double binWidth = rate / 2048;

        for (int band : { 30, 50, 75, 100, 120 })
        {
            // Rounding to a bin centre puts a whole number of cycles in the window. Band 30 starts
            // near 882 Hz; at 44.1 kHz that is 40.96 bins, so the tone goes to bin 41, about 882.9
            // Hz. This band's triangle peaks closest to the tone, so it should be the largest.
            const double hz = std::round (melEdge (band) / binWidth) * binWidth;
            analyseSine (engine, frame, hz, rate);

            const auto* mel = frame.mel.begin();
            EXPECT_EQ (std::max_element (mel, mel + 128) - mel, band) << rate << " " << hz;
            // The tolerance of 0 makes this an exact comparison between the float index and the
            // integer band.
            EXPECT_NEAR (frame.melStats.maxIndex, band, 0.0f);
        }
    }
}

TEST (FFT_Frame, BandAboveNyquistKeepsZeroAndItsPhaseAndStaysOutOfTheFlatness)
{
    // At 32 kHz the top bands (lower edges above 16 kHz) can hold no bin.
    FFTEngine engine (1024);
    FFT_Frame frame (1024);
    // A marker value: band 127 starts near 19.5 kHz, far above the 16 kHz Nyquist frequency, so
    // the calculation has nothing to write there and must leave the phase alone even though phases
    // are requested.
    frame.melPhase.set (127, 0.7f);

    juce::Random random (3);
    for (int i = 0; i < 1024; ++i)
        frame.samples.set (i, random.nextFloat() - 0.5f);

    engine.calculateFrameSpectrum (&frame);
    frame.calculateMelSpectrum (128, 32000.0f, true);

    EXPECT_FLOAT_EQ (frame.mel[127], 0.0f);
    EXPECT_FLOAT_EQ (frame.melPhase[127], 0.7f);

    // The flatness is that of the bands below the Nyquist frequency, not -100 dB for the empty ones.
    const int audible = FFT_Frame::numBandsBelow (16000.0f, 128);
    EXPECT_LT (audible, 128);
    EXPECT_GT (frame.melStats.flatnessDb, -100.0f);
    // Recomputing the flatness over the first audible bands only shows that the empty bands above
    // are excluded; their zeros would otherwise pull the result to the floor.
    EXPECT_FLOAT_EQ (frame.melStats.flatnessDb, FFT_Frame::flatnessDbOf (frame.mel.begin(), audible));
}

TEST (FFT_Frame, NarrowBandTakesTheSpectrumAtItsLowerEdge)
{
    // At 1024 points the first band (20 to 38 Hz) falls between bins 0 and 1: it takes the
    // magnitude interpolated at 20 Hz, and bands that hold bins are computed as before.
    for (double rate : { 44100.0, 48000.0 })
    {
        FFTEngine engine (1024);
        FFT_Frame frame (1024);
        analyseSine (engine, frame, 30.0, rate);

        // The lower edge as a fractional bin: 20 Hz at 44.1 kHz is 20 / 22050 * 512, about 0.464,
        // so bin 1 contributes 46% and bin 0 the rest.
        const double at = 20.0 / (rate / 2.0) * 512.0;
        const float a = (float) (at - std::floor (at));
        const float expected = std::log10 ((1.0f - a) * std::abs (frame.bins[0]) + a * std::abs (frame.bins[1]) + 1.0f);

        EXPECT_GT (frame.mel[0], 0.0f) << rate;
        EXPECT_NEAR (frame.mel[0], expected, 1.0e-5f) << rate;

        const auto reference = referenceMel (frame.bins, rate);

        for (int b = 1; b < 128; ++b)
        {
            // The reference gives 0 for a band without bins, where the frame interpolates instead,
            // so only bands with a reference value are compared.
            if (reference[(size_t) b] > 0.0)
            {
                EXPECT_NEAR (frame.mel[b], reference[(size_t) b], 1.0e-4) << rate << " band " << b;
            }
        }

        // Noise: no band is 0 any more, so the flatness is a real figure.
        juce::Random random (9);
        for (int i = 0; i < 1024; ++i)
            frame.samples.set (i, random.nextFloat() - 0.5f);

        engine.calculateFrameSpectrum (&frame);
        frame.calculateMelSpectrum (128, (float) rate);
        EXPECT_GT (frame.melStats.flatnessDb, -100.0f) << rate;
    }
}

TEST (FFT_Frame, WhiteNoiseGivesAFlatSpectrum)
{
    // Averaging over 48 frames and 32 neighbouring bins combines 1536 squared magnitudes per
    // group. Independent values would scatter by about 2.6%, and somewhat more here because a Hann
    // window correlates neighbouring bins, which the 12% tolerance allows for.
    const int n = 2048, frames = 48, groups = 32;
    FFTEngine engine (n);
    FFT_Frame frame (n);
    juce::Random random (17);
    std::vector<double> power ((size_t) n / 2, 0.0);

    for (int f = 0; f < frames; ++f)
    {
        for (int i = 0; i < n; ++i)
            frame.samples.set (i, random.nextFloat() * 2.0f - 1.0f);

        engine.calculateFrameSpectrum (&frame);

        for (int k = 0; k < n / 2; ++k)
            power[(size_t) k] += std::norm (frame.bins[k]) / frames;
    }

    // Uniform noise of variance 1/3 through a Hann window: E|X|^2 = (1/3) (3N/8) = N/8 in every bin.
    const double expected = n / 8.0;
    const int perGroup = n / 2 / groups;

    for (int g = 0; g < groups; ++g)
    {
        double mean = 0.0;
        // Bin 0 is replaced by the expected value, so it has no influence on the first group's
        // result.
        for (int k = g * perGroup; k < (g + 1) * perGroup; ++k)
            mean += (k == 0 ? expected : power[(size_t) k]) / perGroup;

        EXPECT_NEAR (mean / expected, 1.0, 0.12) << "bins from " << g * perGroup;
    }
}

//==============================================================================
TEST (FFT_Frame, CepstrumIsTheDctOfItsInput)
{
    FFTEngine engine (256);
    FFT_Frame frame (1024);
    juce::Random random (23);
    juce::Array<float> input;
    for (int i = 0; i < 128; ++i)
        input.add (random.nextFloat() * 3.0f);

    // The engine size is twice the number of input values, 256 for 128. The last argument picks
    // the row: false writes row 0, true row 1.
    frame.calculateMFCC (&engine, input, false);
    ASSERT_EQ (frame.mfcc[0].size(), 64);
    // The plain transform would give twice the sum of the inputs here, which is positive for this
    // input; the frame stores 0 instead.
    EXPECT_FLOAT_EQ (frame.mfcc[0][0], 0.0f);

    for (int k = 1; k < 64; ++k)
    {
        double dct = 0.0;
        for (int n = 0; n < 128; ++n)
            dct += 2.0 * input[n] * std::cos (pi * k * (2 * n + 1) / 256.0);

        EXPECT_NEAR (frame.mfcc[0][k], dct, 2.0e-3 * 128) << k;
    }

    // The outlier mask: one standard deviation from the row's sum over N/2.
    const auto& stats = frame.mfccStats[0];
    ASSERT_EQ (frame.mfccOutliers[0].size(), 64);
    // The sum is divided by the 128 inputs although the row holds 64 coefficients, so the
    // reference point is half the row's mean, not the mean itself.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (frame.mfccOutliers[0][k], std::abs ((frame.mfcc[0][k] - stats.sum / 128.0f) / stats.stdDev) >= 1.0f) << k;
}

TEST (FFT_Frame, CepstrumOfACosineSpectrumIsOneCoefficient)
{
    FFTEngine engine (256);
    FFT_Frame frame (1024);
    juce::Array<float> input;
    for (int n = 0; n < 128; ++n)
        input.add ((float) std::cos (pi * 5 * (2 * n + 1) / 256.0));

    // The input is the basis function of coefficient 5, so that coefficient becomes 2 * sum(cos^2)
    // = 2 * 64 = 128 and the others cancel.
    frame.calculateMFCC (&engine, input, true);

    EXPECT_NEAR (frame.mfcc[1][5], 128.0f, 1.0e-2f);
    for (int k = 0; k < 64; ++k)
    {
        if (k == 5)
            continue;

        EXPECT_NEAR (frame.mfcc[1][k], 0.0f, 1.0e-2f) << k;
    }

    // The row's sum over 128 is 1 and its standard deviation is sqrt(16384 / 64 - 4), about 15.9.
    // Coefficient 5 lies about 8 deviations away, and coefficient 6, at 0, only about 0.06.
    EXPECT_TRUE (frame.mfccOutliers[1][5]);
    EXPECT_FALSE (frame.mfccOutliers[1][6]);
    // Rows have their size from construction, but a mask is filled only when its row is computed.
    EXPECT_TRUE (frame.mfcc[0].size() == 64 && frame.mfccOutliers[0].isEmpty()); // row 0 untouched
}

TEST (FFT_Frame, CepstrumOfATinyTransformIsZero)
{
    FFTEngine engine (4);
    FFT_Frame frame (1024);
    const juce::Array<float> input = arrayOf ({ 1, 2, 3, 4 });

    // The statistics must be refreshed along with the zeros, so the row reads as silence.
    frame.calculateMFCC (&engine, input, false);

    for (float c : frame.mfcc[0])
        EXPECT_EQ (c, 0.0f);

    EXPECT_FLOAT_EQ (frame.mfccStats[0].levelDb, -100.0f);
    EXPECT_FLOAT_EQ (frame.mfccStats[0].sum, 0.0f);
}

//==============================================================================
TEST (FFT_Frame, ResizingSetsEverySize)
{
    FFT_Frame frame (512);

    EXPECT_EQ (frame.bins.size(), 512);
    EXPECT_EQ (frame.magnitudePhase.size(), 512);
    // The flux has half as many entries as the transform, while samples and the correlation
    // buffers have twice as many.
    EXPECT_EQ (frame.binFlux.size(), 256);
    for (auto* a : { &frame.samples, &frame.envelopeRise })
        EXPECT_EQ (a->size(), 1024);
    for (auto* a : { &frame.paddedSpectrum, &frame.paddedSpectrumConj, &frame.correlationProduct, &frame.mfccSpectrum })
        EXPECT_EQ (a->size(), 1024);
    EXPECT_EQ (frame.mfccWork.size(), 2048);
    for (auto* a : { &frame.mel, &frame.melChange, &frame.melPhase })
        EXPECT_EQ (a->size(), 128);
    EXPECT_EQ (frame.mfcc[0].size(), 64);
    EXPECT_EQ (frame.mfcc[1].size(), 64);
    EXPECT_TRUE (frame.isEmpty);
    // A record without statistics has -1 for its index and power centroid and the floor for its
    // flatness, which tells it from a silent analysed one.
    EXPECT_FLOAT_EQ (frame.melStats.maxIndex, -1.0f);
    EXPECT_FLOAT_EQ (frame.melStats.powerCentroid, -1.0f);
    EXPECT_FLOAT_EQ (frame.melStats.flatnessDb, -100.0f);
}

TEST (FFT_Frame, ResizingToItsOwnSizeKeepsTheContent)
{
    FFT_Frame frame (1024);
    frame.samples.set (10, 0.5f);
    frame.bins.set (3, { 1.0f, 1.0f });
    frame.mel.set (4, 2.0f);
    frame.mfccOutliers[0].add (true);
    frame.isEmpty = false;
    frame.isOnset = true;

    // Asking for the current size and band count must do nothing: content, flags and masks all
    // survive.
    frame.set_FFT_Res (1024, 128);

    EXPECT_FLOAT_EQ (frame.samples[10], 0.5f);
    EXPECT_EQ (frame.bins[3], std::complex<float> (1.0f, 1.0f));
    EXPECT_FLOAT_EQ (frame.mel[4], 2.0f);
    EXPECT_EQ (frame.mfccOutliers[0].size(), 1);
    EXPECT_FALSE (frame.isEmpty);
    EXPECT_TRUE (frame.isOnset);

    frame.mfccOutliers[1].add (true);
    // A real change of size clears the content and flags, with the mask of row 1 as the one
    // exception checked here.
    frame.set_FFT_Res (2048, 128);

    EXPECT_EQ (frame.bins.size(), 2048);
    EXPECT_FLOAT_EQ (frame.samples[10], 0.0f);
    EXPECT_EQ (frame.bins[3], std::complex<float>());
    EXPECT_TRUE (frame.mfccOutliers[0].isEmpty());
    EXPECT_EQ (frame.mfccOutliers[1].size(), 1); // row 1 is left as it was
    EXPECT_TRUE (frame.isEmpty);
    EXPECT_FALSE (frame.isOnset);
}

TEST (FFT_Frame, ClearKeepsSizesAndAnalysis)
{
    FFT_Frame frame (256);
    frame.samples.set (1, 1.0f);
    frame.bins.set (1, { 1.0f, 0.0f });
    frame.mel.set (1, 3.0f);
    frame.onsetOffset = 40;
    frame.isEmpty = false;

    // Only samples, bins and the onset and empty state go back to their start values; the mel
    // bands stay as they were.
    frame.clear();

    EXPECT_FLOAT_EQ (frame.samples[1], 0.0f);
    EXPECT_EQ (frame.bins[1], std::complex<float>());
    EXPECT_FLOAT_EQ (frame.mel[1], 3.0f);
    EXPECT_EQ (frame.onsetOffset, 0);
    EXPECT_TRUE (frame.isEmpty);
    EXPECT_EQ (frame.samples.size(), 512);
}

TEST (FFT_Frame, CopyTakesTheAnalysisAndResetsTheCounters)
{
    FFT_Frame src (256), dst (256);
    src.samples.set (7, 0.25f);
    src.bins.set (7, { 2.0f, 3.0f });
    src.mel.set (7, 1.5f);
    src.melChange.set (8, -1.5f);
    src.mfcc[1].set (2, 4.0f);
    src.mfccOutliers[0].add (true);
    src.mfccOutliers[1].add (false);
    src.mfccOutliers[1].add (true);
    src.melStats.centroid = 12.0f;
    src.position = 0.25f;
    src.length = 0.01f;
    src.isOnset = true;
    src.onsetOffset = 77;
    src.audioReady = true;
    src.matchCount = 3;
    src.compareCount = 9;
    src.magnitudePhase.set (1, { 5.0f, 1.0f });

    dst.copyFrom (&src);

    // The source still has isEmpty set, since writing its arrays directly does not change the
    // flag. The copy is marked as filled regardless.
    EXPECT_FALSE (dst.isEmpty);
    EXPECT_FLOAT_EQ (dst.samples[7], 0.25f);
    EXPECT_EQ (dst.bins[7], std::complex<float> (2.0f, 3.0f));
    EXPECT_FLOAT_EQ (dst.mel[7], 1.5f);
    EXPECT_FLOAT_EQ (dst.melChange[8], -1.5f);
    EXPECT_FLOAT_EQ (dst.mfcc[1][2], 4.0f);
    EXPECT_EQ (dst.mfccOutliers[0].size(), 1);
    EXPECT_EQ (dst.mfccOutliers[1].size(), 2);
    EXPECT_TRUE (dst.mfccOutliers[1][1]);
    EXPECT_FLOAT_EQ (dst.melStats.centroid, 12.0f);
    EXPECT_FLOAT_EQ (dst.position, 0.25f);
    EXPECT_TRUE (dst.isOnset);
    EXPECT_EQ (dst.onsetOffset, 77);

    // Readiness, the match and compare counts, length and magnitudes do not travel with the copy.
    // Whoever needs magnitudes on the copy has to run the engine on it.
    EXPECT_FALSE (dst.audioReady);
    EXPECT_EQ (dst.matchCount, 0);
    EXPECT_EQ (dst.compareCount, 0);
    EXPECT_FLOAT_EQ (dst.length, 0.0f);
    EXPECT_FLOAT_EQ (dst.magnitudePhase[1].magnitude, 0.0f);
}

TEST (FFT_Frame, CopyBetweenSizesStaysWithinTheSmaller)
{
    FFT_Frame large (2048), small (512);
    for (int i = 0; i < large.samples.size(); ++i)
        large.samples.set (i, 1.0f);

    // The source has 4096 samples and the target room for 1024. The target keeps its own size and
    // takes what fits.
    small.copyFrom (&large);
    EXPECT_EQ (small.samples.size(), 1024);
    EXPECT_EQ (small.bins.size(), 512);
    EXPECT_FLOAT_EQ (small.samples[1023], 1.0f);

    // Filled with 9 so that any sample the shorter copy neither overwrites nor clears would be
    // visible.
    FFT_Frame target (2048);
    for (int i = 0; i < target.samples.size(); ++i)
        target.samples.set (i, 9.0f);

    target.copyFrom (&small);
    EXPECT_EQ (target.samples.size(), 4096);
    EXPECT_FLOAT_EQ (target.samples[1023], 1.0f);
    EXPECT_FLOAT_EQ (target.samples[1024], 0.0f); // nothing stale beyond the copy
    EXPECT_FLOAT_EQ (target.samples[4095], 0.0f);
}

TEST (FFT_Frame, CopyTakesTheSourceBandCount)
{
    FFT_Frame src (256), dst (256);
    src.set_FFT_Res (256, 64);
    src.mel.set (63, 2.0f);

    // Unlike the window size, the band count follows the source, so the target's band arrays
    // shrink from 128 to 64.
    dst.copyFrom (&src);
    EXPECT_EQ (dst.mel.size(), 64);
    EXPECT_EQ (dst.melChange.size(), 64);
    EXPECT_FLOAT_EQ (dst.mel[63], 2.0f);
}

//==============================================================================
namespace
{
    /** The bands as a dense loop over every band's bin range, in the float and double steps the
        sparse weights must reproduce exactly (the phase and the log are the frame's own, whose
        bounds the tests below and the engine's hold). */
    void denseMelBands (const std::complex<float>* x, int fftSize, float sampleRate, float* values, float* phases)
    {
        // Reads bins 0 to half inclusive. A band that lies above the Nyquist frequency and holds
        // no bin leaves its outputs untouched, so the caller has to initialise both arrays.
        const int half = fftSize / 2;
        const double nyquist = sampleRate * 0.5;
        double lower = melEdge (0);

        for (int band = 0; band < 128; ++band)
        {
            const double upper = melEdge (band + 1);
            const double width = upper - lower;
            // The range only limits the work; the distance test inside the loop decides which bins
            // count. Clamping to 0 and half keeps low and high bands within the spectrum.
            const double first = juce::jmax (0.0, std::ceil ((lower - width) / nyquist * half));
            const double last = juce::jmin ((double) half, std::floor ((lower + width) / nyquist * half));
            bool holdsBin = false;
            float sum = 0.0f;
            std::complex<float> weighted;

            for (int j = (int) first; j <= (int) last; ++j)
            {
                const double distance = std::abs (lower - (double) j / half * nyquist);

                // A bin exactly one width away has weight 0 and does not count as held, so it does
                // not stop the interpolation below.
                if (distance < width)
                {
                    // The weight is worked out in double and rounded to float once before use.
                    // Moving that rounding would change the last bits and break the exact
                    // comparison.
                    const float weight = (float) (1.0 - distance / width);
                    sum += weight * std::hypot (x[j].real(), x[j].imag());
                    weighted += weight * x[j];
                    holdsBin = true;
                }
            }

            if (holdsBin)
            {
                values[band] = FFT_Frame::log10Of (sum + 1.0f);
                phases[band] = FFT_Frame::phaseOf (weighted.imag(), weighted.real());
            }
            else if (lower < nyquist)
            {
                const double at = lower / nyquist * half;
                // Both indices are limited to half, so an edge just under the Nyquist frequency
                // cannot read beyond it.
                const int j0 = juce::jlimit (0, half, (int) std::floor (at));
                const int j1 = juce::jmin (j0 + 1, half);
                const float a = (float) juce::jlimit (0.0, 1.0, at - j0);
                const float magnitude = (1.0f - a) * std::hypot (x[j0].real(), x[j0].imag()) + a * std::hypot (x[j1].real(), x[j1].imag());
                const auto z = (1.0f - a) * x[j0] + a * x[j1];
                values[band] = FFT_Frame::log10Of (magnitude + 1.0f);
                phases[band] = FFT_Frame::phaseOf (z.imag(), z.real());
            }

            lower = upper;
        }
    }
} // namespace

// The frame's sparse mel weights give bit for bit what the dense loop gives, at every window size
// and rate the product uses, with or without phases, and follow a change of rate.
TEST (FFT_Frame, SparseMelWeightsGiveTheDenseLoopsNumbers)
{
    juce::Random random (7);

    for (const int n : { 256, 1024, 4096 })
    {
        // One frame serves all four rates, so weights kept from the previous rate would give wrong
        // bands at the next.
        FFT_Frame frame (n);

        for (const float rate : { 32000.0f, 44100.0f, 48000.0f, 96000.0f })
        {
            SCOPED_TRACE (std::to_string (n) + " points at " + std::to_string ((int) rate) + " Hz");

            for (int i = 0; i < n; ++i)
                frame.bins.set (i, { random.nextFloat() * 4.0f - 2.0f, random.nextFloat() * 4.0f - 2.0f });

            // A bin whose root in double is undefined but whose magnitude is infinite.
            frame.bins.set (n / 8, { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() });

            // Zeros match what the frame holds for bands it does not write: its phases are zero
            // when new, and the call without phases at the end of each round clears them again.
            std::vector<float> values (128, 0.0f), phases (128, 0.0f);
            denseMelBands (frame.bins.begin(), n, rate, values.data(), phases.data());
            frame.calculateMelSpectrum (128, rate, true);

            for (int b = 0; b < 128; ++b)
            {
                ASSERT_EQ (frame.mel[b], values[(size_t) b]) << "band " << b;
                const float phase = frame.melPhase[b], expected = phases[(size_t) b];
                // The undefined bin makes the phase NaN in the bands that include it. NaN never
                // equals itself, so two NaNs are accepted explicitly.
                ASSERT_TRUE (phase == expected || (std::isnan (phase) && std::isnan (expected))) << "band " << b;
            }

            // Without phases: the same bands, and no phase left from the call before.
            frame.calculateMelSpectrum (128, rate);

            for (int b = 0; b < 128; ++b)
            {
                ASSERT_EQ (frame.mel[b], values[(size_t) b]) << "band " << b;
                ASSERT_EQ (frame.melPhase[b], 0.0f) << "band " << b;
            }
        }
    }
}

// A bin's magnitude is std::hypot's, bit for bit, over random bit patterns (tiny, huge, infinite and
// undefined values included).
TEST (FFT_Frame, MagnitudeIsTheLibrarysHypot)
{
    const auto floatOf = [] (juce::uint32 bits) { float f; std::memcpy (&f, &bits, sizeof (f)); return f; };
    const auto bitsOf = [] (float f) { juce::uint32 bits; std::memcpy (&bits, &f, sizeof (f)); return bits; };
    juce::Random random (11);

    for (int i = 0; i < 200000; ++i)
    {
        // Each random 32-bit pattern is read as a float, which covers the whole exponent range
        // evenly instead of clustering near ordinary values.
        const float re = floatOf ((juce::uint32) random.nextInt()), im = floatOf ((juce::uint32) random.nextInt());
        const float expected = std::hypot (re, im), actual = FFT_Frame::magnitudeOf ({ re, im });

        // NaN results can differ in their payload bits, so only the fact of being NaN is compared.
        if (std::isnan (expected))
            ASSERT_TRUE (std::isnan (actual)) << re << ", " << im;
        else
            ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << re << ", " << im;
    }
}

// The statistics' log is within a float step of the exact value over random bit patterns of every
// positive float (subnormals too, where the process does not flush them to zero), and keeps the
// library's values at the edges.
TEST (FFT_Frame, LogIsWithinAFloatStep)
{
    const auto floatOf = [] (juce::uint32 bits) { float f; std::memcpy (&f, &bits, sizeof (f)); return f; };
    juce::Random random (13);

    for (int i = 0; i < 200000; ++i)
    {
        // Masking the top bit clears the sign, which leaves non-negative patterns. Infinity, NaN
        // and zero are skipped next and checked separately after the loop.
        const float x = floatOf ((juce::uint32) random.nextInt() & 0x7fffffffu);

        if (! std::isfinite (x) || x == 0.0f)
            continue;

        const double exact = std::log ((double) x);
        const float rounded = (float) exact;
        // The gap from the rounded result to the next float away from zero. The absolute value is
        // needed because logs of values below 1 are negative, and stepping those towards infinity
        // would measure the gap on the other side.
        const double step = (double) std::nextafter (std::abs (rounded), std::numeric_limits<float>::infinity()) - std::abs (rounded);
        ASSERT_LE (std::abs ((double) FFT_Frame::logOf (x) - exact), step) << x;
    }

    EXPECT_EQ (FFT_Frame::logOf (0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (FFT_Frame::logOf (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (FFT_Frame::logOf (-1.0f)));
    EXPECT_TRUE (std::isnan (FFT_Frame::logOf (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FLOAT_EQ (FFT_Frame::logOf (1.0f), 0.0f);
}

// The mel bands' log10 of (sum + 1) keeps within 2.03 float steps of the exact value: the worst
// over every float from 1 up is 2.028 (the library's log10f: 2.04).
TEST (FFT_Frame, Log10OfBandSumsIsWithinTwoFloatSteps)
{
    const auto floatOf = [] (juce::uint32 bits) { float f; std::memcpy (&f, &bits, sizeof (f)); return f; };
    juce::Random random (17);

    for (int i = 0; i < 200000; ++i)
    {
        // 0x3f800000 is 1.0f and 0x7f800000 is infinity. nextInt excludes its limit, so the
        // patterns run from the first float above 1 to the largest finite one.
        const float x = floatOf (0x3f800001u + (juce::uint32) random.nextInt (0x7f800000 - 0x3f800001));
        const double exact = std::log10 ((double) x);
        const float rounded = (float) exact;
        const double step = (double) std::nextafter (rounded, std::numeric_limits<float>::infinity()) - rounded;
        ASSERT_LE (std::abs ((double) FFT_Frame::log10Of (x) - exact), 2.03 * step) << x;
    }

    // Must be exact: an empty band sums to 0, and the log of 0 + 1 has to give a band value of
    // exactly 0.
    EXPECT_EQ (FFT_Frame::log10Of (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (FFT_Frame::log10Of (10.0f), 1.0f);
    EXPECT_EQ (FFT_Frame::log10Of (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}
