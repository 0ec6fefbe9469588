// The block frame of every processor: preparation, metering, the shared transport, the MIDI and
// automation pass, the safety guard, the wet/dry stage, MIDI output and load measurement; and
// the preset stepping that program changes ask for.

#include "InternalPlugin.h"

#include "FloatCompare.h"
#include "ScopedFlushToZero.h"
#include "VectorOps.h"
#include "HostDetection.h"
#include "params/ParameterAutomator.h"
#include "content/PreviewPlayer.h"

#include <cmath>
#include <thread>

namespace
{
    /** How long an offline block waits for a running load or save, once per load. */
    constexpr int offlineLoadWaitMs = 10000;

    /** Largest magnitude a top-level channel may carry before the safety guard silences it. */
    constexpr float blowUpLevel = 20.0f;

    void followMidiLevel (std::atomic<float>& level, juce::MidiBuffer& midi)
    {
        float current = level.load (std::memory_order_relaxed);

        if (midi.isEmpty())
        {
            if (current > 0.0f)
            {
                current *= 0.9f;
                level.store (current < 0.1f ? 0.0f : current, std::memory_order_relaxed);
            }

            return;
        }

        float v = 0.0f;

        for (const auto meta : midi)
        {
            const float l = MidiMessageParsed::getMeterLevel (meta.getMessage());

            if (l >= 0.0f)
                v = l;
        }

        current = v > current ? v : current * 0.9f + v * 0.1f;
        level.store (current < 0.05f ? 0.0f : current, std::memory_order_relaxed);
    }
} // namespace

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (getCallbackLock());

    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != 2 * maximumBlockSize)
        dryBuffer.setSize (channels, 2 * maximumBlockSize);

    if (isTopLevel)
    {
        HostDetection::applyToSyncAutomationFlag();
        sharedData->deviceSetup.sampleRate = sampleRate;
        sharedData->deviceSetup.bufferSize = maximumBlockSize;

        if (auto* player = sharedData->getPreviewPlayer())
            player->prepareToPlay (maximumBlockSize, sampleRate);

        // An LV2 host shows only the values it is told. Its wrapper prepares once it listens;
        // a value it has been told already is not sent again.
        if (wrapperType == wrapperType_LV2)
            for (auto* p : params)
                if (p->isIndexed())
                    p->notifyHost();
    }

    audioNode.prepare (juce::jmax (maximumBlockSize, sharedData->deviceSetup.bufferSize.load()), channels);

    prepareToPlay_internal (sampleRate, maximumBlockSize);
}

//==============================================================================
void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;

    const double sampleRate = getSampleRate();

    if (sampleRate <= 0.0)
        return;

    const int n = buffer.getNumSamples();

    if (n == 0)
        return;

    // The load is measured on blocks of more than 64 samples only; shorter ones skip the clock.
    const bool measuresLoad = n >= 65 && (isTopLevel || loadMeters.load (std::memory_order_relaxed) > 0);
    const auto startTicks = measuresLoad ? juce::Time::getHighResolutionTicks() : 0;

    if (metersBlocks)
        audioNode.calculateInputLevelsFrom (buffer);

    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    if (hostPlayHead == &continuingPlayHead)
        continuingPlayHead.startBlock (n, sampleRate);

    if (isTopLevel)
    {
        // The audio thread never reads trees: the name's presence is kept for it in an atomic.
        if (loadsDefaultPreset && ! hasPresetName() && ! isLoading() && ! isSaving() && ! defaultPresetRequested.exchange (true))
            defaultPresetLoader.triggerAsyncUpdate();

        copyTransportFrom (*hostPlayHead);
    }

    // The pass only reads the host's MIDI; the subclass then works on a copy, and what it leaves
    // there becomes the output.
    processMidiAndAutomation (n, midi);

    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    midi.clear();

    waitForLoadOffline();

    if (isLoading() || isSaving())
    {
        if (! audioNode.audioBuffer.hasBeenCleared())
            audioNode.audioBuffer.clear();

        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    // The top level mixes wet and dry; a nested block keeps a dry copy only for an owner that
    // mixes it.
    if (isTopLevel)
        clearBlownChannels (buffer);

    if (isTopLevel || keepsDryCopy)
        dryBuffer.makeCopyOf (buffer, true);

    processBlock_internal (buffer, midiCopy);

    if (isTopLevel)
    {
        clearBlownChannels (buffer);
        mixToBuffer (buffer);
    }

    passMidiOut (n, midi);

    if (isTopLevel)
        if (auto* player = sharedData->getPreviewPlayer())
            player->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));

    if (metersBlocks)
        audioNode.calculateOutputLevelsFrom (&buffer);

    if (measuresLoad)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        cpuLoad.store ((float) (elapsed / (n / sampleRate)));
    }
}

