#include "bpmShifter.h"

#include "core/MySharedData.h"

#include <cmath>

namespace
{
    constexpr int windowBlocks = 16;
    constexpr double fadeInSeconds = 0.02;
    constexpr float lowestTempo = 0.0125f;
    constexpr float highestTempo = 8.0f;

    // SoundTouch is fed in stretches of at most this many samples (fewer when it needs little).
    constexpr int feedChunk = 256;
    constexpr int smallestFeed = 32;

    // The stretch factors t / P at the ends of the "Tempo" (0.125..8) and "Pitch" (-12..12) ranges.
    constexpr double smallestStretch = 0.125 / 2.0;
    constexpr double largestStretch = 8.0 * 2.0;

    // A render gives up (leaving the rest of the block silent) rather than loop without end.
    constexpr int mostFeedsPerRender = 4096;

    std::unique_ptr<MidiParam> makeParam (const juce::String& name, juce::NormalisableRange<float> range, float initial)
    {
        auto p = std::make_unique<MidiParam> (name, range);
        p->param->setStoredValue (initial);
        p->setDefaultValue (initial);
        return p;
    }

    void makePitchParam (MidiParam& p, float limit, bool quantised)
    {
        p.setQProps (ParameterValueObject::pitch, { -limit, limit }, 0);
        p.setUnits ("semis");

        if (quantised)
            p.param->setPitchQuant (MusicalScales::Semitones);
    }

    /** Runs f under the lock: at once when the lock is free or already held by this thread (the
        audio thread's own render), otherwise after waiting for it (other threads only). */
    template <typename Function>
    void underLock (juce::CriticalSection& lock, Function&& f)
    {
        const juce::ScopedTryLock stl (lock);

        if (stl.isLocked())
        {
            f();
            return;
        }

        const juce::ScopedLock sl (lock);
        f();
    }
} // namespace

//==============================================================================
void BPMShifter::GainRamp::restart() noexcept
{
    if (rampLength <= 0)
    {
        current = target = 1.0f;
        samplesLeft = 0;
        step = 0.0f;
        return;
    }

    current = 0.0f;
    target = 1.0f;
    samplesLeft = rampLength;
    step = 1.0f / (float) rampLength;
}

float BPMShifter::GainRamp::advance (int n) noexcept
{
    if (n >= samplesLeft)
    {
        current = target;
        samplesLeft = 0;
    }
    else
    {
        current += (float) n * step;
        samplesLeft -= n;
    }

    return current;
}

//==============================================================================
BPMShifter::BPMShifter()
{
    looping = makeParam ("looping", { 0.0f, 1.0f }, 0.0f);
    freq = makeParam ("Freq", { -64.0f, 64.0f }, 1.0f);
    syncedLengthMeasures = makeParam ("syncedLength_Measures", { 0.125f, 32.0f }, 1.0f);
    tempoParam = makeParam ("Tempo", { 0.125f, 8.0f, 0.0f, 0.4f }, 1.0f);
    pitchSemis = makeParam ("PitchSemis", { -12.0f, 12.0f }, 0.0f);
    pitchSemis->setName ("Pitch");
    makePitchParam (*pitchSemis, 12.0f, true);
    key = makeParam ("Key", { -24.0f, 24.0f }, 0.0f);
    makePitchParam (*key, 24.0f, true);
    speed = makeParam ("Speed", { -24.0f, 24.0f }, 0.0f);
    makePitchParam (*speed, 24.0f, false);
    syncLock = makeParam ("sync lock", { 0.0f, 1.0f }, 0.0f);

    for (auto* p : listenedParams())
        p->param->add_PVO_Listener (this);

    setRate (1.0);
    setPitch (1.0);
    setTempo (1.0);
    setSampleRate (44100);
    setChannels (2);
    setSetting (SETTING_USE_AA_FILTER, 1);
    setSetting (SETTING_SEQUENCE_MS, 2); // a fixed length: the automatic choice is off
}

BPMShifter::~BPMShifter()
{
    for (auto* p : listenedParams())
        p->param->remove_PVO_Listener (this);
}

std::array<MidiParam*, 6> BPMShifter::listenedParams() const
{
    return { freq.get(), syncedLengthMeasures.get(), tempoParam.get(), pitchSemis.get(), key.get(), speed.get() };
}

