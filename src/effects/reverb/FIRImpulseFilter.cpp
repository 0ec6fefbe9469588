/*
 * Convolves stereo audio with an impulse response read from a file, and finds that file from a
 * scene, the library or a web look-up. Loading runs through loadImpulseFromFile to a reader
 * thread, which decodes, prepares and builds a Kernel and publishes it through an atomic pointer.
 * The audio thread takes it at the start of a block, crossfades to it and puts the old one in a
 * retired slot, which the reader later frees, so the audio thread neither allocates nor deletes
 * kernels. The remembered path and the look-up name are shared between threads under fileLock. On
 * destruction the threads must stop before the kernels are deleted.
 */
#include "effects/reverb/FIRImpulseFilter.h"

#include "effects/reverb/FIRImpulseFilterUI.h"

#include "core/ScopedFlushToZero.h"
#include "core/CheckedAudioFormats.h"
#include "core/globals.h"
#include "ui/DisplayWindow.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

//==============================================================================
/**
    A uniformly partitioned convolution without latency (overlap-save): the response is cut into
    partitions of B samples, each kept as the spectrum of a 2B transform. Every call transforms
    the last 2B input samples (the current partition filled so far), multiplies by the first
    partition and adds the sum of the earlier input spectra times the later partitions, which is
    formed once per partition at its start. Built off the audio thread; process and reset
    allocate nothing.
*/
class ConvolutionProcessor::Kernel
{
public:
    // partitionSize must be a power of two, since the transform halves N down to pairs. The
    // partition count rounds up: 1000 samples in partitions of 512 make 2. An empty response
    // counts as one sample, so there is at least one partition.
    Kernel (const juce::AudioBuffer<float>& response, int partitionSize)
        : B (partitionSize), N (2 * partitionSize), length (juce::jmax (1, response.getNumSamples())),
          numPartitions ((length + partitionSize - 1) / partitionSize)
    {
        twiddles.resize ((size_t) N / 2);

        for (int k = 0; k < N / 2; ++k)
            twiddles[(size_t) k] = std::polar (1.0f, -juce::MathConstants<float>::twoPi * (float) k / (float) N);

        reversed.resize ((size_t) N);

        // Bit reversal for the in-place transform. With N = 1024 there are 10 bits, so index 1
        // maps to 512 and index 3 to 768.
        for (int i = 0, bits = juce::findHighestSetBit ((juce::uint32) N); i < N; ++i)
        {
            int r = 0;

            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);

            reversed[(size_t) i] = r;
        }

        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[(size_t) c];
            // A mono response serves both channels.
            const int source = juce::jmin (c, response.getNumChannels() - 1);
            ch.partitions.assign ((size_t) (numPartitions * N), {});

            for (int k = 0; k < numPartitions; ++k)
            {
                auto* h = ch.partitions.data() + k * N;

                // Only the first B points are filled. The zeros in the second half are what keep
                // the last B output points of each product free of wrap-around.
                for (int i = 0; i < B && k * B + i < response.getNumSamples(); ++i)
                    h[i] = response.getSample (source, k * B + i);

                transform (h, false);
            }

