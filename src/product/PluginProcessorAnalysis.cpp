// The product's analysis worker "GK Allocator": the frame-array rebuild, the analysis of restored
// fingerprints, the frame analysis and onset rule, the step bookkeeping and matching, and the notes
// it writes into the pattern and hands to the audio thread.

#include "PluginProcessor.h"
#include "core/ScopedFlushToZero.h"
#include "dsp/RingRuns.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr int numSteps = BeatCorrelator::numSteps;

    /** Samples before a frame that the onset envelope runs over first, so that a frame under a
        sustained sound starts from the envelope that sound already has (eight time constants). */
    constexpr int envelopeLeadIn = 512;

    /** A rise of the onset envelope is a hit's only when the envelope rose less steeply over the
        stretch before it: a sustained low sound's envelope rises alike with each of its half-cycles.
        The stretch reaches back further than the half-cycle of the lowest bass and leaves out the
        few milliseconds just before, where the hit's own attack begins. */
    constexpr double repeatSpanSeconds = 0.02;
    constexpr double repeatGapSeconds = 0.003;
    constexpr float repeatRatio = 0.75f;

    int samplesIn (double seconds, double sampleRate) noexcept
    {
        return juce::jmax (0, (int) (seconds * sampleRate));
    }

    /** The largest of an array's values over a window that only moves forward: the window is
        scanned again only when its largest value has left it. */
    class ForwardWindowMax
    {
    public:
        explicit ForwardWindowMax (const float* v) noexcept : values (v) {}

        /** The largest value at indices from (inclusive) to to (exclusive); minus infinity for none. */
        float over (int from, int to) noexcept
        {
            if (largestAt < from)
            {
                largest = -std::numeric_limits<float>::infinity();
                scannedTo = from;
            }

            for (int p = juce::jmax (scannedTo, from); p < to; ++p)
            {
                if (values[p] >= largest)
                {
                    largest = values[p];
                    largestAt = p;
                }
            }

            scannedTo = juce::jmax (scannedTo, to);
            return largest;
        }

    private:
        const float* values;
        float largest = -std::numeric_limits<float>::infinity();
        int largestAt = std::numeric_limits<int>::min();
        int scannedTo = std::numeric_limits<int>::min();
    };

    /** The mono mix the analysis works on: half of each channel of the recording. */
    inline float monoAt (const juce::AudioBuffer<float>& record, int index) noexcept
    {
        const float left = record.getSample (0, index);
        const float right = record.getNumChannels() > 1 ? record.getSample (1, index) : left;
        return 0.5f * right + 0.5f * left;
    }

    /** The velocity of a note-on: levelRatio scaled to 1..127 (never 0, which means note-off). */
    int velocityOf (float levelRatio) noexcept
    {
        const float scaled = std::isfinite (levelRatio) ? levelRatio * 127.0f : 0.0f;
        return juce::jlimit (1, 127, (int) std::nearbyint (scaled));
    }

    float quantised (float time, float grid) noexcept
    {
        return grid > 0.0f ? (float) (int) (time / grid) * grid : time;
    }
} // namespace

//==============================================================================
GrooveKilnProc::GK_Allocator::GK_Allocator (GrooveKilnProc& o)
    : juce::Thread ("GK Allocator"), owner (o)
{
    // A stop wakes the worker, which waits on its own signal and not on the thread's event.
    addListener (this);
}

GrooveKilnProc::GK_Allocator::~GK_Allocator()
{
    stopThread (workerStopMs);
    removeListener (this);
}

void GrooveKilnProc::GK_Allocator::run()
{
    while (! threadShouldExit())
    {
        if (rebuildRequested.exchange (false))
            rebuildFrames();

        if (threadShouldExit())
            break;

        // The blocks recorded before this pass began: it analyses all the audio they brought.
        const int blocks = owner.blocksRecorded.load();

        analyseRestoredFingerprints();

        // While a larger loop room waits for the block to take it, the recording is not read.
        if (owner.prepareLoopRoom())
            analyseRecordedFrames();

        endPass (blocks);

        // Work left by a thread that does not wake the worker (a restored session's fingerprints
        // while no block runs) is still taken up soon.
        workToDo.wait (idleWaitMs);
    }

    // A thread waiting for a pass hears of the stop at once (taking the lock orders the stop
    // before its next look).
    {
        const std::lock_guard<std::mutex> lock (passLock);
    }

    passEnded.notify_all();
}

void GrooveKilnProc::GK_Allocator::endPass (int blocks)
{
    {
        const std::lock_guard<std::mutex> lock (passLock);
        owner.blocksAnalysed = blocks;
        ++numPasses;
    }

    passEnded.notify_all();
}

