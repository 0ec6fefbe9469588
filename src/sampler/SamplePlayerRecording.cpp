#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "core/MySharedData.h"

#include <cmath>

namespace
{
    constexpr int growthMargin = 100;           // samples that must stay free behind a block
    constexpr float stackRamp = 0.001f;         // stacking amount per written sample

    // The record reserve: the clip starts with room for this many measures, and the message
    // thread doubles it whenever fewer than reserveAheadMeasures are left, so the audio thread
    // always grows the recording in place.
    constexpr int initialReserveMeasures = 8;
    constexpr int reserveAheadMeasures = 4;

    float realValue (const MidiParam& p)
    {
        return p.param != nullptr ? p.param->getValue() : 0.0f;
    }

    bool isOn (const MidiParam& p)
    {
        return realValue (p) != 0.0f;
    }

    /** Stores `value` through updateValue when it differs, without notifying. */
    void setQuietly (MidiParam& p, float value)
    {
        if (realValue (p) != value)
            p.updateValue (p.convertTo0to1 (value), false, 0.0);
    }

    /** Sets a whole number, notifying, unless the stored value already rounds to it: the trip
        through 0..1 need not give the number back exactly, and the block must not set it anew
        every time. */
    void setWholeNumber (MidiParam& p, float value)
    {
        if (std::abs (realValue (p) - value) > 1.0e-3f)
            p.updateValue (p.convertTo0to1 (value), true, 0.0);
    }
} // namespace

//==============================================================================
void SamplePlayer::sendRecordingChange()
{
    if (MessageThreadNotifier::isThisTheMessageThread())
        sendChangeMessage();
    else
        recordHelper->handOver (LoopRecordHelper::changeJob);
}

//==============================================================================
void SamplePlayer::recordNewClip()
{
    // Emptying and sizing the clip allocate and wait for its lock: the message thread's work.
    if (! MessageThreadNotifier::isThisTheMessageThread())
    {
        recordHelper->handOver (LoopRecordHelper::newRecordingJob);
        return;
    }

    clip->clear();

    const int measure = getMeasureLength();
    clip->startRecordBuffer (measure, measure * initialReserveMeasures);

    stretcher.syncedLengthMeasures->setParamValue (1.0f);
    stretcher.tempoParam->setParamValue (1.0f);
    stretcher.speed->setParamValue (0.0f);
    stretcher.pitchSemis->setParamValue (0.0f);

    const bool looping = isOn (*stretcher.looping);
    int offset = 0;

    if (looping)
    {
        const auto position = sharedData->playHead.getPosition();
        double phase = 0.0;

        if (position.hasValue())
        {
            const auto signature = position->getTimeSignature();
            const double beatsPerBar = signature.hasValue() ? (double) juce::jlimit (2, 20, signature->numerator) : 2.0;
            phase = std::fmod (position->getPpqPosition().orFallback (0.0), beatsPerBar) / beatsPerBar;

            if (phase < 0.0 || phase >= 1.0 || (position->getBpm().hasValue() && *position->getBpm() == 0.0))
                phase = 0.0;
        }

        // One block before the host position, reckoned in single precision.
        const float hostBlock = (float) sharedData->deviceSetup.bufferSize;
        const int unwrapped = (int) ((float) phase * (float) measure - hostBlock + (float) measure);
        offset = ((unwrapped % measure) + measure) % measure;
    }

    recordStartOffset = offset;

    jumpReadPosition (offset);
    stretcher.setWritePosition ((float) offset);

    recording = true;

    if (looping)
    {
        playing = true;
        playRequested = true;
    }

    focus();
    sendChangeMessage();
}

void SamplePlayer::triggerStopRecording()
{
    if (stacking.load())
    {
        // Stacking onto a recording ends both where they are: nothing is cut or closed.
        recording = false;
        stacking = false;
    }
    else if (! recording.load())
    {
        // Nothing to stop: a pending stop without a recording would never end.
    }
    else if (isOn (*stretcher.looping))
    {
        stopRecordAtLoopEnd = true;

        if (transportState.exchange (RecordStopPending) != RecordStopPending)
            sendRecordingChange();
    }
    else
    {
        stopRecording();
    }

    audioNode.calculateCurrentVolume();
}

