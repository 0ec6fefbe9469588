#include "FFT_Frame.h"

#include "FFTEngine.h"
#include "core/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
    /** Kahan's compensated sum: keeps the low-order bits a plain float sum of many terms loses. */
    struct CompensatedSum
    {
        float sum = 0.0f, carry = 0.0f;

        void add (float value) noexcept
        {
            const float y = value - carry;
            const float t = sum + y;
            carry = (t - sum) - y;
            sum = t;
        }
    };

    /** Adding and taking away 0.1 in single precision rounds a running sum to the precision of 0.1,
        which flushes tiny values before they reach the denormal range. */
    inline float flushed (float runningSum) noexcept
    {
        runningSum += 0.1f;
        runningSum -= 0.1f;
        return runningSum;
    }

    /** The running sums of the statistics run in eight lanes, value i in lane i % 8, which the
        compiler packs into vector registers: eight short chains in place of one long one. The
        lanes are added in a fixed order, so the results are deterministic; they differ from a
        serial sum's only in rounding. */
    constexpr int numLanes = 8;

    /** Calls body (i, lane) for i from 0 to n - 1, eight at a time. */
    template <typename Body>
    inline void forEachInLanes (int n, Body&& body) noexcept
    {
        int i = 0;

        for (; i + numLanes <= n; i += numLanes)
            for (int lane = 0; lane < numLanes; ++lane)
                body (i + lane, lane);

        for (int lane = 0; i + lane < n; ++lane)
            body (i + lane, lane);
    }

    struct LaneSum
    {
        float lanes[numLanes] {};

        inline void add (int lane, float value) noexcept     { lanes[lane] += value; }

        float total() const noexcept
        {
            float sum = 0.0f;

            for (const float v : lanes)
                sum += v;

            return sum;
        }
    };

    /** A sum in lanes, each lane flushed as it runs (see flushed). */
    struct FlushedLaneSum
    {
        float lanes[numLanes] {};

        inline void add (int lane, float value) noexcept     { lanes[lane] = flushed (lanes[lane] + value); }

        float total() const noexcept
        {
            float sum = 0.0f;

            for (const float v : lanes)
                sum = flushed (sum + v);

            return sum;
        }
    };

    /** Compensated sums in lanes, added up compensated. */
    struct CompensatedLanes
    {
        float sums[numLanes] {}, carries[numLanes] {};

        inline void add (int lane, float value) noexcept
        {
            const float y = value - carries[lane];
            const float t = sums[lane] + y;
            carries[lane] = (t - sums[lane]) - y;
            sums[lane] = t;
        }

        float total() const noexcept
        {
            CompensatedSum sum;

            for (int lane = 0; lane < numLanes; ++lane)
            {
                sum.add (sums[lane]);
                sum.add (-carries[lane]);
            }

            return sum.sum;
        }
    };

    /** The largest (or smallest) value of the lanes and the first index holding it: a lane keeps
        the first of its own, and of lanes holding the same value the lowest index wins. */
    struct LaneExtreme
    {
        explicit LaneExtreme (float first) noexcept    { std::fill (std::begin (values), std::end (values), first); }

        inline void addIfAbove (int lane, float value, int i) noexcept     { take (value > values[lane], lane, value, i); }
        inline void addIfBelow (int lane, float value, int i) noexcept     { take (value < values[lane], lane, value, i); }

        /** The lane takes value and i when better is set, as selects written in bits: GCC makes a
            branch of a plain select here, which keeps the lanes out of vector registers. */
        inline void take (bool better, int lane, float value, int i) noexcept
        {
            const std::uint32_t mask = 0u - (std::uint32_t) better;
            std::uint32_t kept, candidate;
            std::memcpy (&kept, &values[lane], sizeof (kept));
            std::memcpy (&candidate, &value, sizeof (candidate));
            kept = (candidate & mask) | (kept & ~mask);
            std::memcpy (&values[lane], &kept, sizeof (kept));
            at[lane] = (int) (((std::uint32_t) i & mask) | ((std::uint32_t) at[lane] & ~mask));
        }

        void finish (bool largest, float& value, int& index) const noexcept
        {
            value = values[0];
            index = at[0];

            for (int lane = 1; lane < numLanes; ++lane)
            {
                const float v = values[lane];

                if ((largest ? v > value : v < value) || (v == value && at[lane] < index))
                {
                    value = v;
                    index = at[lane];
                }
            }
        }

        float values[numLanes];
        int at[numLanes] {};
    };

    inline float levelToDb (float v) noexcept
    {
        return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
    }

    /** Copies as many values as both arrays hold and zeroes the rest of the destination, so that a copy
        between frames of different sizes neither overruns nor leaves stale data. */
    template <typename Type>
    void copyBounded (juce::Array<Type>& destination, const juce::Array<Type>& source) noexcept
    {
        const int n = juce::jmin (destination.size(), source.size());
        std::copy (source.begin(), source.begin() + n, destination.begin());
        std::fill (destination.begin() + n, destination.end(), Type {});
    }

    /** Makes destination an element-wise copy of source, re-using its storage when the size matches. */
    template <typename Type>
    void copyResized (juce::Array<Type>& destination, const juce::Array<Type>& source)
    {
        destination.resize (source.size());
        std::copy (source.begin(), source.end(), destination.begin());
    }

    template <typename Type>
    void zero (juce::Array<Type>& a) noexcept
    {
        std::fill (a.begin(), a.end(), Type {});
    }

    /** The first pass of the array statistics, in lanes; the minimum only when all is set. */
    template <bool all>
    struct ValuePass
    {
        explicit ValuePass (float first) noexcept : maxima (first), minima (first) {}

        inline void add (float xi, int i, int lane) noexcept
        {
            const float sq = xi * xi;
            const float index = (float) i;

            sum.add (lane, xi);
            squares.add (lane, sq);
            power.add (lane, sq);
            absSum.add (lane, std::abs (xi));
            positivePower.add (lane, xi > 0.0f ? sq : 0.0f);
            powerMoment.add (lane, sq * index);
            absMoment.add (lane, std::abs (xi) * index);
            maxima.addIfAbove (lane, xi, i);

            if constexpr (all)
                minima.addIfBelow (lane, xi, i);
        }

        CompensatedLanes sum, squares;
        LaneSum power, absSum, positivePower, powerMoment, absMoment;
        LaneExtreme maxima, minima;
    };

    /** The statistics of n values. Without all, the fields nothing in the analysis reads (min,
        minIndex, levelDb, bandSum, bandPower and meanStandardScore) are not taken and keep their
        initial values, and so does the flatness without withFlatness; every other field comes out
        bit for bit as with all. */
    template <bool all, bool withFlatness>
    void takeStats (const float* v, int n, FFT_Frame::FrameStats& s) noexcept
    {
        s = FFT_Frame::FrameStats();

        if (n == 0)
        {
            s.centroid = s.spread = s.powerCentroid = s.powerSpread = 0.0f;

            if constexpr (all)
                s.meanStandardScore = std::numeric_limits<float>::quiet_NaN();

            return;
        }

        // First pass: sums, weighted sums and extremes.
        ValuePass<all> pass (v[0]);
        forEachInLanes (n, [&] (int i, int lane) { pass.add (v[i], i, lane); });

        const float count = (float) n;
        const float power = pass.power.total(), absSum = pass.absSum.total();
        const float sumX = pass.sum.total(), sumSquares = pass.squares.total();

        const float mean = sumX / count;

        s.power = power;
        s.norm = std::sqrt (power);
        s.positiveLevelDb = levelToDb (2.0f * std::sqrt (pass.positivePower.total()) / count);
        s.sum = count * mean;
        s.centroid = absSum != 0.0f ? pass.absMoment.total() / absSum : 0.0f;
        s.powerCentroid = power != 0.0f ? pass.powerMoment.total() / power : 0.0f;
        // Rounding can leave the difference a hair below zero for a constant array.
        s.variance = juce::jmax (0.0f, (sumSquares - sumX * sumX / count) / count);
        s.stdDev = std::sqrt (s.variance);

        int maxAt = 0;
        pass.maxima.finish (true, s.max, maxAt);
        s.maxIndex = (float) maxAt;

        if constexpr (all)
        {
            int minAt = 0;
            pass.minima.finish (false, s.min, minAt);
            s.minIndex = (float) minAt;
            s.levelDb = levelToDb (2.0f * std::sqrt (power) / count);
        }

        // Second pass: spreads around the centroids, the log sum of the flatness and (for all) the
        // mean absolute deviation.
        LaneSum spreadSum, powerSpreadSum;
        FlushedLaneSum deviationSum, logSum;
        const float centroid = s.centroid, powerCentroid = s.powerCentroid;

        forEachInLanes (n, [&] (int i, int lane)
        {
            const float xi = v[i];
            const float index = (float) i;
            const float sq = xi * xi;

            spreadSum.add (lane, std::abs ((centroid - index) * xi));
            powerSpreadSum.add (lane, std::abs (sq * (powerCentroid - index)));
            if constexpr (withFlatness)
                logSum.add (lane, FFT_Frame::logOf (sq));

            if constexpr (all)
                deviationSum.add (lane, std::abs (xi - mean));
        });

        const float spread = spreadSum.total(), powerSpread = powerSpreadSum.total();
        s.spread = absSum != 0.0f ? spread / absSum : 0.0f;
        s.powerSpread = powerSpread != 0.0f ? powerSpread / power : 0.0f;

        // The log sum and the power ran in the lanes flatnessDbOf takes them: the same flatness,
        // without a second pass of logs.
        if constexpr (withFlatness)
            s.flatnessDb = s.spread != 0.0f ? FFT_Frame::flatnessDbFrom (logSum.total(), power, n) : -100.0f;

        if constexpr (all)
        {
            s.meanStandardScore = s.stdDev != 0.0f ? (deviationSum.total() / s.stdDev) / count : 0.0f;

            // Third pass: the band around the centroid.
            LaneSum bandSum, bandPower;
            const float bandSpread = s.spread;

            forEachInLanes (n, [&] (int i, int lane)
            {
                const float xi = v[i];
                const bool inBand = std::abs (centroid - (float) i) <= bandSpread;
                bandSum.add (lane, inBand ? xi : 0.0f);
                bandPower.add (lane, inBand ? xi * xi : 0.0f);
            });

            s.bandSum = bandSum.total();
            s.bandPower = bandPower.total();
        }
    }
} // namespace