void GrooveKilnProc::GK_Allocator::buildFramesNow()
{
    jassert (! isThreadRunning());
    rebuildRequested = false;
    rebuildFrames();
}

void GrooveKilnProc::GK_Allocator::rebuildFrames()
{
    owner.correlator.focusedPrint = nullptr;
    owner.sendChangeMessage();

    const float n = 1.0f / juce::jlimit (1.0e-4f, 1.0f, spacing.load());
    const int count = juce::jmax (1, (int) std::ceil (n));
    const int size = juce::jmax (1, (int) windowSize.load());

    // Built here, off the audio thread, and handed over in one swap.
    juce::OwnedArray<FFT_Frame, juce::CriticalSection> fresh;
    fresh.ensureStorageAllocated (2 * count);

    // Only the worker's own build gives way to a stop (a stopped thread keeps its exit flag).
    const bool onWorker = getThreadId() == juce::Thread::getCurrentThreadId();

    for (int i = 0; i < count; ++i)
    {
        if (onWorker && threadShouldExit())
        {
            rebuildRequested = true;
            return;
        }

        fresh.add (new FFT_Frame (size));
    }

    {
        const juce::ScopedLock sl (owner.frames.getLock());
        owner.frames.swapWith (fresh);
        ++owner.frameSwapCount;
        owner.analysisWindow = size;
        owner.analysisFrames = count;
        owner.analysisPos = 0;
        owner.viewPos = 0;
    }

    {
        // A learned fingerprint of this size keeps what it learned; one of another size is cleared.
        const juce::ScopedLock pl (owner.fingerprintLock);
        auto& correlator = owner.correlator;
        correlator.onsetPrint.onsetFrame.set_FFT_Res (size, FFT_Frame::numMelBands);

        for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        {
            if (auto* print = correlator.getPrint (k))
            {
                if (print->onsetFrame.bins.size() != size)
                    print->learned = false;

                print->onsetFrame.set_FFT_Res (size, FFT_Frame::numMelBands);
            }
        }
    }

    // The first frames the worker builds take the recording there is, from its first whole frame
    // on: restarting it would start it at whichever block follows the rebuild, and what is learned
    // depends on where it starts. A recording already analysed with older frames starts anew, so
    // that no frame of it is analysed twice.
    if (seenGeneration >= 0)
        owner.restartRecording = true;
}

void GrooveKilnProc::GK_Allocator::analyseRestoredFingerprints()
{
    auto& o = owner;
    const int n = o.spectrumFFT.getFFTSize();
    const juce::ScopedLock pl (o.fingerprintLock);

    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto* print = o.correlator.getPrint (k);

        if (print == nullptr)
            continue;

        auto& frame = print->onsetFrame;

        if (frame.isEmpty || ! frame.mfccOutliers[0].isEmpty() || frame.bins.size() != n
            || frame.melChange.size() != FFT_Frame::numMelBands)
            continue;

        o.spectrumFFT.calculateFrameSpectrum (&frame);
        frame.refreshSpectrumStats (frame.bins, frame.binStats);
        frame.calculateMelSpectrum (FFT_Frame::numMelBands, (float) o.getSampleRate());
        o.mfccFFT.setResolution (256, true);
        frame.calculateMFCC (&o.mfccFFT, frame.mel, false);
        frame.calculateMFCC (&o.mfccFFT, frame.melChange, true);
        FFT_Frame::refreshStats (frame.mel, frame.melStats);
        FFT_Frame::refreshStats (frame.melChange, frame.melChangeStats);
        o.correlator.buildFilteredPrint (k);
        print->learned = true;
    }
}

