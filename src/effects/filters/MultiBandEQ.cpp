#include "effects/filters/MultiBandEQ.h"

#include "effects/filters/MultiBandEQ_UI.h"

#include "core/AudioNode.h"
#include "core/FloatCompare.h"
#include "core/globals.h"
#include "core/VectorOps.h"

#include <cmath>

namespace
{
    constexpr int numChannels = 2;
    constexpr float minDecibels = -80.0f;
    constexpr float maxDecibels = 6.0f;
} // namespace

//==============================================================================
void MultiBandEQProcessor::GainRamp::setLength (int samples) noexcept
{
    length = juce::jmax (0, samples);
    jumpToTarget();
}

bool MultiBandEQProcessor::GainRamp::setTarget (float newTarget) noexcept
{
    if (approximatelyEqualRelative (newTarget, target))
        return false;

    const float from = getCurrent();
    target = newTarget;
    remaining = length;
    step = length > 0 ? (newTarget - from) / (float) length : 0.0f;
    return true;
}

void MultiBandEQProcessor::GainRamp::jumpToTarget() noexcept
{
    remaining = 0;
    step = 0.0f;
}

//==============================================================================
MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = multiBandEQType;

    createParameters();

    // Owners set the EQ up themselves; no preset is loaded over that.
    loadsDefaultPreset = false;

    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    stopLoadSaveWorker();
}

void MultiBandEQProcessor::createParameters()
{
    addParam (new MidiParam (mixParam));

    const juce::StringArray gainNames { "Low", "Mid", "Mid Hi", "Hi" };

    // 0 dB at the middle of the travel.
    const float skew = std::log (0.5f) / std::log (-minDecibels / (maxDecibels - minDecibels));

    for (int band = 0; band < numBands; ++band)
    {
        auto* p = addParam (new MidiParam (gainNames[band], juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (minDecibels, maxDecibels);
        p->setUnits ("dB");
        p->param->unQProps.fullRange.skew = skew;
        p->param->unQProps.currentRange.skew = skew;
        p->setParamValue (0.0f);
        p->setDefaultValue (0.0f);
        bandGains[(size_t) band] = p;
    }

    const std::pair<const char*, float> frequencies[] = { { "Freq Lo", 200.0f }, { "Freq Hi", 8000.0f } };

    for (const auto& [name, initial] : frequencies)
    {
        auto* p = addParam (new MidiParam (name, AudioSpectrumMel));
        p->setRange (20.0f, 20000.0f);
        p->setUnits ("Hz");
        p->setParamValue (initial);
    }
}

//==============================================================================
const juce::String MultiBandEQProcessor::getName() const    { return "MultiBand EQ"; }
bool MultiBandEQProcessor::hasEditor() const                 { return true; }
void MultiBandEQProcessor::releaseResources()                {}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    fftProcessor.setPlayHead (newPlayHead);
}

void MultiBandEQProcessor::reset()
{
    middleSplit.reset();
    lowerSplit.reset();
    upperSplit.reset();
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    return new MultiBandEQ_UI (this);
}

MidiParam* MultiBandEQProcessor::getBandGainParameter (int band) const noexcept
{
    return juce::isPositiveAndBelow (band, numBands) ? bandGains[(size_t) band] : nullptr;
}

//==============================================================================
void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (numChannels, numChannels, sampleRate, maxBlockSize);

    middleSplit.prepare (sampleRate, crossovers[1], crossovers[2], crossovers[0]);
    lowerSplit.prepare (sampleRate, crossovers[0]);
    upperSplit.prepare (sampleRate, crossovers[2]);

    for (auto& ramp : gainRamps)
        ramp.setLength ((int) std::floor (rampSeconds * sampleRate));

    prepareCurveResponses();
    refreshDisplayCurve();
    curvePrepared = true;

    const int chunk = juce::jmax (1, maxBlockSize);

    if (workBuffer.getNumChannels() != numBands * numChannels || workBuffer.getNumSamples() != chunk)
        workBuffer.setSize (numBands * numChannels, chunk);

    if (sumBuffer.getNumChannels() != numChannels || sumBuffer.getNumSamples() != chunk)
        sumBuffer.setSize (numChannels, chunk);

    fftProcessor.prepareToPlay (sampleRate, chunk);
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int chunk = workBuffer.getNumSamples();

    if (n == 0 || chunk == 0)
        return;

    bool targetsChanged = false;

    for (int band = 0; band < numBands; ++band)
        if (auto* p = bandGains[(size_t) band])
            targetsChanged = gainRamps[(size_t) band].setTarget (AudioNode::gainFromDecibels (AudioNode::realValueOf (*p))) || targetsChanged;

    if (targetsChanged)
        refreshDisplayCurve();

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    for (int start = 0; start < n; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, n - start), channels);
}

void MultiBandEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    // Every band is filtered from the untouched input: the output is written after the sum.
    if (channels > 0)
        splitBands (buffer, start, n, channels);

    sumBuffer.clear (0, n);

    for (int band = 0; band < numBands; ++band)
    {
        for (int c = 0; c < channels; ++c)
            addBand (band, c, n);

        gainRamps[(size_t) band].advance (n);
    }

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, sumBuffer, c, 0, n);

    float* const* channelData = buffer.getArrayOfWritePointers();
    juce::AudioBuffer<float> analysed (channelData, channels, start, n);
    analyserMidi.clear();
    fftProcessor.processBlock (analysed, analyserMidi);
}

void MultiBandEQProcessor::splitBands (const juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    auto bandChannels = [this] (int band)
    {
        return std::array<float*, numChannels> { workBuffer.getWritePointer (band * numChannels),
                                                 workBuffer.getWritePointer (band * numChannels + 1) };
    };

    const std::array<const float*, numChannels> input { buffer.getReadPointer (0, start),
                                                        buffer.getReadPointer (channels - 1, start) };
    const auto band0 = bandChannels (0), band1 = bandChannels (1), band2 = bandChannels (2), band3 = bandChannels (3);

    // The two sides land in bands 1 and 2 and are split there in place.
    middleSplit.process (input.data(), band1.data(), band2.data(), channels, n);
    lowerSplit.process (band1.data(), band0.data(), band1.data(), channels, n);
    upperSplit.process (band2.data(), band2.data(), band3.data(), channels, n);
}

void MultiBandEQProcessor::addBand (int band, int channel, int n)
{
    const auto& ramp = gainRamps[(size_t) band];
    const float* work = workBuffer.getReadPointer (band * numChannels + channel);
    float* sum = sumBuffer.getWritePointer (channel);

    // The glide part sample by sample, then the rest at the target gain.
    const int gliding = juce::jmin (n, ramp.getRemaining());

    for (int i = 0; i < gliding; ++i)
        sum[i] += work[i] * ramp.getValueAhead (i);

    // A band at gain 0 adds nothing (its filters still run, so it comes back without a jump).
    if (const float g = ramp.getTarget(); g != 0.0f && gliding < n)
        VectorOps::scaleAdd (sum + gliding, work + gliding, g, n - gliding);
}

//==============================================================================
float MultiBandEQProcessor::getCurveFrequency (int pointIndex)
{
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) pointIndex / (float) numCurvePoints);
}

void MultiBandEQProcessor::prepareCurveResponses()
{
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
    {
        const double f = getCurveFrequency ((int) i);
        const auto low = middleSplit.getLowResponse (f), high = middleSplit.getHighResponse (f);

        curveResponses[i] = { low * lowerSplit.getLowResponse (f), low * lowerSplit.getHighResponse (f),
                              high * upperSplit.getLowResponse (f), high * upperSplit.getHighResponse (f) };
    }
}

void MultiBandEQProcessor::refreshDisplayCurve()
{
    // The curve is the magnitude of the complex sum: the bands overlap around each crossover, so
    // a gain there reaches both of its neighbours as it sounds.
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
    {
        std::complex<double> h;

        for (size_t band = 0; band < (size_t) numBands; ++band)
            h += (double) gainRamps[band].getTarget() * curveResponses[i][band];

        displayCurve[i].store ((float) std::abs (h), std::memory_order_relaxed);
    }
}

std::vector<float> MultiBandEQProcessor::getDisplayCurve() const
{
    std::vector<float> curve;

    if (! curvePrepared)
        return curve;

    curve.reserve ((size_t) numCurvePoints);

    for (const auto& point : displayCurve)
        curve.push_back (point.load (std::memory_order_relaxed));

    return curve;
}
