#include "effects/modulation/RingMod.h"

#include "effects/modulation/RingModUI.h"
#include "core/AudioNode.h"
#include "dsp/minBlepGenerator.h"
#include "params/Quantizations.h"
#include "core/ScopedFlushToZero.h"

namespace
{
    /** A link to source under an id of its own, shown under the same text. */
    MidiParam* linkUnder (const juce::String& id, MidiParam* source)
    {
        jassert (source != nullptr);
        auto* p = new MidiParam (id, *source);
        p->setName (id);
        return p;
    }

    void setIfDifferent (MidiParam* p, float realValue)
    {
        if (p != nullptr && p->param != nullptr && p->param->getValue() != realValue)
            p->setParamValue (realValue);
    }
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    carrierBuffer.clear();
    workBuffer.clear();
    pluginType = ringModType;

    setUpCarrier();
    createParameters();
    setStageDefaults();

    // The stages are parts of this effect: no preset of their own, and off until switched on. Each
    // block of a stage is mixed with its dry copy here, as the top level's would be.
    for (auto* stage : getStages())
    {
        stage->loadsDefaultPreset = false;
        stage->keepsDryCopy = true;
        setIfDifferent (&stage->enabledParam, 0.0f);
    }

    // Nothing shows the parts' levels, and a stage's channel strip (3 dB down at its centre pan)
    // is not the effect's: it stays at unity.
    for (auto* part : getParts())
    {
        part->metersBlocks = false;
        part->audioNode.setGainMultiplier (1.0f / AudioNode::getLeftPanGain (0.5f));
    }

    // A narrowed stage rate opens up again on every load: the value objects keep their full
    // ranges through every load of the processors that share them (this one, the stage, the
    // stage's LFO, each on its own worker), in whatever order those loads land.
    for (const int index : { (int) flangerFreqIndex, (int) chorusFreqIndex })
        getControlParameter (index)->param->loadsFullRange = true;

    carrier.loadsDefaultPreset = false;
    scopeQueue.setTotalSize (scopeQueueSize);
    initParams();
}

RingModProcessor::~RingModProcessor()
{
    // The worker's scene load uses the embedded processors, which go before the base does.
    stopLoadSaveWorker();
}

void RingModProcessor::setUpCarrier()
{
    MinBlepGenerator::buildBlep();

    // "Freq" may also be a note on the chromatic scale...
    auto& freq = *carrier.freqParam->param;
    freq.setPitchQuant (MusicalScales::Semitones);
    freq.getActiveProps().fullRange.skew = 1.0f;

    // ...the carrier plays at full level...
    auto& amp = *carrier.ampParam;
    amp.setUnits ("dB");
    amp.param->unQProps.fullRange = { -80.0f, 0.0f };
    amp.param->unQProps.currentRange = { -80.0f, 0.0f };
    setIfDifferent (&amp, 0.0f);
    amp.setDefaultValue (0.0f);

    // ...a sine, its right channel the negated left...
    carrier.waveGen.setWaveType (WaveGenerator::sine);
    carrier.waveGen.setStereo (true);

    // ...and by default "Freq" is a cycle length in measures: one measure, a quarter mid-way.
    carrier.freqParam->setQProps (ParameterValueObject::beat, { 1.0f / 256.0f, 2.0f, 0.0f, 0.3311368f }, 0);
    freq.setBeatQuant (BeatQuantizations::Straight);
    carrier.waveGen.setBlepOvertoneDepth (8.0f);
}

void RingModProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));

    for (auto* source : { carrier.freqParam, carrier.warpParam, carrier.phaseParam, carrier.toneParam, carrier.toneDepthParam })
        addParam (new MidiParam (*source));

    addParam (linkUnder ("Flanger Enable", &flanger.enabledParam));
    addParam (linkUnder ("Flanger Mix", flanger.getControlParameter (FlangerProcessor::mixIndex)));
    addParam (linkUnder ("Flanger F", flanger.getControlParameter (FlangerProcessor::freqIndex)))
        ->param->setBeatQuant (BeatQuantizations::Straight);
    addParam (linkUnder ("Flanger Feedback", flanger.getControlParameter (FlangerProcessor::feedbackIndex)));

    addParam (linkUnder ("Chorus Enable", &chorus.enabledParam));
    addParam (linkUnder ("Chorus Mix", chorus.getControlParameter (ChorusProcessor::mixIndex)));
    addParam (linkUnder ("Chorus F", chorus.getControlParameter (ChorusProcessor::freqIndex)));
    addParam (linkUnder ("Chorus Depth", chorus.getControlParameter (ChorusProcessor::depthIndex)));

    addParam (linkUnder ("Filter Enable", &filter.enabledParam));
    addParam (linkUnder ("Filter Mix", filter.getControlParameter (AutoFilterProcessor::mixIndex)));
    addParam (linkUnder ("Filter F", filter.getControlParameter (AutoFilterProcessor::freqIndex)));
    addParam (linkUnder ("Filter Res", filter.getControlParameter (AutoFilterProcessor::resIndex)));
}

