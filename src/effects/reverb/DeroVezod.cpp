/*
 * Renders a convolution reverb by sending a copy of the input through serial stages and
 * crossfading the result with the dry input. The constructor registers the parameters, fixes the
 * compressor's settings and asks for a preset; prepareToPlay_internal sizes the buffers the block
 * methods rely on. Blocks are cut into chunks, and processChunk takes each through engine,
 * pre-delay, EQ, compressor, mix, output gain, guard and clip. The ring, the last mix gain and the
 * guard's counters carry over between chunks. While the worker loads or saves a scene, the mix
 * ramps to fully dry.
 */
#include "effects/reverb/DeroVezod.h"

#include "effects/reverb/DeroVezodUI.h"

#include "core/ScopedFlushToZero.h"
#include "core/AudioNode.h"
#include "core/DetachedTask.h"
#include "core/ScopedMessageManagerLock.h"
#include "dsp/SoftClip.h"

#include <cmath>

//==============================================================================
DeroVezodProcessor::DeroVezodProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = deroVezodType;

    createParameters();

    // The stages run inside processChunk, and this processor asks for its own preset and measures
    // its own output, so theirs are switched off.
    for (InternalPlugin* stage : { (InternalPlugin*) &eq, (InternalPlugin*) &compressor, (InternalPlugin*) &impulseEngine })
    {
        stage->loadsDefaultPreset = false;
        stage->metersBlocks = false;
    }

    setUpCompressor();

    loadsDefaultPreset = false;
    initParams();

    loadPreset (defaultSpaceName);
}

DeroVezodProcessor::~DeroVezodProcessor()
{
    // The worker runs loadScene and saveScene, which use the embedded stages. Members are
    // destroyed before the base class's destructor runs, so the worker has to stop here.
    stopLoadSaveWorker();
}

void DeroVezodProcessor::createParameters()
{
    // The order of registration must match ParameterIndex, since params[] is read by those
    // indices.
    addParam (new MidiParam (mixParam))->setDefaultValue (85.0f);

    addParam (new MidiParam (*compressor.getParam (CompressorProcessor::preGainIndex)))->setName ("Push");

    auto* preDelay = addParam (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelay->setRange (0.0f, maxPreDelayMs);
    preDelay->setUnits ("ms");

    // 15 ms at the middle of the travel.
    const float skew = std::log (0.5f) / std::log (15.0f / maxPreDelayMs);
    // The skew comes to about 0.268: half the travel gives 0.5 ^ (1 / 0.268) = 0.075 of the range,
    // and 0.075 x 200 is 15 ms.
    preDelay->param->unQProps.fullRange.skew = skew;
    preDelay->param->unQProps.currentRange.skew = skew;
    preDelay->setParamValue (0.0f);
    preDelay->setDefaultValue (0.0f);

    // The EQ counts its bands from the lowest up, the parameters run from the highest down.
    const std::pair<int, const char*> bands[] = { { 3, "Hi" }, { 2, "Mid Hi" }, { 1, "Mid" }, { 0, "Lo" } };

    for (const auto& [band, label] : bands)
        addParam (new MidiParam (*eq.getBandGainParameter (band)))->setName (label);

    auto* out = addParam (new MidiParam (audioNode.volume));
    out->setName ("Out");

    // The host's default is the linear position of 0 dB in the full range, not its skewed one.
    auto& props = out->param->getEffectiveProps();
    // For example, a range of -60 to 20 dB would give 60 / 80 = 0.75.
    props.defaultValue = (0.0f - props.fullRange.start) / (props.fullRange.end - props.fullRange.start);
}

void DeroVezodProcessor::setUpCompressor()
{
    using P = CompressorProcessor;
    // Of the compressor's controls only the pre-gain is registered here, as "Push". saveScene does
    // not write the values below, so changing one also changes how existing scenes sound.
    compressor.getParam (P::thresholdIndex)->setParamValue (-16.0f);
    compressor.getParam (P::ratioIndex)->updateValue (0.75f, true);
    compressor.getParam (P::autoReleaseIndex)->setParamValue (1.0f);
    compressor.getParam (P::feedbackModeIndex)->setParamValue (1.0f);
    compressor.getParam (P::softClipIndex)->setParamValue (1.0f);
    compressor.getParam (P::postGainIndex)->setParamValue (0.0f);
}

//==============================================================================
const juce::String DeroVezodProcessor::getName() const     { return "DeroVezod"; }
bool DeroVezodProcessor::hasEditor() const                  { return true; }
void DeroVezodProcessor::releaseResources()                 {}

juce::Component* DeroVezodProcessor::createNativeUI()
{
    return new DeroVezodUI (*this);
}

void DeroVezodProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    impulseEngine.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    eq.setPlayHead (newPlayHead);
}

