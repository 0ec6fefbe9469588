/*
 * Runs each onset frame through compare, play and teach. processOnsetFrame copies the frame into
 * onsetPrint, scores it against the learned fingerprints that are not sounding, and lets
 * recordMatch store the winners in order of score; only a hit without a winner goes on to teach a
 * free slot. What one hit has already played or taught is kept across calls in matchedThisHit and
 * taughtThisHit, so beginHit has to run before the first frame of a new hit. The tapered analysis
 * of each fingerprint is cached and rebuilt when its band has moved. The scratch arrays and work
 * frames are shared members, so matching must stay on one thread.
 */
#include "BeatCorrelator.h"

#include "core/VectorOps.h"
#include "core/ScopedFlushToZero.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** Truncates towards zero into lo..hi; a NaN gives lo. */
    int truncateInto (float value, int lo, int hi) noexcept
    {
        // Negated so that NaN, which fails every comparison, leaves here too. The cast below then
        // sees only values between lo and hi.
        if (! (value > (float) lo))
            return lo;

        if (value >= (float) hi)
            return hi;

        return (int) value;
    }

    /** The loop step (0..steps-1) of a position given as a fraction of the loop. */
    int stepOf (float position, int steps) noexcept
    {
        const float scaled = position * (float) steps;

        // Converting an infinity or NaN to an integer is undefined, so such a position falls to
        // step 0.
        if (! std::isfinite (scaled))
            return 0;

        const auto step = (long long) scaled;
        // The second modulo brings negative remainders back into range. With 256 steps, position
        // 1.25 gives 320 and wraps to 64; position -0.25 gives -64, then 192.
        return (int) (((step % steps) + steps) % steps);
    }

    /** Makes destination an element-wise copy of source without reallocating when the size matches. */
    void copyValues (juce::Array<float>& destination, const juce::Array<float>& source)
    {
        destination.resize (source.size());
        VectorOps::copy (destination.getRawDataPointer(), source.begin(), source.size());
    }
} // namespace

//==============================================================================
void BeatCorrelator::Fingerprint::setScanLo (float newLo) noexcept
{
    scanLo = newLo;

    // With a band of 0.2..0.4, a new low edge of 0.5 makes it 0.5..0.5: the band collapses to a
    // point and is never inverted.
    if (newLo > scanHi.load())
        scanHi = newLo;
}

void BeatCorrelator::Fingerprint::setScanHi (float newHi) noexcept
{
    scanHi = newHi;

    if (newHi < scanLo.load())
        scanLo = newHi;
}

void BeatCorrelator::Fingerprint::refreshName() noexcept
{
    const float centre = getScanLo() * 0.5f + getScanHi() * 0.5f;
    const double c = centre;

    // String literals live as long as the program, so readers on other threads can take the
    // pointer without a lock. The six starting bands are named LO, LO, MID, MID, HI, HI.
    nameText = c <= 0.33 ? "LO" : (c <= 0.66 ? "MID" : "HI");
}

//==============================================================================
BeatCorrelator::BeatCorrelator()
{
    frameFFT.windowType = 0;
    // The window is filled only when asked, so the new windowType has no effect until this call.
    frameFFT.rebuildWindow();

    chiScratchA.resize (FFT_Frame::numMelBands);
    chiScratchB.resize (FFT_Frame::numMelBands);

    for (int i = 0; i < numPrints; ++i)
    {
        auto* print = prints.add (new Fingerprint());
        // The bands tile 0..1: fingerprint 2 gets 0.333..0.5. One's high edge and the next one's
        // low edge come from the same division, so neighbours touch exactly and bandsOverlap is
        // false for them.
        print->setScanLo ((float) i / (float) numPrints);
        print->setScanHi ((float) (i + 1) / (float) numPrints);
    }
}

void BeatCorrelator::prepare (double sampleRate)
{
    // 4800 values at 48 kHz, and at least one per mel band, so that comparing whole mel spectra
    // needs no allocation on the worker.
    const int scratchSize = juce::jmax (FFT_Frame::numMelBands, (int) (sampleRate / 10.0));
    chiScratchA.resize (scratchSize);
    chiScratchB.resize (scratchSize);
    printFFT.setResolution (256, true);
}

