// The deck's block: its preparation, the trigger points turned into jumps and toggles at their
// offsets within the block, the loop's entrance and exit on the host measure, the render through
// the stretcher, the sync of its tempo to the host, the strip and the chain.

#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "SamplePlayerAdaptors.h"
#include "core/MySharedData.h"

#include <cmath>

namespace
{
    constexpr double rateSmoothing = 0.5;
    constexpr float syncTolerance = 0.01f;
    constexpr juce::uint32 doublePressMs = 299;
    constexpr juce::uint32 holdFromMs = 2001, holdToMs = 2499;
    constexpr int latestLatePoint = -10000;

    /** Appends speeds[from .. to) to into, within into's reserved room. */
    void copySpeeds (const juce::Array<float>& speeds, int from, int to, juce::Array<float>& into)
    {
        into.clearQuick();

        for (int i = from; i < to; ++i)
            into.add (speeds.getUnchecked (i));
    }

    double sumOf (const juce::Array<float>& speeds)
    {
        double sum = 0.0;

        for (auto s : speeds)
            sum += s;

        return sum;
    }
} // namespace

//==============================================================================
void SamplePlayer::prepareToPlay_internal (double newSampleRate, int maximumBlockSize)
{
    const int block = juce::jmax (1, maximumBlockSize);

    stretcher.prepare (newSampleRate, block);

    // Blocks never grow these: ten block lengths of room.
    for (auto* speeds : { &rateCurve, &rateHead, &rateTail })
        speeds->ensureStorageAllocated (10 * block);

    learnScratch.ensureSize (4096);

    if (auto* chain = findEffectsHost())
        chain->prepareChain (newSampleRate, block);

    // A clip read, or being read, at another rate comes at the new one.
    if (clip->setSampleRateAndReload (newSampleRate))
        clipLength = 0;
}

//==============================================================================
void SamplePlayer::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    audioThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    struct InsideBlock
    {
        explicit InsideBlock (std::atomic<bool>& f) : flag (f)  { flag = true; }
        ~InsideBlock()                                          { flag = false; }
        std::atomic<bool>& flag;
    } inside (insideBlock);

    auto& strip = audioNode.audioBuffer;
    const int n = buffer.getNumSamples();

    // A clip being loaded keeps the deck silent rather than reading a buffer that changes.
    if (clip->isLoading())
    {
        strip.clear();
        buffer.clear();
        return;
    }

    if (n == 0 || getPlayHead() == nullptr)
        return;

    // A block longer than prepared has no room in the strip: silence, not the last block again.
    if (strip.getNumSamples() < n)
    {
        strip.clear();
        buffer.clear();
        return;
    }

    // The strip's buffer keeps its prepared size; the block works on its first n samples (the
    // view's write access marks the strip as holding sound for its readers).
    strip.clear();
    juce::AudioBuffer<float> view (strip.getArrayOfWritePointers(), 2, 0, n);

    learnStripAndChainMidi (midi);
    stripRendered = false;

    // A loop waits for the host: trigger points stay stored until it plays.
    if (isLoopingOn() && ! sharedData->playHead.getPositionInfo().getIsPlaying())
        return;

    {
        const juce::ScopedTryLock clipLock (clip->getLock());
        const juce::ScopedTryLock stretcherLock (stretcher.getLock());

        if (clipLock.isLocked() && stretcherLock.isLocked() && ! clip->isLoading())
        {
            clipLength = clip->getBuffer().getNumSamples();
            const juce::ScopedValueSetter<bool> locked (inLockedBlock, true);
            playClip (buffer, view, n);

            // A release asked for outside the block ends what this block started.
            if (playReleasePosted.exchange (false))
                stopWithRelease();

            updateTransportState(); // it reads the envelope, which jumps change under the lock
        }
        else
        {
            // The loader, a record worker or a move holds a lock briefly: the clip is silent for
            // this block, but a recording takes its input all the same (it needs no lock), the
            // write position keeps in step with the host and the chain below runs on, so effect
            // tails get no gap.
            if (recording.load() && ! clip->isLoading())
            {
                // The loop's end is looked for as in a block that has the clip, or a busy block
                // there would record a measure too many.
                const auto measure = getHostMeasure();
                checkLoopRecordStop (measure.position, measure.length, n, stretcher.getTempoControl() * valueOf (freqParam));
            }

            if (recording.load() && ! clip->isLoading())
                recordInput (buffer, n);
            else
                keepWritePositionInStep (n);

            buffer.clear();
        }
    }

    audioNode.calculateCurrentVolume();
    audioNode.applyCurrentVolumeTo (view);

    auto* chain = findEffectsHost();

    if (chain != nullptr)
        chain->processChain (view, midi); // MIDI passes from slot to slot; an empty chain passes it on

    // A deck that played nothing into its cleared strip, with no effect that could sound from
    // silence, meters its silence without scanning it.
    if (stripRendered || (chain != nullptr && chain->hasLoadedEffect()))
        audioNode.calculateOutputLevelsFrom (&view);
    else
        audioNode.calculateOutputLevelsOfSilence (view);
    audioNode.numSamples = n;
}