            // Everything process needs is sized here, so that it never has to allocate.
            ch.window.assign ((size_t) N, 0.0f);
            ch.history.assign ((size_t) (numPartitions * N), {});
            ch.sum.assign ((size_t) N, {});
            ch.spectrum.assign ((size_t) N, {});
        }

        work.assign ((size_t) N, {});
    }

    int getLength() const noexcept      { return length; }

    // Forgets the past input but keeps the response. The sum must go too, because it was formed
    // from the old history.
    void reset() noexcept
    {
        for (auto& ch : channels)
        {
            std::fill (ch.window.begin(), ch.window.end(), 0.0f);
            std::fill (ch.history.begin(), ch.history.end(), std::complex<float>());
            std::fill (ch.sum.begin(), ch.sum.end(), std::complex<float>());
        }

        position = 0;
        block = 0;
        sumReady = false;
    }

    /** Convolves n samples of the first numChannels (1 or 2) channels in place. */
    void process (float* const* data, int numChannels, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            // A step never crosses a partition border. With B = 512 and position 400, a block of
            // 256 is done as 112 samples and then 144.
            const int k = juce::jmin (n - done, B - position);

            // The later partitions meet only input that is already complete, so their sum holds
            // for the whole partition, however many calls fill it.
            if (position == 0 && ! sumReady)
            {
                for (int c = 0; c < numChannels; ++c)
                    formSum (channels[(size_t) c]);

                sumReady = true;
            }

            for (int c = 0; c < numChannels; ++c)
                processChannel (channels[(size_t) c], data[c] + done, k);

            position += k;
            done += k;

            if (position == B)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    auto& ch = channels[(size_t) c];
                    // The window is full here, so the spectrum left by the last processChannel
                    // covers the whole partition and can be kept as history.
                    std::copy (ch.spectrum.begin(), ch.spectrum.end(), ch.history.begin() + (block % numPartitions) * N);
                    // The finished partition becomes the older half of the window. The newer half
                    // is zeroed, since processChannel transforms it before it has been filled.
                    std::copy (ch.window.begin() + B, ch.window.end(), ch.window.begin());
                    std::fill (ch.window.begin() + B, ch.window.end(), 0.0f);
                }

                position = 0;
                // History is a ring of numPartitions spectra; the next slot to be written holds
                // the oldest one.
                block = (block + 1) % numPartitions;
                sumReady = false;
            }
        }
    }

private:
    struct Channel
    {
        std::vector<std::complex<float>> partitions, history, sum, spectrum;
        std::vector<float> window;
    };

    // The partition at m = 0 is left out because its input is still arriving; processChannel adds
    // it. Adding numPartitions keeps the ring index from going negative: block 0 and m = 1 with 3
    // partitions read slot 2.
    void formSum (Channel& ch) noexcept
    {
        std::fill (ch.sum.begin(), ch.sum.end(), std::complex<float>());

        // The input spectrum m partitions ago meets partition m.
        for (int m = 1; m < numPartitions; ++m)
        {
            const auto* x = ch.history.data() + ((block - m + numPartitions) % numPartitions) * N;
            const auto* h = ch.partitions.data() + m * N;

            for (int i = 0; i < N; ++i)
                ch.sum[(size_t) i] += x[i] * h[i];
        }
    }

    // Transforms the whole window each time, even for a few new samples. That is the price of
    // having no latency: short blocks repeat the work until the partition is full.
    void processChannel (Channel& ch, float* io, int k) noexcept
    {
        std::copy (io, io + k, ch.window.begin() + B + position);

        for (int i = 0; i < N; ++i)
            ch.spectrum[(size_t) i] = ch.window[(size_t) i];

        transform (ch.spectrum.data(), false);

        // sum is only read, as later calls in this partition need it again. work is shared by the
        // channels, which are processed one after the other.
        for (int i = 0; i < N; ++i)
            work[(size_t) i] = ch.sum[(size_t) i] + ch.spectrum[(size_t) i] * ch.partitions[(size_t) i];

        transform (work.data(), true);

        // The inverse transform leaves its result N times too large.
        const float scale = 1.0f / (float) N;

        // The first B points contain wrapped-around output and are skipped; the new samples lie at
        // B + position. Input and response are real, so the imaginary part holds only rounding
        // error.
        for (int i = 0; i < k; ++i)
            io[i] = work[(size_t) (B + position + i)].real() * scale;
    }

    /** An in-place radix-2 transform of N points (the inverse unscaled). */
    void transform (std::complex<float>* a, bool inverse) const noexcept
    {
        for (int i = 0; i < N; ++i)
            if (const int j = reversed[(size_t) i]; i < j)
                std::swap (a[i], a[j]);

        for (int len = 2; len <= N; len <<= 1)
        {
            // The twiddle table is made for length N, so shorter stages step through it: with N =
            // 1024, length 2 uses a step of 512 and length 1024 a step of 1.
            const int half = len / 2, step = N / len;

            for (int i = 0; i < N; i += len)
                for (int j = 0; j < half; ++j)
                {
                    const auto t = twiddles[(size_t) (j * step)];
                    const auto w = inverse ? std::conj (t) : t;
                    const auto u = a[i + j];
                    const auto v = a[i + j + half] * w;
                    a[i + j] = u + v;
                    a[i + j + half] = u - v;
                }
        }
    }

    // Members are initialised in this order, and numPartitions needs length to be set already.
    const int B, N, length, numPartitions;
    std::vector<std::complex<float>> twiddles, work;
    std::vector<int> reversed;
    std::array<Channel, 2> channels;
    // Between calls position lies in 0 to B - 1 and block in 0 to numPartitions - 1.
    int position = 0, block = 0;
    bool sumReady = false;
};

