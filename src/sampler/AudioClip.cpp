#include "AudioClip.h"

#include "core/CheckedAudioFormats.h"
#include "core/SafeFileWriter.h"
#include "core/globals.h"
#include "dsp/Resampler.h"
#include "ui/DisplayWindow.h"

#include <cmath>
#include <thread>

namespace
{
    constexpr int readChunk = 8192;
    constexpr int writeChunk = 2048;
    constexpr int stopTimeoutMs = 4000;
    constexpr float defaultRegionBlock = 512.0f;
    constexpr double normalisedPeak = 0.707;
    constexpr double largestNormaliseGain = 100.0;
    constexpr float filteringAbove = 1.0001f;

    /** Waits for a thread to end, first up to timeoutMs and then for as long as it takes: JUCE
        7.0.5 kills a thread on a stop time-out, which would leave its locks held. */
    void waitWithoutForce (juce::Thread& thread, int timeoutMs)
    {
        if (! thread.waitForThreadToExit (timeoutMs))
        {
            jassertfalse;

            while (! thread.waitForThreadToExit (1000)) {}
        }
    }

    bool callerAskedToStop()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    /** Runs one of the resampler's anti-alias filters over a whole channel, a chunk at a time. */
    template <typename ShouldStop>
    bool filterChannel (LiveResampler::Filter& filter, float* samples, int numSamples, ShouldStop&& shouldStop)
    {
        for (int start = 0; start < numSamples; start += readChunk)
        {
            if (shouldStop())
                return false;

            float* chunk = samples + start;
            juce::dsp::AudioBlock<float> block (&chunk, 1, (size_t) juce::jmin (readChunk, numSamples - start));
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));
            filter.snapToZero();
        }

        return true;
    }

    /** The RMS of both channels over overview block `index` of blockSize samples, the last block
        being shorter; samples from `readable` on count as silence. */
    void measureBlock (const float* const* channels, int length, int readable, float blockSize, int index,
                       float& left, float& right)
    {
        const int s = (int) ((float) index * blockSize);
        const int u = (int) juce::jmin (blockSize, (float) (length - s));
        left = right = 0.0f;

        if (u < 1)
            return;

        const int r = juce::jlimit (0, u, readable - s);
        double sums[2] = {};

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < r; ++k)
                sums[c] += (double) channels[c][s + k] * (double) channels[c][s + k];

        left = (float) std::sqrt (sums[0] / u);
        right = (float) std::sqrt (sums[1] / u);
    }

    /** Measures the overview blocks that lie wholly below `final` (every block when final is the
        length) into left and right; returns how many. */
    int measureBlocks (const float* const* channels, int length, int final, float blockSize,
                       juce::Array<float>& left, juce::Array<float>& right)
    {
        const int total = (int) std::ceil ((float) length / blockSize);
        const int count = final >= length ? total : juce::jmin (total, (int) ((float) final / blockSize));

        left.resize (count);
        right.resize (count);

        for (int i = 0; i < count; ++i)
        {
            float l = 0.0f, r = 0.0f;
            measureBlock (channels, length, final, blockSize, i, l, r);
            left.set (i, l);
            right.set (i, r);
        }

        return count;
    }

    void measureOverview (const juce::AudioBuffer<float>& samples, int length, float blockSize,
                          juce::Array<float>& left, juce::Array<float>& right)
    {
        const float* channels[2] { samples.getReadPointer (0), samples.getReadPointer (1) };
        measureBlocks (channels, length, samples.hasBeenCleared() ? 0 : length, blockSize, left, right);
    }

    std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::File& file, int& bitsPerSample)
    {
        const auto ext = file.getFileExtension().toLowerCase();

        if (ext == ".aif" || ext == ".aiff")
        {
            bitsPerSample = 24;
            return std::make_unique<juce::AiffAudioFormat>();
        }

        if (ext == ".wav")
        {
            bitsPerSample = 32;
            return std::make_unique<juce::WavAudioFormat>();
        }

        bitsPerSample = 24;
        return std::make_unique<juce::FlacAudioFormat>();
    }
} // namespace

//==============================================================================
AudioClip::AudioClip()
    : juce::Thread ("Clip Loader")
{
}

AudioClip::~AudioClip()
{
    {
        const juce::ScopedLock sl (requestLock);
        pending = {};
        latestGeneration = ++requestGeneration;
    }

    signalThreadShouldExit();
    waitWithoutForce (*this, stopTimeoutMs);
}