void SamplePlayer::learnStripAndChainMidi (juce::MidiBuffer& midi)
{
    // The deck's own parameters learn in the block frame; the strip's and the chain's here. The
    // chain's slots learn their own as they run.
    if (midi.isEmpty())
        return;

    const auto learn = [this, &midi] (MidiParam& p)
    {
        learnScratch.clear();
        p.processMidi (midi, learnScratch, {}, -1.0f);
    };

    for (auto* p : { &audioNode.volume, &audioNode.pan, &audioNode.mute, &audioNode.solo })
        learn (*p);

    if (auto* chain = findEffectsHost())
    {
        learn (chain->fxMix);
        learn (chain->fxEnable);

        for (auto* p : chain->params)
            learn (*p);
    }

    learnScratch.clear();
}

void SamplePlayer::playClip (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& strip, int n)
{
    drainPostedJumps();
    applyRequestedRelease();
    handleTriggers (n, getSampleRate());

    const auto measure = getHostMeasure();
    const double advance = stretcher.getTempoControl() * valueOf (freqParam);

    checkLoopRecordStop (measure.position, measure.length, n, advance);

    if (transportState.load() == Stacking)
        isPlaying(); // ends a finished play

    applyEntranceAndExit (measure, n, advance);

    const int length = clipLength.load();

    if (length == 0 && ! recording.load())
    {
        // Nothing to play: jumps asked for before the clip went have nothing to land on.
        stretcher.pendingJumps.clear();
        buffer.clear();
        return;
    }

    if (stretcher.freePositionValid.load() && ! isPlaying() && ! recording.load())
    {
        stretcher.freePositionValid = false;
        strip.clear();
    }

    // The read-position increments of this block, smoothed from the last block's rate.
    const float target = valueOf (freqParam) * std::pow (2.0f, valueOf (speedParam) / 12.0f);

    if (scrubbing.load())
    {
        auto& resyncP = *params.getUnchecked (resyncParam);

        if (AudioNode::realValueOf (resyncP) != 0.0f)
            resyncP.setParamValue (0.0f);

        rate = target;
    }
    else
    {
        rate += (float) ((target - rate) * rateSmoothing);
    }

    // Within the room prepare reserved (clearQuick keeps it, where resize may shrink it): written
    // in place, not grown sample by sample. A steady rate is the same value n times, the glide's
    // terms all zero.
    const bool steady = rate == lastRate && std::isfinite (rate);
    rateCurve.clearQuick();
    rateCurve.insertMultiple (0, lastRate + 0.0f, n);

    if (! steady)
    {
        auto* curve = rateCurve.getRawDataPointer();

        for (int i = 0; i < n; ++i)
            curve[i] = lastRate + (rate - lastRate) * (float) (i + 1) / (float) n;
    }

    lastRate = rate;

    writeInputToClip (buffer, n);
    buffer.clear();

    if (isPlaying())
        renderClip (strip, n, clipLength.load());

    followSyncTempo();
}