//==============================================================================
/** Reads and prepares response files, one after the other; a newer request replaces one not
    started yet. Also frees the kernels the audio thread has retired. Its thread is stopped
    (never killed) with the engine. */
class ConvolutionProcessor::ResponseReader : private juce::Thread
{
public:
    explicit ResponseReader (ConvolutionProcessor& o)
        : juce::Thread ("Impulse Response Reader"), owner (o)
    {
        CheckedAudioFormats::registerBasicFormats (formats);
    }

    ~ResponseReader() override
    {
        // The exit flag is set before the wake-up, so a waiting thread sees it as soon as it
        // wakes. The -1 waits without a time limit, which is why read checks the flag between
        // chunks.
        signalThreadShouldExit();
        wake.signal();
        stopThread (-1);
    }

    /** Queues a read of file, maxSamples long at most (0: all of it), for processing at rate
        (0: the file's own) in partitions of partitionSize. previous is what the remembered file
        was before, restored when the file does not decode. Any thread. */
    void request (const juce::File& file, juce::int64 maxSamples, double rate, int partitionSize, const juce::String& previous)
    {
        {
            // There is one slot and no queue: a job that has not started is overwritten, while one
            // being read still finishes and publishes.
            const juce::ScopedLock sl (lock);
            job = { file, maxSamples, rate, partitionSize, previous, true };
        }

        wakeUp();
    }

    /** Starts the thread if needed and lets it look for work. Any thread but the audio thread. */
    void wakeUp()
    {
        // The thread starts with the first request, so a processor that loads nothing has none.
        if (! isThreadRunning())
            startThread();

        wake.signal();
    }

    /** True while a job waits or is being read. Any thread. */
    bool isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return job.waiting || reading;
    }

    /** The response as the kernel takes it: at most two channels, trimmed of what lies below
        -80 dB at both ends, resampled to rate (no longer than maxSamples there, when that is
        above 0), normalised. */
    static juce::AudioBuffer<float> prepareResponse (const juce::AudioBuffer<float>& decoded, double fileRate, double rate,
                                                     juce::int64 maxSamples)
    {
        const int channels = decoded.getNumChannels(), n = decoded.getNumSamples();
        const float threshold = juce::Decibels::decibelsToGain (-80.0f);
        // Starting values that cross only if some sample reaches the threshold, a gain of 0.0001.
        // The outermost samples of all channels count, so both channels are cut alike and stay
        // aligned.
        int begin = n, end = 0;

        for (int c = 0; c < channels; ++c)
        {
            const float* d = decoded.getReadPointer (c);

            for (int i = 0; i < n; ++i)
                if (std::abs (d[i]) >= threshold) { begin = juce::jmin (begin, i); break; }

            for (int i = n; --i >= 0;)
                if (std::abs (d[i]) >= threshold) { end = juce::jmax (end, i + 1); break; }
        }

        if (begin >= end)
        {
            // One zero sample is enough for a valid kernel whose output is silence.
            juce::AudioBuffer<float> silent (channels, 1);
            silent.clear();
            return silent;
        }

        juce::AudioBuffer<float> trimmed (channels, end - begin);

        for (int c = 0; c < channels; ++c)
            trimmed.copyFrom (c, 0, decoded, c, begin, end - begin);

        if (rate > 0.0 && fileRate > 0.0 && ! juce::approximatelyEqual (rate, fileRate))
        {
            // The cut counts the file's own samples, so a file claiming a very low rate would
            // stretch far beyond it: only the part within the cut is produced.
            const double ratio = fileRate / rate;
            auto stretched = std::round ((double) trimmed.getNumSamples() / ratio);

            if (maxSamples > 0)
                stretched = juce::jmin (stretched, (double) maxSamples);

            // Limited while still a double, because converting a value too large for int is
            // undefined.
            const int outLength = juce::jmax (1, (int) juce::jmin (stretched, (double) (std::numeric_limits<int>::max() / 4)));
            // The 16 zeros after the end give the interpolator something to read where rounding
            // takes it past the last sample.
            juce::AudioBuffer<float> padded (channels, trimmed.getNumSamples() + 16);
            padded.clear();
            juce::AudioBuffer<float> resampled (channels, outLength);

            for (int c = 0; c < channels; ++c)
            {
                padded.copyFrom (c, 0, trimmed, c, 0, trimmed.getNumSamples());
                // A new interpolator for each channel, so that none starts with the samples of the
                // one before.
                juce::LagrangeInterpolator interpolator;
                interpolator.process (ratio, padded.getReadPointer (c), resampled.getWritePointer (c), outLength);
            }

            trimmed = std::move (resampled);
        }

        double loudest = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            double energy = 0.0;

            for (int i = 0; i < trimmed.getNumSamples(); ++i)
                energy += (double) trimmed.getSample (c, i) * trimmed.getSample (c, i);

            // One gain, taken from the channel with the most energy, keeps the balance between
            // left and right.
            loudest = juce::jmax (loudest, energy);
        }

        // Brings the louder channel's energy to 0.125 squared: an energy of 4 gives a gain of
        // 0.0625. Below the limit the gain would be huge or a division by zero, so the response is
        // left unscaled.
        if (loudest >= 1.0e-8)
            trimmed.applyGain ((float) (0.125 / std::sqrt (loudest)));

        return trimmed;
    }

