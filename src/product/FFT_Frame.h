#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>

class FFTEngine;

//==============================================================================
/**
    One analysis frame of the recorded loop: its audio, its spectrum, a 128-band log-mel spectrum
    and its change against the previous frame, two rows of cepstral coefficients (MFCC) with
    outlier masks, and a statistics record for each of these arrays.

    N is the frame's FFT size (the size of bins, a power of two) and B the band count (128).

    A frame has no lock of its own: its owner's lock protects it (the frame-array lock for the
    analysis frames, the fingerprint rules for the matcher's frames). Once sized, nothing here
    allocates: the analysis steps reuse the frame's arrays, and re-sizing to the size a frame already
    has keeps everything it holds.
*/
class FFT_Frame
{
public:
    /** The number of mel bands every frame of the system uses. */
    static constexpr int numMelBands = 128;

    //==============================================================================
    /** Statistics of one array x of n values (indices count as floats). The analysis takes them
        with refreshStats, which leaves the fields nothing in it reads at their initial values. */
    struct FrameStats
    {
        float sum = 0.0f;               ///< n x the (compensated) mean
        float max = 0.0f, min = 0.0f;   ///< largest and smallest value
        float maxIndex = -1.0f;         ///< first index holding max; -1 when there is none
        float minIndex = -1.0f;         ///< first index holding min; -1 when there is none
        float norm = 0.0f;              ///< sqrt (sum of x^2)
        float levelDb = -100.0f;        ///< 20 log10 (2 norm / n), floored at -100 dB
        float positiveLevelDb = -100.0f;///< the same over the positive values only
        float power = 0.0f;             ///< sum of x^2
        float variance = 0.0f;          ///< population variance
        float stdDev = 0.0f;            ///< sqrt (variance)
        float centroid = -1.0f;         ///< sum |x_i| i / sum |x_i|
        float spread = -1.0f;           ///< sum |(centroid - i) x_i| / sum |x_i|
        float bandSum = 0.0f;           ///< sum of x_i where |centroid - i| <= spread
        float powerCentroid = -1.0f;    ///< sum x_i^2 i / sum x_i^2
        float powerSpread = -1.0f;      ///< sum |x_i^2 (powerCentroid - i)| / sum x_i^2
        float bandPower = 0.0f;         ///< sum of x_i^2 over the bandSum indices
        float flatnessDb = -100.0f;     ///< 20 log10 (geometric / arithmetic mean of x^2), floored at -100
        float meanStandardScore = 0.0f; ///< mean of |x_i - mean| / stdDev
    };

    /** Magnitude and phase of one bin. */
    struct MagnitudePhase
    {
        float magnitude = 0.0f;
        float phase = 0.0f;
    };

    //==============================================================================
    /**
        The triangular mel bands of computeMelBands as sparse weights: each band keeps only the bins
        its triangle holds (about two per bin over all bands), built once for a spectrum size, sample
        rate and band count, so that a frame's bands cost one magnitude per bin and one multiply-add
        per weight. Gives exactly the numbers of computeMelBands: the same weights, summed in the
        same order, and the same log10Of. One per frame (the worker's); not shared between threads.
    */
    class MelWeights
    {
    public:
        /** Makes room for a spectrum of fftSize bins and numBands bands, so that build allocates
            nothing for them. */
        void reserve (int fftSize, int numBands);

        /** Computes the weights unless they are built for these values already. */
        void build (int fftSize, float sampleRate, int numBands);

        /** Writes the bands of a spectrum of the built size into values and phases (when not null),
            as computeMelBands does; without phases, no complex sums are taken. */
        void apply (const std::complex<float>* bins, float* values, float* phases) noexcept;

        /** numBandsBelow (sampleRate / 2, numBands) for the built values. */
        int getNumAudibleBands() const noexcept     { return numAudible; }

    private:
        struct Band
        {
            int firstWeight = 0, numWeights = 0;    ///< the band's stretch of weights and binOfWeight
            bool interpolated = false;              ///< holds no bin: reads the spectrum at its lower edge
            int j0 = 0, j1 = 0;                     ///< the two bins around the edge
            float a = 0.0f;                         ///< and the share of j1
        };