bool InternalPlugin::nestedFrameHasWork (int n, const juce::MidiBuffer& midi)
{
    auto* head = getPlayHead();
    constexpr auto relaxed = std::memory_order_relaxed;

    // Each test stands for a step of the frame that would do something (the MIDI input meter's
    // decay too; the output meter's runs in passMidiOut).
    return n == 0 || isTopLevel || metersBlocks || keepsDryCopy || ! midi.isEmpty() || mayStepParams()
        || (n >= 65 && loadMeters.load (relaxed) > 0) || midiInLevel.load (relaxed) > 0.0f
        || head == nullptr || head == &continuingPlayHead || getSampleRate() <= 0.0
        || isLoading() || isSaving();
}

void InternalPlugin::processNestedBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processNestedBlockWith (buffer, midi, [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
    {
        processBlock_internal (b, m);
        return true;
    });
}

void InternalPlugin::passMidiOut (int n, juce::MidiBuffer& midi)
{
    for (const auto meta : midiCopy)
    {
        if (meta.samplePosition < 0)
            continue;

        if (meta.samplePosition >= n)
            break;

        midi.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    }

    followMidiLevel (midiOutLevel, midi);
}

void InternalPlugin::waitForLoadOffline()
{
    if (! (isLoading() || isSaving()))
    {
        offlineLoadWaitGivenUp = false;
        return;
    }

    // In real time a block cannot wait: it stays silent while the processor loads. Offline the
    // host waits for the block, and an export that starts while the session's state or the
    // settings are still loading (a host that exports right after opening, a render faster than
    // the load) would be silent for as long as the load takes. The block waits for the load
    // instead, unless it runs on the thread the load needs (a host rendering on the message
    // thread) or the load is its own. A load that does not end in time is waited for only once.
    if (! isNonRealtime() || offlineLoadWaitGivenUp || isOnLoadSaveThread()
        || juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) offlineLoadWaitMs;

    while (isLoading() || isSaving())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            offlineLoadWaitGivenUp = true;
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool InternalPlugin::hasSampleBeyond (const float* data, int n, float limit) noexcept
{
    return ! VectorOps::allWithin (data, n, limit);
}

void InternalPlugin::clearBlownChannels (juce::AudioBuffer<float>& buffer)
{
    if (buffer.hasBeenCleared())
        return;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (hasSampleBeyond (buffer.getReadPointer (c), buffer.getNumSamples(), blowUpLevel))
            buffer.clear (c, 0, buffer.getNumSamples());
}

void InternalPlugin::copyTransportFrom (juce::AudioPlayHead& host)
{
    const auto hostPosition = host.getPosition();

    if (! hostPosition.hasValue())
        return;

    auto shared = sharedData->playHead.getPositionInfo();

    // Taken after the read: a tempo asked for after it is still waiting for the next block.
    const auto requested = sharedData->playHead.takeRequestedTempo();

    if (const auto ts = hostPosition->getTimeSignature())
        shared.setTimeSignature (*ts);

    if (const auto bpm = hostPosition->getBpm())
        shared.setBpm (*bpm);
    else
        shared.setBpm (requested.hasValue() ? *requested : shared.getBpm().orFallback (120.0));

    shared.setIsPlaying (hostPosition->getIsPlaying());
    shared.setIsRecording (hostPosition->getIsRecording());
    shared.setIsLooping (hostPosition->getIsLooping());

    // The shared position always carries a PPQ: the last known one when the host gives none.
    shared.setPpqPosition (hostPosition->getPpqPosition().orFallback (shared.getPpqPosition().orFallback (0.0)));
    shared.setPpqPositionOfLastBarStart (hostPosition->getPpqPositionOfLastBarStart().orFallback (0.0));

    shared.setFrameRate (hostPosition->getFrameRate());
    shared.setTimeInSeconds (hostPosition->getTimeInSeconds());
    shared.setTimeInSamples (hostPosition->getTimeInSamples());

    sharedData->playHead.setPosition (shared);
}

//==============================================================================
void InternalPlugin::processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi)
{
    followMidiLevel (midiInLevel, midi);

    if (isTopLevel)
    {
        auto& history = sharedData->midiHistory;

        for (const auto meta : midi)
        {
            const auto message = meta.getMessage();

            if (message.isProgramChange())
            {
                const int p = message.getProgramChangeNumber();
                const int last = lastProgramChange;

                if (last != -1)
                {
                    if (p > last && p <= last + 10)
                        queuePresetStep (1);
                    else if (p < last && p >= last - 10)
                        queuePresetStep (-1);
                }

                lastProgramChange = p;
            }

            history.add (message);
        }
    }

    // With no MIDI and no parameter moving there is nothing to pass, nor a pass to wait for.
    if (midi.isEmpty() && ! mayStepParams())
        return;

    // While the load/save worker replaces the parameters' scenes, MIDI learn, automation and
    // glides leave them alone (the worker waits for a pass already under way).
    parameterPassRunning.store (true);

    if (! applyingState.load())
        stepParameters (numSamples, midi);

    parameterPassRunning.store (false);
}

