/*
 * Runs a modulated stereo delay with a feedback loop as a series of steps that share two wrapping
 * positions. Input plus the loop's returns goes into the ring, read resamples the ring into the
 * wet buffer, and feedbackOut stores that signal in the loop. The delay, gain and modulation
 * reached at the end of a chunk are kept as the start of the next, so the sweep and the gain ramp
 * continue across chunks. The positions move in advance alone, after the other steps have used
 * them.
 */
#include "effects/modulation/FeedbackDelayLine.h"

#include "dsp/MidSideSpread.h"
#include "dsp/RingRuns.h"

FeedbackDelayLine::FeedbackDelayLine (Follow f)
    : follow (f)
{
    // AudioBuffer's sizing constructor leaves the samples uninitialised, so the wet buffer is
    // silenced before anyone can read it through getWet.
    wetBuffer.clear();
}

void FeedbackDelayLine::prepare (double sampleRate, int maxBlockSize, int expectedBarSamples)
{
    preparedBlock = juce::jmax (1, maxBlockSize);
    preparedRing = juce::jmax (1, (int) (2.0 * sampleRate));
    expectedBarSamples = juce::jmax (0, expectedBarSamples);

    // For a bar of 88200 samples at 44100 Hz the ring gets room for max (88200, 176400) = 176400
    // samples and the loop for at least 2 * 5512 = 11024.
    ring.allocate (juce::jmax (preparedRing, 2 * expectedBarSamples));
    loop.allocate (juce::jmax (preparedBlock, 2 * (expectedBarSamples / 16)));
    wetBuffer.setSize (2, preparedBlock);
    wetBuffer.clear();

    // The used length is separate from the storage: growOnly starts at two seconds and one block,
    // bothWays at the bar and its sixteenth, with at least one sample so that wrapping has a valid
    // modulus.
    const int l = follow == Follow::growOnly ? preparedRing : juce::jmax (1, juce::jmin (expectedBarSamples, ring.getCapacity()));
    const int f = follow == Follow::growOnly ? preparedBlock : juce::jmax (1, juce::jmin (expectedBarSamples / 16, loop.getCapacity()));
    ringLength = l;
    loopLength = f;
    // The positions carry on from where they were, but a shorter length could leave them outside,
    // so they are wrapped into the new one.
    writePosition = RingRuns::wrap (writePosition.load(), l);
    feedbackPosition = RingRuns::wrap (feedbackPosition.load(), f);
}

void FeedbackDelayLine::clear() noexcept
{
    // The audio alone is cleared; positions, lengths and the last delay, gain and modulation stay,
    // so the next chunk glides on from them.
    ring.get().clear();
    loop.get().clear();
    wetBuffer.clear();
}

int FeedbackDelayLine::barLengthSamples (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
{
    const auto signature = position.getTimeSignature();

    if (! (sampleRate > 0.0) || ! signature.hasValue())
        return 44100;

    int beats = juce::jmin (20, signature->numerator);

    if (beats < 3)
        beats = 2;

    const auto bpm = position.getBpm();
    const double secondsPerBeat = bpm.hasValue() && *bpm > 0.0 ? 60.0 / *bpm : 0.5;
    // The signature's denominator plays no part: 4/4 at 120 gives 44100 * 4 * 0.5 = 88200 samples,
    // and 6/8 at the same tempo counts six beats, 132300.
    return (int) (sampleRate * beats * secondsPerBeat);
}

//==============================================================================
void FeedbackDelayLine::beginBlock (int barSamples) noexcept
{
    // The lengths the bar asks for, limited to the storage there is until a larger one arrives.
    const auto follow1 = [this] (AudioBufferSwap& storage, std::atomic<int>& length, int wanted, int position)
    {
        const int old = length.load();
        // The request may exceed what the storage holds now, so the length is taken from the
        // buffer actually returned.
        auto& buffer = storage.forBlock (wanted);
        const int now = juce::jmax (1, juce::jmin (wanted, buffer.getNumSamples()));

        // Growing from 5512 to 6000 clears samples 5512 to 5999, which could otherwise play back
        // old audio from when the length was last that large.
        if (now > old)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, old, now - old); // space the shorter length left behind

        length = now;
        return RingRuns::wrap (position, now);
    };

    // growOnly takes the maximum with the current length, so a faster tempo leaves it as it is;
    // its loop is also asked to hold at least a prepared block.
    const int ringWanted = follow == Follow::growOnly ? juce::jmax (ringLength.load(), barSamples) : barSamples;
    const int loopWanted = follow == Follow::growOnly ? juce::jmax (loopLength.load(), barSamples / 16, preparedBlock)
                                                      : barSamples / 16;

    writePosition = follow1 (ring, ringLength, ringWanted, writePosition.load());
    feedbackPosition = follow1 (loop, loopLength, loopWanted, feedbackPosition.load());
}

