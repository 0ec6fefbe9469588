#pragma once

#include "FFTEngine.h"
#include "FFT_Frame.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

//==============================================================================
/**
    Decides which drum sound an onset is.

    Six fingerprints each watch one band of the 128 mel bands, hold a learned onset frame with a
    band-tapered analysis of it, and keep a match history of 256 steps over the loop. Every onset
    frame is compared with each learned, enabled, silent fingerprint whose thresholds it passes (two
    chi-squared distances and the agreement of the cepstral outlier masks); a match marks the
    fingerprint as sounding and records step, lag and level. An onset that matches nothing, while no
    fingerprint sounds, teaches a free fingerprint whose band holds it; fingerprints compared more
    than 20 times without a match are forgotten, and each is named "LO", "MID" or "HI" by the centre
    of its band.

    Threads: matching runs on the analysis worker. Looking a fingerprint up takes the fingerprint-
    array lock (the lock of prints) for the lookup only; the fields the editor and the audio thread
    share with the worker are atomics. Nothing allocates once the frames and scratch arrays have
    their working sizes.
*/
class BeatCorrelator
{
public:
    static constexpr int numPrints = 6;
    static constexpr int numSteps = 256;   ///< match-history steps per loop

    //==============================================================================
    /** One learned drum sound and its band. */
    class Fingerprint
    {
    public:
        /** What the matcher recorded at one step of the loop. Written by the worker, read by the
            editor and the worker without a lock. */
        struct MatchHistory
        {
            std::atomic<bool> matched { false };
            std::atomic<float> lag { 0.0f };          ///< samples
            std::atomic<float> levelRatio { 0.0f };   ///< 0..1
            std::atomic<float> framePosition { 0.0f };///< start of the matched frame (fraction of the loop)
            std::atomic<int> onsetOffset { 0 };       ///< the matched hit's own onset within that frame (samples)
        };

        Fingerprint() = default;

        /** The band as fractions 0..1 of the mel bands. Setting one edge past the other moves the
            other edge with it, so that scan_lo <= scan_hi always holds. Any thread. */
        float getScanLo() const noexcept                { return scanLo.load(); }
        float getScanHi() const noexcept                { return scanHi.load(); }
        void setScanLo (float newLo) noexcept;
        void setScanHi (float newHi) noexcept;

        /** "LO", "MID" or "HI" after the first naming pass, empty before. Any thread. */
        juce::String getName() const                    { return juce::String (nameText.load()); }

        /** Names the fingerprint by the centre of its band: up to 0.33 "LO", up to 0.66 "MID",
            above "HI". Worker. */
        void refreshName() noexcept;

        //==============================================================================
        std::atomic<bool> enabled { true };     ///< a disabled fingerprint neither matches nor plays
        std::atomic<bool> learned { false };    ///< holds an analysed onset and takes part in matching
        std::atomic<bool> sounding { false };   ///< matched and not yet released; is not compared
        std::atomic<bool> triggered { false };  ///< its deck was triggered; the editor reads and clears it

        FFT_Frame onsetFrame { 1024 };          ///< the learned onset; its counters are the fingerprint's
        FFT_Frame filteredPrint { 1024 };       ///< mel, tapered mel change and their cepstra
        float builtBand[2] = { -1.0f, -1.0f };  ///< the band filteredPrint was built for (worker)

        juce::Colour colour;                    ///< display colour (message thread)

        std::atomic<float> matchSensitivity { 0.8f };
        std::atomic<float> magnitudeThreshold { -36.0f };   ///< dB, against the onset's mel-change level
        std::atomic<float> varianceThreshold { -12.0f };    ///< dB, against the onset's mel flatness
        std::atomic<float> correlationThreshold { 70.0f };  ///< kept with the session only

        std::atomic<float> bandEnergy { 0.0f };  ///< while sounding: the band's mel sum in the latest frame
        std::atomic<float> peakEnergy { 0.0f };  ///< while sounding: its largest value since the match

        std::array<MatchHistory, numSteps> matchHistory;

    private:
        std::atomic<float> scanLo { 0.0f }, scanHi { 1.0f };
        std::atomic<const char*> nameText { "" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fingerprint)
    };

    //==============================================================================
    /** Six enabled, unlearned fingerprints, fingerprint i watching the band i/6 .. (i + 1)/6. */
    BeatCorrelator();

    /** Sizes the chi-squared scratch to sampleRate / 10 values and the cepstrum transform to 256
        points. Message thread or under the owner's callback lock. */
    void prepare (double sampleRate);

