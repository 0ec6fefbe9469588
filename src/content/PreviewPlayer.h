#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>

//==============================================================================
/**
    The shared preview player: plays a few seconds of an audio file once, mixed into the output
    of the top-level processor.

    Owned by the shared object, which creates it on first request. This is the playback half:
    preparing, and adding a loaded preview to the output without waiting. Loading files and
    web previews comes with the content browser.

    Threads: prepareToPlay on the thread that prepares the top-level processor, getNextAudioBlock
    on the audio thread (it only try-locks playLock and never allocates), the rest on the
    message thread.
*/
class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    /** Registers the basic audio formats and allocates a two-channel buffer. */
    AudioPlayer();
    ~AudioPlayer() override;

    //==============================================================================
    /** Takes the device rate; the block size is not used. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;

    /** Does nothing: the buffers stay until the player goes. */
    void releaseResources() override;

    /** Adds the next block of the running preview to the whole given range; the block in which
        the preview ends fades it from 1 to 0. Skips the block while playLock is busy. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==============================================================================
    /** The preview samples at the device rate. Replaced only under playLock. */
    juce::AudioBuffer<float> previewBuffer;

    /** Next preview sample to play. */
    int readPosition = 0;

    /** A preview is running; the browser may clear it to stop. */
    std::atomic<bool> playing { false };

    /** Device rate, truncated; 0 until prepared. */
    int deviceRate = 0;

    /** Samples a preview may hold: 3 seconds at the device rate (10000 before the first prepare). */
    int maxPreviewSamples = 10000;

    /** Bytes fetched for a web preview: 10 x maxPreviewSamples (100000 before the first prepare). */
    int downloadBudget = 100000;

    juce::MemoryBlock downloadBuffer;
    juce::AudioFormatManager formatManager;

    /** Held while the preview buffer is replaced; the audio thread only tries it. */
    juce::CriticalSection playLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