private:
    struct Job
    {
        juce::File file;
        juce::int64 maxSamples = 0;
        double rate = 0.0;
        int partitionSize = 512;
        juce::String previous;
        bool waiting = false;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.freeRetiredKernels();
            Job next;

            {
                const juce::ScopedLock sl (lock);
                // Taking the job, clearing its flag and setting reading happen under one lock, so
                // isBusy never sees a gap between waiting and being read.
                next = job;
                job.waiting = false;
                reading = next.waiting;
            }

            if (! next.waiting)
            {
                // The time limit matters: the audio thread does not signal when it retires a
                // kernel, so the loop has to come round by itself to free it.
                wake.wait (100);
                continue;
            }

            read (next);

            // Cleared only after read has published its kernel, so isLoadPending stays true across
            // the handover.
            const juce::ScopedLock sl (lock);
            reading = false;
        }
    }

    void read (const Job& j)
    {
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (j.file));

        if (r == nullptr || r->lengthInSamples <= 0 || r->numChannels <= 0 || r->sampleRate <= 0.0)
        {
            owner.readFailed (j.file, j.previous);
            return;
        }

        // Counted in the file's own samples; prepareResponse applies the limit again after
        // resampling.
        const auto length = j.maxSamples > 0 ? juce::jmin (j.maxSamples, r->lengthInSamples) : r->lengthInSamples;

        // The kernel stores about twice the response length and computes its offsets in int, so
        // the length must stay well below the int range.
        if (length > std::numeric_limits<int>::max() / 4)
        {
            owner.readFailed (j.file, j.previous);
            return;
        }

        // Channels after the second are not read.
        juce::AudioBuffer<float> decoded (juce::jlimit (1, 2, (int) r->numChannels), (int) length);

        // In parts, so that stopping the engine never waits for a whole file.
        for (int start = 0; start < decoded.getNumSamples(); start += readChunk)
        {
            if (threadShouldExit())
                return;

            // With a mono file both pointers name the same channel, and read is told to fill only
            // one.
            float* const parts[] = { decoded.getWritePointer (0, start),
                                     decoded.getWritePointer (decoded.getNumChannels() - 1, start) };

            if (! r->read (parts, decoded.getNumChannels(), start, juce::jmin (readChunk, decoded.getNumSamples() - start)))
            {
                owner.readFailed (j.file, j.previous);
                return;
            }
        }

        // One NaN or infinity would turn every output sample into one.
        for (int c = 0; c < decoded.getNumChannels(); ++c)
        {
            const auto* d = decoded.getReadPointer (c);

            if (! std::all_of (d, d + decoded.getNumSamples(), [] (float v) { return std::isfinite (v); }))
            {
                owner.readFailed (j.file, j.previous);
                return;
            }
        }

        const auto response = prepareResponse (decoded, r->sampleRate, j.rate, j.maxSamples);
        // The transforms of all partitions are computed here, on the reader's thread, before the
        // audio thread can see the kernel.
        owner.publish (std::make_unique<Kernel> (response, j.partitionSize));
    }

    static constexpr int readChunk = 65536;

    ConvolutionProcessor& owner;
    juce::AudioFormatManager formats;   // this thread
    juce::WaitableEvent wake;
    mutable juce::CriticalSection lock; // guards job and reading
    Job job;
    bool reading = false;
};