    /** Matches the onset frame against the fingerprints, records matches at the frame's loop step,
        then (when nothing sounds and nothing matched in band) teaches, forgets and names.
        The bool is not used. Worker. */
    void processOnsetFrame (FFT_Frame& frame, bool = false);

    /** A new hit begins (the first onset frame of a run). Within one hit at most one fingerprint
        learns, none learns once one has matched, a fingerprint matches once, and of two whose bands
        overlap only the better match plays. Worker. */
    void beginHit() noexcept;

    /** The fingerprints the last processOnsetFrame call matched, in index order. Worker. */
    int getNumLastMatches() const noexcept              { return numLastMatches; }
    int getLastMatch (int i) const noexcept             { return lastMatches[(size_t) juce::jlimit (0, numPrints - 1, i)]; }

    /** The loop position (fraction) of the frame the last processOnsetFrame call matched, and the
        match-history step a position falls in (0..numSteps-1). Worker. */
    float getLastMatchPosition() const noexcept         { return lastMatchPosition; }
    static int stepAt (float position) noexcept;

    /** Forgets the last call's matches (before a frame that may not call processOnsetFrame). Worker. */
    void clearLastMatches() noexcept                    { numLastMatches = 0; }

    /** Whether two bands lo..hi overlap (touching edges do not). */
    static bool bandsOverlap (float loA, float hiA, float loB, float hiB) noexcept { return loA < hiB && loB < hiA; }

    /** Rebuilds fingerprint k's filteredPrint for its current band. Worker. */
    void buildFilteredPrint (int k);

    /** Chi-squared distance of two spectra of n values (negative values count as 0), from 0 (equal)
        to 1 (disjoint); 1 when n < 1 or either sum is 0. The bool is not used. Worker. */
    float compareChiSquared (const float* a, const float* b, int n, bool = false);

    /** The indices, ascending, of the fingerprints whose history has a match at the step of position
        (a fraction of the loop); none outside 0..1. Any thread. */
    juce::Array<int> getMatchedPrintsAt (float position) const;

    /** Fingerprint k, looked up under the fingerprint-array lock; null outside 0..5. Any thread. */
    Fingerprint* getPrint (int k) const                 { return prints[k]; }

    /** Tapers v towards the band lo..hi: values near the band's centre are kept, the rest fade by
        sin (x) / x and vanish beyond the taper width (lo + hi) x n. */
    static void applyBandTaper (juce::Array<float>& v, float lo, float hi) noexcept;

    //==============================================================================
    FFTEngine frameFFT { 1024 };   ///< follows the onset frames' bin count (no window)
    FFTEngine crossFFT { 2048 };   ///< follows their padded spectrum size; inverse of the lag search
    FFTEngine printFFT { 256 };    ///< the cepstra of filtered frames

    juce::Array<float> correlationBuffer;       ///< output of the lag search
    juce::Array<float> chiScratchA, chiScratchB;

    /** Per step: the frame analysed there was an onset. The worker writes, the editor reads. */
    std::array<std::atomic<bool>, numSteps> onsetSteps {};
    int currentStep = 0;                        ///< the step last written (worker)
    int onsetRun = 0;                           ///< consecutive onset frames (worker)

    Fingerprint onsetPrint;                     ///< scratch: its onsetFrame holds the onset being matched
    FFT_Frame filteredFrame { 1024 };           ///< the onset tapered to the band being compared

    /** The six fingerprints; the array's lock is the fingerprint-array lock. */
    juce::OwnedArray<Fingerprint, juce::CriticalSection> prints;

    /** The fingerprint the editor has focused, or null. */
    std::atomic<Fingerprint*> focusedPrint { nullptr };

private:
    //==============================================================================
    float findLag (Fingerprint& print, const FFT_Frame& onset);

    /** Fingerprint k matched the onset in hand (the frame at position), or learned from it: it
        sounds, and the match is recorded at the position's step and kept among the last call's
        matches; only a match (countsAsMatch) adds to its count of matches. */
    void recordMatch (int k, float position, float lag, bool countsAsMatch);

    /** A fingerprint that passed the match test for the onset in hand, and its score. */
    struct Candidate
    {
        int print = -1;
        float score = 0.0f;
    };

    std::array<Candidate, numPrints> candidates {};
    std::array<int, numPrints> lastMatches {};
    int numLastMatches = 0;
    float lastMatchPosition = 0.0f;
    std::array<bool, numPrints> matchedThisHit {};  ///< worker
    bool taughtThisHit = false;                     ///< worker
    bool hasFreePrint() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatCorrelator)
};
