#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    A buffer the audio thread works in that can outgrow its storage without allocating there.

    When a block needs more samples than the buffer holds (a longer bar, say), the audio thread
    asks for them through an atomic; a message-thread timer builds the larger buffer and hands it
    over through an atomic pointer; the next block takes it at its start, copies what the old one
    held, and hands the old one back to the timer to free. Until then the block makes do with
    the capacity there is.

    Threads: allocate() at prepare (the audio thread is not running); forBlock() and the
    accessors on the audio thread; the timer on the message thread, so construct it there.
*/
class AudioBufferSwap : private juce::Timer
{
public:
    explicit AudioBufferSwap (int numChannels);
    ~AudioBufferSwap() override;

    /** Replaces the buffer by a silent one of capacity samples (and drops any replacement under
        way). Not while the audio thread runs. */
    void allocate (int capacity);

    /** At a block start: takes a replacement that is ready and asks for one when needed exceeds
        the capacity. Returns the buffer, whose length is its capacity. Audio thread; never
        allocates, locks or waits. */
    juce::AudioBuffer<float>& forBlock (int needed) noexcept;

    /** The buffer as the last block left it. Audio thread. */
    juce::AudioBuffer<float>& get() noexcept            { return *active; }
    int getCapacity() const noexcept                    { return capacity.load(); }

    /** Builds a requested buffer and frees a retired one now, as the timer does (tests). Message
        thread. */
    void serviceNow();

private:
    void timerCallback() override                       { serviceNow(); }

    const int channels;
    std::unique_ptr<juce::AudioBuffer<float>> active;           // audio thread
    std::atomic<int> capacity { 0 };                            // active's length, any thread
    std::atomic<int> wanted { 0 };                              // audio thread asks, timer reads
    std::atomic<juce::AudioBuffer<float>*> ready { nullptr };   // timer builds, audio thread takes
    std::atomic<juce::AudioBuffer<float>*> retired { nullptr }; // audio thread leaves, timer frees

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioBufferSwap)
};