void SamplePlayer::drainPostedJumps() noexcept
{
    if (releasePosted.exchange (false))
        releaseEnvelope();

    if (movePosted.exchange (false))
        moveReadPositionLocked (postedMove.load());

    JumpRequest jump;

    while (postedJumps.pop (jump))
        stretcher.pendingJumps.add (jump);
}

void SamplePlayer::renderClip (juce::AudioBuffer<float>& strip, int n, int length)
{
    stripRendered = true;
    const double movement = stretcher.getTempoControl();

    if (length > 0)
        stretcher.freePosition = (float) std::fmod ((double) stretcher.freePosition.load() + n * movement, (double) length);

    stretcher.freePositionValid = true;

    double sum = 0.0;
    auto& jumps = stretcher.pendingJumps;

    if (! jumps.isEmpty())
    {
        // One split, at the first jump: what the block asked for later is dropped with it.
        const auto jump = jumps.first();
        const int k = juce::jlimit (0, n, jump.blockOffset);

        if (k > 0)
        {
            copySpeeds (rateCurve, 0, k, rateHead);
            stretcher.getBlock (rateHead, strip, 0);
        }

        // The tail of the old position starts where the next render starts, at sample k.
        stretcher.resetToPosition (jump.position, 0.0, valueOf (freqParam));

        if (k < n)
        {
            copySpeeds (rateCurve, k, n, rateTail);
            stretcher.getBlock (rateTail, strip, k);
            sum = sumOf (rateTail);
        }
    }
    else
    {
        stretcher.getBlock (rateCurve, strip, 0);
        sum = sumOf (rateCurve);
    }

    jumps.clear();
    stretcher.advanceReadPosition (sum, isLoopingOn(), length);
}

void SamplePlayer::followSyncTempo()
{
    const int state = transportState.load();

    if (! isLoopingOn() || ! isPlaying() || ! isSyncLockOn() || recording.load() || state == RecordStopPending
        || (state == Stacking && isPlaying()))
        return;

    if (sharedData->playHead.getPositionInfo().getBpm().orFallback (120.0) <= 0.0)
        return;

    const double t = calculateSyncTempo();

    // The parameter carries the tempo to the stretcher; compared with the tempo control itself,
    // since a pitch shift moves the effective tempo away from it.
    if (std::abs (stretcher.getTempoControl() - t) > syncTolerance)
        params.getUnchecked (tempoParam)->setParamValue ((float) t);
}

//==============================================================================
void SamplePlayer::applyEntranceAndExit (const HostMeasure& measure, int n, double advance)
{
    const int length = clipLength.load();
    const double window = n * advance;
    const float in = AudioNode::realValueOf (getLoopPoint (0));
    const bool looping = isLoopingOn();

    if (entranceType == 0)
    {
        if (looping && ! playing.load() && playRequested.load())
        {
            stretcher.resetToPosition (in * length, 0.0, 1.0f);
            playing = true;
            postChangeMessage();
        }
    }
    else
    {
        const double o = std::fmod (AudioNode::realValueOf (*stretcher.syncedLengthMeasures) * in, 1.0f);
        const double entrance = o * measure.length;

        if (entrance <= measure.position && measure.position <= entrance + window)
        {
            if (looping && playRequested.load() && ! playing.load() && isLoaded())
            {
                playing = true;
                stretcher.freePosition = (float) measure.position;
                resync();
                postChangeMessage();
            }
            else if (isLongLength (length))
            {
                if (! playRequested.load() && playing.load())
                {
                    playing = false;
                    releaseEnvelope();
                    postChangeMessage();
                }
                else if (playRequested.load() && ! playing.load())
                {
                    playing = true;
                    const double start = in * length;
                    stretcher.resetToPosition (start, 0.0, 1.0f);
                    stretcher.freePosition = (float) start;
                    postChangeMessage();
                }
            }
        }
    }

    if (! isPlaying() || length == 0)
        return;

    int e = (int) (length * AudioNode::realValueOf (getLoopPoint (1))) % length;
    int r = (int) stretcher.getReadPosition();

    if (entranceType == 1)
    {
        e %= measure.length;
        r %= measure.length;
    }

    if (looping && e <= r && r <= e + window && playing.load() && ! playRequested.load())
    {
        playing = false;
        releaseEnvelope();
        postChangeMessage();
    }
}

