/*
 * Decodes the first seconds of a local file or a web address and mixes them into the audio output.
 * Local files are read on the calling thread, web ones on the fetch thread, which posts its result
 * to the message thread; both ways end in startPreview, which swaps the new buffer in under
 * playLock. The audio callback only tries that lock and leaves the preview out of a block when it
 * is taken. previewURL names the web preview still wanted, so late results are dropped.
 * prepareToPlay must come first, as the device rate sets the preview length.
 */
#include "PreviewPlayer.h"

#include "core/CheckedAudioFormats.h"
#include "core/VectorOps.h"
#include "web/API_Adaptor.h"
#include "core/ScopedFlushToZero.h"

//==============================================================================
/** The fetch thread of web previews: fetches and decodes one address at a time off the message
    thread, then hands the decoded preview to the player on the message thread (a later request
    replaces one not yet started). */
class AudioPlayer::Fetcher : public juce::Thread
{
public:
    explicit Fetcher (AudioPlayer& p)
        : juce::Thread ("Preview Fetch"), player (&p)
    {
    }

    ~Fetcher() override
    {
        signalThreadShouldExit();
        // An idle thread waits without a limit, so it must be woken to see the exit flag, which is
        // set first.
        wake.signal();
        stopThread (fetchTimeoutMs + 2000);
    }

    void request (const juce::URL& url, int budget, int rate, int maxSamples)
    {
        {
            const juce::ScopedLock sl (lock);
            wanted = { url, budget, rate, maxSamples };
            hasWork = true;
        }

        if (! isThreadRunning())
            startThread();

        // The event stays set until a wait uses it up, so a request stored just before run starts
        // to wait still wakes it.
        wake.signal();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            Job job;

            {
                const juce::ScopedLock sl (lock);

                if (hasWork)
                {
                    job = wanted;
                    hasWork = false;
                }
            }

            // An empty address means that no work was taken; a wake-up whose job is already done
            // just comes back here.
            if (job.url.isEmpty())
            {
                wake.wait (-1);
                continue;
            }

            auto decoded = std::make_shared<juce::AudioBuffer<float>> (fetchAndDecode (job));

            juce::MessageManager::callAsync ([weak = player, url = job.url, decoded]
            {
                // By now the player may be gone, or another preview or a stop may have changed
                // previewURL. An empty buffer stands for a failed fetch and starts nothing.
                if (auto* p = weak.get(); p != nullptr && p->previewURL == url && decoded->getNumSamples() > 0)
                    p->startPreview (*decoded);
            });
        }
    }

private:
    struct Job
    {
        juce::URL url;
        // Copied at request time, so the thread works without reading the player's own rate and
        // limits. budget is in bytes.
        int budget = 0, rate = 0, maxSamples = 0;
    };

    juce::AudioBuffer<float> fetchAndDecode (const Job& job)
    {
        // Redirects are not followed: they could lead away from the service's host.
        juce::WebInputStream stream (job.url, false);
        stream.withConnectionTimeout (fetchTimeoutMs).withNumRedirectsToFollow (0);

        if (! stream.connect (nullptr) || stream.getStatusCode() < 200 || stream.getStatusCode() > 299)
            return {};

        juce::MemoryBlock bytes;
        bytes.setSize ((size_t) juce::jmax (0, job.budget));
        size_t got = 0;

        // Reading in pieces of at most 65536 bytes lets an exit request be seen between them.
        while (got < bytes.getSize() && ! threadShouldExit())
        {
            const int n = stream.read (static_cast<char*> (bytes.getData()) + got, (int) juce::jmin ((size_t) 65536, bytes.getSize() - got));

            if (n <= 0)
                break;

            got += (size_t) n;
        }

        bytes.setSize (got);

        if (auto* p = player.get())
            if (auto reader = p->makeReaderFor (bytes))
                return readPreview (*reader, job.rate, job.maxSamples);

        return {};
    }

    juce::WeakReference<AudioPlayer> player;   // read on this thread: the player outlives it
    juce::CriticalSection lock;
    Job wanted;                                 // guarded by lock
    bool hasWork = false;                       // guarded by lock
    juce::WaitableEvent wake;
};

