/*
 * Connects the engine to the processor interface: preparing sizes it for the sample rate, and
 * enabled blocks go to its queue, which the view from createNativeUI drains.
 */
#include "FFTKiss.h"

#include "FFTGraphView.h"
#include "core/ScopedFlushToZero.h"

// InternalPlugin is the first base, so its callback lock already exists when the engine receives
// the address.
FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      FFTEngine (2048, &getCallbackLock())
{
    pluginType = fftProcessorType;

    // A pass-through analyser has no preset worth loading over what its owner set up.
    loadsDefaultPreset = false;

    if (enabledParam.param == nullptr || enabledParam.param->getValue() != 1.0f)
        enabledParam.updateValue (1.0f);

    initParams();
}

FFTProcessor::~FFTProcessor() = default;

//==============================================================================
const juce::String FFTProcessor::getName() const    { return "FFT Processor"; }
void FFTProcessor::releaseResources()               {}
bool FFTProcessor::hasEditor() const                { return true; }
void* FFTProcessor::getPlatformSpecificData()       { return nullptr; }

void FFTProcessor::prepareToPlay_internal (double sampleRate, int maximumBlockSize)
{
    // Keeps the channel counts and stores the rate, which the view later reads to place its mel
    // bands.
    setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, maximumBlockSize);

    // Below 10 Hz there is no sensible size: keep the one there is.
    if (sampleRate >= 10.0)
        prepare (sampleRate);
}

void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& audio, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    // A disabled block leaves lastBlockTime unstamped too, so the view falls back to its idle look
    // after 100 ms.
    if (enabledParam.param == nullptr || enabledParam.param->getValue() == 0.0f)
        return;

    pushInputBlock (audio);
}

juce::Component* FFTProcessor::createNativeUI()
{
    return new FFTGraphView (this);
}