void InternalPlugin::stepParameters (int numSamples, juce::MidiBuffer& midi)
{
    const int numRegistered = juce::jmin (getParameters().size(), params.size());

    if (! midi.isEmpty())
    {
        for (int i = 0; i < numRegistered; ++i)
        {
            auto* p = params.getUnchecked (i);
            midiScratch.clear();
            p->processMidi (midi, midiScratch, {}, p->getValue());
        }

        midiScratch.clear();
    }

    // Most blocks no parameter automates or glides: the walk waits for one to say it may.
    if (! takeBlockStep())
        return;

    double tempo = 120.0;
    bool tempoRead = false;   // the position is read for the first automating parameter only
    bool anyMoving = false;

    for (int i = 0; i < numRegistered; ++i)
    {
        auto* p = params.getUnchecked (i);

        if (! p->mayNeedBlockStep())
            continue;

        anyMoving = true;

        if (p->isAutomating())
        {
            if (! tempoRead)
            {
                tempoRead = true;

                if (auto* ph = getPlayHead())
                    if (const auto position = ph->getPosition())
                        tempo = position->getBpm().orFallback (120.0);
            }

            p->getAutomator()->step (numSamples, tempo);
        }

        if (p->needsModulationStep())
            p->advanceModulation (numSamples);
    }

    if (anyMoving)
        raiseBlockStep();
}

//==============================================================================
void InternalPlugin::mixToBuffer (juce::AudioBuffer<float>& buffer)
{
    if (isLoading() || isSaving() || dryBuffer.getNumChannels() == 0)
        return;

    const int n = buffer.getNumSamples();

    float g = mixParam.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (mixParam));

    if (AudioNode::realValueOf (enabledParam) == 0.0f)
        g = 0.0f;

    const float g0 = wetGain;

    if (! approximatelyEqualRelative (g, wetGain))
        wetGain = g;

    const int dryChannels = dryBuffer.getNumChannels();
    const int drySamples = juce::jmin (n, dryBuffer.getNumSamples());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        buffer.applyGainRamp (c, 0, n, g0, g);

        if (c >= dryChannels)
            continue;

        const float d0 = 1.0f - g0;
        const float d1 = 1.0f - g;

        if (approximatelyEqualRelative (d0, d1))
        {
            if (d0 != 0.0f)
                buffer.addFrom (c, 0, dryBuffer, c, 0, drySamples, d0);
        }
        else
        {
            // the same law as applyGainRamp: the gain at sample i is d0 + i (d1 - d0) / n
            float* dest = buffer.getWritePointer (c);
            const float* dry = dryBuffer.getReadPointer (c);
            const float step = (d1 - d0) / (float) n;

            for (int i = 0; i < drySamples; ++i)
                dest[i] += dry[i] * (d0 + step * (float) i);
        }
    }

    audioNode.calculateCurrentVolume();
    audioNode.applyCurrentVolumeTo (buffer);
}

void InternalPlugin::beginApplyingState()
{
    applyingState.store (true);

    while (parameterPassRunning.load())
        std::this_thread::yield();
}

void InternalPlugin::endApplyingState()
{
    applyingState.store (false);
}

//==============================================================================
void InternalPlugin::queuePresetStep (int direction)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    presetStepFifo.prepareToWrite (1, start1, size1, start2, size2);

    // A burst of more program changes than the queue holds drops the surplus.
    if (size1 > 0)
    {
        presetSteps[(size_t) start1] = direction;
        presetStepFifo.finishedWrite (1);
        presetStepper.triggerAsyncUpdate();
    }
}

void InternalPlugin::runQueuedPresetSteps()
{
    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        presetStepFifo.prepareToRead (1, start1, size1, start2, size2);

        if (size1 == 0)
            return;

        const int direction = presetSteps[(size_t) start1];
        presetStepFifo.finishedRead (1);

        if (direction > 0)
            nextPreset();
        else
            prevPreset();
    }
}

void InternalPlugin::loadDefaultPresetIfStillWanted()
{
    if (getCurrentPresetName().isEmpty())
        loadPreset (defaultPresetName);
}

void InternalPlugin::nextPreset()
{
    if (presetNames.isEmpty())
        return;

    const int found = getCurrentPresetIndex();
    setPreset ((found + 1) % presetNames.size());
}

void InternalPlugin::prevPreset()
{
    if (presetNames.isEmpty())
        return;

    const int length = presetNames.size();
    const int found = getCurrentPresetIndex();
    const int index = found >= 0 ? found - 1 : -2;
    setPreset (((index % length) + length) % length);
}

void InternalPlugin::setPreset (int index)
{
    loadPreset (presetNames[index]);
}
