#include "effects/modulation/Tremolo.h"

#include "effects/modulation/TremoloUI.h"
#include "core/MySharedData.h"
#include "params/Quantizations.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.2831855f; // the oscillator's cycle, as WaveGenerator wraps it

    float wrapped (double a) noexcept
    {
        a = std::fmod (a, (double) twoPi);
        return (float) (a < 0.0 ? a + twoPi : a);
    }
} // namespace

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = tremoloType;

    if (enabledParam.param != nullptr && enabledParam.param->getValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    lfo.waveGen.setWaveType (WaveGenerator::sine);
    lfo.waveGen.blepMode = 0;
    MinBlepGenerator::buildBlep();
    lfo.loadsDefaultPreset = false;

    createParameters();

    // Both channels pulse together.
    lfo.waveGen.setStereo (false);

    initParams();
}

TremoloProcessor::~TremoloProcessor()
{
    stopLoadSaveWorker();
}

void TremoloProcessor::createParameters()
{
    addParam (new MidiParam ("Mix", mixParam));

    auto* depth = addParam (new MidiParam (*lfo.ampParam));
    depth->setName ("Depth");
    depth->setRange (0.0f, 100.0f);
    depth->setDefaultValue (8.0f);

    // "Freq" is a cycle length in measures on the common grid; the skew puts a quarter measure
    // mid-way. The user can switch it to Hz from the slider's menu.
    auto* freq = addParam (new MidiParam (*lfo.freqParam));
    freq->setUnits ("Hz");
    freq->setRange (0.1f, 10.0f);
    freq->setQProps (ParameterValueObject::beat, { 1.0f / 256.0f, 0.5f, 0.0f, 0.9887238f }, 0);
    freq->param->setBeatQuant (BeatQuantizations::Common);
    freq->setParamValue (0.1f);
    freq->setDefaultValue (0.1f);

    addParam (new MidiParam (*lfo.warpParam));

    if (depth->param->getValue() != 8.0f)
        depth->setParamValue (8.0f);

    if (freq->param->getValue() != freq->param->quantizeValue (0.1f))
        freq->setParamValue (0.1f);
}

//==============================================================================
const juce::String TremoloProcessor::getName() const    { return "Tremolo"; }
bool TremoloProcessor::hasEditor() const                 { return true; }
void TremoloProcessor::releaseResources()                {}
void TremoloProcessor::valueChanged (juce::Value&)       {}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

juce::Component* TremoloProcessor::createNativeUI()
{
    return new TremoloUI (*this);
}

void TremoloProcessor::saveScene (juce::ValueTree scene)
{
    lfo.saveToTree (scene);
}

void TremoloProcessor::loadScene (juce::ValueTree scene)
{
    lfo.loadFromTree (scene);
}

//==============================================================================
void TremoloProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    chunkSize = juce::jmax (1, maxBlockSize);
    lfo.prepareToPlay (sampleRate, chunkSize);
}

void TremoloProcessor::pullOntoTheBar (const juce::AudioPlayHead::PositionInfo& position)
{
    auto& g = lfo.waveGen;

    if (! (g.angleDelta > 0.0f))
        return;

    // Where a bar-synced oscillator would be now (the LFO's own rule sets it outright)...
    const float master = g.masterAngle, angle = g.angle, warped = g.lastWarpedAngle;
    lfo.syncToPlayCurrentPosition (position);
    const float targetMaster = g.masterAngle, targetAngle = g.angle;

    if (targetAngle == angle && targetMaster == master)
        return;

    // ...reached by running forward, never back, at most maxPullSamples of travel a block. An
    // oscillator less than a sample's travel ahead (rounding) is in place: taken literally, a
    // slow one would race forward a whole cycle for it.
    const double ahead = (double) wrapped ((double) targetAngle - angle);
    const double samples = ahead / g.angleDelta;

    if ((double) twoPi - ahead <= (double) g.angleDelta)
        return;

    if (samples > maxPullSamples)
    {
        g.masterAngle = wrapped (master + maxPullSamples * g.masterAngleDelta);
        g.angle = wrapped (angle + maxPullSamples * g.angleDelta);
        g.lastWarpedAngle = g.warpAngle (g.angle);
    }
    else if (samples == 0.0)
    {
        g.masterAngle = master;
        g.angle = angle;
        g.lastWarpedAngle = warped;
    }
}

void TremoloProcessor::processChunk (float* const* channels, int numChannels, int n)
{
    const float startDepth = (float) lfo.lastAmp;
    lfo.processInternal (n);
    const float endDepth = (float) lfo.lastAmp;

    // The LFO's output is its wave already scaled by the depth it ramps across the block, so
    // g = 1 + (s - d) / 2 with the same ramp of d.
    for (int c = 0; c < numChannels; ++c)
    {
        float* gain = lfo.lfoBuffer.getWritePointer (juce::jmin (c, lfo.lfoBuffer.getNumChannels() - 1));

        if (startDepth == endDepth)
        {
            juce::FloatVectorOperations::multiply (gain, 0.5f, n);
            juce::FloatVectorOperations::add (gain, 1.0f - 0.5f * endDepth, n);
        }
        else
        {
            const float step = (endDepth - startDepth) / (float) n;

            for (int i = 0; i < n; ++i)
                gain[i] = 1.0f + 0.5f * (gain[i] - (startDepth + step * (float) i));
        }

        juce::FloatVectorOperations::multiply (channels[c], gain, n);
    }
}

void TremoloProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    if (n <= 0 || numChannels <= 0)
        return;

    pullOntoTheBar (sharedData->playHead.getPositionInfo());

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // The LFO renders at most the prepared length at a time, so it never grows on this thread.
    float* chunk[2] {};

    for (int start = 0; start < n; start += chunkSize)
    {
        const int length = juce::jmin (chunkSize, n - start);

        for (int c = 0; c < numChannels; ++c)
            chunk[c] = buffer.getWritePointer (c, start);

        processChunk (chunk, numChannels, length);
    }
}
