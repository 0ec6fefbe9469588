// The deck's transport: starting and ending a play, the play modes, the lock of tempo and
// position to the host, the tempo a clip implies, emptying and focusing the deck.

#include "SamplePlayer.h"

#include "LoopRecordHelper.h"
#include "core/MySharedData.h"
#include "fxhost/EffectHost.h"

#include <cmath>

namespace
{
    // Stands in when the host names no tempo at all, which is different from a reported tempo of
    // 0.
    constexpr double defaultBpm = 120.0;
    constexpr double longClipSeconds = 60.0;
    constexpr float oneShotShortestMs = 0.1f;
    constexpr float oneShotLongestMs = 6000.0f;

    // The fallback covers only a missing tempo. A reported 0 passes through, so callers that
    // divide by the tempo or form a ratio from it test for 0 themselves.
    double hostBpmOf (const juce::AudioPlayHead::PositionInfo& position)
    {
        return position.getBpm().orFallback (defaultBpm);
    }
} // namespace

//==============================================================================
// What the transport reads.

float SamplePlayer::valueOf (int paramIndex) const noexcept
{
    return AudioNode::realValueOf (*params.getUnchecked (paramIndex));
}

bool SamplePlayer::isLoopingOn() const noexcept
{
    return AudioNode::realValueOf (*stretcher.looping) != 0.0f;
}

bool SamplePlayer::isSyncLockOn() const noexcept
{
    return valueOf (syncLockParam) != 0.0f;
}

// The comparison is strict: at 44100 Hz the limit is 60 * 44100 = 2646000 samples, and a clip of
// exactly that length still counts as short.
bool SamplePlayer::isLongLength (int length) const noexcept
{
    // Before the top-level processor has announced a rate, the deck's own stands in.
    double sharedRate = sharedData->deviceSetup.sampleRate;

    if (sharedRate <= 0.0)
        sharedRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;

    return (double) length > longClipSeconds * sharedRate;
}

// A clip that is still loading reads as length 0, so callers treat it like an empty deck instead
// of using a length that is about to change.
int SamplePlayer::getClipLength() const
{
    return clip == nullptr || clip->isLoading() ? 0 : clipLength.load();
}

bool SamplePlayer::isLongClip() const
{
    return isLongLength (getClipLength());
}

// Turns the host's tempo, signature and beat position into samples. At 48000 Hz, 4/4 and 120 BPM a
// measure is 48000 * 4 * 0.5 = 96000 samples; beat position 6 is fmod (6, 4) / 4 = 0.5 of the bar,
// so the position is 48000.
SamplePlayer::HostMeasure SamplePlayer::getHostMeasure() const
{
    const auto position = sharedData->playHead.getPositionInfo();
    const double sharedRate = sharedData->deviceSetup.sampleRate;
    const auto signature = position.getTimeSignature();
    const auto bpm = position.getBpm();
    const int numerator = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;

    HostMeasure m;

    if (sharedRate > 0.0 && signature.hasValue())
    {
        // A tempo of 0 would make the measure endless: it counts as no tempo.
        const double beatSeconds = bpm.hasValue() && *bpm > 0.0 ? 60.0 / *bpm : 0.5;
        // At least one sample, because calculateSyncTempo() divides by this length.
        m.length = juce::jmax (1, (int) (sharedRate * numerator * beatSeconds));
    }

    double bar = 0.0;

    if (! (bpm.hasValue() && *bpm == 0.0))
    {
        bar = std::fmod (position.getPpqPosition().orFallback (0.0), (double) numerator) / numerator;
        // A beat position before the song's start gives a negative remainder, which is held at the
        // start of the bar.
        bar = juce::jlimit (0.0, 1.0, bar);

        if (bar >= 1.0)
            bar = 0.0;
    }

    m.position = (int) (bar * m.length);
    return m;
}

int SamplePlayer::getMeasureLength() const
{
    return getHostMeasure().length;
}

void SamplePlayer::setWhenDifferent (MidiParam& p, float realValue)
{
    if (p.param != nullptr && p.param->getValue() != realValue)
        p.setParamValue (realValue);
}