void BPMShifter::prepare (double sampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (stretcherLock);

    setSampleRate ((uint) sampleRate);
    envelope.setSampleRate ((int) sampleRate);
    resampler.prepareToPlay ((int) sampleRate);
    feedResampler.prepareToPlay ((int) sampleRate);
    maximumBlock = juce::jmax (1, maximumBlockSize);
    // At least room for one sample at the fastest speed ("Freq" 64 at "Speed" +24: 256), so
    // that even the shortest blocks split into runs that fit.
    windowRoom = juce::jmax (windowBlocks * maximumBlock, 1024);
    windowBuffer.setSize (2, windowRoom, false, true, true);
    runSpeeds.ensureStorageAllocated (maximumBlock);
    jumpFader.prepare (sampleRate);
    jumpGain.rampLength = (int) std::floor (fadeInSeconds * sampleRate);
    jumpGain.restart();

    feedWindow.setSize (2, windowBlocks * juce::jmax (maximumBlock, feedChunk), false, true, false);
    feedBlock.setSize (2, feedChunk, false, true, false);
    feedSpeeds.resize (feedChunk);
    stretchTail.setSize (2, juce::jmax (1, jumpFader.getFadeLength()), false, true, false);
    tailLeft = 0;
    interleaved.assign ((size_t) (2 * juce::jmax (maximumBlock, feedChunk, stretchTail.getNumSamples())), 0.0f);

    // SoundTouch's pipes grow on demand. Run them once at both ends of the stretch range, the
    // way the render feeds them, so that they are as large as rendering will ever need.
    for (const double stretch : { largestStretch, smallestStretch })
    {
        soundtouch::SoundTouch::setTempo (stretch);
        soundtouch::SoundTouch::clear();

        for (int block = 0; block < 8; ++block)
        {
            for (int got = 0; got < maximumBlock;)
            {
                if (numSamples() == 0)
                {
                    std::fill (interleaved.begin(), interleaved.begin() + 2 * feedChunk, 0.0f);
                    putSamples (interleaved.data(), (uint) feedChunk);
                }
                else
                {
                    got += (int) receiveSamples (interleaved.data(), (uint) juce::jmin (maximumBlock - got, (int) interleaved.size() / 2));
                }
            }
        }
    }

    soundtouch::SoundTouch::clear();
    appliedStretch = getEffectiveTempo();
    soundtouch::SoundTouch::setTempo (appliedStretch);
    renderedSinceJump = false;
}

//==============================================================================
void BPMShifter::PVO_Changed (ParameterValueObject& changed)
{
    const auto position = sharedData->playHead.getPosition();
    const double hostBpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;

    if (hostBpm <= 0.0)
        return;

    // Only the controls are stored here; the render hands them to SoundTouch under the lock.
    if (&changed == tempoParam->param.get())
    {
        float t = changed.getValue();

        if (t > highestTempo || t < lowestTempo)
            return;

        if (std::abs (t - 1.0f) < 0.00001f)
            t = 1.0f;

        tempoControl.store ((double) t, std::memory_order_relaxed);
    }
    else if (&changed == pitchSemis->param.get())
    {
        const double semis = (double) changed.getValue();
        pitchRatio.store (std::exp (0.69314718056 * semis / 12.0), std::memory_order_relaxed);
    }
}

void BPMShifter::clear()
{
    underLock (stretcherLock, [this]
    {
        soundtouch::SoundTouch::clear();
        renderedSinceJump = false;
        tailLeft = 0;
    });
}

void BPMShifter::setReadPosition (float p) noexcept
{
    readPosition.store (p, std::memory_order_relaxed);
    positionSets.fetch_add (1, std::memory_order_release);
}

void BPMShifter::followPositionSets() noexcept
{
    const auto sets = positionSets.load (std::memory_order_acquire);

    if (sets == positionSetsSeen)
        return;

    // Placed from outside: nothing rendered since belongs to it, and no stream leads to it.
    positionSetsSeen = sets;
    pendingMovement = 0.0;
    renderedInBlock = 0;
    renderedSinceJump = false;
}