//==============================================================================
void AudioClip::loadFileToClip (const juce::File& newFile, bool)
{
    {
        const juce::ScopedLock sl (requestLock);
        const auto& newest = workerBusy ? pending.file : file;

        if (newest != juce::File() && newFile.getFullPathName().equalsIgnoreCase (newest.getFullPathName()))
            return;
    }

    if (! newFile.existsAsFile())
    {
        clear();
        return;
    }

    deletePreviewOf (newFile);

    {
        const juce::ScopedLock sl (requestLock);
        pending = { newFile, sampleRate.load() };
        latestGeneration = ++requestGeneration;
        loading = true;

        // A running loader sees the new generation at its next chunk and starts over.
        if (workerBusy)
            return;

        workerBusy = true;
    }

    startWorker();
}

bool AudioClip::setSampleRateAndReload (double newRate)
{
    juce::File reread;

    {
        const juce::ScopedLock sl (requestLock);
        const double oldRate = sampleRate.exchange (newRate);

        if (workerBusy)
        {
            // The newest request again, at the new rate: never the clip it is to replace.
            if (pending.rate == newRate)
                return false;

            pending.rate = newRate;
            latestGeneration = ++requestGeneration;
            return true;
        }

        if (oldRate == newRate || ! file.existsAsFile())
            return false;

        reread = file;
    }

    clear();
    loadFileToClip (reread);
    return true;
}

void AudioClip::startWorker()
{
    // The previous run is past its last lock and about to end; a run cannot start before it has.
    waitWithoutForce (*this, stopTimeoutMs);
    startThread();
}

void AudioClip::clear()
{
    {
        const juce::ScopedLock sl (requestLock);
        pending = {};
        latestGeneration = ++requestGeneration;

        if (! workerBusy)
            loading = false;
    }

    {
        // A running load holds this only to swap its result in, and gives that up for the new
        // generation.
        const ScopedRewrite rewrite (*this);
        emptyLocked();
    }

    setFile ({});
    sendChangeMessage();
}

void AudioClip::emptyLocked()
{
    if (reserveCapacity.load() > 0)
        buffer = juce::AudioBuffer<float> (2, 0); // storage of its own before the reserve goes
    else if (buffer.getNumSamples() > 0)
        buffer.setSize (2, 0);

    dropRecordReserve();
    publishLength();

    cacheBlockSize = 0.0f;
    cacheLeft.clearQuick();
    cacheRight.clearQuick();
    cacheLeft.minimiseStorageOverheads();
    cacheRight.minimiseStorageOverheads();
    cacheEntriesReserved = 0;
}

juce::File AudioClip::getFile() const
{
    const juce::ScopedLock sl (requestLock);
    return file;
}

void AudioClip::setFile (const juce::File& newFile)
{
    const juce::ScopedLock sl (requestLock);
    file = newFile;
}

juce::Array<float> AudioClip::getCache (int channel) const
{
    const juce::ScopedLock sl (clipLock);
    return channel == 0 ? cacheLeft : cacheRight;
}

//==============================================================================
void AudioClip::deletePreviewOf (const juce::File& fullFile)
{
    const auto preview = fullFile.getSiblingFile (fullFile.getFileNameWithoutExtension() + "_p.mp3");

    // Only the store's own previews, never a file of the user's that happens to share the name.
    if (preview != fullFile && preview.existsAsFile() && fullFile.existsAsFile()
        && preview.isAChildOf (downloadDirectory()))
        preview.deleteFile();
}

//==============================================================================
void AudioClip::run()
{
    for (;;)
    {
        Request request;
        int generation = 0;

        {
            const juce::ScopedLock sl (requestLock);
            request = pending;
            generation = requestGeneration;
        }

        const auto outcome = request.file == juce::File() ? Outcome::abandoned : load (request, generation);

        if (outcome == Outcome::failed)
            displayMessageWindow ("Could not load " + request.file.getFileName());

        bool again = false;

        {
            const juce::ScopedLock sl (requestLock);
            again = requestGeneration != generation && ! threadShouldExit();

            if (! again)
            {
                workerBusy = false;
                loading = false;
            }
        }

        sendChangeMessage();

        if (! again)
            return;
    }
}