void SamplePlayer::stopRecording()
{
    recording = false;

    const int w = (int) stretcher.getWritePosition();

    if (isOn (*stretcher.looping))
    {
        const int measure = getMeasureLength();
        const int rem = w % measure;
        const int full = w - rem;
        bool closing = false;

        if (full > 0 && full < clip->getNumSamples())
        {
            const int loopLength = juce::jmax (measure, juce::roundToInt ((double) full / measure) * measure);
            recordHelper->fadeStart = recordStartOffset.load();
            recordHelper->recordedEnd = w;
            recordHelper->targetLength = loopLength;
            recordHelper->startClosing();
            closing = true;
        }

        // Less than a whole measure leaves the loop points as they were.
        if (full > 0)
            for (auto* point : loopPoints)
                point->setParamValue ((float) rem / (float) full);

        // Without a loop to close nothing else ends the pending stop.
        if (! closing)
            stopRecordAtLoopEnd = false;
    }
    else if (clip->getNumSamples() > w && w >= 0)
    {
        cutRecordingTo (w);
    }

    stretcher.setInputBuffer (&clip->getBuffer());

    if (stackAfterRecording.load())
    {
        setStacking (true);
        stackAfterRecording = false;
    }
}

void SamplePlayer::cutRecordingTo (int length)
{
    // Only the recording itself: a clip loaded or cleared since keeps its length.
    if (MessageThreadNotifier::isThisTheMessageThread())
    {
        // Here the reserve can be given back as well; the copy runs outside the clip lock.
        clip->cutRecording (length);
        return;
    }

    // Elsewhere only in place; a busy clip leaves the cut to the message thread.
    const juce::ScopedTryLock stl (clip->getLock());

    if (stl.isLocked() && (clip->getRecordCapacity() == 0 || clip->getNumSamples() <= length || clip->setLengthInReserve (length)))
        return;

    recordHelper->pendingCut = length;
    recordHelper->handOver (LoopRecordHelper::cutJob);
}

void SamplePlayer::setStacking (bool shouldStack)
{
    if (! shouldStack)
        recordHelper->withdraw (LoopRecordHelper::stackJob);

    if (shouldStack)
    {
        // The loader fills the buffer meanwhile: a request during a load is dropped.
        if (clip->isLoading())
            return;

        if (clip->getNumSamples() == 0)
        {
            // Rewriting the clip waits for its copies and takes its lock after them: never from
            // inside a block, which already holds the clip (even when a host runs blocks on the
            // message thread).
            if (! MessageThreadNotifier::isThisTheMessageThread() || (isAudioThread() && inLockedBlock))
            {
                recordHelper->handOver (LoopRecordHelper::stackJob);
                return;
            }

            // A one-measure loop of silence that stacking builds on.
            clip->makeSilence (getMeasureLength());
        }
    }

    if (recording.load())
    {
        stackAfterRecording = true;
        return;
    }

    if (shouldStack)
    {
        stretcher.setWritePosition (std::floor (stretcher.getReadPosition()));
        playing = true;
        playRequested = true;
    }

    stacking = shouldStack;

    // The host still hears of these updates; the adaptor must not take that echo for a user's
    // press (a "Record" notice while recording would stop the recording).
    const float shown = shouldStack ? 1.0f : 0.0f;

    for (auto i : { recordParam, stackParam })
    {
        if (realValue (*params[i]) != shown)
        {
            quietEcho[i == recordParam ? 0 : 1].store (shown);
            setQuietly (*params[i], shown);
        }
    }

    sendRecordingChange();
}

juce::String SamplePlayer::getTrackTitle() const
{
    const auto meta = getMetaTree();
    return meta.isValid() ? meta.getProperty ("title").toString() : getName();
}

//==============================================================================
void SamplePlayer::checkLoopRecordStop (int hostPosition, int measure, int numSamples, double advance)
{
    if (! recording.load() || ! stopRecordAtLoopEnd.load())
        return;

    const double lo = recordStartOffset.load() + measure / 16;
    const double hi = lo + numSamples * advance;
    const double q = hostPosition;

    // The window may run past the measure's end while the host position has wrapped.
    if ((lo <= q && q <= hi) || (hi >= measure && lo <= q + measure && q + measure <= hi))
        stopRecording();
}

void SamplePlayer::writeInputToClip (const juce::AudioBuffer<float>& input, int numSamples)
{
    if (numSamples <= 0 || input.getNumChannels() == 0)
        return;

    if (recording.load())
        recordInput (input, numSamples);
    else if ((stacking.load() || stackAmount > 0.0f) && isPlaying())
        stackInput (input, numSamples);
}