//==============================================================================
/** The first pass of the spectrum statistics, one bin magnitude at a time, in lanes. */
struct FFT_Frame::MagnitudePass
{
    inline void add (float v, int i, int lane) noexcept
    {
        sum.add (lane, v);
        squares.add (lane, v * v);
        power.add (lane, v * v);
        maxima.addIfAbove (lane, v, i);
    }

    CompensatedLanes sum, squares;
    LaneSum power;
    LaneExtreme maxima { 0.0f };
};

//==============================================================================
FFT_Frame::FFT_Frame (int n)
{
    set_FFT_Res (n, numMelBands);
}

bool FFT_Frame::hasSize (int n, int b) const noexcept
{
    return bins.size() == n && magnitudePhase.size() == n && binFlux.size() == n / 2
        && samples.size() == 2 * n && envelopeRise.size() == 2 * n
        && paddedSpectrum.size() == 2 * n && paddedSpectrumConj.size() == 2 * n
        && mel.size() == b && melChange.size() == b && melPhase.size() == b
        && mfcc[0].size() == b / 2 && mfcc[1].size() == b / 2;
}

void FFT_Frame::set_FFT_Res (int n, int b)
{
    n = juce::jmax (0, n);
    b = juce::jmax (0, b);

    // A learned fingerprint is re-sized on every rebuild of the analysis (each prepare and tempo
    // change): at an unchanged size it keeps what it learned.
    if (hasSize (n, b))
        return;

    magnitudePhase.resize (n);
    bins.resize (n);
    binFlux.resize (n / 2);
    samples.resize (2 * n);
    envelopeRise.resize (2 * n);
    paddedSpectrum.resize (2 * n);
    paddedSpectrumConj.resize (2 * n);
    correlationProduct.resize (2 * n);
    mfccSpectrum.resize (2 * n);
    mfccWork.resize (4 * n);
    mel.resize (b);
    melChange.resize (b);
    melPhase.resize (b);
    mfcc[0].resize (b / 2);
    mfcc[1].resize (b / 2);
    melWeights.reserve (n, b);

    // The outlier masks get their elements on the first cepstrum; their room is made here.
    mfccOutliers[0].ensureStorageAllocated (b / 2);
    mfccOutliers[1].ensureStorageAllocated (b / 2);

    clear();
}

