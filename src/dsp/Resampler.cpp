/*
 * Reads audio at a varying speed in three ways: a whole clip onto another length, one speed per
 * output sample with state carried from call to call, and a ring read for modulated delays. The
 * first two share one low-pass design, which refreshCoefficients rewrites as the speed changes,
 * and filter either the source or the output depending on the ratio; the ring read runs no filter.
 * prepareToPlay has to supply a rate first, as the low-pass stays a pass-through until then. The
 * turntable shelves are a separate path with filter states of their own.
 */
#include "Resampler.h"

#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    constexpr float filteringAbove = 1.0001f;  // ratios above this filter the source, others the output
    constexpr float redesignStep = 0.005f;     // speed change that calls for a new anti-alias design
    constexpr float slowestDesign = 0.01f;     // speeds below this keep the current design
    constexpr float loudest = 100.0f;          // interpolated values beyond this are dropped

    /** +3 dB after each turntable stage. */
    const float riaaStageGain = std::pow (10.0f, 0.15f);

    /** A first-order design of y = x: its state is zero after any finite sample. */
    bool isPassThrough (const float* c) noexcept
    {
        return c[0] == 1.0f && c[1] == 0.0f && c[2] == 0.0f;
    }

    bool threadAskedToStop (juce::Thread* thread)
    {
        return thread != nullptr && thread->threadShouldExit();
    }
} // namespace

//==============================================================================
LiveResampler::LiveResampler()
{
    // One pass-through first-order design that refreshCoefficients rewrites in place.
    antiAliasCoefficients.add (new Coefficients (1.0f, 0.0f, 1.0f, 0.0f));

    // Both filters point at the same design object, so one rewrite reaches both channels. reset
    // sizes each state for a first-order filter here; refreshCoefficients keeps that order, so
    // clearing the states later needs no new memory.
    for (auto& f : antiAliasFilters)
    {
        f.coefficients = antiAliasCoefficients.getFirst();
        f.reset();
    }
}

void LiveResampler::prepareToPlay (int newSampleRate)
{
    fraction = 0.0f;

    if (newSampleRate == 0)
        return;

    // The shelf designs depend on the rate alone and making them allocates, so an unchanged rate
    // keeps the existing ones.
    if ((float) newSampleRate != sampleRate)
    {
        sampleRate = (float) newSampleRate;
        const float q = 0.7071f;
        // Half gain is about -6 dB on the shelved side; the +3 dB that applyStages adds makes each
        // stage -3 dB on one side of its corner and +3 dB on the other. A recording stage and its
        // playback twin multiply to 0.5 x 1.4125 x 1.4125 = 0.998, so the two curves cancel.
        // Changing this value means changing riaaStageGain too.
        const float gain = 0.5f;

        for (size_t s = 0; s < riaaCorners.size(); ++s)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                auto& rec = riaaRecordingStages[s][c];
                rec.coefficients = Coefficients::makeLowShelf (sampleRate, riaaCorners[s], q, gain);
                rec.reset();

                auto& play = riaaPlaybackStages[s][c];
                play.coefficients = Coefficients::makeHighShelf (sampleRate, riaaCorners[s], q, gain);
                play.reset();
            }
        }
    }

    refreshCoefficients (1.0f);
    resetFilters();
}

void LiveResampler::refreshCoefficients (float ratio)
{
    if (ratio == speedRatio)
        return;

    speedRatio = ratio;
    // The filters have not run with the new design yet, so neither channel may skip its output
    // filter until a sample has gone through it.
    outputFilterIdle = { false, false };

    // The design depends only on the ratio, but stays pass-through until the resampler is prepared.
    if (sampleRate <= 0.0f)
        return;

    // Cut-off as a fraction of the sample rate: 0.5 min (r, 1/r). At a ratio of 1 the first-order
    // design degenerates (tan (pi / 2)); it is exactly the pass-through it tends to.
    const double cutoff = 0.5 * juce::jmin ((double) ratio, 1.0 / (double) ratio);
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;

    if (cutoff < 0.5 - 1.0e-6)
    {
        // Bilinear first-order low-pass. Ratios 2 and 0.5 both give a cut-off of 0.25, so k = tan
        // (pi / 4) = 1, b0 = b1 = 0.5 and a1 = 0: the mean of two neighbouring samples.
        const double k = std::tan (juce::MathConstants<double>::pi * cutoff);
        b0 = b1 = (float) (k / (k + 1.0));
        a1 = (float) ((k - 1.0) / (k + 1.0));
    }

    // The raw order is b0, b1, a1, with a0 already divided out. Writing into the shared array
    // changes both channels and leaves their filter states alone.
    auto* c = antiAliasCoefficients.getFirst()->getRawCoefficients();
    c[0] = b0;
    c[1] = b1;
    c[2] = a1;
}