void SamplePlayer::recordInput (const juce::AudioBuffer<float>& input, int n)
{
    const int measure = getMeasureLength();
    const float wp = stretcher.getWritePosition();
    const int start = (int) wp;

    // The input goes into the reserve without the clip's lock, so a clip busy on another thread
    // (a save, the overview, the reserve's growth) loses nothing. A clip loaded or cleared
    // meanwhile no longer takes the recording's appends.
    if (start >= 0)
        clip->appendToRecording (input, start, n);

    if (const int capacity = clip->getRecordCapacity(); capacity > 0)
    {
        int needed = clip->getNumSamples();

        while (start + n + growthMargin >= needed)
            needed += measure;

        if (capacity - needed < reserveAheadMeasures * measure)
            recordHelper->wantCapacity (juce::jmax (2 * capacity, needed + initialReserveMeasures * measure));

        // The buffer's length and the overview follow under the lock; a busy clip catches up in
        // a later block.
        const juce::ScopedTryLock stl (clip->getLock());

        if (stl.isLocked() && ! clip->isLoading() && clip->getRecordCapacity() > 0)
        {
            const int length = clip->getNumSamples();

            if (needed > length && ! clip->setLengthInReserve (needed))
                clip->setLengthInReserve (juce::jmax (length, clip->getRecordCapacity()));

            clip->rebuildCacheRegion (start, 2 * n);
        }
    }

    const float measures = (float) ((start - recordStartOffset.load()) / measure + 1);
    setWholeNumber (*stretcher.syncedLengthMeasures, juce::jmin (measures, stretcher.syncedLengthMeasures->getCurrentRange().end));

    stretcher.setWritePosition (wp + (float) n);
}

void SamplePlayer::keepWritePositionInStep (int n) noexcept
{
    const float wp = stretcher.getWritePosition();

    if (recording.load())
    {
        stretcher.setWritePosition (wp + (float) n);
    }
    else if (stacking.load() && playing.load() && clipLength.load() > 0)
    {
        const float length = (float) clipLength.load();
        const float m = (float) n * realValue (*stretcher.tempoParam);

        if (m > 0.0f)
            stretcher.setWritePosition (std::fmod (std::fmod (wp + m, length) + length, length));
    }
}

void SamplePlayer::stackInput (const juce::AudioBuffer<float>& input, int n)
{
    const float m = (float) n * realValue (*stretcher.tempoParam);

    if (! (m > 0.0f))
        return;

    const bool wasStacking = stacking.load();
    const float decay = realValue (*params[stackDecayParam]) / 100.0f;
    const float wp = stretcher.getWritePosition();
    int length = 0;

    {
        const juce::ScopedTryLock stl (clip->getLock());

        // Not while a copy reads the samples outside the lock (a save, the overview): the block's
        // stacking waits, as it does for a busy lock.
        if (stl.isLocked() && ! clip->isLoading())
        {
            auto& buffer = clip->getBuffer();
            length = buffer.getNumSamples();

            if (length > 0 && ! clip->isBeingCopied())
            {
                float* left = buffer.getWritePointer (0);
                float* right = buffer.getWritePointer (1);
                const float* inLeft = input.getReadPointer (0);
                const float* inRight = input.getReadPointer (juce::jmin (1, input.getNumChannels() - 1));
                const int base = (int) wp + length;

                for (int s = 0; (float) s < m; ++s)
                {
                    const int d = ((base + s) % length + length) % length;
                    const float u = ((float) s / m) * (float) n;
                    const int i0 = juce::jlimit (0, n - 1, (int) u);
                    const int i1 = juce::jlimit (0, n - 1, (int) u + 1);
                    const float frac = u - (float) (int) u;

                    stackAmount = wasStacking ? juce::jmin (1.0f, stackAmount + stackRamp)
                                              : juce::jmax (0.0f, stackAmount - stackRamp);

                    const float keep = wasStacking ? 1.0f - (1.0f - decay) * stackAmount : 1.0f;

                    left[d] = left[d] * keep + (inLeft[i0] + (inLeft[i1] - inLeft[i0]) * frac) * stackAmount;
                    right[d] = right[d] * keep + (inRight[i0] + (inRight[i1] - inRight[i0]) * frac) * stackAmount;
                }

                clip->rebuildCacheRegion ((int) wp, (int) (10.0f * m));
            }
        }
    }

    if (length == 0)
        length = clip->getNumSamples();

    if (length > 0)
        stretcher.setWritePosition (std::fmod (std::fmod (wp + m, (float) length) + (float) length, (float) length));
}