void GrooveKilnProc::GK_Allocator::analyseRecordedFrames()
{
    auto& o = owner;

    if (! o.hostPlaying.load())
        return;

    int count = 0;

    {
        const juce::ScopedLock sl (o.frames.getLock());
        count = o.frames.size();
    }

    if (count == 0)
        return;

    // Every frame whose audio the recording holds is analysed once, in loop order, however far the
    // audio thread has got ahead of this pass.
    for (int guard = 0; guard < count && ! threadShouldExit() && ! rebuildRequested.load(); ++guard)
    {
        const int n = o.spectrumFFT.getFFTSize();
        const int length = o.loopLength.load();
        const float hop = o.spectrumFFT.hop.load();
        const auto span = o.getRecordSpan();

        if (length <= 0)
            return;

        // A new recording: the analysis begins again at its first whole frame.
        if (span.generation != seenGeneration)
        {
            seenGeneration = span.generation;
            const int first = firstFrameFrom (((span.end - span.recorded) % length + length) % length, hop, count);
            o.analysisPos = first;
            o.lastMidiPosition = (float) (int) ((float) first * hop) / (float) length;
            firstOfRecording = o.continuedGeneration.load() == span.generation;
        }

        const int i = juce::jlimit (0, count - 1, o.analysisPos.load());
        const int start = (int) ((float) i * hop);
        const int end = start + n;

        if (! span.holds (start % length, n, length))
            break;

        const auto onset = o.refreshFrame (i);

        // The audio thread is writing where the frame lies, or restarted the recording: tried
        // again after the sleep.
        if (! onset.has_value())
            break;

        // A recording begun in the middle of a sound has nothing of its own before its first frame:
        // that frame, measured against an empty one, would be a hit wherever it lies. It is only
        // what the next frame is measured against.
        o.updateOnsetState (i, *onset && ! firstOfRecording);
        firstOfRecording = false;
        writeNotes (i, start, end);
        ++o.numFramesAnalysed;

        const float p = (float) start / (float) juce::jmax (1, length);
        o.lastMidiPosition = p > 1.0f ? p - 1.0f : p;
        o.analysisPos = (i + 1) % count;
    }
}

void GrooveKilnProc::GK_Allocator::writeNotes (int frameIndex, int start, int end)
{
    juce::ignoreUnused (frameIndex);

    auto& o = owner;
    auto& clip = o.midiClip;
    const bool recording = clip.getRecMidi();
    const int length = juce::jmax (1, o.loopLength.load());
    const float loop = (float) length;
    const float hop = o.spectrumFFT.hop.load();
    const int latency = o.getAppliedLatency();
    const float grid = clip.getQuantize();

    const int frameEnd = end % length; // a block plays no note found in a frame it completed itself

    float rs = ((float) end - hop) / loop;
    float re = (float) end / loop;

    if (rs > 1.0f)
    {
        rs -= 1.0f;
        re -= 1.0f;
    }

    if (recording)
    {
        clip.clearNotesWithin ({ 4.0f * rs, juce::jmax (4.0f * rs, 4.0f * re) });

        if (re > 1.0f)
            clip.clearNotesWithin ({ 0.0f, juce::jmax (0.0f, 4.0f * (re - 1.0f)) });

        // Each match is written as soon as it is found, at the hit's own place: its frame's start
        // plus its onset within that frame. The note is due one reported latency after the hit.
        auto& c = o.correlator;

        for (int m = 0; m < c.getNumLastMatches(); ++m)
        {
            const int k = c.getLastMatch (m);
            auto* print = c.getPrint (k);

            if (print == nullptr)
                continue;

            const auto& record = print->matchHistory[(size_t) BeatCorrelator::stepAt (c.getLastMatchPosition())];
            float time = record.framePosition.load() + (record.lag.load() + (float) record.onsetOffset.load()) / loop;

            if (! std::isfinite (time))
                continue;

            time -= std::floor (time);
            const float q = quantised (time, grid);
            const float level = record.levelRatio.load();

            if (auto* row = clip.getBeatSequence (loNote + k))
                row->addNoteOn (4.0f * q, 0.125f, level);

            // The note sounds one latency after the hit, but never before one latency after the
            // start of the frame that found it: the latency covers only the audio from there on,
            // and a note due earlier would sound wherever the next host block happens to start.
            // The pattern keeps the hit's own place.
            int hitAt = (int) std::lround (time * loop) % length;

            if (RingRuns::wrap (start - hitAt, length) < length / 2)
                hitAt = start;

            const int due = (hitAt + latency) % length;
            o.noteQueue.push ({ (loNote + k) & 0x7f, velocityOf (level), due, frameEnd });
        }
    }

    // Sounding fingerprints whose band has decayed end their note; without recording only the
    // matcher hears of it, so that matching and learning go on.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto* print = o.correlator.getPrint (k);

        if (print == nullptr || ! print->sounding.load())
            continue;

        const float ratio = print->bandEnergy.load() / print->peakEnergy.load();

        if (! (std::isfinite (ratio) && ratio < 0.75f))
            continue;

        print->sounding = false;

        if (! recording)
            continue;

        const float q = quantised (re, grid);

        if (auto* row = clip.getBeatSequence (loNote + k))
        {
            const juce::ScopedLock rl (row->getLock());

            for (int e = row->getNumEvents(); --e >= 0;)
            {
                if (auto event = row->getEvent (e); event != nullptr && event->start <= 4.0f * q)
                {
                    event->end = 4.0f * q;
                    break;
                }
            }
        }

        // The note-off sounds at the end of the hop this frame stands for, not at the end of its
        // window: the notes go out in the order they were queued, and a hit found in the next
        // frame may lie before this frame's end; its note must not wait behind this note-off.
        const int due = ((start + (int) std::lround (hop)) % length + latency) % length;
        o.noteQueue.push ({ (loNote + k) & 0x7f, 0, due, frameEnd });
    }
}

