#include "minBlepGenerator.h"
#include "core/ScopedFlushToZero.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <mutex>
#include <vector>

juce::Array<float> minBlepArray;
juce::Array<float> minBlepDerivArray;

namespace
{
    /** Direct O(N^2) DFT in single precision; the inverse divides by N. The angle is taken from the
        integer product n k so that it stays exact for every entry. */
    void dft (const std::vector<float>& inRe, const std::vector<float>& inIm,
              std::vector<float>& outRe, std::vector<float>& outIm, bool inverse)
    {
        const auto size = inRe.size();
        const int n = (int) size;
        const float sign = inverse ? 1.0f : -1.0f;
        outRe.assign (size, 0.0f);
        outIm.assign (size, 0.0f);

        for (int k = 0; k < n; ++k)
        {
            float re = 0.0f, im = 0.0f;

            for (int i = 0; i < n; ++i)
            {
                const float theta = juce::MathConstants<float>::twoPi * (float) (i * k) / (float) n;
                const float c = std::cos (theta);
                const float s = sign * std::sin (theta);
                re += inRe[(size_t) i] * c - inIm[(size_t) i] * s;
                im += inRe[(size_t) i] * s + inIm[(size_t) i] * c;
            }

            if (inverse)
            {
                re /= (float) n;
                im /= (float) n;
            }

            outRe[(size_t) k] = re;
            outIm[(size_t) k] = im;
        }
    }

    /** Linear interpolation in a table at a non-negative position; the last entry is held. */
    inline float readTable (const juce::Array<float>& table, float position) noexcept
    {
        const int index = (int) position;
        const float frac = position - (float) index;
        const float t0 = table.getUnchecked (index);
        const float t1 = index + 1 < table.size() ? table.getUnchecked (index + 1) : t0;
        return t0 + frac * (t1 - t0);
    }

    void buildTables (int zeroCrossings, float overSampling)
    {
        const int n = (int) (2.0f * (float) zeroCrossings * overSampling + 1.0f);
        const auto size = (size_t) n;
        const float halfSpan = 0.9f * (float) zeroCrossings;
        const float pi = juce::MathConstants<float>::pi;
        const float twoPi = juce::MathConstants<float>::twoPi;

        // Blackman-windowed sinc.
        std::vector<float> re (size), im (size, 0.0f);

        for (int i = 0; i < n; ++i)
        {
            const float x = ((float) i / (float) (n - 1)) * 2.0f * halfSpan - halfSpan;
            const float sinc = x == 0.0f ? 1.0f : std::sin (pi * x) / (pi * x);
            const float window = 0.42f - 0.5f * std::cos (twoPi * (float) i / (float) (n - 1))
                                       + 0.08f * std::cos (2.0f * twoPi * (float) i / (float) (n - 1));
            re[(size_t) i] = sinc * window;
        }

        // Real cepstrum: inverse DFT of the log magnitude.
        std::vector<float> specRe, specIm;
        dft (re, im, specRe, specIm, false);

        for (size_t k = 0; k < size; ++k)
        {
            specRe[k] = std::log (std::sqrt (specRe[k] * specRe[k] + specIm[k] * specIm[k]));
            specIm[k] = 0.0f;
        }

        std::vector<float> cepRe, cepIm;
        dft (specRe, specIm, cepRe, cepIm, true);

        // Fold into the minimum-phase cepstrum.
        std::vector<float> fold (size, 0.0f), foldIm (size, 0.0f);
        const int half = n / 2;
        fold[0] = cepRe[0];

        for (int i = 1; i < half; ++i)
            fold[(size_t) i] = 2.0f * cepRe[(size_t) i];

        if (n % 2 == 0)
            fold[(size_t) half] = cepRe[(size_t) half];

        // Complex exponential of its spectrum, back to time: the minimum-phase impulse.
        dft (fold, foldIm, specRe, specIm, false);

        for (size_t k = 0; k < size; ++k)
        {
            const float magnitude = std::exp (specRe[k]);
            const float phase = specIm[k];
            specRe[k] = magnitude * std::cos (phase);
            specIm[k] = magnitude * std::sin (phase);
        }

        std::vector<float> impulse, impulseIm;
        dft (specRe, specIm, impulse, impulseIm, true);

        // Integrate into the step; the slope table integrates again with an integer accumulator
        // that truncates after every addition, which is the curve the slope corrections are
        // tuned against.
        juce::Array<float> step, slope;
        float sum = 0.0f;
        int accumulator = 0;

        for (size_t i = 0; i < size; ++i)
        {
            sum += impulse[i];
            step.add (sum);
            accumulator = (int) ((float) accumulator + sum);
            slope.add ((float) accumulator);
        }

        const float last = step.getLast();

        for (auto& v : step)
            v /= last;

        float largest = 0.0f;

        for (auto v : slope)
            largest = juce::jmax (largest, v);

        for (int i = 0; i < n; ++i)
        {
            float v = largest != 0.0f ? slope.getUnchecked (i) / largest : 0.0f;
            slope.setUnchecked (i, v - (float) i / (float) (n - 1));
        }

        // Residual of the band-limited step against the ideal step.
        for (auto& v : step)
            v = (v - 1.0f) * -1.0f;

        minBlepArray.swapWith (step);
        minBlepDerivArray.swapWith (slope);
    }
} // namespace