//==============================================================================
namespace
{
    // Guards the record file against being read and appended to by different threads of this
    // process at once.
    juce::CriticalSection chosenFilesLock;

    juce::File getChosenFilesRecord()
    {
        return settingsDir().getChildFile ("ChosenImpulseResponses.txt");
    }
} // namespace

//==============================================================================
ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = impulseTesterType;

    addParam (new MidiParam (mixParam));

    loadsDefaultPreset = false;
    initParams();

    // Created at the end, as it calls back into this object; its thread does not run until the
    // first request or wake-up.
    reader = std::make_unique<ResponseReader> (*this);
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    // The order matters: the worker can still ask the reader for a file, and the reader can still
    // publish a kernel. Only when both have stopped can the kernels be deleted without a rival.
    stopLoadSaveWorker();
    reader.reset();

    delete pendingKernel.exchange (nullptr);
    delete kernel;
    freeRetiredKernels();
}

//==============================================================================
const juce::String ConvolutionProcessor::getName() const   { return "Impulse Tester"; }
bool ConvolutionProcessor::hasEditor() const                { return true; }
void ConvolutionProcessor::releaseResources()               {}
void ConvolutionProcessor::valueChanged (juce::Value&)      {}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the last one given stays in place.
    if (newPlayHead != nullptr)
        InternalPlugin::setPlayHead (newPlayHead);
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return new FIRImpulseFilterUI (this);
}

//==============================================================================
juce::String ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

void ConvolutionProcessor::setImpulseFile (const juce::String& path)
{
    const juce::ScopedLock sl (fileLock);
    impulseFile = path;
}

bool ConvolutionProcessor::isLoadPending() const noexcept
{
    // The reader is asked first. In the other order, a kernel published between the two checks
    // could be missed by both.
    return reader->isBusy() || pendingKernel.load() != nullptr;
}

bool ConvolutionProcessor::isReading() const noexcept
{
    return reader->isBusy();
}

bool ConvolutionProcessor::isLookingUp() const
{
    const juce::ScopedLock sl (fileLock);
    // Covers both stages of a look-up: the question about the clip and the download that may
    // follow it.
    return lookupName.isNotEmpty() || requestedDownload != juce::File();
}

void ConvolutionProcessor::loadImpulseFromFile (juce::File file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // A rate of 0 gives a limit of 0, which the reader takes as no limit.
    const auto maxSamples = (juce::int64) (currentRate.load() * maxResponseSeconds);
    juce::String previous;

    {
        const juce::ScopedLock sl (fileLock);
        // The new path is remembered at once, before it is known to decode; the old one travels
        // with the request so that readFailed can put it back.
        previous = impulseFile;
        impulseFile = file.getFullPathName();
    }

    // Partitions of the block size, but no smaller than 512: below that the per-partition sums
    // cost more than the transforms that longer partitions repeat for short blocks.
    const int partition = (int) juce::nextPowerOfTwo (juce::jlimit (512, 2048, preparedBlockSize.load()));
    // The partition follows the block size within limits: 64 gives 512, 700 gives 1024 and 4096
    // gives 2048.
    reader->request (file, maxSamples, currentRate.load(), partition, previous);
}