//==============================================================================
void BeatCorrelator::applyBandTaper (juce::Array<float>& v, float lo, float hi) noexcept
{
    const int n = v.size();
    const float width = (hi + lo) * (float) n;

    if (width < 1.0f || n < 1)
        return;

    const float centre = (hi * 0.5f + lo * 0.5f) * (float) n;
    auto* values = v.getRawDataPointer();

    for (int i = 0; i < n; ++i)
    {
        // x reaches 1 at 1.1 widths from the centre. For the band 0..1/6 of 128 values the centre
        // is 10.67 and the reach 23.47, so values 0 to 34 keep some weight and those from 35 on
        // become 0. At the limit the factor is still about 0.84.
        const float x = std::abs ((float) i - centre) / (1.1f * width);

        // The centre value would compute 0 / 0; the limit of sin (x) / x there is 1, so it is left
        // as it is.
        if (x == 0.0f)
            continue;

        values[i] = x <= 1.0f ? std::sin (x) * values[i] / x : 0.0f;
    }
}

float BeatCorrelator::compareChiSquared (const float* a, const float* b, int n, bool)
{
    if (n < 1 || a == nullptr || b == nullptr)
        return 1.0f;

    if (chiScratchA.size() < n || chiScratchB.size() < n)
    {
        chiScratchA.resize (n);
        chiScratchB.resize (n);
    }

    auto* x = chiScratchA.getRawDataPointer();
    auto* y = chiScratchB.getRawDataPointer();
    float sumA = 0.0f, sumB = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Works on copies because the inputs are const and both are rescaled below. Negative
        // values are dropped first, so they neither lower the sums nor enter the distance.
        x[i] = juce::jmax (0.0f, a[i]);
        y[i] = juce::jmax (0.0f, b[i]);
        sumA += x[i];
        sumB += y[i];
    }

    if (sumA == 0.0f || sumB == 0.0f)
        return 1.0f;

    // Scaling both to a sum of 1 compares shape and ignores loudness: {1, 3} and {10, 30} are at
    // distance 0. Against {2, 2}, {1, 3} becomes 0.25, 0.75 against 0.5, 0.5, which gives about
    // 0.067.
    VectorOps::scale (x, 1.0f / sumA, n);
    VectorOps::scale (y, 1.0f / sumB, n);

    float distance = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float total = x[i] + y[i];

        // Where both are 0 the term would be 0 / 0, and one NaN would spoil the whole sum.
        if (total != 0.0f)
            distance += (x[i] - y[i]) * (x[i] - y[i]) / total;
    }

    // Disjoint spectra add up to 1 + 1 = 2, so halving brings the result into 0..1.
    return 0.5f * distance;
}

void BeatCorrelator::buildFilteredPrint (int k)
{
    auto* print = getPrint (k);

    if (print == nullptr)
        return;

    auto& filtered = print->filteredPrint;
    // Each edge is read once, so the taper and the band noted in builtBand agree even if the
    // editor moves an edge meanwhile.
    const float lo = print->getScanLo();
    const float hi = print->getScanHi();

    copyValues (filtered.mel, print->onsetFrame.mel);
    copyValues (filtered.melChange, print->onsetFrame.melChange);
    applyBandTaper (filtered.melChange, lo, hi);

    filtered.calculateMFCC (&printFFT, filtered.mel, false);
    filtered.calculateMFCC (&printFFT, filtered.melChange, true);

    // processOnsetFrame compares these with the current edges and rebuilds when they differ.
    print->builtBand[0] = lo;
    print->builtBand[1] = hi;
}

juce::Array<int> BeatCorrelator::getMatchedPrintsAt (float position) const
{
    juce::Array<int> matched;
    const float scaled = position * (float) numSteps;

    // Unlike stepAt this does not wrap: position 1.0 gives an empty list, as does NaN through the
    // negated test.
    if (! (scaled >= 0.0f && scaled < (float) numSteps))
        return matched;

    const int step = (int) scaled;

    for (int k = 0; k < numPrints; ++k)
        if (auto* print = getPrint (k))
            if (print->matchHistory[(size_t) step].matched.load())
                matched.add (k);

    return matched;
}

int BeatCorrelator::stepAt (float position) noexcept
{
    return stepOf (position, numSteps);
}