void BPMShifter::setInputBuffer (juce::AudioBuffer<float>* buffer)
{
    if (buffer == inputBuffer)
        return;

    underLock (stretcherLock, [this, buffer]
    {
        inputBuffer = buffer;

        const auto reset = [] (MidiParam& p, float value)
        {
            if (p.param->getValue() != value)
                p.updateValue (p.convertTo0to1 (value), true, 0.0);
        };

        reset (*freq, 1.0f);
        reset (*tempoParam, 1.0f);
        reset (*pitchSemis, 0.0f);
        readPosition = -1.0f;
        pendingMovement = 0.0;
        wrapLength = 0;
        clear();
    });
}

//==============================================================================
void BPMShifter::getBlock (juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample)
{
    const int n = juce::jmin (speeds.size(), out.getNumSamples() - startSample);

    // A run's window spans the clip samples its speeds cover, plus the interpolation's edges.
    const double reach = (double) windowRoom - 4.0;
    double covered = 0.0;

    for (int k = 0; k < n; ++k)
        covered += std::abs ((double) speeds.getUnchecked (k));

    if (covered <= reach || n <= 1 || n > maximumBlock)
        return renderRun (speeds, out, startSample);

    // Too fast for one window: runs that each fit, one after the other.
    for (int from = 0; from < n;)
    {
        runSpeeds.clearQuick();
        double span = 0.0;

        for (int k = from; k < n; ++k)
        {
            const double s = std::abs ((double) speeds.getUnchecked (k));

            if (span + s > reach && runSpeeds.size() > 0)
                break;

            span += s;
            runSpeeds.add (speeds.getUnchecked (k));
        }

        renderRun (runSpeeds, out, startSample + from);
        from += runSpeeds.size();
    }
}

void BPMShifter::renderRun (const juce::Array<float>& speeds, juce::AudioBuffer<float>& out, int startSample)
{
    if (inputBuffer == nullptr || inputBuffer->getNumChannels() == 0)
        return;

    followPositionSets();

    const int n = juce::jmin (speeds.size(), out.getNumSamples() - startSample);

    if (n <= 0)
        return;

    double sum = 0.0;
    bool moving = false;

    for (int k = 0; k < n; ++k)
    {
        sum += (double) speeds.getUnchecked (k);
        moving = moving || speeds.getUnchecked (k) != 0.0f;
    }

    // The controls as this render sees them, whatever another thread does meanwhile.
    renderTempo = getTempoControl();
    renderRatio = getEffectiveRate();
    const bool stretch = renderTempo != 1.0 || renderRatio != 1.0;
    const double tempoFactor = stretch ? renderTempo : 1.0;
    const double position = (double) readPosition.load (std::memory_order_relaxed) + pendingMovement;
    juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), juce::jmin (2, out.getNumChannels()), startSample, n);

    // Into or out of the stretched render: a crossfade at the position being heard, like a jump
    // that does not retrigger the envelope.
    if (renderedSinceJump && stretch != stretchedLast)
    {
        const float first = speeds.getUnchecked (0);

        if (stretchedLast)
            takeStretchTail (1.0f, first);
        else
            jumpFader.addFade (position - (double) first, *inputBuffer, 1.0f, first, 0);

        jumpGain.restart();
        renderedSinceJump = false;
    }

    if (stretch)
        renderStretched (speeds, view, position);
    else
        renderDirect (speeds, view, position);

    stretchedLast = stretch;
    pendingMovement += sum * tempoFactor;
    renderedInBlock += n;

    renderedSinceJump = renderedSinceJump || moving;
}