void SamplePlayer::stopWithRelease()
{
    playing = false;
    playRequested = false;
    stacking = false;
    releaseEnvelope();
}

void SamplePlayer::applyRequestedRelease()
{
    // A note started in this block sounds first: its release waits for the next one.
    if (! stretcher.pendingJumps.isEmpty() || ! releaseRequested.exchange (false))
        return;

    const int length = clipLength.load();
    const bool pastTheEnd = length > 0 && isPlaying() && (double) (int) stretcher.getReadPosition() / length >= 1.0;

    if (playMode.load() == drumMode || pastTheEnd)
        stopWithRelease();
}

//==============================================================================
void SamplePlayer::handleTriggers (int n, double sampleRate)
{
    const int length = clipLength.load();
    const bool looping = isLoopingOn();

    // Slice repeat: every sample that leaves the slice asks to go back to its start.
    if (isPlaying())
    {
        if (valueOf (sliceTriggerParam) <= 0.0f)
        {
            sliceStart = -1.0f;
        }
        else
        {
            if (sliceStart == -1.0f)
                sliceStart = std::floor (stretcher.getReadPosition());

            const double bpm = getBPM();
            const double sliceLength = bpm == 0.0 ? sampleRate * valueOf (sliceLengthParam) / 0.5
                                                  : sampleRate * valueOf (sliceLengthParam) * 240.0 / bpm;
            int p = (int) stretcher.getReadPosition();

            for (int i = 0; i < n; ++i, ++p)
                if ((double) p < sliceStart || (double) p >= sliceStart + sliceLength)
                    stretcher.pendingJumps.add ({ (double) sliceStart, i, 1.0f });
        }
    }

    // Launch and Play act alike: Play's points, then Launch's.
    auto& launch = *params.getUnchecked (launchParam);
    int count = params.getUnchecked (playParam)->param->takeRealTimePoints (launchPoints.data(), ParameterValueObject::maxRealTimePoints);
    count += launch.param->takeRealTimePoints (launchPoints.data() + count, ParameterValueObject::maxRealTimePoints);

    const auto now = juce::Time::getMillisecondCounter();
    bool release = false;

    for (int i = 0; i < count; ++i)
    {
        const float v = launchPoints[(size_t) i].value;
        const double t = launchPoints[(size_t) i].time;

        if (doubleLaunchStacks && looping && v > 0.0f && juce::Time::getMillisecondCounter() - lastLaunchTime <= doublePressMs)
        {
            const bool wanted = ! (transportState.load() == Stacking && isPlaying());
            auto& record = *params.getUnchecked (recordParam);

            if (AudioNode::realValueOf (record) != (wanted ? 1.0f : 0.0f))
                record.setParamValue (wanted ? 1.0f : 0.0f);

            setStacking (wanted);
        }

        lastLaunchTime = now;

        if (v == 0.0f)
        {
            if (getPlayMode() == drumMode)
                release = true;

            continue;
        }

        if (recording.load())
        {
            if (stacking.load())
            {
                recording = false;
                stacking = false;
            }
            else if (looping)
            {
                stopRecordAtLoopEnd = true;

                if (transportState.exchange (RecordStopPending) != RecordStopPending)
                    postChangeMessage();
            }
            else
            {
                stopRecording();
            }

            audioNode.calculateCurrentVolume();
            continue;
        }

        if (length == 0)
        {
            if (isArmedToRecord())
                recordNewClip();

            continue;
        }

        if (transportState.load() == Stacking && isPlaying())
        {
            setStacking (false);
        }
        else if (looping)
        {
            if (v > 0.0f)
            {
                playRequested = ! playRequested.load();
                audioNode.calculateCurrentVolume();

                if (playRequested.load())
                    focus();
            }
        }
        else if (isPlaying() && isLongLength (length))
        {
            stopWithRelease();
        }
        else if (v > 0.0f)
        {
            lastTriggerParam = &launch;
            const double cue = (double) juce::jmax (0.0f, getCue (0)) * length;
            stretcher.pendingJumps.add ({ cue - juce::jmin (t, 0.0), (int) juce::jmax (t, 0.0), v });
            focus();
            release = false;
        }
    }

    // Holding Launch for two seconds empties a loop deck.
    const auto held = now - launch.param->lastChangeMs.load();

    if (AudioNode::realValueOf (launch) != 0.0f && held >= holdFromMs && held <= holdToMs && getPlayMode() == loopMode)
    {
        if (isLoading())
            launch.updateValue (0.0f, false);
        else
            clear();
    }

    if (release)
        stopWithRelease();

    // Cue pads: a set cue jumps there at the point's offset, an unset one learns a position.
    for (int k = 0; k < numCues; ++k)
    {
        auto& cueParam = *params.getUnchecked (firstCueParam + k);
        const int points = cueParam.param->takeRealTimePoints (cuePoints.data(), (int) cuePoints.size());

        for (int i = 0; i < points; ++i)
        {
            const float v = cuePoints[(size_t) i].value;
            const float f = getCue (k);

            if (f < 0.0f)
            {
                if (recording.load() || recordHelper->isBusy())
                {
                    setCue (k, 0.0f);
                }
                else if (isPlaying())
                {
                    setCue (k, length > 0 ? juce::jmin (stretcher.getReadPosition() / (float) length, 1.0f) : 0.0f);
                }
                else
                {
                    stretcher.setReadPosition (0.0f);
                    playing = false;
                    setCue (k, 0.0f);
                }

                postChangeMessage();
                cueParam.sendChangeMessage();
                continue;
            }

            const int s = (int) cuePoints[(size_t) i].time;

            if (s < latestLatePoint)
                continue;

            if (v == 0.0f)
            {
                if (getPlayMode() == drumMode)
                    release = true;

                continue;
            }

            lastTriggerParam = &cueParam;
            const int position = (int) (f * (float) length);
            stretcher.pendingJumps.add ({ (double) (position - juce::jmin (s, 0)), juce::jmax (s, 0), v });
            release = false;
        }

        if (points > 0 && release)
            stopWithRelease();
    }

    // A one-shot's loudness follows the velocity of the last press.
    if (! stretcher.pendingJumps.isEmpty() && ! looping && length > 0 && ! isLongLength (length)
        && (getPlayMode() == sampleMode || getPlayMode() == drumMode))
        applyVelocityGain (stretcher.pendingJumps.last().velocity);
}