        juce::Array<Band> bands;
        juce::Array<float> weights;
        juce::Array<int> binOfWeight;
        juce::Array<float> magnitudes;              ///< scratch: |bin| of each bin a band reads
        juce::Array<float> sums, sumsRe, sumsIm;    ///< scratch: each band's magnitude and complex sums
        juce::Array<int> written;                   ///< per band: 1 when apply writes it
        int builtSize = -1, builtBands = -1, numAudible = 0;
        float builtRate = 0.0f;
    };

    //==============================================================================
    /** An empty frame of FFT size n and 128 bands, statistics at their initial values. */
    explicit FFT_Frame (int n);

    /** Re-sizes the frame for FFT size n and b bands (new elements zero), then clears it.
        A frame that already has exactly these sizes is left untouched, content included, so that a
        learned frame survives a rebuild at an unchanged size; call clear() to drop the content. */
    void set_FFT_Res (int n, int b);

    /** Zeroes samples and bins, clears isOnset and onsetOffset, empties outlier row 0 and marks the
        frame empty. Sizes do not change. */
    void clear() noexcept;

    /** Makes this frame a copy of src's analysis data (not magnitudePhase, length, the scratch arrays
        or correlationProduct). Band arrays take src's band count; every other array keeps its own
        size, takes the first values src has and zeroes the rest. audioReady and both counters are
        reset. */
    void copyFrom (const FFT_Frame* src);

    //==============================================================================
    /** Fills s from the values of x, but for the fields nothing in the analysis reads (min,
        minIndex, levelDb, bandSum, bandPower, meanStandardScore, and flatnessDb without
        withFlatness): these take their initial values, so that none is left from an earlier
        array. Uses nothing of the frame; allocates nothing. */
    static void refreshStats (const juce::Array<float>& x, FrameStats& s, bool withFlatness = true) noexcept;

    /** Fills every field of s from the values of x; the fields refreshStats fills come out bit
        for bit as it gives them. For a view or a check that shows the rest. */
    static void refreshAllStats (const juce::Array<float>& x, FrameStats& s) noexcept;

    /** The flatness of x into s, whose other fields refreshStats took from x: the one refreshStats
        gives with withFlatness, bit for bit. */
    static void refreshFlatness (const juce::Array<float>& x, FrameStats& s) noexcept;

    /** Fills the magnitude part of s from X (sum, power, norm, max, maxIndex, variance, stdDev) and
        the quartile marks that give centroid and spread; the rest of s is left as it was. The number
        of bins of the first pass is half this frame's bin count. */
    void refreshSpectrumStats (const juce::Array<std::complex<float>>& X, FrameStats& s) const noexcept;

    /** Fills binFlux: this frame's bin magnitudes minus those of previous, as calculateFrameSpectrum
        wrote them into magnitudePhase with bins (for a previous frame of another size, the bins
        both hold). binStats and fluxStats are left as they are: nothing in the analysis reads
        them, so a view that shows them takes them with refreshViewStats on its own copy. */
    void refreshFlux (const FFT_Frame& previous) noexcept;

    /** The statistics the analysis leaves to the views: refreshSpectrumStats of bins into binStats,
        refreshStats of binFlux into fluxStats, and the flatness of melChange and of both cepstral
        rows. */
    void refreshViewStats() noexcept;

    /** Fills mel (log10 (sum + 1) per band) and melStats from bins at sampleRate (Hz), and melPhase
        when withPhases is set; otherwise melPhase is zeroed: nothing in the analysis reads the
        phases, whose complex sums cost about as much as the bands. The int is not used: the band
        count is fixed. */
    void calculateMelSpectrum (int, float sampleRate, bool withPhases = false) noexcept;

    /** Fills mfcc, mfccStats and mfccOutliers of row 0 (secondRow false) or 1 from input, a DCT-II
        of its first N/2 values through p's transform (N = p's size; the system uses 256 points for
        128 bands, giving coefficients 1..63). */
    void calculateMFCC (FFTEngine* p, const juce::Array<float>& input, bool secondRow);