void ConvolutionProcessor::readFailed (const juce::File& file, const juce::String& previous)
{
    {
        const juce::ScopedLock sl (fileLock);

        // If a newer file has been remembered in the meantime, its path must not be overwritten by
        // this failure.
        if (impulseFile == file.getFullPathName())
            impulseFile = previous;
    }

    displayMessageWindow ("The impulse response \"" + file.getFileName() + "\" could not be read");
}

// Ownership passes into the atomic pointer, to be taken by the audio thread, a later publish or
// the destructor.
void ConvolutionProcessor::publish (std::unique_ptr<Kernel> next)
{
    // One still waiting was never taken: the audio thread cannot be using it.
    delete pendingKernel.exchange (next.release());
}

void ConvolutionProcessor::freeRetiredKernels()
{
    for (auto& slot : retiredKernels)
        delete slot.exchange (nullptr);
}

// Returns true when it has also processed the block, so the caller must not run the kernel on it
// again.
bool ConvolutionProcessor::takePendingResponse (juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    if (pendingKernel.load() == nullptr)
        return false;

    // A place for the old kernel is secured before the new one is taken, because the audio thread
    // must not delete it. A slot seen empty stays empty, as only this method fills them.
    std::atomic<Kernel*>* freeSlot = nullptr;

    for (auto& slot : retiredKernels)
        if (slot.load() == nullptr)
        {
            freeSlot = &slot;
            break;
        }

    if (freeSlot == nullptr)
        return false; // the reader has not freed the last ones yet: take it at a later block

    // The reader may have published again since the first check; the exchange takes whichever
    // kernel is newest.
    auto* next = pendingKernel.exchange (nullptr);

    if (next == nullptr)
        return false;

    // The old kernel (or the pass-through) fades out over the first part of this block.
    const int n = juce::jmin (buffer.getNumSamples(), fadeBuffer.getNumSamples());

    // The input is copied first because both kernels work in place. A block longer than the fade
    // buffer fades only over the buffer's length.
    for (int c = 0; c < channels; ++c)
        fadeBuffer.copyFrom (c, 0, buffer, c, 0, n);

    if (kernel != nullptr)
        kernel->process (fadeBuffer.getArrayOfWritePointers(), channels, n);

    next->process (buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples());

    for (int c = 0; c < channels; ++c)
    {
        // The two ramps add up to 1 at each sample, for example 0.5 and 0.5 halfway, so a signal
        // common to both keeps its level.
        buffer.applyGainRamp (c, 0, n, 0.0f, 1.0f);
        buffer.addFromWithRamp (c, 0, fadeBuffer.getReadPointer (c), n, 1.0f, 0.0f);
    }

    // If there was no old kernel this stores null, and the slot remains free.
    freeSlot->store (kernel);
    kernel = next;

    // The length first: whoever sees the count go up reads the length of the response it counts.
    responseLength = kernel->getLength();
    ++responsesTaken;
    return true;
}

//==============================================================================
void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    currentRate = sampleRate;

    // A kernel is resampled for one rate, so a new rate means reading the file again. Rates are
    // compared as whole numbers. Until the new kernel arrives the old one keeps playing.
    if ((int) sampleRate != preparedRate)
    {
        preparedRate = (int) sampleRate;

        if (const juce::File remembered (getImpulseFile()); getImpulseFile().isNotEmpty() && remembered.existsAsFile())
            loadImpulseFromFile (remembered);
    }

    preparedBlock = juce::jmax (1, maxBlockSize);
    preparedBlockSize = preparedBlock;

    // Allocated here because takePendingResponse runs on the audio thread.
    if (fadeBuffer.getNumChannels() != 2 || fadeBuffer.getNumSamples() != preparedBlock)
        fadeBuffer.setSize (2, preparedBlock);

    // Without a kernel the input passes through unchanged, which counts as a response of one
    // sample.
    responseLength = kernel != nullptr ? kernel->getLength() : 1;
    setLatencySamples (0);
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    if (preparedBlock <= 0)
        return;

    // Other threads only set the flag; the kernel is cleared here, between blocks, where nothing
    // else is using it.
    if (resetRequested.exchange (false) && kernel != nullptr)
        kernel->reset();

    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (channels == 0 || buffer.getNumSamples() == 0)
        return;

    // If neither a new nor an old kernel exists, the buffer keeps its input.
    if (! takePendingResponse (buffer, channels) && kernel != nullptr)
        kernel->process (buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples());

    responseLength = kernel != nullptr ? kernel->getLength() : 1;
}