//==============================================================================
void DeroVezodProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    // At least 1, because the block loop advances by this size.
    const int chunk = juce::jmax (1, maxBlockSize);

    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != chunk)
        wetBuffer.setSize (2, chunk);

    impulseEngine.prepareToPlay (sampleRate, chunk);
    compressor.prepareToPlay (sampleRate, chunk);
    eq.prepareToPlay (sampleRate, chunk);

    const int ringLength = juce::jmax (1, (int) (sampleRate * ringSeconds));

    if (preDelayRing.getNumChannels() != 2 || preDelayRing.getNumSamples() != ringLength)
    {
        preDelayRing.setSize (2, ringLength);
        // A resized ring has no defined content, so the clear below must run.
        ringIsClear = false;
    }

    if (! ringIsClear)
    {
        preDelayRing.clear();
        ringIsClear = true;
    }

    // Keeps the position inside a shorter ring: going from 96 to 44.1 kHz, the length drops from
    // 48000 to 22050 and position 40000 becomes 17950.
    writePosition %= ringLength;
    preparedRate = sampleRate;
    innerMidi.ensureSize (256);

    // The dry path is not delayed: the engine's latency is all there is.
    setLatencySamples (impulseEngine.getLatencySamples());
}

void DeroVezodProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    if (feedbackMute.load())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    const int chunk = wetBuffer.getNumSamples();
    const int n = buffer.getNumSamples();

    if (chunk == 0 || buffer.getNumChannels() == 0)
        return;

    // With 512 samples prepared, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < n; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, n - start), innerMidi);
}

void DeroVezodProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi)
{
    // Both buffers only refer to existing memory: out to the caller's samples, wet to the start of
    // wetBuffer. That is why applyPreDelay can work on wetBuffer directly and still change what
    // wet holds.
    juce::AudioBuffer<float> out (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);

    for (int c = 0; c < 2; ++c)
    {
        if (c < out.getNumChannels())
            wet.copyFrom (c, 0, out, c, 0, n);
        else
            wet.clear (c, 0, n);
    }

    // Cleared around each stage, so that no stage sees MIDI left by the one before.
    midi.clear();
    impulseEngine.processBlock (wet, midi);
    applyPreDelay (n);
    midi.clear();
    eq.processBlock (wet, midi);
    midi.clear();
    compressor.processBlock (wet, midi);
    midi.clear();

    // Mix: a ramp over the chunk from the gain the last one ended on.
    const float m = mixParam.getNormalisableRange().convertTo0to1 (AudioNode::realValueOf (mixParam));
    // During a load or save the wet share goes to 0 and the dry share to 1, so the input stays
    // audible.
    const float target = (isLoading() || isSaving()) ? 0.0f : m;
    // The first chunk has no earlier gain and starts on its target instead of fading in.
    const float from = lastWetGain < 0.0f ? target : lastWetGain;
    lastWetGain = target;

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        // The two shares add up to 1: "Mix" at 85 % leaves 0.15 of the input. Channels past the
        // second get this dry share alone.
        out.applyGainRamp (c, 0, n, 1.0f - from, 1.0f - target);

        if (c < 2)
            out.addFromWithRamp (c, 0, wet.getReadPointer (c), n, from, target);
    }

    // "Out"
    float g = 1.0f;

    if (audioNode.volume.param != nullptr)
    {
        const float v = AudioNode::realValueOf (audioNode.volume);
        // Decibels to gain: -6 dB gives about 0.5, and -100 dB or less is full silence.
        g = v > -100.0f ? std::pow (10.0f, v * 0.05f) : 0.0f;
    }

    out.applyGain (g);

    // Measured before the soft clip, which would otherwise hold down the very level the guard
    // looks for.
    updateLevelsAndGuard (out, n);

    for (int c = 0; c < juce::jmin (2, out.getNumChannels()); ++c)
        SoftClip::process (out.getWritePointer (c), n);
}