// Maps a velocity to a gain over an 80 dB span. Velocity 1 gives 0 dB and gain 1; 0.5 gives 80 *
// (0.871 - 1), about -10.4 dB, a gain near 0.30; 0 gives -80 dB, a gain of 0.0001.
float SamplePlayer::gainForVelocity (float velocity) noexcept
{
    const float v = juce::jlimit (0.0f, 1.0f, velocity);
    const float level = 80.0f * (juce::jmin (std::pow (v, 0.2f), 1.0f) - 1.0f);
    return level <= -100.0f ? 0.0f : std::pow (10.0f, level / 20.0f);
}

//==============================================================================
void SamplePlayer::play (int position, float velocity, int blockOffset)
{
    const int length = getClipLength();

    // The position -1 asks for the first cue, stored as a fraction of the clip: a cue of 0.25 in a
    // clip of 88200 samples starts at 22050.
    if (position == -1)
        position = (int) (juce::jmax (0.0f, getCue (0)) * (float) length); // an unset first cue is the start

    if (length == 0 || ! isLoaded() || clip->isLoading())
        return;

    // The audio thread makes the jump at the offset within the next block it renders; a queue
    // already full (a burst from a worker) drops the press.
    if (! postedJumps.push ({ (double) position, juce::jmax (0, blockOffset), velocity }))
        return;

    // With position sync or the sync lock on, freePosition belongs to the sync code, so a press
    // must not overwrite it.
    if (valueOf (syncPositionParam) == 0.0f && ! isSyncLockOn())
        stretcher.freePosition = (float) position;

    applyVelocityGain (velocity);
    // The flags go up only after the jump has been queued, so a dropped press leaves the deck's
    // state and gain as they were.
    playing = true;
    playRequested = true;
}

void SamplePlayer::applyVelocityGain (float velocity)
{
    const float gain = gainForVelocity (velocity);
    velocityGain = gain;
    audioNode.setGainMultiplier (gain); // the strip takes it at its next volume step
}

// More than a query: on the audio thread, with the stretcher lock held, it also ends a play that
// has run out, starts a queued one and settles the envelope. On other threads it changes nothing
// and answers from atomics.
bool SamplePlayer::isPlaying()
{
    const int length = getClipLength();

    if (length == 0 || ! isLoaded() || recording.load() || (recordHelper != nullptr && recordHelper->isBusy()))
        return false;

    // Only the block's own thread ends a play or touches the envelope, and only while it holds
    // the stretcher lock (which jumps from other threads take). Other threads only read atomics:
    // a view polling this must never hold the lock a block is about to try.
    struct AudioThreadTryLock
    {
        // tryEnter() never waits. When another thread has the lock the pointer stays null, and the
        // audio thread then answers like a thread that does not own the envelope.
        explicit AudioThreadTryLock (const juce::CriticalSection* l) : lock (l != nullptr && l->tryEnter() ? l : nullptr) {}
        ~AudioThreadTryLock()                   { if (lock != nullptr) lock->exit(); }
        const juce::CriticalSection* const lock;
    };

    const AudioThreadTryLock envelopeLock (isAudioThread() ? &stretcher.getLock() : nullptr);
    const bool owner = envelopeLock.lock != nullptr;
    const bool queued = ! stretcher.pendingJumps.isEmpty() || ! postedJumps.isEmpty();
    auto& envelope = stretcher.envelope;

    if (playing.load())
    {
        const double r = getSampleRate();
        const int p = (int) stretcher.getReadPosition();

        // The play counts as running from two seconds before the clip's start to four seconds past
        // its end. At 44100 Hz with 88200 samples that is between -88200 and 264600.
        if ((double) p > -2.0 * r && (double) p < 4.0 * r + length)
            return true;

        // A loop comes round again and a queued jump is about to move the position, so neither
        // ends the play outside that window.
        if (isLoopingOn() || queued)
            return true;

        // The answer is already no, but clearing the flags and rewinding are left to the audio
        // thread.
        if (! owner)
            return false;

        playing = false;
        playRequested = false;

        // An envelope in its release is left to fade out; resetting it here would cut the sound
        // off at once.
        if (envelope.phase != ADSR_Generator::Release)
            resetEnvelopeNow();

        stretcher.setReadPosition (0.0f);
        return false;
    }

    if (queued)
    {
        // A jump is waiting although the deck is marked as stopped: the owner raises the flags, so
        // later calls take the branch above.
        if (owner)
        {
            playing = true;
            playRequested = true;
            audioNode.calculateCurrentVolume();
        }

        return true;
    }

    if (! owner)
        return envelope.level.load() > 0.0f; // a release may still sound

    if (envelope.enabled)
    {
        // Level 0 means the note is over, except in the attack, which itself begins at 0.
        if (envelope.level.load() <= 0.0f && envelope.phase != ADSR_Generator::Attack)
        {
            envelope.noteActive = false;
            envelope.phase = ADSR_Generator::Idle;
        }

        // The play flag may be down while a release still sounds, and the deck counts as playing
        // until the note ends.
        if (envelope.noteActive)
            return true;
    }

    stretcher.setReadPosition (0.0f);
    playing = false;
    return false;
}