void FFT_Frame::clear() noexcept
{
    zero (samples);
    zero (bins);
    isOnset = false;
    onsetOffset = 0;
    mfccOutliers[0].clearQuick();
    isEmpty = true;
}

void FFT_Frame::copyFrom (const FFT_Frame* src)
{
    if (src == nullptr || src == this)
        return;

    isEmpty = false;

    const int numBands = src->mel.size();
    mel.resize (numBands);
    melChange.resize (numBands);

    copyBounded (samples, src->samples);
    copyBounded (envelopeRise, src->envelopeRise);
    copyBounded (bins, src->bins);
    copyBounded (binFlux, src->binFlux);
    copyBounded (paddedSpectrum, src->paddedSpectrum);
    copyBounded (paddedSpectrumConj, src->paddedSpectrumConj);
    copyBounded (mel, src->mel);
    copyBounded (melChange, src->melChange);
    copyBounded (melPhase, src->melPhase);

    for (int row = 0; row < 2; ++row)
    {
        copyBounded (mfcc[row], src->mfcc[row]);
        mfccStats[row] = src->mfccStats[row];
        copyResized (mfccOutliers[row], src->mfccOutliers[row]);
    }

    binStats = src->binStats;
    fluxStats = src->fluxStats;
    melStats = src->melStats;
    melChangeStats = src->melChangeStats;

    position = src->position;
    isOnset = src->isOnset;
    onsetOffset = src->onsetOffset;

    audioReady = false;
    matchCount = 0;
    compareCount = 0;
}

