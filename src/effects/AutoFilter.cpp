#include "AutoFilter.h"

#include "core/AudioNode.h"
#include "core/globals.h"

#include <cmath>

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = autoFilterType;

    if (enabledParam.param != nullptr && enabledParam.param->getValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    createParameters();

    lfo.waveGen.setWaveType (WaveGenerator::sine);
    lfo.waveGen.blepMode = 0;
    lfo.loadsDefaultPreset = false;
    analyser.loadsDefaultPreset = false;

    if (const double rate = sharedData->deviceSetup.sampleRate; rate > 0.0)
        filter.setParam (Dsp::idSampleRate, rate);

    createFilter (1, 0);
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    stopLoadSaveWorker();
}

void AutoFilterProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));

    freqParam = addParam (new MidiParam ("Freq", AudioSpectrumMel));
    freqParam->setRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");
    freqParam->setParamValue (8000.1f);
    freqParam->setDefaultValue (8000.1f);

    resParam = addParam (new MidiParam ("Res", { 0.0f, 1.0f }));
    resParam->setRange (0.1f, 2.0f);
    resParam->setParamValue (1.0f);
    resParam->setDefaultValue (1.0f);

    const std::pair<const char*, const char*> lfoCopies[] = {
        { "LFO Freq", "LFO Freq" }, { "LFO Amp", "LFO %" }, { "LFO Warp", "Warp" }, { "LFO Phase", "Phase" }
    };

    for (int i = 0; i < 4; ++i)
        if (auto* source = lfo.getControlParameter (i))
            addParam (new MidiParam (lfoCopies[i].first, *source))->setName (lfoCopies[i].second);
}

//==============================================================================
const juce::String AutoFilterProcessor::getName() const    { return "AutoFilter"; }
bool AutoFilterProcessor::hasEditor() const                 { return true; }
void AutoFilterProcessor::releaseResources()                {}

void AutoFilterProcessor::reset()
{
    filter.reset();
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

juce::Component* AutoFilterProcessor::createNativeUI()
{
    auto* editor = new juce::GenericAudioProcessorEditor (*this);
    editor->setSize (400, 300);
    return editor;
}

double AutoFilterProcessor::currentSampleRate() const noexcept
{
    return sharedData->deviceSetup.sampleRate.load();
}

//==============================================================================
void AutoFilterProcessor::createFilter (int type, int)
{
    filterType = type;

    if (type == 1)
    {
        targetFrequency = AudioNode::realValueOf (*freqParam, 8000.1f);
        targetQ = juce::jlimit (0.05f, 15.0f, AudioNode::realValueOf (*resParam, 1.0f));
    }

    sendChangeMessage();
}

void AutoFilterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (parameterIndex == resIndex)
        targetQ = (float) std::pow (2.0, 8.0 * (double) resParam->getValue() - 4.0);
    else if (parameterIndex == freqIndex)
        if (const float hz = AudioNode::realValueOf (*freqParam); hz != 0.0f)
            targetFrequency = hz;

    sendChangeMessage();
}

float AutoFilterProcessor::getMagnitudeAt (double frequencyHz) const
{
    Dsp::RBJ::Design::LowPass copy;
    const double rate = currentSampleRate() > 0.0 ? currentSampleRate() : 44100.0;
    copy.setParam (Dsp::idSampleRate, rate);
    copy.setParam (Dsp::idFrequency, (double) targetFrequency.load());
    copy.setParam (Dsp::idQ, (double) targetQ.load());
    return (float) std::abs (copy.getResponse (frequencyHz));
}

//==============================================================================
void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    filter.reset();

    if (sampleRate > 0.0)
        filter.setParam (Dsp::idSampleRate, sampleRate);

    designedRate = filter.getParam (Dsp::idSampleRate);
    designedFrequency = designedQ = 0.0f;
    chunkSize = juce::jmax (1, maxBlockSize);

    analyser.prepareToPlay (sampleRate, chunkSize);
    lfo.prepareToPlay (sampleRate, chunkSize);
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (currentSampleRate() <= 0.0)
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n < 1 || channels < 1)
        return;

    // Follows the targets; a design rebuild only recomputes the section.
    if (const float f = targetFrequency.load(), q = targetQ.load(); f != designedFrequency || q != designedQ)
    {
        designedFrequency = f;
        designedQ = q;
        filter.setParam (Dsp::idFrequency, (double) f);
        filter.setParam (Dsp::idQ, (double) q);
    }

    float* const* data = buffer.getArrayOfWritePointers();
    filter.process (n, data, channels);

    if (analyserViewers.load() <= 0)
        return;

    for (int start = 0; start < n; start += chunkSize)
    {
        juce::AudioBuffer<float> analysed (data, channels, start, juce::jmin (chunkSize, n - start));
        analyserMidi.clear();
        analyser.processBlock (analysed, analyserMidi);
    }
}

//==============================================================================
void AutoFilterProcessor::loadScene (juce::ValueTree root)
{
    createFilter ((int) root.getProperty ("filterType", 1), 0);
}

void AutoFilterProcessor::saveScene (juce::ValueTree root)
{
    root.setProperty ("filterType", filterType.load(), nullptr);
}