void BPMShifter::renderDirect (const juce::Array<float>& speeds, juce::AudioBuffer<float>& view, double readFrom)
{
    const int n = view.getNumSamples();
    const float position = (float) readFrom;
    const float frac = std::fmod (position, 1.0f);

    float c = frac, lo = frac, hi = frac;

    for (int k = 0; k < n; ++k)
    {
        c += speeds.getUnchecked (k);
        lo = juce::jmin (lo, c);
        hi = juce::jmax (hi, c);
    }

    // Standing still renders nothing (a pending tail of the stretched render still plays out).
    const auto renderNothing = [&]
    {
        if (tailLeft > 0)
            mixStretchTail (view);
    };

    if (lo == hi)
        return renderNothing();

    const int windowLength = (int) std::ceil (hi) - (int) std::floor (lo) + 1;
    const int windowStart = (int) (position - frac) + (int) std::floor (lo);

    // Every sample of the window is written below: nothing of the old content is needed, and
    // keeping it would reallocate whenever the window grows past its last length.
    const auto sizeWindow = [&] { windowBuffer.setSize (2, windowLength, false, false, true); };

    if (loopsAcrossSeam())
    {
        // A loop reads on across its seam, as the stretched render does.
        sizeWindow();
        fillWindow (windowBuffer, windowStart, windowLength);

        const float g0 = jumpGain.current;
        const float g1 = jumpGain.advance (windowLength);

        for (int ch = 0; ch < 2; ++ch)
            windowBuffer.applyGainRamp (ch, 0, windowLength, g0, g1);
    }
    else
    {
        if (windowStart < -windowLength)
            return renderNothing();

        const int sourceLength = inputBuffer->getNumSamples();
        const int destination = juce::jmax (-windowStart, 0);
        const int sourceStart = juce::jmax (windowStart, 0);
        const int count = juce::jmin (windowLength + juce::jmin (windowStart, 0), sourceLength - sourceStart);

        if (count <= 0)
            return renderNothing();

        sizeWindow();

        const float g0 = jumpGain.current;
        const float g1 = jumpGain.advance (count);
        const int lastInputChannel = inputBuffer->getNumChannels() - 1;

        for (int ch = 0; ch < 2; ++ch)
        {
            // What lies outside the clip is silence.
            if (destination > 0)
                windowBuffer.clear (ch, 0, destination);

            if (destination + count < windowLength)
                windowBuffer.clear (ch, destination + count, windowLength - destination - count);

            windowBuffer.copyFromWithRamp (ch, destination, inputBuffer->getReadPointer (juce::jmin (ch, lastInputChannel), sourceStart),
                                           count, g0, g1);
        }
    }

    view.setNotClear();
    resampler.resample_Using_Freq_Array (&windowBuffer, view, speeds, frac - std::floor (lo));
    mixStretchTail (view);
    jumpFader.processFades (view);
    envelope.applyToBlock (view);
}

//==============================================================================
void BPMShifter::applyControlsToSoundTouch()
{
    const double stretch = renderTempo / renderRatio;

    if (stretch != appliedStretch)
    {
        soundtouch::SoundTouch::setTempo (stretch);
        appliedStretch = stretch;
    }
}

void BPMShifter::restartStretch (double position, float firstSpeed)
{
    soundtouch::SoundTouch::clear();
    feedResampler.resetFilters();

    // Once running, SoundTouch's output at sample o comes from about o x stretch + lead of what
    // it was fed, the lead being (2 - stretch) output sequences, and some more when slowing
    // down, where its seek window is longer (measured). Feeding from that far before the
    // position makes its output start with the position itself.
    const double stretch = appliedStretch;
    const double sequence = (double) getSetting (SETTING_NOMINAL_OUTPUT_SEQUENCE);
    const double lead = sequence * ((2.0 - stretch) + 0.5 * juce::jmax (0.0, 1.0 - stretch));

    feedPosition = wrapFeedPosition (position - lead * (double) firstSpeed * renderRatio);
}

double BPMShifter::wrapFeedPosition (double p) const noexcept
{
    const int length = wrapLength > 0 ? wrapLength : inputBuffer->getNumSamples();

    if (looping->param->getValue() == 0.0f || length <= 0)
        return p;

    p = std::fmod (p, (double) length);
    return p < 0.0 ? p + length : p;
}

void BPMShifter::renderStretched (const juce::Array<float>& speeds, juce::AudioBuffer<float>& view, double position)
{
    const int n = view.getNumSamples();
    bool moving = false;

    for (int k = 0; k < n && ! moving; ++k)
        moving = speeds.getUnchecked (k) != 0.0f;

    if (! moving)
    {
        if (tailLeft > 0)
            mixStretchTail (view);

        return;
    }

    applyControlsToSoundTouch();

    // From a jump (or the start of this render) on, SoundTouch is fed from the position being
    // heard, as far as the block needs: its output starts with that position.
    if (! renderedSinceJump)
        restartStretch (position, speeds.getUnchecked (0));

    view.setNotClear();
    const int numChannels = view.getNumChannels();
    const int capacity = (int) interleaved.size() / 2;
    int feeds = 0;

    for (int done = 0; done < n;)
    {
        const int ready = (int) numSamples();

        if (ready == 0)
        {
            if (++feeds > mostFeedsPerRender)
                break;

            feedSoundTouch (speeds.begin(), n, done, n - done);
            continue;
        }

        const int r = (int) receiveSamples (interleaved.data(), (uint) juce::jmin (n - done, ready, capacity));
        const float g0 = jumpGain.current;
        const float g1 = jumpGain.advance (r);
        const float step = (g1 - g0) / (float) r;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* dst = view.getWritePointer (ch, done);

            for (int i = 0; i < r; ++i)
                dst[i] += interleaved[(size_t) (2 * i + ch)] * (g0 + step * (float) i);
        }

        done += r;
    }

    mixStretchTail (view);
    jumpFader.processFades (view);
    envelope.applyToBlock (view);
}