//==============================================================================
void FFT_Frame::refreshStats (const juce::Array<float>& x, FrameStats& s, bool withFlatness) noexcept
{
    if (withFlatness)
        takeStats<false, true> (x.begin(), x.size(), s);
    else
        takeStats<false, false> (x.begin(), x.size(), s);
}

void FFT_Frame::refreshAllStats (const juce::Array<float>& x, FrameStats& s) noexcept
{
    takeStats<true, true> (x.begin(), x.size(), s);
}

void FFT_Frame::refreshFlatness (const juce::Array<float>& x, FrameStats& s) noexcept
{
    s.flatnessDb = s.spread != 0.0f ? flatnessDbOf (x.begin(), x.size()) : -100.0f;
}

float FFT_Frame::flatnessDbOf (const float* v, int n) noexcept
{
    if (v == nullptr || n <= 0)
        return -100.0f;

    FlushedLaneSum logSum;
    LaneSum power;

    forEachInLanes (n, [&] (int i, int lane)
    {
        const float sq = v[i] * v[i];
        logSum.add (lane, logOf (sq));
        power.add (lane, sq);
    });

    return flatnessDbFrom (logSum.total(), power.total(), n);
}

float FFT_Frame::flatnessDbFrom (float logSum, float power, int n) noexcept
{
    if (power == 0.0f || n <= 0)
        return -100.0f;

    const float ratio = std::exp (logSum / (float) n) / (power / (float) n);
    return ratio > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (ratio)) : -100.0f;
}

void FFT_Frame::refreshSpectrumStats (const juce::Array<std::complex<float>>& X, FrameStats& s) const noexcept
{
    const int half = bins.size() / 2;
    const int k = X.size();
    const auto* x = X.begin();
    MagnitudePass pass;

    if (bins.size() >= 2)
        forEachInLanes (half, [&] (int i, int lane) { pass.add (i < k ? FFT_Frame::magnitudeOf (x[i]) : 0.0f, i, lane); });

    finishSpectrumStats (X, pass, s);
}

void FFT_Frame::refreshFlux (const FFT_Frame& previous) noexcept
{
    const int numFlux = juce::jmin (bins.size() / 2, binFlux.size(), magnitudePhase.size(), previous.magnitudePhase.size());
    const auto* now = magnitudePhase.begin();
    const auto* before = previous.magnitudePhase.begin();
    auto* flux = binFlux.getRawDataPointer();

    for (int j = 0; j < numFlux; ++j)
        flux[j] = now[j].magnitude - before[j].magnitude;
}

void FFT_Frame::refreshViewStats() noexcept
{
    refreshSpectrumStats (bins, binStats);
    refreshStats (binFlux, fluxStats);
    refreshFlatness (melChange, melChangeStats);

    for (int row = 0; row < 2; ++row)
        refreshFlatness (mfcc[row], mfccStats[row]);
}