bool AudioClip::shouldAbandon (int generation) const
{
    return threadShouldExit() || latestGeneration.load() != generation;
}

AudioClip::Outcome AudioClip::load (const Request& request, int generation)
{
    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (request.file));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0 || reader->numChannels == 0)
        return Outcome::failed;

    const juce::int64 n = reader->lengthInSamples;
    const double fileRate = reader->sampleRate;
    const double rate = request.rate > 0.0 ? request.rate : fileRate;
    const juce::int64 m = rate != fileRate ? (juce::int64) std::ceil (rate * ((double) n / fileRate)) : n;

    if (juce::jmax (n, m) > maxClipSamples)
    {
        displayMessageWindow (request.file.getFileName() + " is too long to load");
        return Outcome::abandoned;
    }

    juce::AudioBuffer<float> decoded (2, (int) n);
    decoded.clear();

    if (! decode (*reader, decoded, generation))
        return shouldAbandon (generation) ? Outcome::abandoned : Outcome::failed;

    reader.reset();

    if (rate != fileRate && ! resample (decoded, fileRate, rate, generation))
        return Outcome::abandoned;

    const int length = decoded.getNumSamples();

    if (rate * normaliseBelowSeconds > (double) length && length > 0)
    {
        // The largest excursion either way, so a mostly negative clip never ends above full scale.
        const double peak = decoded.getMagnitude (0, length);

        if (peak > 0.0 && normalisedPeak / peak <= largestNormaliseGain)
            decoded.applyGain ((float) (normalisedPeak / peak));
    }

    // The overview of the new samples is measured before the swap, so the lock is held only to
    // hand them over.
    const float measuredBlock = cacheBlockSize.load();
    juce::Array<float> left, right;

    if (measuredBlock > 0.0f)
        measureOverview (decoded, decoded.getNumSamples(), measuredBlock, left, right);

    {
        const ScopedRewrite rewrite (*this);

        if (shouldAbandon (generation))
            return Outcome::abandoned;

        std::swap (buffer, decoded);
        dropRecordReserve(); // decoded may refer to it; it is not read again
        publishLength();
        reserveCache (buffer.getNumSamples()); // so that region refreshes never allocate

        const float blockSize = cacheBlockSize.load();

        if (blockSize > 0.0f && blockSize == measuredBlock)
            storeCache (0, left, right);
        else if (blockSize > 0.0f)
            fillCache (0, blockSize, true);

        setFile (request.file);
    }

    return Outcome::loaded;
}

bool AudioClip::decode (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& into, int generation)
{
    const int n = into.getNumSamples();

    for (int start = 0; start < n; start += readChunk)
    {
        if (shouldAbandon (generation))
            return false;

        // Mono is copied into both channels; of more than two, the first two are taken.
        if (! reader.read (&into, start, juce::jmin (readChunk, n - start), start, true, true))
            return false;
    }

    return true;
}

bool AudioClip::resample (juce::AudioBuffer<float>& decoded, double fromRate, double toRate, int generation)
{
    const int n = decoded.getNumSamples();
    const int m = (int) std::ceil (toRate * ((double) n / fromRate));
    const auto stop = [this, generation] { return shouldAbandon (generation); };

    juce::AudioBuffer<float> out (2, m);
    out.clear();

    if (n == 0 || m == 0)
    {
        std::swap (decoded, out);
        return true;
    }

    LiveResampler resampler;
    resampler.prepareToPlay ((int) toRate);
    const float ratio = (float) n / (float) m;
    resampler.refreshCoefficients (ratio);
    resampler.resetFilters();

    const bool filterSource = ratio > filteringAbove;

    for (int c = 0; c < 2; ++c)
    {
        auto& filter = resampler.antiAliasFilters[(size_t) c];

        if (resampler.antiAliasEnabled && filterSource
            && ! filterChannel (filter, decoded.getWritePointer (c), n, stop))
            return false;

        juce::LagrangeInterpolator interpolator;
        const float* in = decoded.getReadPointer (c);
        float* dst = out.getWritePointer (c);
        int used = 0;

        for (int done = 0; done < m; done += readChunk)
        {
            if (stop())
                return false;

            const int count = juce::jmin (readChunk, m - done);
            used += interpolator.process ((double) ratio, in + used, dst + done, count, juce::jmax (0, n - used), 0);
        }

        if (resampler.antiAliasEnabled && ! filterSource && ! filterChannel (filter, dst, m, stop))
            return false;
    }

    std::swap (decoded, out);
    return true;
}