void BPMShifter::feedSoundTouch (const float* speeds, int numSpeeds, int outputIndex, int outputsWanted)
{
    const double stretch = appliedStretch;
    const float ratio = (float) renderRatio;
    int c = juce::jlimit (smallestFeed, feedChunk, (int) std::ceil ((double) outputsWanted * stretch) + 1);
    float fastest = 0.0f;

    for (int j = 0; j < c; ++j)
    {
        const int k = juce::jmin (numSpeeds - 1, outputIndex + (int) ((double) j / stretch));
        const float v = speeds[k] * ratio;
        feedSpeeds.setUnchecked (j, v);
        fastest = juce::jmax (fastest, std::abs (v));
    }

    // Fast reading takes fewer samples at a time, so the window always fits what was prepared.
    const int room = feedWindow.getNumSamples() - 4;

    if ((float) c * fastest > (float) room)
        c = juce::jmax (1, (int) ((float) room / fastest));

    const double whole = std::floor (feedPosition);
    const float frac = (float) (feedPosition - whole);
    float at = frac, lo = frac, hi = frac;
    double moved = 0.0;

    for (int j = 0; j < c; ++j)
    {
        const float v = feedSpeeds.getUnchecked (j);
        at += v;
        moved += (double) v;
        lo = juce::jmin (lo, at);
        hi = juce::jmax (hi, at);
    }

    const int windowLength = (int) std::ceil (hi) - (int) std::floor (lo) + 1;
    fillWindow (feedWindow, (int) whole + (int) std::floor (lo), windowLength);

    juce::AudioBuffer<float> source (feedWindow.getArrayOfWritePointers(), 2, 0, windowLength);
    juce::AudioBuffer<float> dest (feedBlock.getArrayOfWritePointers(), 2, 0, c);
    dest.clear();
    feedResampler.resample_Using_Freq_Array (&source, dest, feedSpeeds, frac - std::floor (lo));

    const float* left = dest.getReadPointer (0);
    const float* right = dest.getReadPointer (1);

    for (int j = 0; j < c; ++j)
    {
        interleaved[(size_t) (2 * j)] = left[j];
        interleaved[(size_t) (2 * j + 1)] = right[j];
    }

    putSamples (interleaved.data(), (uint) c);

    feedPosition = wrapFeedPosition (feedPosition + moved);
}

int BPMShifter::getLoopLength() const noexcept
{
    const int sourceLength = inputBuffer->getNumSamples();
    return juce::jmin (wrapLength > 0 ? wrapLength : sourceLength, sourceLength);
}

bool BPMShifter::loopsAcrossSeam() const noexcept
{
    return looping->param->getValue() != 0.0f && getLoopLength() > 0;
}

void BPMShifter::fillWindow (juce::AudioBuffer<float>& window, int start, int length) const
{
    const int sourceLength = juce::jlimit (0, inputBuffer->getNumSamples(), readLimit);
    const int lastInputChannel = inputBuffer->getNumChannels() - 1;
    const int loopLength = getLoopLength();
    const bool wraps = loopsAcrossSeam();

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = inputBuffer->getReadPointer (juce::jmin (ch, lastInputChannel));
        float* dst = window.getWritePointer (ch);

        if (wraps)
        {
            // A loop reads on across its seam.
            int from = ((start % loopLength) + loopLength) % loopLength;

            for (int done = 0; done < length;)
            {
                const int run = juce::jmin (length - done, loopLength - from);
                const int kept = juce::jlimit (0, run, sourceLength - from);
                juce::FloatVectorOperations::copy (dst + done, src + from, kept);
                juce::FloatVectorOperations::clear (dst + done + kept, run - kept);
                done += run;
                from = 0;
            }

            continue;
        }

        // Outside the clip is silence.
        const int first = juce::jlimit (0, length, -start);
        const int last = juce::jlimit (first, length, sourceLength - start);

        juce::FloatVectorOperations::clear (dst, first);

        if (last > first)
            juce::FloatVectorOperations::copy (dst + first, src + start + first, last - first);

        juce::FloatVectorOperations::clear (dst + last, length - last);
    }
}

