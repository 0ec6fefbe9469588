#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

//==============================================================================
/**
    The shared transport: the play head every processor of a plug-in instance reads, so that the
    effects in slots, the LFOs and the sampler decks all follow the same tempo and position.

    The top-level processor's block frame copies the host's position into it every block; the
    owner and the metronome may set it from the message thread. Readers on any thread get a
    consistent snapshot without a lock: a writer fills the one of two copies that readers are
    not pointed at and then points them at it, and each copy has a count that is odd while it is
    written, so a reader that sees its copy change under it reads again. A writer held up half
    way therefore never holds readers up.

    Kept: tempo, time signature, PPQ position and last bar start, playing, recording and looping,
    time in samples and seconds, and the frame rate; other fields of a position are not kept.
*/
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    /** Starts at 120 BPM in 4/4, stopped, at the start of the timeline. */
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** A snapshot of the stored position; always present. Any thread, lock-free. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The same snapshot, without the Optional. Any thread, lock-free. */
    PositionInfo getPositionInfo() const noexcept;

    /** One field of the snapshot, read as getPositionInfo reads it but without copying the
        rest: for blocks that need only the play state or the tempo. Any thread, lock-free. */
    bool getIsPlaying() const noexcept;
    juce::Optional<double> getBpm() const noexcept;

    /** The tempo and the time signature's numerator of one snapshot (a rate in measures needs
        both). Any thread, lock-free. */
    std::pair<juce::Optional<double>, juce::Optional<int>> getBpmAndNumerator() const noexcept;

    /** Stores a whole position. Any thread, lock-free; writers are meant to be one at a time (a
        second one waits for the first to finish its few stores). */
    void setPosition (const PositionInfo& newPosition) noexcept;

    /** Sets the tempo now and asks the block frame to keep it where the host gives none (the
        metronome's typed or tapped tempo). The block frame takes the request after it has read
        the position, so one that stores an older copy meanwhile brings the tempo in with its
        next block. Any thread, lock-free. */
    void requestTempo (double bpm) noexcept;

    /** The tempo asked for since the last call, once. Any thread, lock-free. */
    juce::Optional<double> takeRequestedTempo() noexcept;

    /** Reads the position, lets f change it and stores it again: for a writer that changes a
        few fields (the block frame, tests). Not atomic against another writer. */
    template <typename Function>
    void edit (Function&& f)
    {
        auto p = getPositionInfo();
        f (p);
        setPosition (p);
    }

private:
    template <typename T>
    struct Field
    {
        std::atomic<bool> present { false };
        std::atomic<T> value {};

        // Release stores and acquire loads: a reader that sees any field of a write also sees
        // the odd count that began it, so its check of the count afterwards fails.
        void store (const juce::Optional<T>& v) noexcept
        {
            present.store (v.hasValue(), std::memory_order_release);
            value.store (v.orFallback (T {}), std::memory_order_release);
        }

        juce::Optional<T> load() const noexcept
        {
            const T v = value.load (std::memory_order_acquire);
            return present.load (std::memory_order_acquire) ? juce::Optional<T> (v) : juce::Optional<T>();
        }
    };

    struct Copy
    {
        std::atomic<juce::uint32> sequence { 0 };   // odd while a writer stores
        Field<double> bpm, ppq, ppqOfLastBarStart, timeInSeconds;
        Field<juce::int64> timeInSamples;
        Field<int> numerator, denominator, frameRateType;
        std::atomic<bool> isPlaying { false }, isRecording { false }, isLooping { false };

        PositionInfo read() const noexcept;
        void write (const PositionInfo& p) noexcept;
    };

    /** read (copy) of the published copy, read again while a write spoils it. */
    template <typename Read>
    auto readConsistently (Read&& read) const noexcept;

    Copy copies[2];
    std::atomic<int> published { 0 };       // the copy readers read
    std::atomic<bool> writing { false };    // one writer at a time
    std::atomic<double> requestedBpm { 0.0 }; // 0 while none is waiting

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
