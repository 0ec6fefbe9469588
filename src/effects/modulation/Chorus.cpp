/*
 * Mixes the input with a copy of itself read from a ring at a swept distance.
 * processBlock_internal cuts a block into chunks of the prepared length, and processChunk writes
 * each into the ring, renders the LFO, turns its offsets into read speeds, resamples the wet
 * signal, corrects its steps and mixes in place. The write position, last delay and last
 * modulation carry over from chunk to chunk, so the read heads continue where they stopped. Two of
 * the parameters are built from the LFO's own, which is why the LFO is made first.
 */
#include "effects/modulation/Chorus.h"

#include "effects/modulation/ChorusUI.h"
#include "core/AudioNode.h"
#include "core/ScopedFlushToZero.h"
#include "params/Quantizations.h"

#include <cmath>

ChorusProcessor::ChorusProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    wetBuffer.clear();
    ringBuffer.clear();

    pluginType = chorusType;

    lfo = std::make_unique<WaveGenProcessor>();
    lfo->loadsDefaultPreset = false;
    lfo->waveGen.setStereo (true);
    lfo->waveGen.blepMode = 1; // the steps are ours to apply, to the wet signal

    // Needs lfo to exist, as it dereferences the LFO's freqParam and ampParam.
    createParameters();

    lastDelaySamples = 0.0f;
    lfo->waveGen.setStereo (true);

    initParams();
}

ChorusProcessor::~ChorusProcessor()
{
    // Called while lfo still exists, since loadScene and saveScene both reach into it.
    stopLoadSaveWorker();
}

void ChorusProcessor::createParameters()
{
    // The order of the addParam calls has to match ParameterIndex, because params is read by those
    // indices. The mix code here never reads "Mix"; it uses the fixed dry and wet gains.
    addParam (new MidiParam ("Mix", mixParam));

    // "Freq" is a cycle length in measures on the common grid; the skew puts half a measure
    // mid-way.
    auto* freq = addParam (new MidiParam (*lfo->freqParam));
    freq->setName ("Freq");
    freq->setRange (0.1f, 10.0f);
    freq->setUnits ("Hz");
    // Half a measure is (0.5 - 0.125) / 1.875 = 0.2 of the range, and 0.2 to the power 0.4306765
    // is 0.5, the middle of the control.
    freq->setQProps (ParameterValueObject::beat, { 0.125f, 2.0f, 0.0f, 0.4306765f }, 0);
    freq->param->setBeatQuant (BeatQuantizations::Common);

    if (freq->param->getValue() != 0.25f)
        freq->setParamValue (0.25f);

    freq->setDefaultValue (0.25f);

    auto* delay = addParam (new MidiParam ("Delay", { 10.0f, 40.0f }));
    delay->setUnits ("ms");
    delay->setRange (10.0f, 40.0f);
    // updateValue takes the 0..1 position while setDefaultValue takes milliseconds: 10 + 0.5 * 30
    // = 25, so both name the same delay.
    delay->updateValue (0.5f, false);
    delay->setDefaultValue (25.0f);

    auto* depth = addParam (new MidiParam (*lfo->ampParam));
    depth->setName ("Depth");
    depth->setRange (0.0f, 100.0f);
    depth->setUnits ("%");
    depth->updateValue (0.5f, false);
    depth->setDefaultValue (50.0f);

    auto* stereo = addParam (new MidiParam ("Stereo", { 0.0f, 1.0f }));
    stereo->setUnits ("");
    stereo->param->integerOnly = true;
    stereo->setTriggerMode (1);
}

//==============================================================================
const juce::String ChorusProcessor::getName() const    { return "Chorus"; }
bool ChorusProcessor::hasEditor() const                 { return true; }
void ChorusProcessor::releaseResources()                {}

void ChorusProcessor::reset()
{
    ringBuffer.clear();
    wetBuffer.clear();
    stepCorrector.requestClear();
}

void ChorusProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);

    lfo->setPlayHead (newPlayHead);
}

void ChorusProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // Only "Stereo" is forwarded from here; delay and depth are read afresh for each chunk.
    if (parameterIndex != stereoIndex)
        return;

    const auto* stereo = params[stereoIndex];
    lfo->waveGen.setStereo (stereo->param != nullptr && stereo->param->getValue() != 0.0f);
}

juce::Component* ChorusProcessor::createNativeUI()
{
    useBlepCorrection = true;
    return new ChorusUI (*this);
}

void ChorusProcessor::loadScene (juce::ValueTree scene)
{
    lfo->loadFromTree (scene);
}

void ChorusProcessor::saveScene (juce::ValueTree scene)
{
    lfo->saveToTree (scene);
}

//==============================================================================
void ChorusProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    chunkSize = juce::jmax (1, maxBlockSize);

    // Reallocates only when the shape changes. The clear that follows is needed either way,
    // because resizing does not silence old content.
    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != chunkSize)
        wetBuffer.setSize (2, chunkSize);

    wetBuffer.clear();

    // One second in whole samples. A rate of zero or less gives an empty ring, which
    // processBlock_internal checks for before any position is wrapped by its length.
    if (const int length = juce::jmax (0, (int) sampleRate); ringBuffer.getNumChannels() != 2 || ringBuffer.getNumSamples() != length)
        ringBuffer.setSize (2, length);

    ringBuffer.clear();
    ringLength = ringBuffer.getNumSamples();

    // The LFO gets the same limit as the wet buffer, since processChunk never asks it for more
    // than chunkSize samples.
    lfo->prepareToPlay (sampleRate, chunkSize);
}