void DeroVezodProcessor::applyPreDelay (int n) noexcept
{
    const int length = preDelayRing.getNumSamples();

    if (length <= 1 || preparedRate <= 0.0)
        return; // not prepared yet: the wet path goes undelayed

    const float ms = params[preDelayIndex] != nullptr ? AudioNode::realValueOf (*params[preDelayIndex]) : 0.0f;
    // Cut to whole samples: 15 ms at 44.1 kHz is 661.5, so 661.
    const int delay = juce::jlimit (0, length - 1, (int) ((double) ms * preparedRate / 1000.0));

    // With no delay and an empty ring there is nothing to do. Once the ring has been used it is
    // kept written even at zero delay, so a later rise in the delay finds recent signal there.
    if (delay == 0 && ringIsClear)
        return;

    ringIsClear = false;

    // In pieces short enough that a piece never overwrites what it still has to read.
    const int piece = length - delay;

    for (int done = 0; done < n;)
    {
        const int k = juce::jmin (piece, n - done);

        for (int c = 0; c < 2; ++c)
        {
            float* wet = wetBuffer.getWritePointer (c, done);
            float* ring = preDelayRing.getWritePointer (c);

            // Writing comes before reading because a short delay reads samples of the same piece:
            // with a delay of 480 and 512 samples, the last 32 outputs were written just now.
            for (int i = 0, w = writePosition; i < k; ++i, w = (w + 1 == length ? 0 : w + 1))
                ring[w] = wet[i];

            for (int i = 0, r = (writePosition - delay + length) % length; i < k; ++i, r = (r + 1 == length ? 0 : r + 1))
                wet[i] = ring[r];
        }

        writePosition = (writePosition + k) % length;
        done += k;
    }
}

void DeroVezodProcessor::updateLevelsAndGuard (juce::AudioBuffer<float>& out, int n) noexcept
{
    if (n <= 0)
        return;

    double rms[2] {};

    for (int c = 0; c < juce::jmin (2, out.getNumChannels()); ++c)
    {
        if (! out.hasBeenCleared())
        {
            const float* d = out.getReadPointer (c);
            double sum = 0.0;

            for (int i = 0; i < n; ++i)
                sum += (double) d[i] * (double) d[i];

            rms[c] = std::sqrt (sum / n);
        }

        auto& level = outputLevels[(size_t) c];
        const float now = (float) rms[c];
        const float old = level.load();
        // The meter rises at once and falls by a tenth of the difference per chunk: from 1.0
        // towards silence it reads 0.9, then 0.81. A value that is not finite shows as 0.
        level.store (std::isfinite (now) ? (now > old ? now : old * 0.9f + now * 0.1f) : 0.0f);
    }

    // Samples that are not finite would come back out of the ring and the compressor's state in
    // later chunks, so both are emptied along with the output.
    if (! std::isfinite (rms[0]))
    {
        out.clear();
        preDelayRing.clear();
        ringIsClear = true;
        compressor.reset();
        feedbackCounters = {};
        return;
    }

    // One chunk at or below the lower threshold starts the count again.
    if (rms[0] <= (double) feedbackRms)
    {
        feedbackCounters = {};
        return;
    }

    feedbackCounters[0] += (juce::uint32) n;

    if (rms[0] > (double) feedbackBurstRms)
        ++feedbackCounters[1];

    // At 48 kHz the lower threshold needs 12000 samples, so with chunks of 512 the 24th trips it
    // (12288). A single chunk over the upper threshold trips it at once.
    if (feedbackCounters[1] > 0 || (double) feedbackCounters[0] >= feedbackSeconds * preparedRate)
    {
        feedbackMute = true;
        feedbackCounters = {};
        out.clear();
    }
}