void FFT_Frame::finishSpectrumStats (const juce::Array<std::complex<float>>& X, const MagnitudePass& pass, FrameStats& s) const noexcept
{
    const int numBins = bins.size();
    const int half = numBins / 2;
    const int k = X.size();
    const auto* x = X.begin();

    float mean = 0.0f, variance = 0.0f;

    if (numBins >= 2)
    {
        const float count = (float) half;
        const float sum = pass.sum.total();
        mean = sum / count;
        variance = juce::jmax (0.0f, (pass.squares.total() - sum * sum / count) / count);
    }

    int maxAt = 0;
    s.sum = mean * (float) (k / 2);
    s.power = pass.power.total();
    s.norm = std::sqrt (s.power);
    pass.maxima.finish (true, s.max, maxAt);
    s.maxIndex = (float) maxAt;
    s.variance = variance;
    s.stdDev = std::sqrt (variance);

    // Quartile marks of the cumulative magnitude; a mark still at 0 counts as unset, and at most one
    // mark is set per bin.
    const float fractions[4] = { 0.25f, 0.5f, 0.75f, 1.0f };
    float marks[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    float cumulative = 0.0f;

    // Once the last mark is set (at a bin above 0, so all four are), nothing further changes: the
    // cumulative magnitude of most spectra reaches the norm within a few dozen bins.
    for (int i = 0; i < k && marks[3] == 0.0f; ++i)
    {
        cumulative += FFT_Frame::magnitudeOf (x[i]);

        for (int m = 0; m < 4; ++m)
        {
            if (marks[m] == 0.0f && cumulative >= fractions[m] * s.norm)
            {
                marks[m] = (float) i;
                break;
            }
        }
    }

    s.centroid = marks[1];
    s.spread = 0.25f * marks[0];
    s.spread += 0.25f * (marks[1] - marks[0]);
    s.spread += 0.25f * (marks[2] - marks[1]);
    s.spread += 0.25f * (marks[3] - marks[2]);
}

//==============================================================================
void FFT_Frame::computeMelBands (const std::complex<float>* spectrumBins, int fftSize, float sampleRate,
                                 int numBands, float* values, float* phases) noexcept
{
    MelWeights weights;
    weights.build (fftSize, sampleRate, numBands);
    weights.apply (spectrumBins, values, phases);
}

//==============================================================================
void FFT_Frame::MelWeights::reserve (int fftSize, int numBands)
{
    // About two weights per bin over all bands, and a few more at each band's edges.
    bands.ensureStorageAllocated (numBands);
    weights.ensureStorageAllocated (2 * fftSize + 4 * numBands);
    binOfWeight.ensureStorageAllocated (2 * fftSize + 4 * numBands);
    magnitudes.ensureStorageAllocated (fftSize / 2 + 1);

    for (auto* scratch : { &sums, &sumsRe, &sumsIm })
        scratch->ensureStorageAllocated (numBands);

    written.ensureStorageAllocated (numBands);
}

void FFT_Frame::MelWeights::build (int fftSize, float sampleRate, int numBands)
{
    if (fftSize == builtSize && numBands == builtBands && sampleRate == builtRate)
        return;

    builtSize = fftSize;
    builtBands = numBands;
    builtRate = sampleRate;
    bands.clearQuick();
    weights.clearQuick();
    binOfWeight.clearQuick();
    numAudible = 0;

    const int half = fftSize / 2;

    if (half <= 0 || numBands <= 0 || ! (sampleRate > 0.0f))
        return;

    numAudible = numBandsBelow (0.5f * sampleRate, numBands);
    const double nyquist = sampleRate * 0.5;

    // Band edges equally spaced on the mel scale 2595 log10 (1 + f / 700) from 20 Hz to 20 kHz.
    auto edge = [numBands] (int i)
    {
        return 700.0 * (std::pow (10.0, ((double) i / numBands * 3785.165 + 31.748415) / 2595.0) - 1.0);
    };

    double lower = edge (0);
    int lastBin = 0;

    for (int b = 0; b < numBands; ++b)
    {
        const double upper = edge (b + 1);
        const double width = upper - lower;
        const double first = juce::jmax (0.0, std::ceil ((lower - width) / nyquist * half));
        const double last = juce::jmin ((double) half, std::floor ((lower + width) / nyquist * half));

        Band band;
        band.firstWeight = weights.size();

        if (first <= last)
        {
            for (int j = (int) first; j <= (int) last; ++j)
            {
                const double distance = std::abs (lower - (double) j / half * nyquist);

                if (distance < width && j < fftSize)
                {
                    weights.add ((float) (1.0 - distance / width));
                    binOfWeight.add (j);
                    lastBin = juce::jmax (lastBin, j);
                }
            }
        }

        band.numWeights = weights.size() - band.firstWeight;

        // A band too narrow to hold a bin (the lowest bands of short windows) takes the spectrum
        // interpolated at its lower edge from the two bins around it, so that it is never a
        // constant 0 that would pin the flatness of every frame at -100 dB. Bands above the
        // Nyquist frequency that hold no bin are left as they are.
        if (band.numWeights == 0 && lower < nyquist)
        {
            const double at = lower / nyquist * half;
            band.interpolated = true;
            band.j0 = juce::jlimit (0, juce::jmin (half, fftSize - 1), (int) std::floor (at));
            band.j1 = juce::jmin (band.j0 + 1, juce::jmin (half, fftSize - 1));
            band.a = (float) juce::jlimit (0.0, 1.0, at - band.j0);
            lastBin = juce::jmax (lastBin, band.j1);
        }

        bands.add (band);
        lower = upper;
    }

    magnitudes.resize (lastBin + 1);

    for (auto* scratch : { &sums, &sumsRe, &sumsIm })
        scratch->resize (numBands);

    written.resize (numBands);

    for (int b = 0; b < numBands; ++b)
        written.setUnchecked (b, bands.getReference (b).numWeights > 0 || bands.getReference (b).interpolated ? 1 : 0);
}

void FFT_Frame::MelWeights::apply (const std::complex<float>* spectrumBins, float* values, float* phases) noexcept
{
    if (spectrumBins == nullptr || values == nullptr || bands.isEmpty())
        return;

    // Each bin's magnitude once, however many bands read it.
    auto* mag = magnitudes.getRawDataPointer();

    // The root in double first, in a loop without calls that vectorises; the rare bin whose
    // square overflows (or is not finite) then goes through magnitudeOf, which gives the same
    // numbers.
    const int numMagnitudes = magnitudes.size();

    // m - m is 0 for every finite m and NaN otherwise, so one sum tells whether any bin needs it.
    float anyNotFinite = 0.0f;

    for (int j = 0; j < numMagnitudes; ++j)
    {
        const double re = spectrumBins[j].real(), im = spectrumBins[j].imag();
        mag[j] = (float) std::sqrt (re * re + im * im);
        anyNotFinite += mag[j] - mag[j];
    }

    if (anyNotFinite != 0.0f)
        for (int j = 0; j < numMagnitudes; ++j)
            if (! std::isfinite (mag[j]))
                mag[j] = FFT_Frame::magnitudeOf (spectrumBins[j]);

    const auto* w = weights.getRawDataPointer();
    const auto* at = binOfWeight.getRawDataPointer();
    auto* sum = sums.getRawDataPointer();
    auto* re = sumsRe.getRawDataPointer();
    auto* im = sumsIm.getRawDataPointer();
    const int numBands = bands.size();

    // The sums first (the complex ones only for phases); then the logs and phases in loops
    // without calls, which vectorise.
    const auto sumBands = [&] (auto withPhases)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = bands.getReference (b);
            float magnitude = 0.0f;
            std::complex<float> weighted;

            if (band.numWeights > 0)
            {
                for (int i = band.firstWeight; i < band.firstWeight + band.numWeights; ++i)
                {
                    magnitude += w[i] * mag[at[i]];

                    if constexpr (decltype (withPhases)::value)
                        weighted += w[i] * spectrumBins[at[i]];
                }
            }
            else if (band.interpolated)
            {
                magnitude = (1.0f - band.a) * mag[band.j0] + band.a * mag[band.j1];

                if constexpr (decltype (withPhases)::value)
                    weighted = (1.0f - band.a) * spectrumBins[band.j0] + band.a * spectrumBins[band.j1];
            }

            sum[b] = magnitude;

            if constexpr (decltype (withPhases)::value)
            {
                re[b] = weighted.real();
                im[b] = weighted.imag();
            }
        }
    };

    if (phases != nullptr)
        sumBands (std::true_type {});
    else
        sumBands (std::false_type {});

    const auto* isWritten = written.getRawDataPointer();

    // Taken for every band and selected, so that the loops hold no branch.
    for (int b = 0; b < numBands; ++b)
    {
        const float value = FFT_Frame::log10Of (sum[b] + 1.0f);
        values[b] = isWritten[b] != 0 ? value : values[b];
    }

    if (phases != nullptr)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const float phase = FFT_Frame::phaseOf (im[b], re[b]);
            phases[b] = isWritten[b] != 0 ? phase : phases[b];
        }
    }
}