    //==============================================================================
    /** Triangular mel bands of a spectrum of fftSize bins at sampleRate: numBands bands equally spaced
        on the mel scale from 20 Hz to 20 kHz, each triangle centred on its band's lower edge with a
        half-width of the band's width. Writes log10 (sum + 1) (log10Of) into values[i] and the phase
        of the weighted complex sum (phaseOf) into phases[i] (when not null) for every band whose
        triangle holds a bin. A band below the Nyquist frequency whose triangle holds none takes the magnitude (and
        phase) interpolated at its lower edge from the two bins around it; bands above the Nyquist
        frequency that hold no bin are left as they are. Shared with the spectrum view. */
    static void computeMelBands (const std::complex<float>* bins, int fftSize, float sampleRate,
                                 int numBands, float* values, float* phases) noexcept;

    /** |c|, as std::hypot gives it: the root is taken in double precision, where the sum of the
        squares of two floats is exact, and rounded once to float (the C library's own method);
        only infinities and NaNs go through std::hypot. Inlined, so that a loop over bins vectorises. */
    static inline float magnitudeOf (std::complex<float> c) noexcept
    {
        const double re = c.real(), im = c.imag();
        const auto m = (float) std::sqrt (re * re + im * im);
        return std::isfinite (m) ? m : std::hypot (c.real(), c.imag());
    }

    /** atan2 (y, x) within 3e-7 rad of the exact angle (about a float step of pi), the library's
        signs of zero and quadrants kept: a fifth of the cost of std::atan2, and branch-free, so a
        loop over bins vectorises. The polynomial is Hastings' for atan on [0, 1], good to 2e-8
        (Abramowitz and Stegun 4.4.49); the rest is float rounding. */
    static inline float phaseOf (float y, float x) noexcept
    {
        const float ax = std::abs (x), ay = std::abs (y);
        const float big = juce::jmax (ax, ay), small = juce::jmin (ax, ay);
        const float a = big > 0.0f ? small / big : 0.0f;
        const float s = a * a;

        float p = 0.0028662257f;
        p = p * s - 0.0161657367f;
        p = p * s + 0.0429096138f;
        p = p * s - 0.0752896400f;
        p = p * s + 0.1065626393f;
        p = p * s - 0.1420889944f;
        p = p * s + 0.1999355085f;
        p = p * s - 0.3333314528f;

        float r = a + a * s * p;
        r = ay > ax ? juce::MathConstants<float>::halfPi - r : r;
        r = std::signbit (x) ? juce::MathConstants<float>::pi - r : r;
        return std::copysign (r, y);
    }

    /** ln x within 0.84 float steps of the exact value for every positive float (subnormals
        included; the C library's logf is within 0.82), with its values at 0, below 0, at infinity
        and for NaN: Cephes' polynomial for ln (1 + f) on [sqrt 1/2 - 1, sqrt 2 - 1] after the
        exponent is split off. Branch-free, so that a loop of logs vectorises. */
    static inline float logOf (float x) noexcept
    {
        // Every step is taken for every x and the results selected: a step taken only on some
        // inputs could trap, which keeps the compiler from vectorising the selection.
        const bool subnormal = x < std::numeric_limits<float>::min();
        const float raised = x * 16777216.0f;
        const float scaled = subnormal ? raised : x;
        std::uint32_t bits;
        std::memcpy (&bits, &scaled, sizeof (bits));
        int e = (int) (bits >> 23) - (subnormal ? 127 + 24 : 127);
        const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
        float m;
        std::memcpy (&m, &mantissaBits, sizeof (m));

        const bool high = m > 1.41421356f;
        const float halved = 0.5f * m;
        m = high ? halved : m;
        e = high ? e + 1 : e;

        const float f = m - 1.0f, z = f * f, ef = (float) e;
        float p = 7.0376836292e-2f;
        p = p * f - 1.1514610310e-1f;
        p = p * f + 1.1676998740e-1f;
        p = p * f - 1.2420140846e-1f;
        p = p * f + 1.4249322787e-1f;
        p = p * f - 1.6668057665e-1f;
        p = p * f + 2.0000714765e-1f;
        p = p * f - 2.4999993993e-1f;
        p = p * f + 3.3333331174e-1f;

        // ln 2 in two parts, the first exact in float, so that e ln 2 adds no rounding of its own.
        float r = f * z * p - 2.12194440e-4f * ef - 0.5f * z;
        r = (f + r) + 0.693359375f * ef;
        r = x > 0.0f ? r : (x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN());
        return x < std::numeric_limits<float>::infinity() ? r : x;
    }