void DeroVezodProcessor::reset()
{
    // Keeps a block from running while the buffers and counters are being cleared.
    const juce::ScopedLock sl (getCallbackLock());

    preDelayRing.clear();
    ringIsClear = true;
    writePosition = 0;
    wetBuffer.clear();
    feedbackCounters = {};
    compressor.reset();
    eq.reset();
    // Not the engine's reset(), which loadScene calls before it loads another response.
    impulseEngine.clearHistory();
}

//==============================================================================
void DeroVezodProcessor::loadScene (juce::ValueTree root)
{
    juce::File asset;

    {
        // The lock covers just the look-up and is released before the file is loaded, so the
        // message thread does not wait for the disk.
        const ScopedMessageManagerLock mml;

        if (! mml.lockWasGained())
            return;

        asset = getAssetFile();
    }

    impulseEngine.reset();

    if (asset.getFullPathName().isNotEmpty() && asset.existsAsFile())
        impulseEngine.loadImpulseFromFile (asset);
    else if (const auto own = ConvolutionProcessor::resolveScenePath (root.getProperty ("convFile").toString()); own.existsAsFile())
        impulseEngine.loadImpulseFromFile (own);

    eq.loadFromTree (root);

    mixParam.param->integerOnly = true;

    {
        // Taken again because the preset's metadata is also changed on the message thread, when an
        // upload's answer arrives. If the lock is refused, the response and EQ are loaded but no
        // change message goes out.
        const ScopedMessageManagerLock mml;

        if (! mml.lockWasGained())
            return;

        if (auto meta = getPresetMetaData(); meta.isValid())
            meta.getOrCreateChildWithName ("asset", nullptr);
        else
            refreshPresetMeta (false);
    }

    sendChangeMessage();
}

void DeroVezodProcessor::saveScene (juce::ValueTree root)
{
    const auto path = impulseEngine.getImpulseFile();

    // A path whose file has gone is not written to the scene.
    if (path.isNotEmpty() && juce::File (path).existsAsFile())
        root.setProperty ("convFile", path, nullptr);

    eq.saveToTree (root);
}

void DeroVezodProcessor::uploadAssets (bool)
{
    const auto path = impulseEngine.getImpulseFile();

    // Only a file the user chose here: never a path a preset brought along.
    if (path.isEmpty() || ! juce::File (path).existsAsFile() || ! ConvolutionProcessor::wasChosenHere (juce::File (path)))
        return;

    const int userId = sharedData->getUserId();

    if (userId == -1)
        return;

    const juce::File file (path);
    // The processor may be deleted while the upload runs, so the task holds a weak reference and
    // looks it up on the message thread only.
    const juce::WeakReference<InternalPlugin> self (this);
    // Counted before the launch, so a quick finish cannot take the count below zero; a failed
    // launch takes it back.
    ++uploadsRunning;

    const bool launched = DetachedTask::launch ([self, file, userId]
    {
        API_Adaptor uploader;
        const auto answer = uploader.uploadAudioForUser (userId, file, ConvolutionProcessor::libraryPack);

        juce::MessageManager::callAsync ([self, answer]
        {
            if (auto* p = dynamic_cast<DeroVezodProcessor*> (self.get()))
            {
                if (answer.isValid())
                    p->addAssetMetaData (answer);

                // Lowered after the metadata is added, so a count of zero means that no answer is
                // still to be stored.
                --p->uploadsRunning;
            }
        });
    });

    if (! launched)
        --uploadsRunning;
}