// Takes no lock itself: the callers here hold the stretcher lock, since a block may be using the
// same envelope fields.
void SamplePlayer::resetEnvelopeNow()
{
    auto& envelope = stretcher.envelope;
    envelope.level = 0.0f;
    envelope.phase = ADSR_Generator::Idle;
    envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
    envelope.noteActive = false;
}

void SamplePlayer::releaseEnvelope()
{
    auto& envelope = stretcher.envelope;
    envelope.phase = ADSR_Generator::Release;
    envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
    // The release falls from the level reached so far, so a note let go in mid-attack at 0.6 fades
    // from 0.6 and does not jump to another level first.
    envelope.phaseStartLevel = envelope.level.load();
}

//==============================================================================
void SamplePlayer::refreshMode()
{
    // Ranges, enabled states and the envelope's editor belong to the message thread.
    if (mustHandOver())
    {
        postToMessageThread (refreshModeWork);
        return;
    }

    // Without a device rate, nothing is set up yet.
    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    auto& envelope = stretcher.envelope;

    const auto setDecayStage = [this, &envelope] (bool on)
    {
        {
            // The lock covers just the flag and is released before the change message goes out, so
            // that listeners are not notified with the block's lock held.
            const juce::ScopedLock sl (stretcher.getLock());
            envelope.decayEnabled = on;
        }

        envelope.sendChangeMessage();
    };

    const auto loopSetup = [this, &setDecayStage]
    {
        setLooping (true);
        resetSlipPosToMaster();
        setDecayStage (false);
    };

    const auto oneShotSetup = [this, &setDecayStage]
    {
        setDecayStage (true);

        for (auto i : { attackParam, releaseParam })
        {
            auto& p = *params.getUnchecked (i);
            p.param->setBeatQuant (BeatQuantizations::None);
            p.param->unQProps.fullRange = { oneShotShortestMs, oneShotLongestMs };
            p.param->unQProps.currentRange = { oneShotShortestMs, oneShotLongestMs };
            p.setRange (oneShotShortestMs, oneShotLongestMs);
        }
    };

    // Clip length decides first, then the looping parameter, then the stored mode. A long clip is
    // thus a track even if looping was on, and a short clip left in track mode becomes a one-shot
    // sample.
    if (isLongClip())
    {
        setPlayMode (trackMode);
        setWhenDifferent (*stretcher.looping, 0.0f);
        audioNode.setGainMultiplier (1.0f);
    }
    else if (isLoopingOn())
    {
        setPlayMode (loopMode);
        loopSetup();
    }
    else
    {
        switch (getPlayMode())
        {
            case trackMode:
                setPlayMode (sampleMode);
                oneShotSetup();
                break;

            case loopMode:
                // The looping parameter is off on this path although the mode says loop, so the
                // setup switches it on to make the two agree.
                loopSetup();
                break;

            default:
                oneShotSetup();
                break;
        }
    }

    // A resync can move the read position, which would pull it away from the user's scrubbing.
    if (isSyncLockOn() && ! scrubbing.load())
        resync();
}