void RingModProcessor::setStageDefaults()
{
    // A fully wet, gently fed back and nearly mono flanger.
    flanger.getControlParameter (FlangerProcessor::mixIndex)->updateValue (1.0f);
    flanger.getControlParameter (FlangerProcessor::feedbackIndex)->updateValue (0.2f);
    flanger.getControlParameter (FlangerProcessor::depthIndex)->updateValue (0.03f);
    setIfDifferent (flanger.getControlParameter (FlangerProcessor::spreadIndex), 1.0f);

    filter.getControlParameter (AutoFilterProcessor::mixIndex)->updateValue (1.0f);
    setIfDifferent (filter.getResParameter(), 1.2f);

    setIfDifferent (chorus.getControlParameter (ChorusProcessor::stereoIndex), 1.0f);
    chorus.getControlParameter (ChorusProcessor::depthIndex)->setValue (0.66f);
}

//==============================================================================
const juce::String RingModProcessor::getName() const    { return "RingMod"; }
bool RingModProcessor::hasEditor() const                 { return true; }
void RingModProcessor::releaseResources()                {}

juce::Component* RingModProcessor::createNativeUI()
{
    return new RingModUI (*this);
}

InternalPlugin& RingModProcessor::getStage (Stage stage) noexcept
{
    switch (stage)
    {
        case chorusStage:   return chorus;
        case filterStage:   return filter;
        case flangerStage:
        case numStages:
        default:            return flanger;
    }
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr)
    {
        InternalPlugin::setPlayHead (newPlayHead);
        carrier.setPlayHead (newPlayHead);
        filter.setPlayHead (newPlayHead);
        flanger.setPlayHead (newPlayHead);
    }

    chorus.setPlayHead (newPlayHead);
}

void RingModProcessor::reset()
{
    flanger.reset();
    chorus.reset();
    filter.reset();
}

//==============================================================================
void RingModProcessor::saveScene (juce::ValueTree scene)
{
    carrier.saveToTree (scene);
    flanger.saveToTree (scene);
    chorus.saveToTree (scene);
    filter.saveToTree (scene);
}

void RingModProcessor::loadScene (juce::ValueTree scene)
{
    carrier.loadFromTree (scene);
    flanger.loadFromTree (scene);
    chorus.loadFromTree (scene);
    filter.loadFromTree (scene);

    sendChangeMessage();
}

//==============================================================================
void RingModProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    chunkSize = juce::jmax (1, maxBlockSize);

    filter.prepareToPlay (sampleRate, chunkSize);

    for (auto* b : { &carrierBuffer, &workBuffer })
        if (b->getNumChannels() != 2 || b->getNumSamples() != chunkSize)
            b->setSize (2, chunkSize, true, true, false);

    chunkMidi.ensureSize (4096);

    carrier.prepareToPlay (sampleRate, chunkSize);
    flanger.prepareToPlay (sampleRate, chunkSize);
    chorus.prepareToPlay (sampleRate, chunkSize);
}

void RingModProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;

    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    if (n <= 0 || numChannels <= 0)
        return;

    // The parts run their own block frames, which stay silent without a play head.
    if (auto* head = getPlayHead())
        for (auto* part : getParts())
            if (part->getPlayHead() == nullptr)
                part->setPlayHead (head);

    // The parts are prepared for blocks of chunkSize: a longer host block runs in parts, each
    // with its own share of the MIDI.
    if (n <= chunkSize)
    {
        processChunk (buffer, midi, 0, n, numChannels);
        return;
    }

    for (int start = 0; start < n; start += chunkSize)
    {
        const int length = juce::jmin (chunkSize, n - start);
        chunkMidi.clear();
        chunkMidi.addEvents (midi, start, length, -start);
        processChunk (buffer, chunkMidi, start, length, numChannels);
    }
}

void RingModProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n,
                                     int numChannels)
{
    // Within the storage sized at prepare: nothing is allocated.
    carrierBuffer.setSize (2, n, false, false, true);
    workBuffer.setSize (2, n, false, false, true);

    carrier.processBlock (carrierBuffer, midi);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (workBuffer.getWritePointer (c), buffer.getReadPointer (c, start),
                                               carrierBuffer.getReadPointer (c), n);

    // A mono signal sits in the middle of the stereo stages, not on their left side only.
    if (numChannels == 1)
        workBuffer.copyFrom (1, 0, workBuffer, 0, 0, n);

    for (auto* stage : getStages())
        if (AudioNode::realValueOf (stage->enabledParam) != 0.0f)
            runStage (*stage, midi);

    // The scope shows the carrier and the processed signal together; the carrier's buffer is
    // free for the sum now.
    float* sum = carrierBuffer.getWritePointer (0);
    juce::FloatVectorOperations::add (sum, workBuffer.getReadPointer (0), n);
    scopePhase = scopeQueue.writeEvery (sum, n, scopeStep, scopePhase.load());

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, start, workBuffer, c, 0, n);
}

void RingModProcessor::runStage (InternalPlugin& stage, juce::MidiBuffer& midi)
{
    stage.processBlock (workBuffer, midi);
    stage.mixToBuffer (workBuffer);
}