//==============================================================================
std::optional<bool> GrooveKilnProc::refreshFrame (int i)
{
    const juce::ScopedLock sl (frames.getLock());
    const int count = frames.size();

    if (count == 0)
        return false;

    auto* f = frames[i];
    auto* g = frames[(i - 1 + count) % count];
    const int n = spectrumFFT.getFFTSize();

    if (f == nullptr || g == nullptr || f->bins.size() != n)
        return false;

    const auto& record = spectrumFFT.recordBuffer;
    const int length = juce::jmin (loopLength.load(), record.getNumSamples());

    if (length <= 0)
        return false;

    const int start = (int) ((float) i * spectrumFFT.hop.load());

    f->clear();
    f->position = (float) start / (float) length;
    f->length = (float) n / (float) length;

    auto* samples = f->samples.getRawDataPointer();

    // The frame and the stretch before it that the onset envelope runs over, copied while that
    // stretch is announced, so that the audio thread never writes into what is being read.
    const int window = f->samples.size() / 2;
    const int leadIn = juce::jmin (window, juce::jmax (0, length - window));
    const int settle = envelopeLeadIn + samplesIn (repeatSpanSeconds, getSampleRate());
    const int warmUp = length > window + leadIn + settle ? settle : 0;
    const int before = leadIn + warmUp;
    frameLeadIn.resize (before);
    frameOnsetReach = leadIn;

    {
        const int first = ((start - before) % length + length) % length;
        const auto region = packRegion (first, juce::jmin (length, before + n));
        recordReading.store (region);

        // What the recording holds is read only once the stretch is announced: the audio thread
        // may have restarted it meanwhile. Before the recording's start the frame's lead-in is
        // silence, whatever older audio lies there.
        const auto span = getRecordSpan();
        const int frameStart = start % length;

        if (regionsOverlap (recordWriting.load(), region, length) || ! span.holds (frameStart, n, length))
        {
            recordReading.store (0);
            return std::nullopt;
        }

        const int spanFirst = ((span.end - span.recorded) % length + length) % length;
        const int heldBefore = span.recorded >= length ? before
                                                        : juce::jmin (before, ((frameStart - spanFirst) % length + length) % length);

        // A recording begun in the middle of a sound: the silence before its start was never
        // heard, and the envelope rising out of it is no hit. The hit is looked for only where the
        // envelope has followed the recording for its lead-in.
        if (span.recorded < length && continuedGeneration.load() == span.generation)
            frameOnsetReach = juce::jlimit (0, leadIn, heldBefore - envelopeLeadIn);

        for (int j = 0; j < n; ++j)
            samples[j] = monoAt (record, (start + j) % length);

        for (int j = 0; j < before; ++j)
            frameLeadIn.set (j, j >= before - heldBefore ? monoAt (record, (first + j) % length) : 0.0f);

        recordReading.store (0);
    }

    f->isEmpty = false;

    const float rate = (float) getSampleRate();

    spectrumFFT.calculateFrameSpectrum (f);
    f->refreshFlux (*g);
    f->calculateMelSpectrum (FFT_Frame::numMelBands, rate);

    mfccFFT.setResolution (256, true);
    f->calculateMFCC (&mfccFFT, f->mel, false);

    if (f->mel.size() == g->mel.size() && f->melChange.size() == f->mel.size())
    {
        for (int b = 0; b < f->mel.size(); ++b)
            f->melChange.set (b, f->mel.getUnchecked (b) - g->mel.getUnchecked (b));

        // Nothing in the analysis reads the change's flatness: a view takes it (refreshViewStats).
        FFT_Frame::refreshStats (f->melChange, f->melChangeStats, false);
    }

    mfccFFT.setResolution (256, true);
    f->calculateMFCC (&mfccFFT, f->melChange, true);

    return parameterValue (varThresholdIndex) <= f->melStats.flatnessDb
        && parameterValue (magThresholdIndex) <= f->melChangeStats.positiveLevelDb;
}