// Keeps the play mode and the looping parameter in step; a call that changes nothing returns
// before it touches the mode or the gain.
void SamplePlayer::setLooping (bool shouldLoop)
{
    if (isLoopingOn() == shouldLoop)
        return;

    setPlayMode (shouldLoop ? loopMode : sampleMode);
    setWhenDifferent (*stretcher.looping, shouldLoop ? 1.0f : 0.0f);
    audioNode.setGainMultiplier (1.0f);

    // The mode and the looping parameter must be set by now: calculateSyncTempo() reads both, and
    // would not measure the loop while looping still reads as off.
    if (isSyncLockOn() && shouldLoop && isPlaying())
        setWhenDifferent (*params.getUnchecked (tempoParam), (float) calculateSyncTempo());
}

// Gives the speed ratio that fits the clip to the host, with 1.0 when there is nothing to fit. A
// track at clipBPM 120 under a host at 126 gives 1.05.
double SamplePlayer::calculateSyncTempo()
{
    const double bpm = hostBpmOf (sharedData->playHead.getPositionInfo());

    if (bpm == 0.0)
        return 1.0;

    if (getPlayMode() == trackMode)
        return bpm / clipBPM;

    const int length = getClipLength();

    if (length > 0 && isLoopingOn() && ! recording.load())
    {
        const double measures = AudioNode::realValueOf (*stretcher.syncedLengthMeasures);

        // Clip length over target length: a loop of 96000 samples spread over two measures of
        // 96000 gives 0.5, half speed.
        if (measures > 0.0)
            return (double) length / ((double) getMeasureLength() * measures);
    }

    return 1.0;
}

// Finds where the loop should be at the host's current beat. In 4/4 with two measures the span is
// 8 beats; beat 10 leaves 2, so a clip of 88200 samples stands at 2 / 8 * 88200 = 22050.
float SamplePlayer::resetSlipPosToMaster()
{
    float free = 0.0f;

    if (isLoopingOn())
    {
        const auto position = sharedData->playHead.getPositionInfo();
        const double q = position.getPpqPosition().orFallback (0.0);
        const auto signature = position.getTimeSignature();
        const double span = (signature.hasValue() ? (double) signature->numerator : 0.0)
                                * AudioNode::realValueOf (*stretcher.syncedLengthMeasures);

        // Without a time signature there is no span to follow: the loop's start.
        if (span > 0.0)
        {
            double phase = std::fmod (q, span);

            // fmod keeps the sign of its input, so beat -2 in a span of 8 gives -2 and is wrapped
            // to 6.
            if (phase < 0.0)
                phase += span;

            free = (float) (int) (phase / span * getClipLength());
        }
    }

    // Stored even when looping is off, in which case the free position becomes 0.
    stretcher.freePosition = free;
    return free;
}

void SamplePlayer::jumpReadPosition (double position)
{
    // The tail reads the clip here, beside the blocks: not behind the recorded samples, where a
    // block that finds the clip held appends meanwhile.
    const juce::ScopedLock sl (clip->getLock());
    stretcher.resetToPosition (position, 0.0, 1.0f, clip->finalSamplesLocked());
}

void SamplePlayer::moveReadPosition (double position)
{
    // The block holds the stretcher lock itself; from anywhere else the move waits for the next
    // block, which takes it over: no other thread holds the block's locks for a move (which
    // renders the old position's tail through SoundTouch), and the audio thread never waits.
    if (isAudioThread() && inLockedBlock)
    {
        moveReadPositionLocked (position);
        return;
    }

    // The latest move wins: while no block runs, any number of them leave the last one.
    postedMove.store (position);
    // The flag is raised after the position is stored, so a block that sees the flag also finds
    // the position that goes with it.
    movePosted.store (true);
}

void SamplePlayer::moveReadPositionLocked (double position)
{
    // A deck that sounds moves with a crossfade; a silent one only takes the new place, so that
    // a resync does not start its envelope (which would count as a release still sounding).
    if (playing.load())
    {
        stretcher.resetToPosition (position, 0.0, 1.0f);
    }
    else
    {
        // Read and write positions are set together, so the silent deck has no gap between them.
        stretcher.setReadPosition ((float) position);
        stretcher.setWritePosition ((float) position);
    }
}