//==============================================================================
AudioPlayer::AudioPlayer()
    : previewBuffer (2, 6000)
{
    previewBuffer.clear();
    CheckedAudioFormats::registerBasicFormats (formatManager);
    downloadBuffer.setSize ((size_t) downloadBudget, true);
}

AudioPlayer::~AudioPlayer()
{
    // The thread goes first, while the format manager it uses still exists; clearing the reference
    // then makes callbacks still queued find no player.
    fetcher.reset();
    masterReference.clear();
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    deviceRate = (int) sampleRate;
    // Three seconds of samples and ten bytes for each: at 44100 Hz that is 132300 samples and
    // 1323000 bytes.
    maxPreviewSamples = 3 * deviceRate;
    downloadBudget = 10 * maxPreviewSamples;

    const juce::ScopedLock sl (playLock);
    downloadBuffer.setSize ((size_t) juce::jmax (0, maxPreviewSamples), true);
}

void AudioPlayer::releaseResources() {}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const ScopedFlushToZero noDenormals;

    if (! playing.load() || info.buffer == nullptr)
        return;

    // The audio thread must not wait for a lock. When it is taken, the block is left as it is and
    // the position does not move, so no samples are skipped.
    const juce::ScopedTryLock stl (playLock);

    if (! stl.isLocked())
        return;

    const int n = info.numSamples;
    const int length = previewBuffer.getNumSamples();
    const int pos = juce::jlimit (0, length, readPosition.load());
    // With 132300 samples and blocks of 512, the block at 132096 is the last: it reaches past the
    // end, so count is 204. A block that ends exactly at the length counts as last too.
    const bool endsHere = pos + n >= length;
    const int count = endsHere ? length - pos : n;
    const int numPreviewChannels = previewBuffer.getNumChannels();

    if (count > 0 && numPreviewChannels > 0)
    {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        {
            const float* source = previewBuffer.getReadPointer (c % numPreviewChannels, pos);
            float* destination = info.buffer->getWritePointer (c, info.startSample);

            if (endsHere)
            {
                // the last block fades out over the whole block length
                for (int j = 0; j < count; ++j)
                    destination[j] += source[j] * (1.0f - (float) j / (float) n);
            }
            else
            {
                VectorOps::add (destination, source, count);
            }
        }
    }

    if (endsHere)
    {
        readPosition = 0;
        playing.store (false);
    }
    else
    {
        readPosition = pos + n;
    }
}

//==============================================================================
void AudioPlayer::stopAndClear()
{
    const juce::ScopedLock sl (playLock);
    previewURL = juce::URL();
    playing = false;

    if (! previewBuffer.hasBeenCleared())
        previewBuffer.clear();

    readPosition = 0;
}

void AudioPlayer::loadFile (const juce::File& file)
{
    // A rate of 0 gives nothing to resample to or to measure the length by.
    if (deviceRate == 0 || file.getFullPathName().equalsIgnoreCase (loadedPath))
        return;

    stopAndClear();

    if (! file.existsAsFile())
        return;

    loadedPath = file.getFullPathName();
    sourceReader.reset (formatManager.createReaderFor (file));

    if (sourceReader == nullptr)
    {
        // Forgotten, so that the file can be tried again (one still being downloaded, say).
        loadedPath.clear();
        previewPath.clear();
        return;
    }

    readToPreviewBuffer();
    sendChangeMessage();
}

void AudioPlayer::previewFile (const juce::String& path)
{
    previewPath = path;
    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
    {
        // While playing, the first unload only stops the sound and the second forgets the paths.
        // previewPath is among them, so it is set once more afterwards.
        unload();
        unload();
        previewPath = path;
        return;
    }

    if (file.getFullPathName().equalsIgnoreCase (loadedPath) && previewBuffer.getNumSamples() > 0)
    {
        // The same file plays again from its start.
        previewURL = juce::URL();
        readPosition = 0;
        playing = true;
        return;
    }

    loadFile (file);
}

