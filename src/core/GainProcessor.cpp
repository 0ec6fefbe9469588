/*
 * Applies one decibel parameter as a linear gain. The constructor shapes the control's range, and
 * each block turns the current value into a target through gainForDecibels and ramps to it from
 * lastGain, which carries the gain over to the next block.
 */
#include "GainProcessor.h"

#include "GainUI.h"

#include <cmath>

namespace
{
    constexpr float minDecibels = -100.0f;
    constexpr float maxDecibels = 24.0f;
} // namespace

//==============================================================================
GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = gainType;

    gain = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gain->setUnits ("dB");
    gain->setRange (minDecibels, maxDecibels);

    // 0 dB at the centre of the control.
    const float skew = std::log (0.5f) / std::log (-minDecibels / (maxDecibels - minDecibels));
    // 0 dB lies 100/124 = 0.806 of the way up the range; the skew of about 3.22 is the power that
    // turns 0.806 into 0.5.
    gain->param->unQProps.fullRange.skew = skew;
    gain->param->unQProps.currentRange.skew = skew;

    gain->param->setStoredValue (0.0f);
    gain->setDefaultValue (0.0f);

    initParams();
}

GainProcessor::~GainProcessor()
{
    // Done here because virtual calls no longer reach this class's overrides once the base
    // destructor runs.
    stopLoadSaveWorker();
}

const juce::String GainProcessor::getName() const   { return "Gain"; }
bool GainProcessor::hasEditor() const               { return true; }
void* GainProcessor::getPlatformSpecificData()      { return nullptr; }
void GainProcessor::releaseResources()              {}
void GainProcessor::valueChanged (juce::Value&)     {}
void GainProcessor::prepareToPlay_internal (double, int) {}
void GainProcessor::loadScene (juce::ValueTree)     {}
void GainProcessor::saveScene (juce::ValueTree)     {}

double GainProcessor::gainForDecibels (double dB) noexcept
{
    // -20 dB gives 0.1 and 0 dB gives 1; exactly -100 dB gives 0 rather than 0.00001.
    return dB > (double) minDecibels ? std::pow (10.0, dB / 20.0) : 0.0;
}

void GainProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const double target = gain->param != nullptr ? gainForDecibels ((double) gain->param->getValue()) : 1.0; // no holder: unity

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, 0, buffer.getNumSamples(), (float) lastGain, (float) target);

    // Updated after the loop, so every channel ramps from the same start.
    lastGain = target;
}

juce::Component* GainProcessor::createNativeUI()
{
    return new GainUI (this);
}