//==============================================================================
MinBlepGenerator::MinBlepGenerator()
{
    pending.reserve ((size_t) maxPendingSteps);
    buildBlep();
}

void MinBlepGenerator::buildBlep()
{
    // Every generator uses the default table resolution, so the first caller's values build them.
    static std::once_flag built;
    std::call_once (built, [] { buildTables (10, 8.0f); });
}

void MinBlepGenerator::clear()
{
    const juce::ScopedLock sl (queueLock);
    clearRequested.store (false);
    clearHeld();
}

void MinBlepGenerator::requestClear() noexcept
{
    clearRequested.store (true);
}

void MinBlepGenerator::clearHeld() noexcept
{
    pending.clear();
    publishCount();
    lastSample.exchange (0.0f);
    lastSlope.exchange (0.0f);
}

void MinBlepGenerator::takeClearRequest() noexcept
{
    if (clearRequested.exchange (false))
        clearHeld();
}

MinBlepGenerator::BlepOffset MinBlepGenerator::makeStep (float offset, float magnitude, float derivMagnitude) const noexcept
{
    return { offset, overSampling * cutoffScale, magnitude, derivMagnitude };
}

void MinBlepGenerator::queueSteps (const BlepOffset* steps, int numSteps) noexcept
{
    // Beyond the reserved storage a step is dropped rather than allocated for.
    const auto room = (size_t) maxPendingSteps - juce::jmin ((size_t) maxPendingSteps, pending.size());
    const auto count = juce::jmin ((size_t) juce::jmax (0, numSteps), room);

    if (steps != nullptr)
        pending.insert (pending.end(), steps, steps + count);

    publishCount();
}

void MinBlepGenerator::addBlep (BlepOffset step)
{
    step.freqMultiple = overSampling * cutoffScale;
    addBleps (&step, 1);
}

void MinBlepGenerator::addBlepArray (const juce::Array<BlepOffset>& steps)
{
    addBleps (steps.begin(), steps.size());
}

void MinBlepGenerator::addBleps (const BlepOffset* steps, int numSteps)
{
    // No steps and no clear to take: nothing would change under the lock (a smooth wave's every block).
    if (numSteps <= 0 && ! clearRequested.load())
        return;

    const juce::ScopedTryLock sl (queueLock);

    if (sl.isLocked())
    {
        takeClearRequest();
        queueSteps (steps, numSteps);
    }
}

juce::Array<MinBlepGenerator::BlepOffset> MinBlepGenerator::getNextBleps()
{
    juce::Array<BlepOffset> copy;
    getNextBleps (copy);
    return copy;
}

void MinBlepGenerator::getNextBleps (juce::Array<BlepOffset>& destination)
{
    destination.clearQuick();

    // Nothing queued and no clear to take: the lock would hand over nothing.
    if (numPending.load() == 0 && ! clearRequested.load())
        return;

    const juce::ScopedTryLock sl (queueLock);

    if (! sl.isLocked())
        return;

    takeClearRequest();

    for (const auto& step : pending)
        destination.add (step);

    pending.clear();
    publishCount();
}