    /** log10 x as logOf (x) / ln 10: within 2.03 float steps of the exact value for every x of 1
        and above (the C library's log10f is within 2.04 there, both measured over every such
        float); inlined and branch-free like logOf, so that a loop of them vectorises. */
    static inline float log10Of (float x) noexcept      { return logOf (x) * 0.434294482f; }

    /** The number of the numBands mel bands whose lower edge lies below frequency (Hz). */
    static int numBandsBelow (float frequency, int numBands) noexcept;

    /** 20 log10 (geometric mean of x^2 / arithmetic mean of x^2) of n values, floored at -100 dB;
        -100 when a value is 0 or there are none. The logs are logOf's, summed in the lanes the
        statistics use, so that refreshStats gives the same flatness for the same values. */
    static float flatnessDbOf (const float* x, int n) noexcept;

    /** The same from the flushed sum of ln (x^2) and the plain sum of x^2 of n values. */
    static float flatnessDbFrom (float logSum, float power, int n) noexcept;

    //==============================================================================
    juce::Array<float> samples;                     ///< 2N: N mono samples, then N zeros
    juce::Array<float> envelopeRise;                ///< 2N: per-sample rise of the onset envelope
    float position = 0.0f;                          ///< start of the frame as a fraction of the loop
    float length = 0.0f;                            ///< N as a fraction of the loop
    bool audioReady = false;                        ///< the frame's audio has been recorded
    int markGeneration = -1;                        ///< the recording (its restart count) that audioReady stands for
    bool isEmpty = true;                            ///< holds no spectrum and no copied data
    juce::Array<std::complex<float>> bins;          ///< N: full forward FFT
    juce::Array<MagnitudePhase> magnitudePhase;     ///< N records; bins 0..N/2-1 are written
    juce::Array<float> binFlux;                     ///< N/2: magnitude minus the previous frame's
    FrameStats binStats;                            ///< of bins, as refreshViewStats last took them
    FrameStats fluxStats;                           ///< of binFlux, as refreshViewStats last took them
    juce::Array<float> mfccWork;                    ///< scratch of calculateMFCC
    juce::Array<std::complex<float>> mfccSpectrum;  ///< scratch of calculateMFCC
    juce::Array<std::complex<float>> paddedSpectrum;     ///< 2N: spectrum slot of the zero-padded frame
    juce::Array<std::complex<float>> paddedSpectrumConj; ///< 2N: its complex conjugate
    juce::Array<std::complex<float>> correlationProduct; ///< lag-search products of a fingerprint
    juce::Array<float> mel;                         ///< B: log10 (band sum + 1)
    juce::Array<float> melChange;                   ///< B: mel minus the previous frame's (or a tapered copy)
    FrameStats melStats, melChangeStats;
    juce::Array<float> melPhase;                    ///< B: phase of each band's weighted sum, 0 unless asked for
    juce::Array<float> mfcc[2];                     ///< two rows of B/2 coefficients
    FrameStats mfccStats[2];
    juce::Array<bool> mfccOutliers[2];              ///< per coefficient: at least one deviation from the mean
    int matchCount = 0, compareCount = 0;           ///< counters of the fingerprint owning this frame
    bool isOnset = false;                           ///< set by the worker for an onset frame
    int onsetOffset = 0;                            ///< sample index of the steepest envelope rise

private:
    bool hasSize (int n, int b) const noexcept;

    struct MagnitudePass;       // the first pass of refreshSpectrumStats

    /** The spectrum statistics after their first pass: the moments and the quartile marks. */
    void finishSpectrumStats (const juce::Array<std::complex<float>>& X, const MagnitudePass& pass, FrameStats& s) const noexcept;

    MelWeights melWeights;                          // the worker's, for calculateMelSpectrum
    std::array<float, numMelBands / 2> dctCos {}, dctSin {};    // calculateMFCC's twiddles for dctSize
    int dctSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Frame)
};