// Host, scheme and port must all match the service's own address, so the same host under another
// port is refused; without a base address nothing is fetched.
bool AudioPlayer::isFetchable (const juce::URL& url)
{
    const juce::URL service (API_Adaptor::getBaseURL());
    const auto base = API_Adaptor::getBaseURL();

    return base.isNotEmpty() && url.getDomain().isNotEmpty()
        && url.getDomain().equalsIgnoreCase (service.getDomain())
        && url.getScheme().equalsIgnoreCase (service.getScheme())
        && url.getPort() == service.getPort();
}

bool AudioPlayer::play (const juce::URL& url)
{
    stopAndClear();
    sourceReader.reset();

    if (! isFetchable (url))
        return false;

    // Set after stopAndClear, which empties it, and before the request, whose callback compares
    // against it.
    previewURL = url;

    if (fetcher == nullptr)
        fetcher = std::make_unique<Fetcher> (*this);

    fetcher->request (url, downloadBudget, deviceRate, maxPreviewSamples);
    return true;
}

void AudioPlayer::unload()
{
    if (playing.load())
    {
        playing = false;
        return;
    }

    loadedPath.clear();
    previewPath.clear();
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> AudioPlayer::makeReaderFor (const juce::MemoryBlock& bytes)
{
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        // Each format gets a new stream, as a failed attempt may have moved the old one on. The
        // stream keeps its own copy of the bytes, so the reader can outlive the caller's block.
        auto stream = std::make_unique<juce::MemoryInputStream> (bytes, true);

        if (auto* reader = formatManager.getKnownFormat (i)->createReaderFor (stream.get(), false))
        {
            stream.release(); // now the reader's
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}

juce::AudioBuffer<float> AudioPlayer::readPreview (juce::AudioFormatReader& reader, int rate, int maxSamples)
{
    const int m = (int) juce::jmin (reader.lengthInSamples, (juce::int64) juce::jmax (0, maxSamples));
    const int channels = (int) juce::jmax (1u, reader.numChannels);

    // A few zero samples beyond the end, for the interpolator's last reads.
    juce::AudioBuffer<float> source (channels, m + 8);
    // A new buffer is not zeroed, and read fills only the first m samples.
    source.clear();
    reader.read (&source, 0, m, 0, true, true);

    const float ratio = rate > 0 ? (float) reader.sampleRate / (float) rate : 1.0f;

    if (ratio == 1.0f || rate <= 0)
    {
        source.setSize (channels, m, true);
        return source;
    }

    // ratio counts source samples per output sample: 96000 samples at 96 kHz for a 48 kHz device
    // give a ratio of 2 and 48000 samples, still one second.
    const int outLength = (int) ((float) m * (1.0f / ratio));
    juce::AudioBuffer<float> resampled (2, outLength);

    for (int c = 0; c < 2; ++c)
    {
        juce::LagrangeInterpolator interpolator; // fresh: five zero samples of history
        interpolator.process ((double) ratio, source.getReadPointer (c % channels), resampled.getWritePointer (c), outLength);
    }

    return resampled;
}

void AudioPlayer::readToPreviewBuffer()
{
    if (sourceReader == nullptr)
        return;

    auto decoded = readPreview (*sourceReader, deviceRate, maxPreviewSamples);
    startPreview (decoded);
}

void AudioPlayer::startPreview (juce::AudioBuffer<float>& decoded)
{
    {
        const juce::ScopedLock sl (playLock);
        // The old buffer leaves through decoded, so its memory is freed outside the lock.
        std::swap (previewBuffer, decoded);
        readPosition = 0;
        playing = true;
    }

    sendChangeMessage();
}