void LiveResampler::resetFilters()
{
    fraction = 0.0f;

    for (auto& h : history)
        h = {};

    for (auto& f : antiAliasFilters)
        f.reset();

    outputFilterIdle = { false, false };

    for (auto* stages : { &riaaRecordingStages, &riaaPlaybackStages })
        for (auto& pair : *stages)
            for (auto& f : pair)
                f.reset();
}

//==============================================================================
void LiveResampler::filterChannel (int channel, float* samples, int numSamples)
{
    // The block wraps the caller's memory, so the result lands in samples itself. The filter state
    // runs on from what this channel processed before.
    juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
    auto& f = antiAliasFilters[(size_t) channel];
    f.process (juce::dsp::ProcessContextReplacing<float> (block));
    f.snapToZero();
}

void LiveResampler::resampleToNewPlaySpeed (juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
{
    const int inLength = in.getNumSamples();
    const int outLength = out.getNumSamples();

    if (inLength <= 0 || outLength <= 0)
        return;

    // 101 samples onto 50 give r = 2, and the last output, j = 49, reads index 98. Using inLength
    // - 1 leaves a sample ahead for the interpolation.
    const float r = (float) (inLength - 1) / (float) outLength;
    refreshCoefficients (r);
    // A clip starts from cleared states, so nothing of earlier audio rings into its first samples.
    resetFilters();

    // Only a worker thread can be asked to stop; the audio thread never checks.
    auto* thread = juce::Thread::getCurrentThread();
    const int numChannels = juce::jmin (2, in.getNumChannels(), out.getNumChannels());
    const bool filterInput = antiAliasEnabled && r > filteringAbove;

    if (filterInput)
    {
        for (int c = numChannels; --c >= 0;)
        {
            if (threadAskedToStop (thread))
                return;

            filterChannel (c, in.getWritePointer (c), inLength);
        }
    }

    for (int c = numChannels; --c >= 0;)
    {
        const float* src = in.getReadPointer (c);
        float* dst = out.getWritePointer (c);

        for (int j = 0; j < outLength; ++j)
        {
            if (threadAskedToStop (thread))
                return;

            // Multiplying afresh for each j keeps rounding from building up over a long clip. With
            // r = 1.5, j = 3 gives p = 4.5, halfway between samples 4 and 5; on a whole position
            // both indices agree and the sample is copied.
            const double p = (double) j * (double) r;
            const int behind = (int) std::floor (p);
            const int ahead = (int) std::ceil (p);

            if (ahead >= inLength)
                break;

            const float a = src[behind];
            const float b = src[ahead];
            dst[j] = a + (b - a) * (float) (p - behind);
        }
    }

    if (antiAliasEnabled && ! filterInput)
    {
        for (int c = numChannels; --c >= 0;)
        {
            if (threadAskedToStop (thread))
                return;

            filterChannel (c, out.getWritePointer (c), outLength);
        }
    }
}

//==============================================================================
int LiveResampler::readThrough (const float* src, int length, int channel, int from, int to, int direction)
{
    // Nothing to read when the wanted index has been read already.
    if (from < 0 || (direction > 0 ? from > to : from < to))
        return from;

    // Feeds every source sample from `from` to `to`, both included, through the filter in playing
    // order, since skipped samples would break its state. Returns the next unread index: reading
    // 10 to 12 forwards returns 13 and leaves 11 and 12 in the history. At the end of the source
    // it stops at length, and the history keeps the last two samples read.
    auto& f = antiAliasFilters[(size_t) channel];
    auto& h = history[(size_t) channel];
    int i = from;

    while (i < length)
    {
        float x = src[i];

        if (antiAliasEnabled)
        {
            x = f.processSample (x);
            f.snapToZero();
        }

        h.push (x);

        // Backwards, index 0 is the last one to read; i then becomes -1, which the check at the
        // top of a later call takes as nothing left.
        const bool done = i == to || i + direction < 0;
        i += direction;

        if (done)
            break;
    }

    return i;
}

void LiveResampler::resample_Using_Freq_Array (juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination,
                                               const juce::Array<float>& speeds, float startOffset, float)
{
    if (source == nullptr || source->getNumSamples() <= 0)
        return;

    const ScopedFlushToZero noDenormals;

    const int length = source->getNumSamples();
    const int n = juce::jmin (speeds.size(), destination.getNumSamples());
    const int numChannels = juce::jmin (2, destination.getNumChannels(), source->getNumChannels());

    const float* src[2] = {};
    float* dst[2] = {};

    for (int c = 0; c < numChannels; ++c)
    {
        src[c] = source->getReadPointer (c);
        dst[c] = destination.getWritePointer (c);
    }

    // The next source index to read through the filter when reading ahead of the output.
    int next = (n == 0 || speeds.getUnchecked (0) >= 0.0f) ? (int) std::ceil (startOffset)
                                                           : (int) std::floor (startOffset);
    // Held in double, as the speeds are summed sample by sample and a float would lose fine steps
    // at large positions.
    double p = startOffset;

    for (int k = 0; k < n; ++k)
    {
        const float s = speeds.getUnchecked (k);

        // Playing forwards, a drift from 1 to 1.003 keeps the current design, which spares a
        // tangent per sample during small speed changes. Near a standstill the cut-off would sink
        // towards 0, so the last design stays.
        if (std::abs (speedRatio - s) >= redesignStep && std::abs (s) >= slowestDesign)
            refreshCoefficients (std::abs (s));

        const bool forwards = s >= 0.0f;
        const double below = std::floor (p);
        const float frac = (float) (p - below);
        // The fraction is measured along the direction of travel. At p = 10.25 forwards it is 0.25
        // from sample 10 to 11; backwards it is 0.75 from sample 11 to 10. Both give the same
        // value.
        fraction = forwards ? frac : 1.0f - frac;

        const int lower = (int) below;
        const int upper = (int) std::ceil (p);
        const int ahead = forwards ? upper : lower;
        const int behind = forwards ? lower : upper;
        const int direction = forwards ? 1 : -1;

        // On a whole position the output is the sample there, which is the one just read ahead.
        const float weight = ahead == behind ? 1.0f : fraction;
        const bool filterSource = speedRatio > filteringAbove;
        const bool passThrough = isPassThrough (antiAliasCoefficients.getFirst()->getRawCoefficients());
        // Both channels must start reading from the same index, so the advance is held here and
        // goes into next after the channel loop.
        int afterRead = next;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& h = history[(size_t) c];

            if (filterSource)
            {
                afterRead = readThrough (src[c], length, c, next, ahead, direction);
            }
            else
            {
                // The caller keeps the position inside the source; edges are held beyond it.
                h.previous = src[c][juce::jlimit (0, length - 1, behind)];
                h.current = src[c][juce::jlimit (0, length - 1, ahead)];
                // Kept up to date on the unfiltered path too, so that when the speed rises above
                // filteringAbove the filtered read carries on just past the sample used here.
                afterRead = ahead + direction;
            }

            float y = h.previous + (h.current - h.previous) * weight;

            // Written as a negated comparison so that NaN, which fails every comparison, is zeroed
            // as well. This comes before the output filter, whose state would otherwise hold on to
            // the bad value.
            if (! (std::abs (y) <= loudest))
                y = 0.0f;

            if (antiAliasEnabled && ! filterSource)
            {
                // At its own speed a deck needs no filter: once a sample has cleared its state,
                // the pass-through design changes nothing until it is redesigned.
                if (! outputFilterIdle[(size_t) c])
                {
                    auto& f = antiAliasFilters[(size_t) c];
                    y = f.processSample (y);
                    f.snapToZero();
                    outputFilterIdle[(size_t) c] = passThrough;
                }

                h.push (y);
            }

            dst[c][k] += y;
        }

        next = afterRead;
        p += s;
    }

    // Tail: bring history and filter states up to every source sample before the final position,
    // so that the next call, starting there, reads on from exactly where this one stops.
    if (speedRatio <= filteringAbove || n == 0 || speeds.getUnchecked (n - 1) == 0.0f)
        return;

    const bool forwards = speeds.getUnchecked (n - 1) > 0.0f;
    const int direction = forwards ? 1 : -1;
    // The next call begins reading at the start position rounded in the direction of travel, so
    // this read must end one sample short of that. Forwards, p = 12 ends at 11 and p = 12.4 ends
    // at 12, while the next call starts at 12 and 13. Backwards, both positions end at 13 and the
    // next call starts at 12.
    const bool whole = p == std::floor (p);
    const int end = whole ? (int) p - direction
                          : (int) (forwards ? std::floor (p) : std::ceil (p));

    for (int c = 0; c < numChannels; ++c)
        readThrough (src[c], length, c, next, end, direction);
}

