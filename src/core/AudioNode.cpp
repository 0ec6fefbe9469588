#include "AudioNode.h"

#include "FloatCompare.h"
#include "MySharedData.h"
#include "VectorOps.h"
#include "ui/Style.h"

#include <atomic>
#include <cmath>

namespace
{
    std::atomic<int> nodeCounter { 0 };

    void makeToggle (MidiParam& p, juce::Colour colour)
    {
        p.setTriggerMode (1);
        p.param->colour = colour;
    }
} // namespace

//==============================================================================
StyleSheet& AudioNode::ensureStyleSheet()
{
    // The shared object installs one at start-up; this covers a default replaced since.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *sheet;

    auto* sheet = new StyleSheet(); // a DeletedAtShutdown: JUCE deletes it, nobody else
    juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    return *sheet;
}

//==============================================================================
void AudioNode::GainRamp::setTarget (float newTarget) noexcept
{
    if (approximatelyEqualRelative (newTarget, target))
        return;

    target = newTarget;

    if (rampLength <= 0)
    {
        current = target;
        stepsLeft = 0;
        step = 0.0f;
        return;
    }

    stepsLeft = rampLength;
    step = (target - current) / (float) rampLength;
}

void AudioNode::GainRamp::skip (int n) noexcept
{
    if (n <= 0)
        return;

    if (n >= stepsLeft)
    {
        current = target;
        stepsLeft = 0;
        return;
    }

    current += step * (float) n;
    stepsLeft -= n;
}

//==============================================================================
AudioNode::AudioNode()
    : audioBuffer (2, 512),
      volume ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f)),
      pan ("Pan", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mute ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f)),
      solo ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f)),
      nodeNumber (nodeCounter.fetch_add (1))
{
    audioBuffer.clear();

    for (auto* levels : { &inputRMS, &inputPeak, &outputRMS, &outputPeak })
        levels->insertMultiple (0, 0.0f, 2);

    auto& style = ensureStyleSheet();

    volume.setRange (-80.0f, 6.0f);
    volume.param->unQProps.fullRange.skew = 4.0f;
    volume.param->unQProps.currentRange.skew = 4.0f;
    volume.setUnits ("dB");
    volume.setDefaultValue (0.0f);
    volume.param->setStoredValue (0.0f);

    pan.setRange (-100.0f, 100.0f);
    pan.setUnits ("%");
    pan.setDefaultValue (0.0f);
    pan.param->setStoredValue (0.0f);

    solo.setName ("S");
    makeToggle (solo, style.findColour (lightBlueColourId));

    makeToggle (mute, style.findColour (yellowColourId));
    mute.param->icon = style.muteRedIcon.getPath();
}

AudioNode::~AudioNode() = default;

void AudioNode::valueChanged (juce::Value&) {}

//==============================================================================
void AudioNode::prepare (int maxBlockSize, int numChannels)
{
    const int channels = juce::jmax (2, numChannels, audioBuffer.getNumChannels());
    const int samples = juce::jmax (maxBlockSize, audioBuffer.getNumSamples());

    if (channels != audioBuffer.getNumChannels() || samples != audioBuffer.getNumSamples())
        audioBuffer.setSize (channels, samples, true, true, true);

    for (auto* levels : { &inputRMS, &inputPeak, &outputRMS, &outputPeak })
        growLevels (*levels, channels);
}

void AudioNode::growLevels (juce::Array<float>& levels, int numChannels)
{
    // Only a block with more channels than were prepared for grows the arrays here.
    if (levels.size() < numChannels)
        levels.insertMultiple (-1, 0.0f, numChannels - levels.size());
}

void AudioNode::prepareForCall()
{
    // The working buffer keeps the size its owner's prepare gave it: a block never resizes it, as
    // the owner may hold a view of it (and another processor's prepare says nothing about this one).
    numSamples = audioBuffer.getNumSamples();
    updateRampLengths();
}

void AudioNode::updateRampLengths()
{
    const double rate = std::trunc (sharedData->deviceSetup.sampleRate.load());
    const int length = (int) std::floor (rate * 0.01);

    leftGain.rampLength = length;
    rightGain.rampLength = length;
}

//==============================================================================
float AudioNode::gainFromDecibels (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

float AudioNode::getLeftPanGain (float p) noexcept
{
    p = juce::jlimit (0.01f, 0.99f, p);
    return gainFromDecibels (3.0f - 3.0f / (1.0f - p));
}

float AudioNode::getRightPanGain (float p) noexcept
{
    p = juce::jlimit (0.01f, 0.99f, p);
    return gainFromDecibels (3.0f - 3.0f / p);
}

void AudioNode::calculateCurrentVolume()
{
    prepareForCall();

    if (realValueOf (mute) != 0.0f) // NaN counts as on
    {
        leftGain.setTarget (0.0f);
        rightGain.setTarget (0.0f);
        return;
    }

    const float p = pan.param != nullptr ? pan.getNormalisableRange().convertTo0to1 (pan.param->getValue()) : 0.5f;
    const float v = (volume.param != nullptr ? gainFromDecibels (volume.param->getValue()) : 1.0f) // no holder: unity
                        * getGainMultiplier();

    leftGain.setTarget (getLeftPanGain (p) * v);
    rightGain.setTarget (getRightPanGain (p) * v);
}

void AudioNode::applyRamp (GainRamp& ramp, juce::AudioBuffer<float>& buffer, int channel, int n)
{
    const float start = ramp.current;
    ramp.skip (n);

    if (channel < buffer.getNumChannels())
        buffer.applyGainRamp (channel, 0, n, start, ramp.current);
}

void AudioNode::applyCurrentVolume()
{
    prepareForCall();

    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    applyRamp (leftGain, audioBuffer, 0, numSamples);
    applyRamp (rightGain, audioBuffer, 1, numSamples);
}

void AudioNode::applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer)
{
    prepareForCall();

    if (sharedData->deviceSetup.sampleRate <= 0.0)
        return;

    jassert (buffer.getNumChannels() <= 2);
    const int n = buffer.getNumSamples();

    applyRamp (leftGain, buffer, 0, n);
    applyRamp (rightGain, buffer, 1, n);
}

