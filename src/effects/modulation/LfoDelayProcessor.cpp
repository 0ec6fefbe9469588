/*
 * Drives an LFO and a feedback delay line together, block by block. Each block first fits the line
 * to the current bar, then is cut into chunks that the subclass handles in processChunk, usually
 * by calling runLine. runLine fixes the order of the line's steps and uses the LFO's output buffer
 * as working space for the read speeds. The helpers at the end create parameters, some of them
 * wrapping the LFO's own.
 */
#include "effects/modulation/LfoDelayProcessor.h"

#include "core/ScopedFlushToZero.h"
#include "core/MySharedData.h"
#include "params/Quantizations.h"

LfoDelayProcessor::LfoDelayProcessor (FeedbackDelayLine::Follow follow)
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      line (follow)
{
    if (enabledParam.param != nullptr && enabledParam.param->getValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    lfo.loadsDefaultPreset = false;
    lfo.waveGen.setWaveType (WaveGenerator::sine);
}

LfoDelayProcessor::~LfoDelayProcessor()
{
    // loadScene and saveScene use lfo, which is destroyed once this body ends, so the worker has
    // to stop here.
    stopLoadSaveWorker();
}

bool LfoDelayProcessor::hasEditor() const      { return true; }
void LfoDelayProcessor::releaseResources()     {}
void LfoDelayProcessor::reset()                { line.clear(); }
void LfoDelayProcessor::correctWet (juce::AudioBuffer<float>&, int) {}

void LfoDelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);

    // Checked apart from this processor's own play head, since the LFO may still lack one that is
    // already set here.
    if (newPlayHead != lfo.getPlayHead())
        lfo.setPlayHead (newPlayHead);
}

void LfoDelayProcessor::loadScene (juce::ValueTree scene)
{
    lfo.loadFromTree (scene);
}

void LfoDelayProcessor::saveScene (juce::ValueTree scene)
{
    lfo.saveToTree (scene);
}

//==============================================================================
void LfoDelayProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    chunkSize = juce::jmax (1, maxBlockSize);
    // The storage is sized for the transport's current bar, so that a moderate tempo change later
    // needs no larger buffer.
    line.prepare (sampleRate, chunkSize, FeedbackDelayLine::barLengthSamples (sharedData->playHead.getPositionInfo(), sampleRate));
    lfo.prepareToPlay (sampleRate, chunkSize);
}

void LfoDelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    if (n <= 0 || getSampleRate() <= 0.0 || buffer.getNumChannels() <= 0)
        return;

    // Catches a play head that was set here without reaching the LFO.
    if (lfo.getPlayHead() == nullptr && getPlayHead() != nullptr)
        lfo.setPlayHead (getPlayHead());

    // Done once per block, so the ring and loop lengths hold still across its chunks.
    line.beginBlock (FeedbackDelayLine::barLengthSamples (sharedData->playHead.getPositionInfo(), getSampleRate()));

    // Chunks of the prepared length: the wet buffer and the LFO never grow on this thread.
    for (int start = 0; start < n; start += chunkSize)
        processChunk (buffer, start, juce::jmin (chunkSize, n - start));
}

juce::AudioBuffer<float>& LfoDelayProcessor::runLine (juce::AudioBuffer<float>& buffer, int start, int n,
                                                      double depthSamples, double feedback, float spread)
{
    // The LFO must fill lfoBuffer before it is scaled below, and the returns must be in the buffer
    // before the ring takes its copy.
    lfo.processInternal (n);
    line.feedbackIn (buffer, start, n);
    line.writeRing (buffer, start, n);

    // The LFO's output (its level, pan gains and any stereo inversion) in samples around the delay.
    auto& offsets = lfo.lfoBuffer;
    // The depth is both the centre of the delay and the scale of the sweep: at 352.8 samples, an
    // LFO value of 1 brings the delay to 0 and -1 to 705.6. The scaling overwrites lfoBuffer, and
    // read then turns it into speeds, so the waveform is gone afterwards.
    offsets.applyGain (0, n, (float) depthSamples);
    auto& wet = line.read (offsets, depthSamples, n);

    // A view of the n valid samples, so corrections land directly in the wet buffer.
    juce::AudioBuffer<float> chunk (wet.getArrayOfWritePointers(), 2, n);
    correctWet (chunk, n);

    // The loop stores the corrected but not yet spread signal; the positions move after both
    // steps.
    line.feedbackOut (feedback, n);
    line.spread (spread, n);
    line.advance (depthSamples, n);
    return wet;
}

void LfoDelayProcessor::feedScope (const float* left, const float* right, int n) noexcept
{
    // Both channels start from one phase, so the queues receive left and right samples of the same
    // instants and the goniometer's pairs match. The left queue's returned phase carries the
    // tenfold spacing into the next chunk.
    const int phase = scopePhase.load();

    if (right != nullptr)
        scopeRight.writeEvery (right, n, scopeStep, phase);

    scopePhase = scopeLeft.writeEvery (left, n, scopeStep, phase);
}

MidiParam* LfoDelayProcessor::addOwnParameter (const juce::String& name, const juce::String& units, float lo, float hi,
                                               float value, float defaultValue)
{
    auto* p = addParam (new MidiParam (name, { lo, hi }));
    p->setUnits (units);
    p->setRange (lo, hi);
    p->setParamValue (value);
    // The starting value and the reset value can differ: the flanger's "Spread" starts at 150 and
    // resets to 100.
    p->setDefaultValue (defaultValue);
    return p;
}

MidiParam* LfoDelayProcessor::addLfoFreqParameter (juce::NormalisableRange<float> beatRange, float measures)
{
    auto* freq = addParam (new MidiParam (*lfo.freqParam));
    freq->setName ("Freq");
    freq->setUnits ("Hz");
    freq->setRange (0.1f, 10.0f);
    // The range and value are set in Hz first; after the switch to beats below, the same parameter
    // counts measures, so the starting value has to be set after it.
    freq->updateValue (0.1f, false);
    freq->setQProps (ParameterValueObject::beat, beatRange, 0);
    freq->param->setBeatQuant (BeatQuantizations::Common);

    if (freq->param->getValue() != measures)
        freq->setParamValue (measures);

    freq->setDefaultValue (measures);
    return freq;
}