int FFT_Frame::numBandsBelow (float frequency, int numBands) noexcept
{
    int count = 0;

    for (int band = 0; band < numBands; ++band)
        if (700.0 * (std::pow (10.0, ((double) band / numBands * 3785.165 + 31.748415) / 2595.0) - 1.0) < frequency)
            ++count;

    return count;
}

void FFT_Frame::calculateMelSpectrum (int, float sampleRate, bool withPhases) noexcept
{
    // Frames always carry the full band count; these only change for a frame copied from one with
    // other bands.
    if (mel.size() != numMelBands || melPhase.size() != numMelBands)
    {
        mel.resize (numMelBands);
        melPhase.resize (numMelBands);
    }

    zero (mel);

    if (! withPhases)
        zero (melPhase);

    melWeights.build (bins.size(), sampleRate, numMelBands);
    melWeights.apply (bins.begin(), mel.begin(), withPhases ? melPhase.begin() : nullptr);
    refreshStats (mel, melStats);

    // Bands above the Nyquist frequency (at 32 kHz and below) hold nothing: the flatness is that
    // of the bands that can.
    const int audible = melWeights.getNumAudibleBands();

    if (audible < numMelBands && melStats.spread != 0.0f)
        melStats.flatnessDb = flatnessDbOf (mel.begin(), audible);
}