void ChorusProcessor::writeIntoRing (const juce::AudioBuffer<float>& buffer, int start, int n)
{
    // Leaves writePosition alone; processChunk moves it at the end of the chunk, after the read
    // positions were derived from the old value.
    const int length = ringBuffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), ringBuffer.getNumChannels());
    int position = writePosition.load();

    // A ring shrunk by a new prepare skips a write until the position wraps back.
    if (position >= length)
        return;

    // In runs up to the ring's end, so any block length stays inside the ring.
    for (int done = 0; done < n;)
    {
        // With a ring of 44100, a position of 44000 and 512 samples, the first run copies 100 and
        // the second 412 from the ring's start.
        const int run = juce::jmin (n - done, length - position);

        for (int c = 0; c < channels; ++c)
            ringBuffer.copyFrom (c, position, buffer, c, start + done, run);

        done += run;
        position = (position + run) % length;
    }
}

void ChorusProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const double rate = getSampleRate();
    const int length = ringBuffer.getNumSamples();

    // Delays in samples at the chorus's own rate.
    const auto& delayValue = *params[delayIndex]->param;
    const double delayMs = delayValue.getValue();
    const double lowestMs = delayValue.getActiveProps().currentRange.start;
    const auto& depthValue = params[depthIndex]->param;
    const double depth01 = depthValue == nullptr ? 0.0
                                                 : depthValue->getActiveProps().fullRange.convertTo0to1 (depthValue->getValue());

    const double baseDelay = delayMs / 1000.0 * rate;
    // The sweep is a share of the shortest allowed delay, not of the current one: 10 ms at half
    // depth is 5 ms, 240 samples at 48 kHz.
    const double depthSamples = lowestMs * depth01 / 1000.0 * rate;
    const float delaySamples = (float) (int) baseDelay;
    // Keeps the read head behind the write head for LFO values within -1..1. At 48 kHz with a 10
    // ms delay and full depth both are 480 samples, so the sweep is cut to 479 and one sample of
    // distance remains.
    const float modAmount = delaySamples > (float) depthSamples ? (float) depthSamples : delaySamples - 1.0f;

    // Must come before the resampling: a delay shorter than the chunk reads samples that belong to
    // this same chunk.
    writeIntoRing (buffer, start, n);

    // The LFO's output (its level, pan gains and stereo inversion included) scaled to offsets.
    lfo->processInternal (n);
    auto& offsets = lfo->lfoBuffer;
    offsets.applyGain (0, n, modAmount);

    float startPositions[2];
    const float lastDelay = lastDelaySamples.load();

    for (int c = 0; c < 2; ++c)
    {
        // Starts from the previous chunk's delay and modulation, not the new ones, so a changed
        // setting causes no jump. At 48 kHz, a write position of 100 and a delay of 1200 give
        // -1100, which wraps to 46900.
        float p = (float) writePosition.load() - lastDelay + (float) lastModulation[c].load();

        while (p >= (float) length)
            p -= (float) length;

        while (p < 0.0f)
            p += (float) length;

        startPositions[c] = p;

        // Offsets to read speeds: the delay glides from the old to the new value over the chunk
        // while following the LFO.
        lastModulation[c] = LiveResampler::offsetsToSpeeds (offsets.getWritePointer (c), n, lastModulation[c].load(),
                                                            (double) (lastDelay - delaySamples) / n);
    }

    // A view of n samples on wetBuffer's memory, so a short last chunk needs no allocation.
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    resampler.resampleFromCircularBuffer (ringBuffer, wet, offsets, startPositions, n);

    // Runs after the resampling and before the mix, so the corrections touch only the wet signal.
    if (useBlepCorrection.load())
        stepCorrector.process (*lfo, wet, n, blepWidthScale * 256.0, rate);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        // The input is overwritten by the output, which works because the ring already has its
        // copy. Channels beyond the second get the dry gain and no wet signal.
        juce::FloatVectorOperations::multiply (out, dryGain, n);

        if (c < 2)
            juce::FloatVectorOperations::addWithMultiply (out, wet.getReadPointer (c), wetGain, n);
    }

    // Stored last, because the start positions and the glide above need the old values.
    lastDelaySamples = delaySamples;
    writePosition = (writePosition.load() + n) % length;
}

void ChorusProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    // A disabled chorus returns with the buffer untouched and its positions unchanged.
    if (enabledParam.param == nullptr || enabledParam.param->getValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();

    // processChunk relies on these checks: it takes positions modulo the ring's length and
    // dereferences the delay's value object. The loop below then splits the block: 1200 samples
    // with a chunkSize of 512 run as 512, 512 and 176.
    if (n <= 0 || getSampleRate() <= 0.0 || ringBuffer.getNumSamples() <= 0 || params[delayIndex]->param == nullptr)
        return;

    // Chunks of the prepared length: the wet buffer and the LFO never grow on this thread.
    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, start, juce::jmin (chunkSize, n - start));
}