void ConvolutionProcessor::reset()
{
    clearHistory();
    setImpulseFile ({});
}

//==============================================================================
juce::File ConvolutionProcessor::getLibraryFolder()
{
    return mediaDirectory().getChildFile ("1").getChildFile (libraryPack);
}

juce::String ConvolutionProcessor::normaliseScenePath (juce::String path)
{
    // Backslashes go first, since the later replacements look for forward slashes:
    // "C:\Sounds\a.wav" becomes "C:/Sounds/a.wav" and then "/Sounds/a.wav".
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}

juce::File ConvolutionProcessor::findInLibrary (const juce::String& bareName)
{
    const auto name = bareName.trim();

    // Accepts a plain file name only. Surrounding spaces, separators, drive colons, "~" and ".."
    // are all refused, so the result cannot point out of the library.
    if (name.isEmpty() || name != bareName || name.containsAnyOf ("/\\:~") || name.contains ("..")
        || juce::File::isAbsolutePath (name))
        return {};

    const auto folder = getLibraryFolder();
    const auto file = folder.getChildFile (name);

    // Checks the finished path as well: it must lie directly in the library folder. Whether it
    // exists is for the caller to test.
    if (! file.isAChildOf (folder) || file.getParentDirectory() != folder)
        return {};

    return file;
}

juce::File ConvolutionProcessor::resolveScenePath (const juce::String& scenePath)
{
    const auto s = normaliseScenePath (scenePath);

    if (s.isEmpty())
        return {};

    if (s.startsWith ("/") || s.startsWith ("~"))
    {
        // What counts as absolute depends on the platform, and juce::File expects an absolute
        // path, so this is asked before one is built.
        if (! juce::File::isAbsolutePath (s))
            return {};

        const juce::File file (s);
        // A full path in a scene is honoured only if the file was once chosen on this computer.
        return wasChosenHere (file) ? file : juce::File();
    }

    return findInLibrary (s);
}

void ConvolutionProcessor::noteChosenFile (const juce::File& file)
{
    // Keeps each path in the record once in normal use, so repeated choices do not make it grow.
    if (file.getFullPathName().isEmpty() || wasChosenHere (file))
        return;

    const juce::ScopedLock sl (chosenFilesLock);
    const auto record = getChosenFilesRecord();
    record.getParentDirectory().createDirectory();
    record.appendText (file.getFullPathName() + "\n", false, false, "\n");
}

bool ConvolutionProcessor::wasChosenHere (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const juce::ScopedLock sl (chosenFilesLock);
    juce::StringArray lines;
    getChosenFilesRecord().readLines (lines);
    // The comparison is exact, including case.
    return lines.contains (file.getFullPathName());
}

//==============================================================================
void ConvolutionProcessor::loadScene (juce::ValueTree root)
{
    // Tries three sources in turn: the named file itself, a library file named after the preset,
    // and a look-up by the web service. The last one only starts here and finishes in
    // API_InfoFinished.
    const auto s = normaliseScenePath (root.getProperty ("file").toString());

    if (s.isEmpty())
        return;

    const bool absolute = s.startsWith ("/") || s.startsWith ("~");

    if (const auto file = resolveScenePath (s); file.existsAsFile())
    {
        loadImpulseFromFile (file);
        return;
    }

    if (absolute || findInLibrary (s) == juce::File())
        return; // a path from elsewhere names nothing here, and nothing is searched for it

    auto presetName = root.getProperty ("preset_name").toString();

    // Spaces become underscores, so "Big Hall" is looked for as "Big_Hall.wav".
    if (presetName.isNotEmpty())
        if (const auto candidate = findInLibrary (presetName.replace (" ", "_") + ".wav"); candidate.existsAsFile())
        {
            loadImpulseFromFile (candidate);
            return;
        }

    if (juce::File (s).getFileNameWithoutExtension().isEmpty())
        return;

    // This second key is read after the library attempt, so it serves the web look-up only.
    if (presetName.isEmpty())
        presetName = root.getProperty ("presetName").toString();

    if (presetName.isEmpty())
        return;

    // The look-up leaves from the message thread, through the web client's queue: this worker
    // holds the processor's lock and waits for no network.
    {
        const juce::ScopedLock sl (fileLock);
        lookupName = presetName;
    }

    // Triggers may merge into one call; sendLookup then reads the newest name.
    lookupSender.triggerAsyncUpdate();
}