// Puts pitch, speed and tempo back to their synced values, then lines up the position of a loop or
// a long clip. The first group is set even on an empty deck; the rest needs a loaded clip, a play
// head and no recording.
void SamplePlayer::resync()
{
    if (isLoading() || isSaving())
        return;

    auto& resyncP = *params.getUnchecked (resyncParam);

    if (AudioNode::realValueOf (resyncP) == 1.0f)
        return;

    // Raised before the other parameters change, so a resync called again while it is up returns
    // at once.
    resyncP.setParamValue (1.0f);

    setWhenDifferent (*params.getUnchecked (freqParam), 1.0f);
    setWhenDifferent (*params.getUnchecked (speedParam), 0.0f);
    // Pitch goes back to the chosen key, not to 0.
    setWhenDifferent (*params.getUnchecked (pitchParam), AudioNode::realValueOf (*stretcher.key));

    if (getClipLength() == 0 || ! isLoaded() || recording.load() || getPlayHead() == nullptr)
        return;

    const bool longClip = isLongClip();
    const bool looping = isLoopingOn();
    auto& tempo = *params.getUnchecked (tempoParam);

    if (longClip)
    {
        const double bpm = hostBpmOf (sharedData->playHead.getPositionInfo());
        tempo.setParamValue (bpm == 0.0 ? 1.0f : (float) (bpm / clipBPM));
    }
    else if (looping)
    {
        tempo.setParamValue ((float) calculateSyncTempo());

        if (isSyncLockOn())
            syncPosition();
    }
    else
    {
        tempo.setParamValue (1.0f);
    }

    // A one-shot sample keeps its position; it has no place in the host's timeline to return to.
    if (looping || longClip)
    {
        // A long clip keeps its freePosition: resetSlipPosToMaster() yields 0 when looping is off
        // and would send the track back to its start.
        if (isSyncLockOn() && ! longClip)
            resetSlipPosToMaster();

        moveReadPosition (stretcher.freePosition.load());
    }
}

void SamplePlayer::syncPosition()
{
    if (getClipLength() == 0 || ! isLoaded())
        return;

    if (isSyncLockOn() && ! isLongClip())
        resetSlipPosToMaster();

    moveReadPosition (stretcher.freePosition.load());
}

void SamplePlayer::setSyncedLength (float measures)
{
    // Zero measures would leave the loop without a span to follow, so the previous length stays.
    if (measures == 0.0f || getPlayHead() == nullptr)
        return;

    setWhenDifferent (*stretcher.syncedLengthMeasures, measures);

    if (isSyncLockOn() && ! isLoading() && ! isSaving())
        resync();
}

void SamplePlayer::refreshState()
{
    if (mustHandOver())
    {
        postToMessageThread (refreshStateWork);
        return;
    }

    // While the lock holds, resync() sets these three values, so they are closed to the user. This
    // method only disables them.
    if (isSyncLockOn() && (isLoopingOn() || isLongClip()))
        for (auto i : { tempoParam, pitchParam, speedParam })
            params.getUnchecked (i)->setEnabled (false);
}

float SamplePlayer::getBPM()
{
    if (clip == nullptr || clip->isLoading())
        return 120.0f;

    if (isLongClip())
        return 0.0f;

    const int s = (int) sharedData->deviceSetup.sampleRate;
    const int length = getClipLength();

    if (s == 0 || length == 0)
        return 120.0f;

    // Takes the clip as one bar of four beats: 4 * 60 = 240 divided by its seconds. Two seconds
    // give 120.
    float bpm = 240.0f / ((float) length / (float) s);

    // Doubles or halves into 80 to 200. A clip of 8 seconds gives 30, then 60, then 120; one of
    // half a second gives 480, then 240, then 120. Halving a value above 200 leaves more than 100,
    // so the steps cannot swing back and forth.
    for (int steps = 0; steps < 20; ++steps)
    {
        if (bpm < 80.0f)
            bpm *= 2.0f;
        else if (bpm > 200.0f)
            bpm *= 0.5f;
        else
            break;
    }

    return bpm < 80.0f || bpm > 200.0f ? 120.0f : bpm;
}

