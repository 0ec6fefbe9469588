#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    The shared preview player: plays a few seconds (at most three, counted at the device rate)
    of an audio file or of a store clip once, mixed into the output of the top-level processor.
    A preview is decoded and resampled to the device rate once, when it is loaded, and held in
    memory.

    Owned by the shared object, which creates it on first request. Web previews are fetched
    only from the web service's own host, on the player's fetch thread with a time-out; the
    decoded buffer is then swapped in under playLock, so the message thread never waits for the
    network and the audio thread never waits at all.

    Threads: prepareToPlay on the thread that prepares the top-level processor, getNextAudioBlock
    on the audio thread (it only try-locks playLock and never allocates), the fetch thread for a
    web preview, the rest on the message thread.
*/
class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    /** Registers the basic audio formats and allocates a two-channel buffer. */
    AudioPlayer();

    /** Stops the fetch thread (a fetch in progress is cancelled). */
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
    /** Previews a local file from its start; nothing before the first prepare, and nothing for
        the file already loaded (compared ignoring case). A file that no format reads leaves the
        player stopped and forgets its path, so it can be tried again. Message thread. */
    void loadFile (const juce::File& file);

    /** The browser's preview of a local item: the path becomes previewPath; an existing file is
        loaded (the one already loaded is not read again) and played from its start, anything
        else unloads. Message thread. */
    void previewFile (const juce::String& path);

    /** Previews a web address: only one on the web service's own host is fetched (on the fetch
        thread, up to downloadBudget bytes, with fetchTimeoutMs), decoded and then played; any
        other address only stops the player. Returns whether a fetch was started. Message thread. */
    bool play (const juce::URL& url);

    /** While a preview runs, stops it; while stopped, forgets the source (loadedPath and
        previewPath become empty). Message thread. */
    void unload();

    /** Fills previewBuffer from sourceReader (resampled to the device rate) and starts it.
        Message thread. */
    void readToPreviewBuffer();

    /** The first maxSamples (source samples) of a reader, resampled from its rate to deviceRate
        with a fresh five-point Lagrange interpolator per channel; a resampled mono source plays on
        both channels. Pure; any thread. */
    static juce::AudioBuffer<float> readPreview (juce::AudioFormatReader& reader, int deviceRate, int maxSamples);

    /** A reader for bytes of an audio file: the first registered format that accepts them, or
        null. Any thread. */
    std::unique_ptr<juce::AudioFormatReader> makeReaderFor (const juce::MemoryBlock& bytes);

    /** True for an address the player may fetch: on the web service's host (and its scheme). */
    static bool isFetchable (const juce::URL& url);

    static constexpr int fetchTimeoutMs = 8000;

    //==============================================================================
    /** The preview samples at the device rate. Replaced only under playLock. */
    juce::AudioBuffer<float> previewBuffer;

    /** Next preview sample to play (the audio thread's; the browser may set it). */
    std::atomic<int> readPosition { 0 };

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

    /** The reader of the current local source (message thread). */
    std::unique_ptr<juce::AudioFormatReader> sourceReader;

    /** The file last given to loadFile, the web preview's address, and what the browser previews
        (message thread). */
    juce::String loadedPath;
    juce::URL previewURL;
    juce::String previewPath;

    /** Held while the preview buffer is replaced; the audio thread only tries it. */
    juce::CriticalSection playLock;

private:
    class Fetcher;

    /** Swaps a decoded preview in under playLock and starts it. */
    void startPreview (juce::AudioBuffer<float>& decoded);

    void stopAndClear();

    std::unique_ptr<Fetcher> fetcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioPlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