void BeatCorrelator::recordMatch (int k, float position, float lag, bool countsAsMatch)
{
    auto* print = getPrint (k);

    if (print == nullptr)
        return;

    // Reads the onset that processOnsetFrame has copied into onsetPrint, so it must run after that
    // copy.
    const auto& onset = onsetPrint.onsetFrame;
    const float ratio = onset.melChangeStats.norm / print->onsetFrame.melChangeStats.norm;

    print->sounding = true;
    print->triggered = true;
    print->bandEnergy = 0.0f;
    print->peakEnergy = 0.0f;

    if (countsAsMatch)
        ++print->onsetFrame.matchCount;

    auto& record = print->matchHistory[(size_t) stepOf (position, numSteps)];
    record.lag = lag;
    record.framePosition = position;
    record.onsetOffset = onset.onsetOffset;
    // A learned norm of 0 makes the ratio infinite or NaN, which is stored as 0. A hit at half the
    // learned level gives 0.5, one at twice the level is capped at 1.
    record.levelRatio = std::isfinite (ratio) && ratio > 0.0f ? juce::jmin (1.0f, ratio) : 0.0f;
    // Set after the other fields, so a reader that sees the step turn matched finds their values
    // in place.
    record.matched = true;

    matchedThisHit[(size_t) k] = true;
    // Cannot run past the array: the list restarts with each processOnsetFrame call, and
    // matchedThisHit keeps a fingerprint from being recorded twice in it.
    lastMatches[(size_t) numLastMatches++] = k;
    // Winners arrive in order of score, while getLastMatch promises index order.
    std::sort (lastMatches.begin(), lastMatches.begin() + numLastMatches);
}

void BeatCorrelator::beginHit() noexcept
{
    // These flags outlive a single frame on purpose: a later onset frame of the same hit must not
    // replay a drum or one whose band overlaps it.
    matchedThisHit.fill (false);
    taughtThisHit = false;
}

bool BeatCorrelator::hasFreePrint() const
{
    for (int k = 0; k < numPrints; ++k)
        if (auto* print = getPrint (k))
            if (print->enabled.load() && ! print->learned.load())
                return true;

    return false;
}

//==============================================================================
float BeatCorrelator::findLag (Fingerprint& print, const FFT_Frame& onset)
{
    const auto& conj = print.onsetFrame.paddedSpectrumConj;
    auto& product = print.onsetFrame.correlationProduct;
    const int numConj = conj.size();

    if (product.size() < numConj)
        product.resize (numConj);

    const auto& padded = onset.paddedSpectrum;

    // Multiplying by the conjugate spectrum and transforming back gives the cross-correlation of
    // onset and learned onset. Bins the onset lacks count as 0.
    for (int i = 0; i < numConj; ++i)
        product.setUnchecked (i, conj.getUnchecked (i) * (i < padded.size() ? padded.getUnchecked (i) : std::complex<float>()));

    const int m = product.size();

    if (correlationBuffer.size() != 2 * m)
        correlationBuffer.resize (2 * m);

    // Spectra of another size than the onset's (a fingerprint restored at another window) have no
    // meaningful cross-correlation with it: the lag stays 0.
    if (m > 0 && crossFFT.getFFTSize() == m)
        crossFFT.inverseFFT (correlationBuffer.getRawDataPointer(), product.getRawDataPointer(), m);
    else
        VectorOps::clear (correlationBuffer.getRawDataPointer(), correlationBuffer.size());

    if (correlationBuffer.isEmpty())
        return -1.0f;

    const auto* values = correlationBuffer.begin();
    // The index of the largest value is the lag: a peak at 5 means the onset trails the learned
    // one by 5 samples. Of equal values the first wins, so a cleared buffer gives 0.
    return (float) (std::max_element (values, values + correlationBuffer.size()) - values);
}

