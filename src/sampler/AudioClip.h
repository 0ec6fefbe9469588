#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

//==============================================================================
/**
    The audio of one sampler deck: a stereo float buffer at the deck's sample rate, the file it
    came from, and a waveform overview (the RMS of each block of samples, per channel) for the
    deck's views.

    Files (WAV, AIFF, FLAC, Ogg Vorbis, MP3) load on the clip's own worker "Clip Loader": decoded
    into a buffer of its own, brought to two channels at the deck's rate and, when shorter than a
    minute, normalised to a peak of 0.707; only then is it swapped in under the clip lock, so a
    file that cannot be read leaves the clip as it was. A request made while a load runs makes the
    loader drop that load and start over, so the buffer always holds the file the clip names.

    Every change is announced with a change message (asynchronous, on the message thread): at the
    end of every load, by clear and by buildCachedArray.

    Threads:
    - loadFileToClip, clear, saveClipToFile and buildCachedArray: the message thread or a worker
      (scene restore and save); never the audio thread.
    - The audio thread reaches the samples only inside a ScopedTryLock on getLock(), and leaves
      them alone while isLoading() is true or the try-lock fails; the one exception is
      appendToRecording, which takes no lock at all.
    - rebuildCacheRegion try-locks as well and never allocates (the overview's storage is
      reserved whenever the buffer changes), so the audio thread may call it.
    - Work that reads the whole clip (a save, an overview build, the growth of a recording's
      reserve, a recording's cut or loop close) reads it outside the clip lock, holding a second lock that the
      audio thread never takes and that everything which replaces or rewrites the samples from
      another thread takes first (ScopedRewrite). The clip lock is held only to take a snapshot
      and to hand the result over, so a deck playing or recording meanwhile loses no block.
      While such a copy runs, isBeingCopied() is true and the samples are not rewritten in place.
*/
class AudioClip : public juce::ChangeBroadcaster,
                  private juce::Thread
{
public:
    AudioClip();
    ~AudioClip() override;

    //==============================================================================
    /** Requests a load of `file`. The clip's own file again (same path, letter case ignored) does
        nothing; a missing file or a folder empties the clip. The flag has no effect. */
    void loadFileToClip (const juce::File& file, bool unused = false);

    /** Withdraws a pending load and empties the clip (buffer, overview, file), with a change
        message. Waits for the loader to let go of the clip. */
    void clear();

    /** Writes the buffer to `file`: 32-bit float WAV for ".wav", 24-bit AIFF for ".aif" and
        ".aiff", 24-bit FLAC for ".flac" and any other extension, compared ignoring case.
        The file replaces `file` only once it is known to be whole; afterwards the clip's file is
        `file`. Returns false (leaving any old file as it was) when it could not be written whole
        (a full disk, a size limit). */
    bool saveClipToFile (juce::File file);

    /** Rebuilds the whole overview for blocks of `blockSize` samples; 0 does nothing. */
    void buildCachedArray (float blockSize);

    /** Refreshes the overview blocks of a region just written (loop recording); sets the block
        size to 512 when there is no overview yet. Skipped while the clip is busy; never
        allocates. Any thread. */
    void rebuildCacheRegion (int startSample, int numSamples);

    //==============================================================================
    /** True from a load request until its samples are final. Any thread, lock-free. */
    bool isLoading() const noexcept                       { return loading.load(); }

    /** The file the buffer came from or was last saved to; empty when none. Any thread. */
    juce::File getFile() const;

    /** The rate of the samples (Hz); 0 until the deck sets it. setSampleRate only stores it (for a
        clip built in memory); setSampleRateAndReload is the deck's preparation. Any thread. */
    double getSampleRate() const noexcept                 { return sampleRate.load(); }
    void setSampleRate (double newRate) noexcept          { sampleRate.store (newRate); }

    /** Sets the rate and brings the samples to it: a load requested or running goes on at the new
        rate (the loader starts the newest request over), and a clip already read from its file at
        another rate is read again from it. Returns true when a load was started or re-issued.
        The message thread or a worker; never the audio thread. */
    bool setSampleRateAndReload (double newRate);

    /** Guards the buffer and the overview. The audio side only try-locks it. A thread that holds
        it calls nothing that copies or replaces the samples (save, overview, clear, load, the
        record reserve's calls): those take their second lock first, so such a thread holds a
        ScopedRewrite instead. */
    const juce::CriticalSection& getLock() const noexcept { return clipLock; }

    /** Holds the clip for a rewrite of its samples from a thread other than the audio thread:
        waits for the copies made outside the clip lock, then holds getLock(). */
    class ScopedRewrite
    {
    public:
        explicit ScopedRewrite (AudioClip& clipToRewrite);

    private:
        const juce::ScopedLock copyHold, clipHold;

        JUCE_DECLARE_NON_COPYABLE (ScopedRewrite)
    };

    /** True while the samples are read outside the clip lock (a save, an overview build, a
        reserve growth, a cut): they are not to be rewritten in place meanwhile. Any thread. */
    bool isBeingCopied() const noexcept                   { return outOfLockReaders.load() > 0; }

    /** The stereo samples. Read or written only while holding getLock(); while a recording runs,
        the audio thread may append behind what it has recorded so far without the lock, so other
        threads read only up to finalSamplesLocked(). */
    juce::AudioBuffer<float>& getBuffer() noexcept        { return buffer; }

    /** Samples per overview entry; 0 when there is no overview. Any thread. */
    float getCacheBlockSize() const noexcept              { return cacheBlockSize.load(); }

    /** A copy of one channel's overview (0 left, 1 right). Not the audio thread. */
    juce::Array<float> getCache (int channel) const;

    /** The buffer's length as the clip last set it. Any thread, lock-free. */
    int getNumSamples() const noexcept                    { return publishedLength.load(); }

    /** Where the samples that are final end: the buffer's length, or while a recording runs,
        the end of what it has appended so far; behind that the audio thread appends without
        the lock. A reader on another thread reads no further. The caller holds getLock(). */
    int finalSamplesLocked() const noexcept;

    //==============================================================================
    // Recording. While a recording runs the buffer lives at the start of a reserve of the clip's
    // own, so that the audio thread can lengthen it in place without allocating; the message
    // thread enlarges the reserve ahead of need.

    /** Makes the buffer `length` samples of silence at the start of a reserve of `capacity`
        samples per channel. Takes the lock; not the audio thread. */
    void startRecordBuffer (int length, int capacity);

    /** Writes n samples of input (its first two channels; a mono input into both) into the
        recording's reserve from sample `start` on, without taking the clip lock, so a busy clip
        loses nothing; the buffer's length follows at the next setLengthInReserve. Samples that
        lie behind what was recorded already or past the reserve are left out. Returns how many
        were written: 0 while no recording runs into the clip. The recording's own thread (the
        audio thread); never allocates, locks or waits. */
    int appendToRecording (const juce::AudioBuffer<float>& input, int start, int n) noexcept;

    /** Sets the buffer's length within the reserve, keeping its content and clearing what is
        added behind the recorded samples. A shorter length ends the recording's appends. False,
        with nothing changed, when the buffer is not in a reserve or the reserve is too short.
        Never allocates. The caller holds getLock(); a longer length only on the recording's
        own thread. */
    bool setLengthInReserve (int newLength) noexcept;

    /** Enlarges the reserve of a running recording to `capacity` samples, keeping its content:
        the storage is allocated and the recording copied outside the clip lock, which is held
        only to hand the larger reserve over (with the few samples appended meanwhile). Nothing
        when no recording runs into the reserve or the reserve is that long already. Not the
        audio thread. */
    void growRecordReserve (int capacity);

    /** Cuts a recording's buffer to its first `length` samples in storage of its own and drops
        the reserve, copying outside the clip lock: the clip lock is held only to hand the cut
        buffer over. Nothing when the buffer is not in a reserve or not longer than `length`. Not
        the audio thread; takes the locks itself. */
    void cutRecording (int length);

    /** Ends a recording and makes its first `length` samples the clip, in storage of its own, once
        `shape` has worked on a copy of its first `span` samples (at least `length`, at most the
        buffer), and refreshes the overview. The copy, the shaping and the overview's measures are
        made outside the clip lock, which is held only to end the appends and to hand the result
        over; loads, clears and other rewrites wait for the whole call. False, with nothing
        changed, when the clip is loading, is not in a reserve (a load or clear came first) or is
        shorter than `length`. Not the audio thread; takes the locks itself. */
    bool closeRecording (int length, int span, const std::function<void (juce::AudioBuffer<float>&)>& shape);

    /** Makes the buffer `length` samples of silence in storage of its own, reallocating only
        when its length differs. Takes the lock; not the audio thread. */
    void makeSilence (int length);

    /** The reserve's length in samples; 0 while the buffer is not in a reserve. Any thread. */
    int getRecordCapacity() const noexcept                { return reserveCapacity.load(); }

    //==============================================================================
    /** Longest clip accepted, in samples per channel at the deck's rate: 2^28, a little over
        1.5 hours at 48 kHz and 2 GB of samples. Longer files are refused with a notice. */
    static constexpr juce::int64 maxClipSamples = (juce::int64) 1 << 28;

    /** Clips shorter than this many seconds are normalised. */
    static constexpr double normaliseBelowSeconds = 60.0;

private:
    struct Request
    {
        juce::File file;
        double rate = 0.0;
    };

    enum class Outcome
    {
        loaded,
        abandoned,
        failed
    };

    void run() override;
    Outcome load (const Request& request, int generation);
    bool decode (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& into, int generation);
    bool resample (juce::AudioBuffer<float>& decoded, double fromRate, double toRate, int generation);
    bool shouldAbandon (int generation) const;
    void startWorker();
    void emptyLocked();
    void fillCache (int firstBlock, float blockSize, bool wholeClip, bool mayAllocate = true);
    void fillCache (int firstBlock, int lastBlock, float blockSize, int readable, bool mayAllocate);
    void storeCache (int firstBlock, const juce::Array<float>& left, const juce::Array<float>& right);
    void reserveCache (int length);
    void dropRecordReserve();

    /** Overview storage for a clip of `length` samples, allocated outside the lock and taken over
        under it (adoptCacheStorage, which leaves a larger storage in place). */
    struct CacheStorage
    {
        juce::Array<float> left, right;
        int entries = 0;
    };

    CacheStorage allocateCacheStorage (int length) const;
    void adoptCacheStorage (CacheStorage& storage);

    /** A recording's storage: the buffer refers to its start while the recording runs. */
    struct RecordStore
    {
        explicit RecordStore (int capacity);

        juce::AudioBuffer<float> samples;
        float* channels[2] {};              // samples' storage, fixed at construction
        std::atomic<int> written { 0 };     // end of what has been appended: the audio thread raises it

        void raiseWritten (int end) noexcept;
    };

    /** Makes `next` the store appends go into and waits for an append into the previous one to
        end. Under clipLock; no wait on the recording's own thread, which is never inside one. */
    void switchAppendStore (RecordStore* next) noexcept;

    /** The samples of the clip as they are now, read outside clipLock: the caller holds copyLock.
        Samples behind the recorded ones are left silent. */
    void copySamplesOutsideLock (juce::AudioBuffer<float>& into, double* rate = nullptr);
    void publishLength() noexcept                       { publishedLength = buffer.getNumSamples(); }
    void setFile (const juce::File& newFile);

    /** Drops a sibling "<name>_p.mp3" store preview, only inside the store's own download
        folder and only once the full file is there. */
    static void deletePreviewOf (const juce::File& fullFile);

    juce::CriticalSection copyLock;             // never the audio thread; taken before clipLock (see Threads)
    juce::CriticalSection clipLock;             // the samples and the overview
    juce::AudioBuffer<float> buffer { 2, 0 };   // under clipLock; its storage replaced under copyLock as well
    juce::Array<float> cacheLeft, cacheRight;   // under clipLock
    std::atomic<float> cacheBlockSize { 0.0f }; // written under clipLock
    int cacheEntriesReserved = 0;               // under clipLock: storage of each overview array
    std::unique_ptr<RecordStore> recordStore;   // what buffer refers to while recording; replaced under both locks
    std::atomic<RecordStore*> appendStore { nullptr }; // the store appendToRecording writes; set under clipLock
    std::atomic<juce::uint32> appendEpoch { 0 }; // audio thread: odd while an append runs
    std::atomic<int> outOfLockReaders { 0 };    // copies reading the samples outside clipLock
    std::atomic<int> reserveCapacity { 0 };     // written under clipLock
    std::atomic<int> publishedLength { 0 };     // written under clipLock
    std::atomic<bool> loading { false };
    std::atomic<double> sampleRate { 0.0 };

    juce::CriticalSection requestLock;          // the fields below
    juce::File file;
    Request pending;
    int requestGeneration = 0;
    bool workerBusy = false;
    std::atomic<int> latestGeneration { 0 };    // mirrors requestGeneration for the loader's checks

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};

/** A stored path made uniform: every backslash to "/", then "//" to "/", then "C:/" to "/". */
juce::String cleanFilePath (juce::String path);