//==============================================================================
void LiveResampler::applyStages (std::array<std::array<Filter, 2>, 3>& stages, juce::AudioBuffer<float>& buffer)
{
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        float* x = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            // The three corners run in series on each sample, and each channel has its own filter
            // in every pair, so the channels never share a state.
            for (auto& pair : stages)
            {
                auto& f = pair[(size_t) c];
                x[i] = riaaStageGain * f.processSample (x[i]);
                f.snapToZero();
            }
        }
    }
}

// m keeps the original offset before its slot is overwritten, as the next difference needs it.
// With previous = 10, glide = 0 and offsets 10.5 and 10.2, the speeds are 1.5 and 0.7 and the
// result is 10.2. Passing that back as previous joins the next block without a jump; n = 0 returns
// previous unchanged.
double LiveResampler::offsetsToSpeeds (float* offsets, int n, double previous, double glide) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double m = offsets[i];
        offsets[i] = (float) (m - previous + 1.0 + glide);
        previous = m;
    }

    return previous;
}

void LiveResampler::resampleFromCircularBuffer (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                               const juce::AudioBuffer<float>& speeds, const float* startPositions, int n)
{
    const int destinationLength = destination.getNumSamples();

    if (destinationLength > 0 && speeds.getNumChannels() > 0)
    {
        double sum = 0.0;
        const float* s = speeds.getReadPointer (0);

        for (int i = 0; i < juce::jmin (n, speeds.getNumSamples()); ++i)
            sum += std::abs ((double) s[i]);

        // The divisor is the destination's length even when fewer speeds are summed: 256 speeds of
        // 1.5 into 512 samples give 0.75.
        speedRatio = (float) (sum / destinationLength);
    }

    // startPositions must hold an entry for each of these channels; its length cannot be checked
    // here. Unlike the other reads, this one is not held to two channels.
    const int channels = juce::jmin (destination.getNumChannels(), source.getNumChannels(), speeds.getNumChannels());

    if (channels <= 0)
        return;

    if (n <= 0)
    {
        // Each pass overwrites the last, so the highest channel's fraction remains, just as after
        // a normal read.
        for (int c = 0; c < channels; ++c)
            fraction = (float) std::fmod ((double) startPositions[c], 1.0);

        return;
    }

    const int length = source.getNumSamples();
    n = juce::jmin (n, destinationLength, speeds.getNumSamples());

    for (int c = 0; c < channels; ++c)
    {
        const float* ring = source.getReadPointer (c);
        const float* speed = speeds.getReadPointer (c);
        float* out = destination.getWritePointer (c);
        double pos = startPositions[c];
        // Taken before any wrap, and renewed after each step, so that adding or subtracting the
        // ring's length cannot round it.
        double frac = pos - std::trunc (pos);

        for (int i = 0; i < n; ++i)
        {
            const double e = speed[i];

            if (pos >= length)
            {
                // In a ring of 100, 100.5 becomes 0.5, but 250 becomes 150 and ends the channel,
                // with the rest of its output left as it was. An empty ring also stops here or in
                // the branch below, before anything is read.
                pos -= length;

                if (pos >= length)
                    break;
            }
            else if (pos < 0.0)
            {
                pos += length;

                if (pos < 0.0)
                    break;

                // A position a hair below 0 rounds to exactly the length: that is the ring's start.
                if (pos >= length)
                    pos = 0.0;
            }

            const double s0 = ring[(int) pos];

            if (frac == 0.0)
            {
                out[i] = (float) s0;
            }
            else
            {
                // Moving forwards through a ring of 100, pos = 99.25 gives k = 100, which wraps to
                // 0 below: the output is 0.75 of the last sample plus 0.25 of the first.
                int k = e > 0.0 ? (int) (pos + 1.0) : (int) (pos - 1.0);
                const double h = e > 0.0 ? frac : 1.0 - frac;

                if (k < 0)
                    k += length;
                else if (k >= length)
                    k -= length;

                out[i] = (float) (s0 * (1.0 - h) + (double) ring[k] * h);
            }

            pos += e;
            frac = pos - std::trunc (pos); // fmod (pos, 1), exactly, without its cost
        }

        fraction = (float) frac;
    }
}

void LiveResampler::apply_RIAA_Recording (juce::AudioBuffer<float>& buffer, int)
{
    // While this is off the filter states stand still, so switching it on again resumes from them
    // unless resetFilters has run in between.
    if (riaaEnabled)
        applyStages (riaaRecordingStages, buffer);
}

void LiveResampler::apply_RIAA_Playback (juce::AudioBuffer<float>& buffer)
{
    if (riaaEnabled)
        applyStages (riaaPlaybackStages, buffer);
}