//==============================================================================
void SamplePlayer::clear()
{
    // Emptying frees the clip and replaces trees: never on the audio thread.
    if (mustHandOver())
    {
        postToMessageThread (clearWork);
        return;
    }

    setDirty (true);
    setWhenDifferent (*params.getUnchecked (launchParam), 0.0f);

    playing = false;
    playRequested = false;

    {
        // Held just for the reset, and released before the listeners are told and the metadata is
        // cleared.
        const juce::ScopedLock sl (stretcher.getLock());
        resetEnvelopeNow();
    }

    stretcher.envelope.sendChangeMessage();
    clearMetaAndState();

    {
        const juce::ScopedLock sl (stretcher.getLock());
        setWhenDifferent (*stretcher.freq, 1.0f);
        setWhenDifferent (*stretcher.tempoParam, 1.0f);
        setWhenDifferent (*stretcher.pitchSemis, 0.0f);
        stretcher.setReadPosition (-1.0f);
    }

    stretcher.clear();

    setWhenDifferent (*params.getUnchecked (speedParam), 0.0f);
    setWhenDifferent (*params.getUnchecked (pitchParam), 0.0f);
    setWhenDifferent (*params.getUnchecked (tempoParam), 1.0f);
    stopRecordAtLoopEnd = false;
    setWhenDifferent (*params.getUnchecked (recordParam), 0.0f);
    setWhenDifferent (*params.getUnchecked (stackParam), 0.0f);

    // Both flags drop before the clip is emptied.
    recording = false;
    stacking = false;
    clip->clear();
    clipLength = 0;

    // The exchange tells whether the state really changed, so clearing an empty deck again sends
    // no further change message from here.
    if (transportState.exchange (Empty) != Empty)
        sendChangeMessage();
}

void SamplePlayer::focus()
{
    // Stricter than mustHandOver(): worker threads are sent to the message thread as well, not
    // just the audio thread.
    if (! isMessageThreadOutsideBlock())
    {
        postToMessageThread (focusWork);
        return;
    }

    sharedData->focusedDeck = this;

    if (auto* chain = getEffectsHost())
        chain->sendChangeMessage();

    sendChangeMessage();
}

//==============================================================================
bool SamplePlayer::isAudioThread() const noexcept
{
    return audioThreadId.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

// A host may run a block on the message thread itself, for example in an offline render. Inside
// such a block the thread counts as the audio thread, and this returns false.
bool SamplePlayer::isMessageThreadOutsideBlock() const noexcept
{
    return MessageThreadNotifier::isThisTheMessageThread() && ! (insideBlock.load() && isAudioThread());
}

// True just for the thread that runs the blocks. A worker thread gets false and does the work in
// place.
bool SamplePlayer::mustHandOver() const noexcept
{
    return isAudioThread() && ! isMessageThreadOutsideBlock();
}

void SamplePlayer::postToMessageThread (int work) noexcept
{
    // Each kind of work is one bit, so several requests of a kind before the next run merge into
    // one. The bit is set before the trigger, so the run it causes finds it.
    pendingWork.fetch_or (work);

    if (messageThreadWork != nullptr)
        messageThreadWork->triggerAsyncUpdate();
}

void SamplePlayer::postChangeMessage()
{
    if (isMessageThreadOutsideBlock())
        sendChangeMessage();
    else
        postToMessageThread (changeMessageWork);
}

void SamplePlayer::runMessageThreadWork()
{
    // Takes all waiting bits at once; anything posted during the run sets its bit anew and
    // triggers another run.
    const int work = pendingWork.exchange (0);

    // Clearing comes first, so that the refreshes below work on the emptied deck and not on the
    // clip it is about to lose.
    if ((work & clearWork) != 0)
        clear();

    if ((work & refreshModeWork) != 0)
        refreshMode();

    if ((work & refreshStateWork) != 0)
        refreshState();

    if ((work & focusWork) != 0)
        focus();

    if ((work & changeMessageWork) != 0)
        sendChangeMessage();
}