void GrooveKilnProc::updateOnsetState (int i, bool isOnset)
{
    const juce::ScopedLock sl (frames.getLock());
    const juce::ScopedLock pl (fingerprintLock);
    const int count = frames.size();

    if (count == 0)
        return;

    auto* f = frames[i];
    auto* g = frames[(i - 1 + count) % count];

    if (f == nullptr || g == nullptr)
        return;

    auto& c = correlator;
    const int newStep = ((int) std::ceil ((double) i / count * numSteps) + 1) % numSteps;

    if (c.currentStep != newStep)
    {
        const bool carried = c.onsetSteps[(size_t) c.currentStep];

        for (int s = c.currentStep; s != newStep; s = (s + 1) % numSteps)
        {
            c.onsetSteps[(size_t) s] = carried;

            for (int k = 0; k < BeatCorrelator::numPrints; ++k)
                if (auto* print = c.getPrint (k))
                    print->matchHistory[(size_t) s].matched = false;
        }
    }

    c.currentStep = newStep;
    c.onsetSteps[(size_t) newStep] = isOnset;
    c.clearLastMatches();

    if (! isOnset)
    {
        if (c.onsetRun == 1)
            c.processOnsetFrame (*g);

        c.onsetRun = 0;
    }
    else
    {
        ++c.onsetRun;

        {
            const ScopedFlushToZero noDenormals;
            const int before = frameLeadIn.size();
            const int leadIn = juce::jmin (before, frameOnsetReach);
            const int numSamples = juce::jmin (f->samples.size(), f->envelopeRise.size());

            // The smoothed power runs over the window before the frame first (copied with the
            // frame), so that a frame under a sustained sound starts from the envelope that sound
            // already has, and a hit the frame only caught the middle of is found where it began
            // (a negative offset).
            auto sampleAt = [&] (int j)
            {
                return j < 0 ? frameLeadIn.getUnchecked (before + j) : f->samples.getUnchecked (j);
            };

            float e = 0.0f, previous = 0.0f, steepest = 0.0f;
            onsetRises.resize (before + numSamples);
            auto* rises = onsetRises.getRawDataPointer() + before; // rises[j] for j from -before on

            for (int j = -before; j < numSamples; ++j)
            {
                const float x = sampleAt (j);
                e = x * x / 64.0f + (e - e / 64.0f);
                e = e + 0.1f - 0.1f;
                const float env = std::sqrt (e);
                const float rise = env - previous;
                previous = env;
                rises[j] = rise;

                if (j >= 0)
                    f->envelopeRise.set (j, rise);

                if (j >= -leadIn)
                    steepest = juce::jmax (steepest, rise);
            }

            // The hit starts at its first rise of at least half the steepest one: a low drum's
            // envelope rises again with every half-cycle, and its steepest rise can come tens of
            // milliseconds after the attack. A rise the envelope made as steeply just before is a
            // sustained sound's, not a hit's: a bass under the hits rises with each half-cycle, all
            // through the lead-in. A frame where every strong rise repeats one before it has its
            // hit placed at its start.
            const int span = samplesIn (repeatSpanSeconds, getSampleRate());
            const int gap = samplesIn (repeatGapSeconds, getSampleRate());
            ForwardWindowMax earlier (rises);
            int onsetAt = 0;

            for (int j = -leadIn; j < numSamples && steepest > 0.0f; ++j)
            {
                if (rises[j] < 0.5f * steepest)
                    continue;

                if (earlier.over (juce::jmax (-before, j - span), j - gap) < repeatRatio * rises[j])
                {
                    onsetAt = j;
                    break;
                }
            }

            f->onsetOffset = onsetAt;
        }

        f->isOnset = true;

        const int bands = g->melChange.size();

        if (c.onsetRun > 1 && bands > 0
            && std::abs (f->melChangeStats.powerCentroid - g->melChangeStats.powerCentroid) / (float) bands > 0.2f)
            c.onsetRun = 1;

        if (c.onsetRun == 1)
        {
            ++numOnsetsDetected;
            c.beginHit();
        }

        c.processOnsetFrame (*f);
    }

    // Band energies of the sounding fingerprints.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
    {
        auto* print = c.getPrint (k);

        if (print == nullptr || ! print->sounding.load())
            continue;

        const auto& stats = print->onsetFrame.melStats;
        const float centre = stats.centroid, spread = stats.spread;
        float energy = 0.0f;

        if (std::isfinite (centre) && std::isfinite (spread))
        {
            // Bands outside the array count 0.
            const float first = juce::jmax (0.0f, centre - spread);
            const float last = juce::jmin ((float) f->mel.size() - 1.0f, centre + spread);

            for (int b = (int) first; (float) b <= last; ++b)
                energy += f->mel.getUnchecked (b);
        }

        if (energy > print->peakEnergy.load())
            print->peakEnergy = energy;

        print->bandEnergy = energy;
    }
}