void AudioNode::addAudioTo (juce::AudioBuffer<float>& target)
{
    // A target longer than the prepared buffer takes what the buffer holds.
    const int n = juce::jmin (target.getNumSamples(), audioBuffer.getNumSamples());
    numSamples = n;

    const int targetChannels = target.getNumChannels();

    if (targetChannels == 0 || n == 0)
        return;

    for (int i = 0; i < 2; ++i)
    {
        const int dest = i % targetChannels;

        // A buffer flagged clear holds zeros; writing through getWritePointer resets the flag.
        if (target.hasBeenCleared())
            VectorOps::copy (target.getWritePointer (dest), audioBuffer.getReadPointer (i), n);
        else
            VectorOps::add (target.getWritePointer (dest), audioBuffer.getReadPointer (i), n);
    }
}

//==============================================================================
namespace
{
    double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int n)
    {
        if (n <= 0 || buffer.hasBeenCleared())
            return 0.0;

        const float* d = buffer.getReadPointer (channel);
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += (double) d[i] * (double) d[i];

        return std::sqrt (sum / n);
    }

    float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int n)
    {
        if (n <= 0 || buffer.hasBeenCleared())
            return 0.0f;

        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), n);
        return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    /** Jumps up to a new maximum at once, then decays geometrically; snaps to 0 at the floor. */
    void followLevel (float& stored, double value, double keep, double floor, bool floorIncluded)
    {
        if (value > stored)
            stored = (float) value;

        const double next = keep * stored + (1.0 - keep) * value;
        const double magnitude = std::abs (next);
        stored = (floorIncluded ? magnitude <= floor : magnitude < floor) ? 0.0f : (float) next;
    }
} // namespace

void AudioNode::meterInto (juce::Array<float>& rms, juce::Array<float>& peak, const juce::AudioBuffer<float>& buffer,
                           int n, MeterLaw rmsLaw, MeterLaw peakLaw)
{
    const int channels = buffer.getNumChannels();
    growLevels (rms, channels);
    growLevels (peak, channels);

    for (int c = 0; c < channels; ++c)
    {
        const double r = juce::jmin (1.0, rmsOf (buffer, c, n));
        const double q = juce::jlimit (0.0, 1.0, (double) peakOf (buffer, c, n));

        followLevel (rms.getReference (c), r, rmsLaw.keep, rmsLaw.floor, rmsLaw.floorIncluded);
        followLevel (peak.getReference (c), q, peakLaw.keep, peakLaw.floor, peakLaw.floorIncluded);
    }
}

void AudioNode::calculateOutputLevels()
{
    prepareForCall();
    calculateOutputLevels (numSamples);
}

void AudioNode::calculateOutputLevels (int n)
{
    meterInto (outputRMS, outputPeak, audioBuffer, juce::jmin (n, audioBuffer.getNumSamples()),
               { 0.96, 1.0e-8, true }, { 0.8, 1.0e-5, false });
    publishLevels (outputRMS, shownLevels[1]);
}

void AudioNode::calculateOutputLevelsFrom (juce::AudioBuffer<float>* buffer)
{
    if (buffer == nullptr)
        return;

    meterInto (outputRMS, outputPeak, *buffer, buffer->getNumSamples(), { 0.95, 1.0e-5, false }, { 0.95, 1.0e-5, false });
    publishLevels (outputRMS, shownLevels[1]);
}

void AudioNode::calculateInputLevelsFrom (const juce::AudioBuffer<float>& buffer)
{
    meterInto (inputRMS, inputPeak, buffer, buffer.getNumSamples(), { 0.95, 1.0e-5, false }, { 0.95, 1.0e-5, false });
    publishLevels (inputRMS, shownLevels[0]);
}

void AudioNode::publishLevels (const juce::Array<float>& rms, std::atomic<float> (&shown)[2]) noexcept
{
    // The arrays may grow on the audio thread, so displays never read them: they read these.
    if (rms.isEmpty())
        return;

    shown[0].store (rms[0], std::memory_order_relaxed);
    shown[1].store (rms.size() > 1 ? rms[1] : rms[0], std::memory_order_relaxed);
}

//==============================================================================
void AudioNode::loadScene (juce::ValueTree scene)
{
    volume.loadScene (scene);
    pan.loadScene (scene);
    mute.loadScene (scene);
    solo.loadScene (scene);
}
