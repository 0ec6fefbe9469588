#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

//==============================================================================
/**
    Plays audio back at a changing speed, forwards or backwards, with linear interpolation.

    Unless switched off, a first-order low-pass whose cut-off follows the speed (half the sample
    rate times min (r, 1/r)) removes what would alias: the source is filtered before it is read
    when playing faster than normal, the output when playing at normal speed or slower.

    It also carries the shelving stages of a turntable emulation: the recording (pre-emphasis)
    curve, which apply_RIAA_Recording applies, and the mirror-image playback (de-emphasis) curve,
    which apply_RIAA_Playback applies to the owner's output.

    No virtual operations and no locks: an instance belongs to one owner and is used by one thread
    at a time (the audio thread for decks and effects, a worker where a clip is prepared). It
    handles at most two channels; further channels are left alone.
*/
class LiveResampler
{
public:
    /** Speed ratio 1, no sample rate, anti-alias on, turntable stages off; every filter passes
        the signal unchanged until prepareToPlay is given a rate. */
    LiveResampler();
    ~LiveResampler() = default;

    //==============================================================================
    /** Designs the turntable stages for a new rate (Hz) and returns to a silent start: no
        history, cleared filter states. A rate of 0 only clears `fraction`. Not the audio thread. */
    void prepareToPlay (int newSampleRate);

    /** Designs the anti-alias low-pass for a speed ratio (input samples per output sample); an
        unchanged ratio does nothing, and the filter states are kept. Allocation-free: the shared
        design is rewritten in place, so the audio thread may call it. */
    void refreshCoefficients (float ratio);

    /** Clears `fraction`, `history` and the state of all fourteen filters. */
    void resetFilters();

    //==============================================================================
    /** Stretches the whole of `in` onto the whole of `out`, at ratio (in length - 1) / out length.
        `in` is low-passed in place first when that ratio is above 1, `out` afterwards otherwise.
        On a juce::Thread that has been asked to stop it returns at once, leaving the buffers
        part-done. Output samples beyond the end of the input are left as they were. */
    void resampleToNewPlaySpeed (juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out);

    /** Adds one resampled sample per speed into each destination channel, from sample 0 on,
        reading `source` from `startOffset` (samples) and moving by each speed in turn (negative:
        backwards). History and filter states carry over, so the next call, given the final
        position as its start, continues seamlessly. Values beyond +-100 become 0. The last
        argument is not used. Allocation-free; audio thread. */
    void resample_Using_Freq_Array (juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination,
                                    const juce::Array<float>& speeds, float startOffset, float unused = 0.0f);

    /** Turns a modulated delay's n offsets (samples) into read speeds, in place: each speed is
        the change of offset from the sample before (previous before the first) plus 1 plus glide,
        the per-sample share of a delay change. Returns the last offset. Pure. */
    static double offsetsToSpeeds (float* offsets, int n, double previous, double glide) noexcept;

    /** The modulated read of the chorus, flanger and vibrato: fills n samples of each
        destination channel c from source channel c, a ring of source.getNumSamples() samples,
        starting at startPositions[c] and moving by speeds[c][i] after sample i. Each output is
        interpolated linearly between the sample under the read head and its neighbour ahead
        (moving forwards) or behind (moving backwards), with the fraction of the unwrapped
        position. A position outside the ring is wrapped once; one still outside abandons the
        rest of that channel. Sets `speedRatio` to the mean |speed| of channel 0 over the
        destination's length, and leaves the last fraction in `fraction`. Allocation-free;
        audio thread. */
    void resampleFromCircularBuffer (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                     const juce::AudioBuffer<float>& speeds, const float* startPositions, int n);

    /** Applies the recording curve in place to channels 0 and 1 when `riaaEnabled` is on: low
        shelves at 50, 500 and 2122 Hz, each followed by +3 dB (about -9 dB below 50 Hz and +9 dB
        above 2122 Hz). The int is not used. */
    void apply_RIAA_Recording (juce::AudioBuffer<float>& buffer, int unused = 0);

    /** Applies the playback curve (the mirror-image high shelves, each followed by +3 dB) in
        place to channels 0 and 1 when `riaaEnabled` is on; it undoes the recording curve. */
    void apply_RIAA_Playback (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    /** The two source samples the next output is interpolated between. */
    struct History
    {
        float previous = 0.0f;
        float current = 0.0f;

        void push (float x) noexcept    { previous = current; current = x; }
    };

    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** Input samples per output sample of the current anti-alias design. */
    float speedRatio = 1.0f;

    /** Hz; 0 until prepared. */
    float sampleRate = 0.0f;

    /** The anti-alias low-pass is used. Owners may switch it. */
    bool antiAliasEnabled = true;

    /** The turntable stages are used. The owner switches it. */
    bool riaaEnabled = false;

    /** The interpolation fraction used for the last output sample. */
    float fraction = 0.0f;

    /** Per channel (0, 1). */
    std::array<History, 2> history;

    /** Holds the one current anti-alias design, shared by both filters. */
    juce::ReferenceCountedArray<Coefficients> antiAliasCoefficients;

    /** One per channel, sharing that design. */
    std::array<Filter, 2> antiAliasFilters;

    /** Corner frequencies of the turntable stages, Hz. */
    static constexpr std::array<float, 3> riaaCorners { 50.0f, 500.0f, 2122.0f };

    /** For each corner, channel 0 and channel 1. */
    std::array<std::array<Filter, 2>, 3> riaaRecordingStages;
    std::array<std::array<Filter, 2>, 3> riaaPlaybackStages;

private:
    /** Per channel: the anti-alias design passes through and the filter has run a sample with it
        since its last change, so its state is zero and it leaves the output as it is. */
    std::array<bool, 2> outputFilterIdle { false, false };

    void applyStages (std::array<std::array<Filter, 2>, 3>& stages, juce::AudioBuffer<float>& buffer);
    void filterChannel (int channel, float* samples, int numSamples);
    int readThrough (const float* src, int length, int channel, int from, int to, int direction);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveResampler)
};