void ConvolutionProcessor::sendLookup()
{
    juce::String name;

    {
        const juce::ScopedLock sl (fileLock);
        name = lookupName;
    }

    if (name.isEmpty())
        return;

    // With no service to ask, the name is dropped; otherwise isLookingUp would stay true for an
    // answer that cannot come.
    if (API_Adaptor::getBaseURL().isEmpty())
    {
        const juce::ScopedLock sl (fileLock);
        lookupName = {};
        return;
    }

    // The pack and file fields come back in the answer's URL, where API_InfoFinished uses them to
    // recognise its own question.
    auto url = API_Adaptor::getEndpoint (clipInfoPath).withParameter ("pack", libraryPack).withParameter ("file", name);

    if (const auto email = sharedData->userTree.getProperty ("email").toString(); email.isNotEmpty())
        url = url.withParameter ("email", email);

    apiAdaptor.addRequest (url, API_Adaptor::RequestType::formCall);
}

void ConvolutionProcessor::saveScene (juce::ValueTree root)
{
    // A path that no longer exists is not written, and the property in root is then left as it
    // was.
    if (const juce::File file (getImpulseFile()); getImpulseFile().isNotEmpty() && file.existsAsFile())
        root.setProperty ("file", file.getFullPathName(), nullptr);
}

//==============================================================================
juce::String ConvolutionProcessor::getFormField (const juce::URL& url, const juce::String& name)
{
    // JUCE keeps names and values in two parallel arrays; a missing field gives an empty string.
    const int i = url.getParameterNames().indexOf (name);
    return i >= 0 ? url.getParameterValues()[i] : juce::String();
}

void ConvolutionProcessor::API_InfoFinished (API_Adaptor::Response response)
{
    // toString (false) leaves out the parameters, so only the endpoint is compared; the pack then
    // tells this question from others sent to the same endpoint.
    if (response.url.toString (false) != API_Adaptor::getEndpoint (clipInfoPath).toString (false)
        || getFormField (response.url, "pack") != libraryPack)
        return;

    {
        const juce::ScopedLock sl (fileLock);

        // An answer to an earlier name is ignored. Clearing the name under the same lock means a
        // repeated answer finds nothing to match.
        if (lookupName.isEmpty() || getFormField (response.url, "file") != lookupName)
            return;

        lookupName = {};
    }

    const auto& tree = response.tree;
    // The download link is preferred whenever the property is present; the preview link serves
    // only when it is absent.
    const auto link = tree.hasProperty ("download_link") ? tree.getProperty ("download_link").toString()
                                                         : tree.getProperty ("preview_link").toString();

    if (link.isEmpty())
        return;

    // The one place a download may land: refused for other hosts and for paths that climb.
    const juce::URL source (link);
    const auto target = getLocalFileForDownload (source);

    if (target == juce::File())
        return;

    // A file fetched earlier is used again without another download.
    if (target.existsAsFile())
    {
        loadImpulseFromFile (target);
        return;
    }

    // Set before the download is queued, so that API_DownloadFinished can recognise the result
    // however soon it comes.
    requestedDownload = target;
    apiAdaptor.addDownload (source, target);
}

void ConvolutionProcessor::API_DownloadFinished (API_Adaptor::Response response)
{
    if (requestedDownload == juce::File() || ! response.url.toString (false).startsWith ("file"))
        return;

    const auto body = response.body.trim();

    // The body of this answer must be the full path of the very file that was asked for; other
    // downloads are passed over.
    if (! juce::File::isAbsolutePath (body) || juce::File (body) != requestedDownload)
        return;

    // The newest answer is met first; older ones of the same file find no request.
    const auto file = requestedDownload;
    requestedDownload = juce::File();

    if (file.existsAsFile())
        loadImpulseFromFile (file);
}
