#pragma once

#include "core/AudioBufferSwap.h"
#include "dsp/Resampler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

//==============================================================================
/**
    The modulated delay with a feedback loop that the flanger and the vibrato share.

    The stereo input, with the loop's returns added, is written into a ring; each channel is read
    back through a delay an LFO sweeps (offsets in samples turned into read speeds, gliding from
    the previous block's delay to this one's); the wet signal goes back into the loop, which
    returns it to the input one sixteenth of a bar later, and is then spread by mid/side. The ring
    and the loop follow the bar's length: a loop that must grow gets a larger buffer built off the
    audio thread (AudioBufferSwap) and uses what it has until then.

    Every write and read wraps modulo the buffer's length, so any block length stays inside.
    Threads: prepare and blocks on the audio thread; the positions are atomics an editor may read.
*/
class FeedbackDelayLine
{
public:
    /** How the ring and the loop follow the bar: the flanger's only grow, the vibrato's take
        the bar's length both ways. */
    enum class Follow { growOnly, bothWays };

    explicit FeedbackDelayLine (Follow follow);

    /** Ring of two seconds, loop and wet buffer of a block, all silent; positions run on. The
        storage gets room for twice a bar of expectedBarSamples, so the bar can change this much
        before the storage must grow. */
    void prepare (double sampleRate, int maxBlockSize, int expectedBarSamples);

    /** Silences the ring, the loop and the wet buffer in place (a host's stop). Audio thread or
        with it stopped; never allocates. */
    void clear() noexcept;

    /** Samples in a bar of the position at sampleRate: 44100 without a time signature or rate;
        else the numerator (at most 20, and 2 below 3) beats of 60 / tempo seconds (0.5 s without
        a tempo or with one of 0 or less). Pure. */
    static int barLengthSamples (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept;

    //==============================================================================
    // The steps of a chunk (at most the prepared block length), in this order. Audio thread.

    /** Sets the ring's and the loop's lengths for a bar of barSamples. */
    void beginBlock (int barSamples) noexcept;

    /** Adds the loop's returns at the loop position to channels 0 and 1 of buffer, in place. */
    void feedbackIn (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    /** Writes channels 0 and 1 of buffer (a mono buffer's one channel into both) into the ring
        at the write position. */
    void writeRing (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    /** Turns the offsets (2 channels of n, in samples) into read speeds, in place, for a delay
        gliding from the previous block's to delaySamples, and reads the ring into the wet
        buffer's first n samples, which it returns. */
    juce::AudioBuffer<float>& read (juce::AudioBuffer<float>& offsets, double delaySamples, int n) noexcept;

    /** Writes the wet signal into the loop at the loop position, scaled by a gain ramping from
        the previous block's to gain. */
    void feedbackOut (double gain, int n) noexcept;

    /** Mid/side width s of the wet signal: 1 unchanged, 0 mono, 2 twice the side. */
    void spread (float s, int n) noexcept;

    /** Moves the positions on by n and keeps delaySamples for the next glide. */
    void advance (double delaySamples, int n) noexcept;

    //==============================================================================
    juce::AudioBuffer<float>& getWet() noexcept         { return wetBuffer; }
    int getRingLength() const noexcept                  { return ringLength.load(); }
    int getLoopLength() const noexcept                  { return loopLength.load(); }
    int getWritePosition() const noexcept               { return writePosition.load(); }
    int getFeedbackPosition() const noexcept            { return feedbackPosition.load(); }
    double getLastDelaySamples() const noexcept         { return lastDelaySamples.load(); }

    /** The loop's storage, for tests that let its timer's work happen at once. */
    AudioBufferSwap& getLoopStorage() noexcept          { return loop; }
    AudioBufferSwap& getRingStorage() noexcept          { return ring; }

private:
    const Follow follow;
    LiveResampler resampler;
    AudioBufferSwap ring { 2 }, loop { 2 };
    juce::AudioBuffer<float> wetBuffer { 2, 512 };      // audio thread
    int preparedRing = 88200, preparedBlock = 512;      // audio thread

    std::atomic<int> ringLength { 0 }, loopLength { 0 };
    std::atomic<int> writePosition { 0 }, feedbackPosition { 0 };
    std::atomic<double> lastDelaySamples { 0.0 }, lastFeedbackGain { 0.0 };
    std::atomic<double> lastModulation[2] { { 0.0 }, { 0.0 } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDelayLine)
};