void FFT_Frame::calculateMFCC (FFTEngine* p, const juce::Array<float>& input, bool secondRow)
{
    const int row = secondRow ? 1 : 0;
    auto& coefficients = mfcc[row];
    zero (coefficients);

    const int n = p != nullptr ? p->getFFTSize() : 0;
    const int m = n / 2;

    // The scratch only ever grows: its first 4M (and 2M) values are the ones used.
    if (mfccSpectrum.size() < 2 * m)
        mfccSpectrum.resize (2 * m);

    if (mfccWork.size() < 4 * m)
        mfccWork.resize (4 * m);

    VectorOps::clear (mfccWork.getRawDataPointer(), 4 * m);

    if (n >= 2)
    {
        // The inputs followed by their mirror image: the real FFT of this even extension is a DCT-II.
        auto* work = mfccWork.begin();

        for (int k = 0; k < m; ++k)
        {
            const float v = k < input.size() ? input.getUnchecked (k) : 0.0f;
            work[k] = v;
            work[2 * m - 1 - k] = v;
        }

        p->calculateFFT (work, mfccSpectrum, false);
    }

    if (n > 7)
    {
        const int end = juce::jmin (juce::jmax (n / 4, 2), coefficients.size(), (int) dctCos.size());

        // The DCT's twiddles depend on the transform size only: taken once per size.
        if (dctSize != n)
        {
            for (int k = 0; k < (int) dctCos.size(); ++k)
            {
                const double angle = juce::MathConstants<double>::pi * k / n;
                dctCos[(size_t) k] = (float) std::cos (angle);
                dctSin[(size_t) k] = (float) std::sin (angle);
            }

            dctSize = n;
        }

        for (int k = 1; k < end; ++k)
        {
            const auto bin = mfccSpectrum.getUnchecked (k);
            coefficients.set (k, dctCos[(size_t) k] * bin.real() + dctSin[(size_t) k] * bin.imag());
        }
    }

    // Nothing in the analysis reads a row's flatness: a view takes it (refreshViewStats).
    auto& stats = mfccStats[row];
    refreshStats (coefficients, stats, false);

    auto& outliers = mfccOutliers[row];
    outliers.resize (n / 4);

    if (n >= 4)
    {
        const float mean = stats.sum / (float) (n / 2);

        for (int k = 0; k < n / 4; ++k)
        {
            const float c = k < coefficients.size() ? coefficients.getUnchecked (k) : 0.0f;
            outliers.set (k, std::abs ((c - mean) / stats.stdDev) >= 1.0f);
        }
    }
}