//==============================================================================
void MinBlepGenerator::processBlock (float* samples, int n)
{
    processBlock (samples, n, nullptr, 0);
}

void MinBlepGenerator::processBlock (float* samples, int n, const BlepOffset* newSteps, int numNewSteps)
{
    const juce::ScopedTryLock sl (queueLock);

    if (! sl.isLocked())
        return;

    takeClearRequest();
    queueSteps (newSteps, numNewSteps);

    if (samples != nullptr && n > 0)
        processHeld (samples, n);

    publishCount();
}

void MinBlepGenerator::processHeld (float* samples, int n) noexcept
{
    const ScopedFlushToZero noDenormals;

    // Samples before the block start read as the previous block's last sample.
    const float previous = lastSample.load();
    auto sampleAt = [samples, previous] (int i) { return i >= 0 ? samples[i] : previous; };

    const bool stepOnLastSample = ! pending.empty() && (int) pending.back().offset == 1 - n;

    lastSample.exchange (samples[n - 1]);

    // When the last interval holds a step, the end slope is taken one interval earlier; a
    // one-sample block with a step on it has no such interval and keeps the slope it had.
    if (! stepOnLastSample)
        lastSlope.exchange (sampleAt (n - 1) - sampleAt (n - 2));
    else if (n >= 2)
        lastSlope.exchange (sampleAt (n - 2) - sampleAt (n - 3));

    const int tableSize = minBlepArray.size();

    for (auto b = pending.size(); b-- > 0;)
    {
        auto& blep = pending[b];
        const bool hasSlope = blep.derivMagnitude != 0.0f;

        for (int j = 0; j < n; ++j)
        {
            const float pos = blep.offset + (float) j;
            const float tp = blep.freqMultiple * pos;
            const float dp = hasSlope ? pos * cutoffScale * overSampling : 0.0f;

            // Past the end of both tables (a plain step has only the first) nothing more is added.
            if ((int) tp > tableSize && (! hasSlope || (int) dp > tableSize))
                break;

            if (tp < 0.0f)
                continue;

            if (blep.magnitude != 0.0f && (int) tp < tableSize)
                samples[j] += readTable (minBlepArray, tp) * blep.magnitude;

            if (hasSlope && dp >= 0.0f && dp < (float) tableSize)
                samples[j] += readTable (minBlepDerivArray, dp) * blep.derivMagnitude;
        }

        blep.offset += (float) n;

        // Erasing keeps the order and the storage.
        if (blep.freqMultiple * blep.offset > (float) tableSize)
            pending.erase (pending.begin() + (std::ptrdiff_t) b);
    }
}

void MinBlepGenerator::rescale_bleps_to_buffer (const float* samples, int n, float)
{
    if (samples == nullptr || n <= 0)
        return;

    const juce::ScopedTryLock sl (queueLock);

    if (! sl.isLocked())
        return;

    takeClearRequest();
    const float fm = overSampling * cutoffScale;

    for (auto b = pending.size(); b-- > 0;)
    {
        auto& blep = pending[b];
        const float p = 1.0f - blep.offset;

        if (p < 0.0f)
            continue;

        if (p >= (float) n)
        {
            // Not in these samples: the jump cannot be measured yet. The step keeps its heights
            // and moves by one sample like a measured one, so it stays queued for its own block.
            blep = { blep.offset - 1.0f, fm, blep.magnitude, blep.derivMagnitude };
            continue;
        }

        const int ip = (int) p;
        const float fr = p - (float) ip;

        if (ip > 0)
            lastSample.exchange (samples[ip - 1]);

        if (ip >= 2)
            lastSlope.exchange (samples[ip - 1] - samples[ip - 2]);
        else if (ip == 1)
            lastSlope.exchange (samples[0] - lastSample.load());

        const float slopeAfter = ip + 1 < n ? samples[ip + 1] - samples[ip] : 0.0f;
        const float jump = (lastSample.load() + lastSlope.load() * fr)
                         - (samples[ip] - (1.0f - fr) * slopeAfter);

        if (std::abs (jump) < 0.0001f)
            pending.erase (pending.begin() + (std::ptrdiff_t) b);
        else
            blep = { blep.offset - 1.0f, fm, jump, 0.0f };
    }

    publishCount();
}
