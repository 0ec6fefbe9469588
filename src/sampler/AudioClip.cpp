#include "AudioClip.h"

#include "core/globals.h"
#include "dsp/Resampler.h"
#include "ui/DisplayWindow.h"

#include <cmath>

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
        const juce::ScopedLock sl (clipLock);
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
    formats.registerBasicFormats();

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

    {
        const juce::ScopedLock sl (clipLock);

        if (shouldAbandon (generation))
            return Outcome::abandoned;

        std::swap (buffer, decoded);
        dropRecordReserve(); // decoded may refer to it; it is not read again
        publishLength();
        reserveCache (buffer.getNumSamples()); // so that region refreshes never allocate

        const float blockSize = cacheBlockSize.load();

        if (blockSize > 0.0f)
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
        // A copy, so the deck keeps playing while the file is written.
        const juce::ScopedLock sl (clipLock);
        copy.makeCopyOf (buffer);
        rate = sampleRate.load();
    }

    if (rate <= 0.0)
        rate = 44100.0;

    int bits = 0;
    auto format = formatForExtension (target, bits);

    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);

    if (! stream->openedOk())
        return false;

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

    writer->flush();
    writer.reset();

    if (! temp.overwriteTargetFileWithTemporary())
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
        const juce::ScopedLock sl (clipLock);

        if (buffer.getNumSamples() == 0)
            return;

        fillCache (0, blockSize, true);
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

    const auto store = [] (juce::Array<float>& cache, int index, float value)
    {
        if (index >= cache.size())
            cache.resize (index + 1);

        cache.set (index, value);
    };

    const int lastBlock = wholeClip ? (int) std::ceil (blocks) : firstBlock + 1;

    for (int i = firstBlock; i < lastBlock && (float) i < blocks; ++i)
    {
        // Without allocating, an entry past the reserved storage waits for the next rebuild.
        if (! mayAllocate && i >= cacheEntriesReserved)
            break;

        const int s = (int) ((float) i * blockSize);
        const int u = (int) juce::jmin (blockSize, (float) (length - s));
        float left = 0.0f, right = 0.0f;

        if (u >= 1 && ! buffer.hasBeenCleared())
        {
            double sums[2] = {};

            for (int c = 0; c < 2; ++c)
            {
                const float* x = buffer.getReadPointer (c, s);

                for (int k = 0; k < u; ++k)
                    sums[c] += (double) x[k] * (double) x[k];
            }

            left = (float) std::sqrt (sums[0] / u);
            right = (float) std::sqrt (sums[1] / u);
        }

        store (cacheLeft, i, left);
        store (cacheRight, i, right);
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

    recordReserve = juce::AudioBuffer<float>();
    reserveCapacity = 0;
}

void AudioClip::startRecordBuffer (int length, int capacity)
{
    length = juce::jmax (0, length);
    capacity = juce::jmax (length, capacity);

    juce::AudioBuffer<float> reserve (2, capacity);
    reserve.clear();

    const juce::ScopedLock sl (clipLock);

    if (reserveCapacity.load() > 0)
        buffer = juce::AudioBuffer<float> (2, 0); // leaves the old reserve before it goes

    std::swap (recordReserve, reserve);
    reserveCapacity = capacity;
    buffer.setDataToReferTo (recordReserve.getArrayOfWritePointers(), 2, length);
    reserveCache (capacity);
    publishLength();
}

bool AudioClip::setLengthInReserve (int newLength) noexcept
{
    const int capacity = reserveCapacity.load();

    if (capacity == 0 || newLength < 0 || newLength > capacity)
        return false;

    const int oldLength = buffer.getNumSamples();

    // The reserve was cleared when it was made, but a cut may have left material behind the end.
    for (int c = 0; c < 2 && newLength > oldLength; ++c)
        juce::FloatVectorOperations::clear (recordReserve.getWritePointer (c, oldLength), newLength - oldLength);

    buffer.setDataToReferTo (recordReserve.getArrayOfWritePointers(), 2, newLength);
    publishLength();
    return true;
}

void AudioClip::growRecordReserve (int capacity)
{
    if (capacity <= reserveCapacity.load())
        return;

    juce::AudioBuffer<float> larger (2, capacity);
    larger.clear();

    const juce::ScopedLock sl (clipLock);

    if (reserveCapacity.load() == 0 || capacity <= reserveCapacity.load())
        return;

    const int length = buffer.getNumSamples();

    for (int c = 0; c < 2; ++c)
        larger.copyFrom (c, 0, buffer, c, 0, length);

    std::swap (recordReserve, larger);
    reserveCapacity = capacity;
    buffer.setDataToReferTo (recordReserve.getArrayOfWritePointers(), 2, length);
    reserveCache (capacity);
}

void AudioClip::keepFirstSamples (int length)
{
    length = juce::jlimit (0, buffer.getNumSamples(), length);

    juce::AudioBuffer<float> kept (2, length);

    for (int c = 0; c < 2; ++c)
        kept.copyFrom (c, 0, buffer, c, 0, length);

    std::swap (buffer, kept);
    dropRecordReserve();
    reserveCache (length);
    publishLength();
}

void AudioClip::makeSilence (int length)
{
    const juce::ScopedLock sl (clipLock);

    if (reserveCapacity.load() > 0)
        buffer = juce::AudioBuffer<float> (2, 0);

    dropRecordReserve();
    buffer.setSize (2, juce::jmax (0, length));
    buffer.clear();
    reserveCache (buffer.getNumSamples());
    publishLength();
}

//==============================================================================
juce::String cleanFilePath (juce::String path)
{
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}
