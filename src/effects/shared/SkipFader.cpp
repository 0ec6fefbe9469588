/*
 * Renders fading continuations of old audio into a ring buffer and mixes them into the output.
 * addFade writes relative to readPosition; processFades adds the next stretch to the output,
 * erases it and moves readPosition on. prepare must come first, since it sizes the ring; until
 * then both calls return without effect. The free function at the end copies out of a ring with a
 * gain ramp and shares no state with the class.
 */
#include "effects/shared/SkipFader.h"

#include <cmath>

namespace
{
    constexpr float silentDb = -100.0f;
    constexpr int storeFadeLengths = 10;

    int wrapIndex (juce::int64 index, int length) noexcept
    {
        // The remainder keeps the sign of index, so -3 with length 10 gives -3, moved up to 7.
        // length must be above 0.
        const auto r = index % length;
        return (int) (r < 0 ? r + length : r);
    }
} // namespace

//==============================================================================
void SkipFader::prepare (double sampleRate)
{
    // 48000 Hz gives a fade of 2400 samples and a store of 24000.
    fadeLength = (int) (sampleRate / 20.0);
    const int length = juce::jmax (1, storeFadeLengths * fadeLength);

    if (store.getNumSamples() != length || store.getNumChannels() != 2)
        store.setSize (2, length);

    store.clear();

    // A shrunk store must not leave the position beyond its end.
    readPosition = wrapIndex (readPosition, length);
}

void SkipFader::addFade (double position, juce::AudioBuffer<float>& source, float gain, float speed, int offset, int readable)
{
    const int sourceLength = juce::jlimit (0, source.getNumSamples(), readable);
    const int storeLength = store.getNumSamples();

    if (position <= 0.0 || position >= (double) sourceLength || storeLength == 0 || source.getNumChannels() == 0)
        return;

    float span = (float) fadeLength;

    // Near the end the tail shrinks to what is left but still falls all the way: position 9000 of
    // 10000 with a 2400 fade gives a span of 1000.
    if ((double) sourceLength <= (double) fadeLength + position)
        span = (float) ((double) sourceLength - position);

    if (span <= 0.0f)
        return;

    // A gain of 0 starts and stays at -100 dB, so g is zero throughout, and those zeros are still
    // written over earlier tails.
    const float startDb = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), silentDb) : silentDb;
    const int lastSourceChannel = source.getNumChannels() - 1;
    // A mono source feeds both store channels.
    const float* in[2] = { source.getReadPointer (0), source.getReadPointer (juce::jmin (1, lastSourceChannel)) };
    float* out[2] = { store.getWritePointer (0), store.getWritePointer (1) };
    float p = (float) position;

    for (int i = 0; (float) i < span; ++i)
    {
        // Advanced before the read, so the tail begins one step after the position handed over.
        p += speed;

        // Reads too near either end of the source keep their place in the store untouched.
        if (! (1.0f < p && p + 1.0f < (float) (sourceLength - 1)))
            continue;

        // From a gain of 1, half way is -50 dB, a factor of about 0.003.
        const float db = startDb + ((float) i / span) * (silentDb - startDb);
        const float g = db > silentDb ? std::pow (10.0f, db * 0.05f) : 0.0f;

        const int below = (int) std::floor (p);
        const int above = (int) std::ceil (p);
        const float frac = p - std::trunc (p);
        // Summed in 64 bits, then wrapped: readPosition 23990 with offset 20 in a store of 24000
        // lands on 10.
        const int k = wrapIndex ((juce::int64) readPosition + storeLength + offset + i, storeLength);

        for (int c = 0; c < 2; ++c)
        {
            const float a = in[c][below];
            const float b = in[c][above];
            out[c][k] = (a + (b - a) * frac) * g;
        }
    }

    // mixChunk skips its erase while the store counts as cleared, so the mark has to go once sound
    // is in it.
    store.setNotClear();
}

void SkipFader::processFades (juce::AudioBuffer<float>& output)
{
    const int storeLength = store.getNumSamples();

    if (storeLength == 0)
        return;

    // A block longer than the store is mixed a store length at a time, so it never reads a span
    // it has already consumed twice.
    const int total = output.getNumSamples();

    for (int done = 0; done < total;)
    {
        const int n = juce::jmin (total - done, storeLength);
        mixChunk (output, done, n);
        done += n;
    }
}

void SkipFader::mixChunk (juce::AudioBuffer<float>& output, int outputStart, int n)
{
    // n must not exceed the store, which processFades ensures, so the span wraps at most once:
    // with 24000 samples, readPosition 23900 and n 512, 100 come from the end and 412 from the
    // start.
    const int storeLength = store.getNumSamples();
    const int r = readPosition;
    const int first = juce::jmin (n, storeLength - r);
    const int second = n - first;
    const int numChannels = juce::jmin (2, output.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
    {
        output.addFrom (c, outputStart, store, c, r, first);

        if (second > 0)
            output.addFrom (c, outputStart + first, store, c, 0, second);
    }

    if (! store.hasBeenCleared())
    {
        // Without the erase the same tail would sound again one lap later.
        store.clear (r, first);

        if (second > 0)
            store.clear (0, second);
    }

    readPosition = (r + n) % storeLength;
}

//==============================================================================
void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* source,
                             int startSample, float startGain, float endGain)
{
    if (destination == nullptr || source == nullptr)
        return;

    const int sourceLength = source->getNumSamples();
    const int n = destination->getNumSamples();

    // Past this check n isn't zero, so gainAt can divide by it, and each pass of the loop copies
    // at least one sample.
    if (startSample < 0 || startSample >= sourceLength || n == 0)
        return;

    const int numChannels = juce::jmin (destination->getNumChannels(), source->getNumChannels());
    const auto gainAt = [&] (int k) { return startGain + (endGain - startGain) * ((float) k / (float) n); };

    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = source->getReadPointer (c);
        int position = startSample;

        for (int done = 0; done < n;)
        {
            const int count = juce::jmin (n - done, sourceLength - position);
            // Gains follow the place in the destination, so the ramp carries on over a wrap: 512
            // samples from 900 in a source of 1000 are copied as 100 and 412, meeting at 100/512
            // of the ramp.
            destination->copyFromWithRamp (c, done, in + position, count, gainAt (done), gainAt (done + count));
            done += count;
            position = 0;
        }
    }

    destination->setNotClear();
}