void BeatCorrelator::processOnsetFrame (FFT_Frame& frame, bool)
{
    const ScopedFlushToZero noDenormals;

    if (frameFFT.getFFTSize() != frame.bins.size())
        frameFFT.setResolution (frame.bins.size(), true);

    // findLag gives a real lag only when this size equals that of the fingerprint's spectrum, so
    // the transform follows the frame before any comparison.
    if (crossFFT.getFFTSize() != frame.paddedSpectrum.size())
        crossFFT.setResolution (frame.paddedSpectrum.size(), true);

    if (correlationBuffer.size() != 2 * frame.paddedSpectrum.size())
        correlationBuffer.resize (2 * frame.paddedSpectrum.size());

    auto* first = getPrint (0);
    const int firstBands = first != nullptr ? first->onsetFrame.mel.size() : FFT_Frame::numMelBands;

    // The onset copy follows the frame's size (a no-op unless the analysis window changed).
    auto& onset = onsetPrint.onsetFrame;
    onset.set_FFT_Res (frame.bins.size(), frame.mel.size());
    onset.copyFrom (&frame);

    const auto& onsetFlux = onset.melChangeStats;
    const auto& onsetMel = onset.melStats;

    int numSounding = 0;
    int numCandidates = 0;
    bool matchedInBand = false;
    numLastMatches = 0;
    lastMatchPosition = frame.position;

    for (int k = 0; k < numPrints; ++k)
    {
        auto* print = getPrint (k);

        if (print == nullptr || ! print->enabled.load() || ! print->learned.load())
            continue;

        if (print->sounding.load())
        {
            // Still sounding, so not compared, but counted: one sounding fingerprint is enough to
            // stop teaching further down.
            ++numSounding;
            continue;
        }

        if (! (onsetFlux.positiveLevelDb >= print->magnitudeThreshold.load()
               && onsetMel.flatnessDb >= print->varianceThreshold.load()))
            continue;

        const float lo = print->getScanLo();
        const float hi = print->getScanHi();

        if (print->builtBand[0] != lo || print->builtBand[1] != hi)
            buildFilteredPrint (k);

        filteredFrame.set_FFT_Res (onset.bins.size(), FFT_Frame::numMelBands);
        // A fresh copy for each fingerprint, because the taper works in place and each band needs
        // the untapered onset.
        filteredFrame.copyFrom (&onset);
        applyBandTaper (filteredFrame.melChange, lo, hi);
        filteredFrame.calculateMFCC (&printFFT, filteredFrame.mel, false);
        filteredFrame.calculateMFCC (&printFFT, filteredFrame.melChange, true);

        // Mel bands to compare: the fingerprint's band, or its learned onset's spread when the onset
        // sits well inside that band.
        const auto& printOnset = print->onsetFrame;
        const auto& printFlux = printOnset.melChangeStats;
        const int numBands = onset.melChange.size();
        const float centre = (hi * 0.5f + lo * 0.5f) * (float) numBands;
        // This is the band's full width, so the range reaches half a band past each edge:
        // 0.25..0.5 of 128 bands has its centre at 48 and spans 16..80, where the band itself is
        // 32..64.
        const float halfWidth = (hi - lo) * (float) numBands;
        float rangeStart = centre - halfWidth;
        float rangeEnd = centre + halfWidth;

        if (onsetFlux.powerCentroid > rangeStart && onsetFlux.powerCentroid < rangeEnd
            && onsetFlux.powerSpread < halfWidth)
        {
            rangeStart = printFlux.powerCentroid - printFlux.powerSpread;
            rangeEnd = printFlux.powerCentroid + printFlux.powerSpread;
        }

        const int bandLo = truncateInto (rangeStart, 0, numBands);
        const int bandHi = truncateInto (rangeEnd, 0, numBands);
        // The end is exclusive and limited to what both frames hold. A count of 0 or less skips
        // the comparison and takes the worst distance, 1.
        const int bandCount = juce::jmin (bandHi, printOnset.melChange.size()) - bandLo;

        const float melDistance = bandCount > 0 ? compareChiSquared (onset.melChange.begin() + bandLo,
                                                                     printOnset.melChange.begin() + bandLo,
                                                                     bandCount)
                                                : 1.0f;

        const auto& printCepstrum = print->filteredPrint.mfcc[0];
        const int cepstrumCount = juce::jmin (filteredFrame.mfcc[0].size() / 2, printCepstrum.size());
        const float cepstrumDistance = compareChiSquared (filteredFrame.mfcc[0].begin(), printCepstrum.begin(),
                                                          cepstrumCount);

        const auto& outliers = filteredFrame.mfccOutliers[0];
        const auto& printOutliers = print->filteredPrint.mfccOutliers[0];
        const int maskCount = outliers.size() / 2;
        int agreeing = 0;

        for (int i = 0; i < maskCount; ++i)
        {
            const bool mine = outliers.getUnchecked (i);
            const bool theirs = i < printOutliers.size() && printOutliers.getUnchecked (i);
            // Two clear flags agree just as two set ones do, and a flag the fingerprint lacks
            // reads as clear. 60 equal flags of 64 give 0.9375.
            agreeing += mine == theirs ? 1 : 0;
        }

        const float agreement = maskCount > 0 ? (float) agreeing / (float) maskCount : 0.0f;

        // Counted before the score is judged, since failed comparisons are what leads to
        // forgetting.
        ++print->onsetFrame.compareCount;

        // Three parts of 0..1 each, so 3 is a perfect match. Distances of 0.1 and 0.2 with an
        // agreement of 0.9 give 0.9 + 0.9 + 0.8 = 2.6, which passes the default sensitivity of 0.8
        // (more than 2.4).
        const float score = (1.0f - cepstrumDistance) + agreement + (1.0f - melDistance);

        if (score > 3.0f * print->matchSensitivity.load())
            candidates[(size_t) numCandidates++] = { k, score };
    }

    // One hit is one drum: the best match plays, and a fingerprint whose band overlaps one that
    // has played for this hit (or that has played for it itself) stays silent.
    std::sort (candidates.begin(), candidates.begin() + numCandidates,
               [] (const Candidate& a, const Candidate& b) { return a.score > b.score || (a.score == b.score && a.print < b.print); });

    // Relies on the sort: recordMatch marks each winner at once, so weaker candidates are tested
    // against it as well as against earlier frames' winners. If 0..0.3 wins, 0.2..0.4 stays silent
    // but 0.5..0.6 still plays.
    for (int c = 0; c < numCandidates; ++c)
    {
        const int k = candidates[(size_t) c].print;
        auto* print = getPrint (k);
        bool free = ! matchedThisHit[(size_t) k];

        for (int other = 0; other < numPrints && free; ++other)
            if (auto* played = getPrint (other); other != k && played != nullptr && matchedThisHit[(size_t) other])
                free = ! bandsOverlap (print->getScanLo(), print->getScanHi(), played->getScanLo(), played->getScanHi());

        if (! free)
            continue;

        const float lo = print->getScanLo();
        const float hi = print->getScanHi();

        if (std::trunc (lo * (float) firstBands) <= onsetFlux.powerCentroid
            && onsetFlux.powerCentroid <= std::trunc (hi * (float) firstBands))
            matchedInBand = true;

        recordMatch (k, frame.position, findLag (*print, onset), true);
    }

    // A hit that a fingerprint has matched, or that has taught one already, teaches no other.
    bool hitMatched = false;

    for (bool m : matchedThisHit)
        hitMatched = hitMatched || m;

    // Leaving here also skips the forgetting and naming passes below.
    if (numSounding > 0 || matchedInBand || hitMatched || taughtThisHit || ! hasFreePrint())
        return;

    // Teaching: the first free fingerprint whose band holds the onset learns it.
    const int numBands = onset.melChange.size();

    if (numBands > 0)
    {
        const float n = (float) numBands;
        // The statistics count in mel bands, the scan edges in fractions. A centroid of 32 and a
        // spread of 6.4 in 128 bands become 0.25 and 0.05, so the band taught below is 0.2..0.3.
        const float centre = onsetFlux.powerCentroid / n;
        const float spread = onsetFlux.powerSpread / n;
        const float peak = onsetFlux.maxIndex / n;

        for (int k = 0; k < numPrints; ++k)
        {
            auto* print = getPrint (k);

            if (print == nullptr || print->learned.load())
                continue;

            const float lo = print->getScanLo();
            const float hi = print->getScanHi();
            bool teach = false;

            if (lo <= centre && centre <= hi)
            {
                print->setScanLo (centre - spread);
                print->setScanHi (centre + spread);
                teach = true;
            }
            else if (lo <= peak && peak <= hi && onsetFlux.max > 1.0f)
            {
                const auto& printFlux = print->onsetFrame.melChangeStats;
                const float printCentre = printFlux.powerCentroid / n;
                const float printSpread = 0.5f * printFlux.powerSpread / n;
                // The band is kept on this path. An unlearned slot still holds its earlier onset
                // frame, and a peak close to that one's centre is refused: with centre 0.2 and
                // half spread 0.05, peaks in 0.15..0.25 do not teach, 0.3 does.
                teach = peak < printCentre - printSpread || peak > printCentre + printSpread;
            }

            if (teach)
            {
                print->onsetFrame.set_FFT_Res (onset.bins.size(), onset.mel.size());
                print->onsetFrame.copyFrom (&onset);
                // Needs the new band and the copied onset, so it follows both; learned is raised
                // only once the analysis is complete.
                buildFilteredPrint (k);
                print->learned = true;
                taughtThisHit = true;

                // The hit that taught the fingerprint is its drum: it plays now, not one frame later
                // (as its own onset, not as a match: the count of matches stays 0 until one comes).
                recordMatch (k, frame.position, 0.0f, false);
                break;
            }
        }
    }

    // Forgetting: a fingerprint that has never matched in more than 20 comparisons frees its slot.
    for (int k = numPrints; --k >= 0;)
    {
        if (auto* print = getPrint (k))
        {
            // The 21st comparison without a match frees the slot, while a single counted match
            // protects it. Resetting the count gives the next sound a full trial; the band and the
            // stored onset stay.
            if (print->onsetFrame.compareCount > 20 && print->onsetFrame.matchCount == 0)
            {
                print->learned = false;
                print->onsetFrame.compareCount = 0;
            }
        }
    }

    for (int k = numPrints; --k >= 0;)
        if (auto* print = getPrint (k))
            print->refreshName();
}