void BPMShifter::takeStretchTail (float startGain, float tailSpeed)
{
    const int length = stretchTail.getNumSamples();
    const int capacity = (int) interleaved.size() / 2;
    const float speeds[] = { tailSpeed };
    int feeds = 0, done = 0;

    if (tailSpeed != 0.0f)
    {
        while (done < length)
        {
            const int ready = (int) numSamples();

            if (ready == 0)
            {
                if (++feeds > mostFeedsPerRender)
                    break;

                feedSoundTouch (speeds, 1, 0, length - done);
                continue;
            }

            const int r = (int) receiveSamples (interleaved.data(), (uint) juce::jmin (length - done, ready, capacity));

            for (int ch = 0; ch < 2; ++ch)
            {
                float* dst = stretchTail.getWritePointer (ch, done);

                for (int i = 0; i < r; ++i)
                    dst[i] = interleaved[(size_t) (2 * i + ch)] * startGain * (1.0f - (float) (done + i) / (float) length);
            }

            done += r;
        }
    }

    stretchTail.clear (done, length - done);
    tailStart = 0;
    tailLeft = length;
}

void BPMShifter::mixStretchTail (juce::AudioBuffer<float>& view)
{
    const int m = juce::jmin (tailLeft, view.getNumSamples());

    if (m <= 0)
        return;

    view.setNotClear();

    for (int ch = 0; ch < view.getNumChannels(); ++ch)
        view.addFrom (ch, 0, stretchTail, ch, tailStart, m);

    tailStart += m;
    tailLeft -= m;
}

//==============================================================================
void BPMShifter::resetToPosition (double newPosition, double blockOffset, float fadeSpeed, int readable)
{
    underLock (stretcherLock, [&] { jumpLocked (newPosition, blockOffset, fadeSpeed, readable); });
}

void BPMShifter::jumpLocked (double newPosition, double blockOffset, float fadeSpeed, int readable)
{
    if (newPosition != 0.0 && (float) newPosition == readPosition.load())
        return;

    followPositionSets();
    const double heard = (double) readPosition.load() + pendingMovement;
    const float level = envelope.level.load();

    // The old stream's tail: SoundTouch's own continuation while it is running, else a direct
    // read. The fader reads its first sample one step after the position it is given: one step
    // back, and the tail's first sample is exactly the one the old position would have played
    // next, at the jump itself. (A tail begun a sample earlier would write into a span already
    // mixed, where it would come round again half a second later.) It starts where the next
    // render does, which is the jump's offset in the block.
    // Beyond `readable` a recording may be appending meanwhile: the tail does not read there.
    {
        const juce::ScopedValueSetter<int> limit (readLimit, readable);

        if (renderedSinceJump && stretchedLast)
            takeStretchTail (level, fadeSpeed);
        else if (inputBuffer != nullptr)
            jumpFader.addFade (heard - (double) fadeSpeed, *inputBuffer, level, fadeSpeed,
                               juce::jmax (0, (int) blockOffset - renderedInBlock), readable);
    }

    envelope.phaseStartLevel = level;
    envelope.phase = ADSR_Generator::Attack;
    envelope.noteActive = true;
    envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();

    jumpGain.restart();

    readPosition = (float) newPosition;
    writePosition = (float) newPosition;
    pendingMovement = 0.0;
    renderedSinceJump = false;
}

void BPMShifter::advanceReadPosition (double sumOfSpeeds, bool wrap, int clipLength) noexcept
{
    // The stage moves by what it rendered since the position was set. That is the deck's sum
    // (times t when stretched) except after a jump that changed nothing, whose block the deck
    // counts from the jump on while the render went on through it.
    juce::ignoreUnused (sumOfSpeeds);
    followPositionSets();

    double p = (double) readPosition.load() + pendingMovement;

    if (wrap && clipLength > 0)
    {
        wrapLength = clipLength;
        p = std::fmod (p + clipLength, (double) clipLength);
    }

    readPosition = (float) p;
    pendingMovement = 0.0;
    renderedInBlock = 0;
}