SamplePlayer::TransportState SamplePlayer::transportStateFor (const TransportFlags& f) noexcept
{
    if (f.stopRecordPending || (f.recording && ! f.hostPlaying))
        return RecordStopPending;

    if (f.recording)
        return Recording;

    if (f.stacking)
        return Stacking;

    if (f.playing != f.playRequested || f.releasing)
        return Changing;

    if (f.sounding)
        return f.looping ? PlayingLoop : (f.longClip ? PlayingTrack : PlayingOneShot);

    return f.loaded ? Loaded : Empty;
}

void SamplePlayer::updateTransportState()
{
    TransportFlags f;
    f.stopRecordPending = stopRecordAtLoopEnd.load();
    f.recording = recording.load();
    f.hostPlaying = sharedData->playHead.getPositionInfo().getIsPlaying();
    f.stacking = stacking.load();
    f.playing = playing.load();
    f.playRequested = playRequested.load();
    f.releasing = stretcher.envelope.phase == ADSR_Generator::Release;

    // Only what the first rules leave open is looked up (isPlaying may end a finished play).
    if (! (f.stopRecordPending || f.recording || f.stacking || f.playing != f.playRequested || f.releasing))
    {
        f.sounding = isPlaying();
        f.looping = isLoopingOn();
        f.longClip = isLongClip();
        f.loaded = ! f.sounding && isLoaded();
    }

    const int state = transportStateFor (f);

    if (transportState.exchange (state) != state)
        postChangeMessage();
}