void FeedbackDelayLine::feedbackIn (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    auto& returns = loop.get();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // Reads at the same position feedbackOut writes later in the chunk, so each return is heard
    // before it is overwritten, one loop length after it was stored.
    RingRuns::forEach (feedbackPosition.load(), n, loopLength.load(), [&] (int from, int offset, int count)
    {
        for (int c = 0; c < channels; ++c)
            buffer.addFrom (c, start + offset, returns, c, from, count);
    });
}

void FeedbackDelayLine::writeRing (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    // Must run before read: a delay shorter than the chunk, such as 0.025 ms or about 1.1 samples
    // at 44100 Hz, reads samples written here.
    auto& line = ring.get();
    const int channels = buffer.getNumChannels();

    if (channels <= 0)
        return;

    // A mono input goes into both sides, so the mid/side spread sees no empty channel.
    RingRuns::forEach (writePosition.load(), n, ringLength.load(), [&] (int to, int offset, int count)
    {
        for (int c = 0; c < 2; ++c)
            line.copyFrom (c, to, buffer, juce::jmin (c, channels - 1), start + offset, count);
    });
}

juce::AudioBuffer<float>& FeedbackDelayLine::read (juce::AudioBuffer<float>& offsets, double delaySamples, int n) noexcept
{
    const int length = ringLength.load();
    const double lastDelay = lastDelaySamples.load();
    // The extra read speed per sample that moves the delay to its new value by the end of the
    // chunk: from 400 down to 300 over 100 samples is 1. n must be above zero.
    const double glide = (lastDelay - delaySamples) / n;
    float starts[2];

    for (int c = 0; c < 2; ++c)
    {
        // Reading resumes where the last chunk's delay and modulation left off, counted from the
        // start of the chunk just written. Write position 100 with a delay of 441 and no
        // modulation gives -341, which wraps to 87859 in a ring of 88200.
        double p = (double) writePosition.load() - lastDelay + lastModulation[c].load();

        while (p >= length)
            p -= length;

        while (p < 0.0)
            p += length;

        starts[c] = (float) juce::jlimit (0.0, (double) length, p);

        // Replaced after the start position has used the old value; the result is the modulation
        // the next chunk starts from.
        lastModulation[c] = LiveResampler::offsetsToSpeeds (offsets.getWritePointer (c), n, lastModulation[c].load(), glide);
    }

    // Both buffers are views on existing memory, so nothing is allocated or copied, and the source
    // ends at the ring's used length rather than its capacity, which is where reading has to wrap.
    juce::AudioBuffer<float> source (ring.get().getArrayOfWritePointers(), 2, length);
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    resampler.resampleFromCircularBuffer (source, wet, offsets, starts, n);
    return wetBuffer;
}

void FeedbackDelayLine::feedbackOut (double gain, int n) noexcept
{
    auto& returns = loop.get();
    const double from = lastFeedbackGain.load(), step = (gain - from) / n;

    RingRuns::forEach (feedbackPosition.load(), n, loopLength.load(), [&] (int to, int offset, int count)
    {
        // Each run takes its own part of the ramp, so a wrap causes no gain jump: with n = 512 and
        // a wrap after 100 samples, the first run covers steps 0 to 100 and the second 100 to 512.
        const auto g0 = (float) (from + step * offset), g1 = (float) (from + step * (offset + count));

        for (int c = 0; c < 2; ++c)
        {
            returns.copyFrom (c, to, wetBuffer, c, offset, count);
            returns.applyGainRamp (c, to, count, g0, g1);
        }
    });

    lastFeedbackGain = gain;
}

void FeedbackDelayLine::spread (float s, int n) noexcept
{
    // Works in place on the wet buffer, so it has to follow feedbackOut; before it, the width
    // would be applied again on every pass round the loop.
    MidSideSpread::apply (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n, s);
}

void FeedbackDelayLine::advance (double delaySamples, int n) noexcept
{
    // Comes last in a chunk, since feedbackIn and feedbackOut must see the same loop position and
    // read needs the previous delay.
    lastDelaySamples = delaySamples;
    writePosition = RingRuns::wrap (writePosition.load() + n, ringLength.load());
    feedbackPosition = RingRuns::wrap (feedbackPosition.load() + n, loopLength.load());
}