//==============================================================================
bool AudioClip::saveClipToFile (juce::File target)
{
    juce::AudioBuffer<float> copy;
    double rate = 0.0;

    {
        // A copy, made outside the clip lock, so the deck keeps playing (and recording) while the
        // clip is copied and the file is written.
        const juce::ScopedLock cl (copyLock);
        copySamplesOutsideLock (copy, &rate);
    }

    if (rate <= 0.0)
        rate = 44100.0;

    int bits = 0;
    auto format = formatForExtension (target, bits);

    if (! target.getParentDirectory().createDirectory())
        return false;

    // Written in memory first: the file replaces the old one only once it is known to be whole
    // (a stream to disk does not report a short write).
    juce::MemoryBlock encoded;
    auto stream = std::make_unique<juce::MemoryOutputStream> (encoded, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    const int n = copy.getNumSamples();

    for (int start = 0; start < n; start += writeChunk)
    {
        if (callerAskedToStop())
            return false;

        if (! writer->writeFromAudioSampleBuffer (copy, start, juce::jmin (writeChunk, n - start)))
            return false;
    }

    writer.reset(); // finishes the file's header, and its stream

    if (! SafeFileWriter::replaceWithData (target, encoded.getData(), encoded.getSize()))
        return false;

    setFile (target);
    return true;
}

//==============================================================================
void AudioClip::buildCachedArray (float blockSize)
{
    if (blockSize <= 0.0f || loading.load())
        return;

    {
        // Measured outside the clip lock from a snapshot's final samples; the lock is held only
        // to store the values and to measure what a recording appended meanwhile.
        const juce::ScopedLock cl (copyLock);
        const float* channels[2] {};
        int length = 0, final = 0;

        {
            const juce::ScopedLock sl (clipLock);
            length = buffer.getNumSamples();

            if (length == 0)
                return;

            final = buffer.hasBeenCleared() ? 0 : finalSamplesLocked();
            channels[0] = buffer.getReadPointer (0);
            channels[1] = buffer.getReadPointer (1);
            ++outOfLockReaders;
        }

        juce::Array<float> left, right;
        const int measured = measureBlocks (channels, length, final, blockSize, left, right);
        --outOfLockReaders;

        const juce::ScopedLock sl (clipLock);
        const int blocks = (int) std::ceil ((float) buffer.getNumSamples() / blockSize);
        cacheLeft.ensureStorageAllocated (blocks + 1);
        cacheRight.ensureStorageAllocated (blocks + 1);
        cacheEntriesReserved = juce::jmax (cacheEntriesReserved, blocks + 1);
        storeCache (0, left, right);
        fillCache (measured, blocks, blockSize, buffer.hasBeenCleared() ? 0 : finalSamplesLocked(), true);
        cacheBlockSize = blockSize;
    }

    sendChangeMessage();
}

void AudioClip::fillCache (int firstBlock, float blockSize, bool wholeClip, bool mayAllocate)
{
    const int length = buffer.getNumSamples();
    const float blocks = (float) length / blockSize;

    if (mayAllocate)
    {
        cacheLeft.ensureStorageAllocated ((int) (1.0f + blocks));
        cacheRight.ensureStorageAllocated ((int) (1.0f + blocks));
        cacheEntriesReserved = juce::jmax (cacheEntriesReserved, (int) (1.0f + blocks));
    }

    const int lastBlock = wholeClip ? (int) std::ceil (blocks) : firstBlock + 1;
    fillCache (firstBlock, lastBlock, blockSize, buffer.hasBeenCleared() ? 0 : length, mayAllocate);
}

void AudioClip::fillCache (int firstBlock, int lastBlock, float blockSize, int readable, bool mayAllocate)
{
    const int length = buffer.getNumSamples();
    const float blocks = (float) length / blockSize;
    const float* channels[2] { buffer.getReadPointer (0), buffer.getReadPointer (1) };

    const auto store = [] (juce::Array<float>& cache, int index, float value)
    {
        if (index >= cache.size())
            cache.resize (index + 1);

        cache.set (index, value);
    };

    for (int i = firstBlock; i < lastBlock && (float) i < blocks; ++i)
    {
        // Without allocating, an entry past the reserved storage waits for the next rebuild.
        if (! mayAllocate && i >= cacheEntriesReserved)
            break;

        float left = 0.0f, right = 0.0f;
        measureBlock (channels, length, readable, blockSize, i, left, right);
        store (cacheLeft, i, left);
        store (cacheRight, i, right);
    }
}

void AudioClip::storeCache (int firstBlock, const juce::Array<float>& left, const juce::Array<float>& right)
{
    for (int i = 0; i < left.size(); ++i)
    {
        const int index = firstBlock + i;

        if (index >= cacheLeft.size())
            cacheLeft.resize (index + 1);

        if (index >= cacheRight.size())
            cacheRight.resize (index + 1);

        cacheLeft.set (index, left.getUnchecked (i));
        cacheRight.set (index, right.getUnchecked (i));
    }
}

void AudioClip::rebuildCacheRegion (int startSample, int numSamples)
{
    const juce::ScopedTryLock stl (clipLock);

    if (! stl.isLocked() || loading.load())
        return;

    if (cacheBlockSize.load() == 0.0f)
        cacheBlockSize = defaultRegionBlock;

    const int length = buffer.getNumSamples();

    if (length == 0)
        return;

    const float blockSize = cacheBlockSize.load();

    if (startSample < 0)
        startSample += length;

    const int first = (int) ((float) startSample / blockSize);
    const int count = (int) juce::jmax (1.0f, (float) numSamples / blockSize);

    for (int k = first; k < first + count; ++k)
        fillCache (k, blockSize, false, false);
}

//==============================================================================
void AudioClip::reserveCache (int length)
{
    const float blockSize = cacheBlockSize.load() > 0.0f ? cacheBlockSize.load() : defaultRegionBlock;
    const int entries = (int) ((float) length / blockSize + 1.0f);

    cacheLeft.ensureStorageAllocated (entries);
    cacheRight.ensureStorageAllocated (entries);
    cacheEntriesReserved = juce::jmax (cacheEntriesReserved, entries);
}

void AudioClip::dropRecordReserve()
{
    if (reserveCapacity.load() == 0)
        return;

    switchAppendStore (nullptr);
    recordStore.reset();
    reserveCapacity = 0;
}

AudioClip::RecordStore::RecordStore (int capacity)
    : samples (2, juce::jmax (0, capacity))
{
    samples.clear();
    channels[0] = samples.getWritePointer (0);
    channels[1] = samples.getWritePointer (1);
}

void AudioClip::RecordStore::raiseWritten (int end) noexcept
{
    int current = written.load();

    while (end > current && ! written.compare_exchange_weak (current, end)) {}
}

int AudioClip::finalSamplesLocked() const noexcept
{
    const int length = buffer.getNumSamples();
    auto* store = appendStore.load();

    return store != nullptr && store == recordStore.get() ? juce::jmin (length, store->written.load()) : length;
}

void AudioClip::switchAppendStore (RecordStore* next) noexcept
{
    appendStore.store (next);

    // An append that read the previous store may still be writing it: it ends within its block.
    if (const auto epoch = appendEpoch.load(); (epoch & 1u) != 0)
        while (appendEpoch.load() == epoch)
            std::this_thread::yield();
}

void AudioClip::copySamplesOutsideLock (juce::AudioBuffer<float>& into, double* rate)
{
    const float* channels[2] {};
    int length = 0, final = 0;

    {
        const juce::ScopedLock sl (clipLock);
        length = buffer.getNumSamples();
        final = buffer.hasBeenCleared() ? 0 : finalSamplesLocked();
        channels[0] = buffer.getReadPointer (0);
        channels[1] = buffer.getReadPointer (1);

        if (rate != nullptr)
            *rate = sampleRate.load();

        ++outOfLockReaders;
    }

    // The storage stays while copyLock is held; below `final` nothing changes meanwhile.
    into.setSize (2, length);
    into.clear();

    for (int c = 0; c < 2 && final > 0; ++c)
        juce::FloatVectorOperations::copy (into.getWritePointer (c), channels[c], final);

    --outOfLockReaders;
}

int AudioClip::appendToRecording (const juce::AudioBuffer<float>& input, int start, int n) noexcept
{
    appendEpoch.fetch_add (1); // odd: a store switch waits for this append
    int count = 0;

    if (auto* store = appendStore.load(); store != nullptr && n > 0 && input.getNumChannels() > 0 && start >= 0)
    {
        const int from = juce::jmax (start, store->written.load());
        count = juce::jmax (0, juce::jmin (start + n, store->samples.getNumSamples()) - from);

        for (int c = 0; c < 2 && count > 0; ++c)
            juce::FloatVectorOperations::copy (store->channels[c] + from,
                                               input.getReadPointer (juce::jmin (c, input.getNumChannels() - 1), from - start),
                                               count);

        if (count > 0)
            store->raiseWritten (from + count);
    }

    appendEpoch.fetch_add (1);
    return count;
}

void AudioClip::startRecordBuffer (int length, int capacity)
{
    length = juce::jmax (0, length);
    capacity = juce::jmax (length, capacity);

    auto store = std::make_unique<RecordStore> (capacity);
    std::unique_ptr<RecordStore> previous; // freed after the locks

    const ScopedRewrite rewrite (*this);

    if (reserveCapacity.load() > 0)
        buffer = juce::AudioBuffer<float> (2, 0); // leaves the old reserve before it goes

    previous = std::move (recordStore);
    recordStore = std::move (store);
    reserveCapacity = capacity;
    buffer.setDataToReferTo (recordStore->channels, 2, length);
    switchAppendStore (recordStore.get()); // an append into the previous store ends before it goes
    reserveCache (capacity);
    publishLength();
}

bool AudioClip::setLengthInReserve (int newLength) noexcept
{
    const int capacity = reserveCapacity.load();
    auto* store = recordStore.get();

    if (capacity == 0 || store == nullptr || newLength < 0 || newLength > capacity)
        return false;

    const int oldLength = buffer.getNumSamples();

    if (newLength < oldLength)
    {
        // A cut ends the recording: nothing is appended behind it any more.
        if (appendStore.load() == store)
            switchAppendStore (nullptr);

        int current = store->written.load();

        while (current > newLength && ! store->written.compare_exchange_weak (current, newLength)) {}
    }
    else
    {
        // The reserve was cleared when it was made, but a cut may have left material behind the
        // end; what the recording appended ahead of the length stays.
        const int from = juce::jmax (oldLength, store->written.load());

        for (int c = 0; c < 2 && newLength > from; ++c)
            juce::FloatVectorOperations::clear (store->channels[c] + from, newLength - from);
    }

    buffer.setDataToReferTo (store->channels, 2, newLength);
    publishLength();
    return true;
}

void AudioClip::growRecordReserve (int capacity)
{
    if (capacity <= reserveCapacity.load())
        return;

    const juce::ScopedLock cl (copyLock); // nothing replaces the reserve meanwhile
    RecordStore* old = nullptr;
    int final = 0;

    {
        const juce::ScopedLock sl (clipLock);
        old = recordStore.get();

        if (old == nullptr || appendStore.load() != old || capacity <= reserveCapacity.load())
            return;

        final = old->written.load();
        ++outOfLockReaders;
    }

    // The allocation and the copy of what is recorded so far, outside the clip lock: the audio
    // thread appends behind `final` meanwhile.
    auto larger = std::make_unique<RecordStore> (capacity);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::copy (larger->channels[c], old->channels[c], final);

    larger->written = final;
    auto storage = allocateCacheStorage (capacity);

    {
        const juce::ScopedLock sl (clipLock);
        --outOfLockReaders;

        // A cut, clear or load came first (none can, with copyLock held, but the audio thread's
        // cut): the reserve is no longer wanted.
        if (appendStore.load() != old || recordStore.get() != old)
            return;

        // From here on the audio thread appends into the larger store; then what it appended into
        // the old one since the copy follows.
        switchAppendStore (larger.get());
        const int end = old->written.load();

        for (int c = 0; c < 2 && end > final; ++c)
            juce::FloatVectorOperations::copy (larger->channels[c] + final, old->channels[c] + final, end - final);

        larger->raiseWritten (end);

        const int length = buffer.getNumSamples();
        std::swap (recordStore, larger); // larger now holds the old store, freed after the lock
        reserveCapacity = capacity;
        buffer.setDataToReferTo (recordStore->channels, 2, length);

        adoptCacheStorage (storage);
    }
}

void AudioClip::cutRecording (int length)
{
    const juce::ScopedLock cl (copyLock);
    const float* channels[2] {};
    int kept = 0;

    {
        const juce::ScopedLock sl (clipLock);

        if (reserveCapacity.load() == 0 || buffer.getNumSamples() <= length)
            return;

        // The recording is over: nothing is appended behind the cut.
        switchAppendStore (nullptr);
        kept = juce::jmax (0, length);
        channels[0] = buffer.getReadPointer (0);
        channels[1] = buffer.getReadPointer (1);
        ++outOfLockReaders;
    }

    juce::AudioBuffer<float> cut (2, kept);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::copy (cut.getWritePointer (c), channels[c], kept);

    auto storage = allocateCacheStorage (kept);
    std::unique_ptr<RecordStore> previous; // freed after the lock

    const juce::ScopedLock sl (clipLock);
    --outOfLockReaders;

    if (reserveCapacity.load() == 0)
        return;

    std::swap (buffer, cut);
    previous = std::move (recordStore);
    reserveCapacity = 0;
    publishLength();
    adoptCacheStorage (storage);
}

bool AudioClip::closeRecording (int length, int span, const std::function<void (juce::AudioBuffer<float>&)>& shape)
{
    const juce::ScopedLock cl (copyLock); // loads, clears and other rewrites wait for the close
    const float* channels[2] {};
    int copied = 0;
    float blockSize = 0.0f;

    {
        const juce::ScopedLock sl (clipLock);
        const int available = buffer.getNumSamples();

        if (loading.load() || reserveCapacity.load() == 0 || length <= 0 || length > available)
            return false;

        if (cacheBlockSize.load() == 0.0f)
            cacheBlockSize = defaultRegionBlock;

        blockSize = cacheBlockSize.load();

        // The recording is over: nothing is appended any more, so nothing below the end changes
        // while the samples are read outside the lock.
        switchAppendStore (nullptr);
        copied = juce::jlimit (length, available, span);
        channels[0] = buffer.getReadPointer (0);
        channels[1] = buffer.getReadPointer (1);
        ++outOfLockReaders;
    }

    juce::AudioBuffer<float> closed (2, copied);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::copy (closed.getWritePointer (c), channels[c], copied);

    --outOfLockReaders;

    if (shape)
        shape (closed);

    closed.setSize (2, length, true, false, true);

    juce::Array<float> left, right;
    measureOverview (closed, length, blockSize, left, right);
    auto storage = allocateCacheStorage (length);
    std::unique_ptr<RecordStore> previous; // freed after the lock

    const juce::ScopedLock sl (clipLock);

    if (reserveCapacity.load() == 0)
        return false;

    std::swap (buffer, closed);
    previous = std::move (recordStore);
    reserveCapacity = 0;
    publishLength();
    adoptCacheStorage (storage);
    storeCache (0, left, right);
    return true;
}

AudioClip::CacheStorage AudioClip::allocateCacheStorage (int length) const
{
    CacheStorage storage;
    storage.entries = (int) ((float) length / (cacheBlockSize.load() > 0.0f ? cacheBlockSize.load() : defaultRegionBlock) + 1.0f);
    storage.left.ensureStorageAllocated (storage.entries);
    storage.right.ensureStorageAllocated (storage.entries);
    return storage;
}

void AudioClip::adoptCacheStorage (CacheStorage& storage)
{
    // Takes the overview's entries over into storage allocated outside the lock; the old storage
    // goes with `storage`, after the lock.
    if (storage.entries <= cacheEntriesReserved || cacheLeft.size() > storage.entries)
        return;

    storage.left.addArray (cacheLeft);
    storage.right.addArray (cacheRight);
    cacheLeft.swapWith (storage.left);
    cacheRight.swapWith (storage.right);
    cacheEntriesReserved = storage.entries;
}

void AudioClip::makeSilence (int length)
{
    const ScopedRewrite rewrite (*this);

    if (reserveCapacity.load() > 0)
        buffer = juce::AudioBuffer<float> (2, 0);

    dropRecordReserve();
    buffer.setSize (2, juce::jmax (0, length));
    buffer.clear();
    reserveCache (buffer.getNumSamples());
    publishLength();
}

AudioClip::ScopedRewrite::ScopedRewrite (AudioClip& clip)
    : copyHold (clip.copyLock), clipHold (clip.clipLock)
{
}

//==============================================================================
juce::String cleanFilePath (juce::String path)
{
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}
