#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

//==============================================================================
/**
    Hides a jump of a playback position: at the jump the owner hands over the old position, and
    the fader renders a short continuation of the old material (fading linearly in dB to -100 dB
    over 50 ms) into a circular store of its own. Every block the due part of the store is added
    to the owner's output, so the old sound fades out under the new one instead of being cut.

    Tails of several jumps share the store: a later tail overwrites the store over its own span,
    so where two overlap only the later one is heard (a gain of 0 erases what is pending there).

    Held by value; no virtual operations and no locks. prepare runs in the owner's prepare step,
    addFade and processFades on the owner's audio thread; neither of those allocates.
*/
class SkipFader
{
public:
    SkipFader() = default;

    /** Fade length := trunc (sampleRate / 20); the store becomes 2 channels of ten fade lengths
        (half a second) and silent, dropping pending tails. Not on the audio thread. */
    void prepare (double sampleRate);

    /** Renders one tail of `source` from the old read position `position` (samples, fractional),
        read `speed` samples per output sample (negative: backwards), starting at linear `gain`.
        `offset` is the index, within the block the next processFades mixes, where the tail starts
        (it may be negative). Positions at or below 0 or at or beyond the source's end give no tail.
        Only the source's first `readable` samples are read: the tail ends there as at the end. */
    void addFade (double position, juce::AudioBuffer<float>& source, float gain, float speed, int offset,
                  int readable = std::numeric_limits<int>::max());

    /** Adds the next output length of the store into `output` (channels 0 and 1, those present)
        from its sample 0 and consumes it. Once per block, after that block's addFade calls. */
    void processFades (juce::AudioBuffer<float>& output);

    //==============================================================================
    int getFadeLength() const noexcept                          { return fadeLength; }
    int getReadPosition() const noexcept                        { return readPosition; }
    const juce::AudioBuffer<float>& getStore() const noexcept   { return store; }

private:
    void mixChunk (juce::AudioBuffer<float>& output, int outputStart, int n);

    juce::AudioBuffer<float> store;
    int readPosition = 0;
    int fadeLength = 2000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkipFader)
};

//==============================================================================
/** Fills the whole of `destination` from the circular recording `source`, reading from
    `startSample` and wrapping at the source's end as often as needed, with a gain ramp from
    startGain to endGain across the destination (continuous across the wraps). A start outside the
    source, or a null buffer, leaves the destination as it was. Allocation-free; any thread that
    owns both buffers. */
void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* source,
                             int startSample, float startGain, float endGain);
