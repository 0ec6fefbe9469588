/*
 * Splits a stereo signal into four bands, scales each by a gliding gain and sums them back in
 * place. In each block the gain parameters become ramp targets; the split then receives each
 * ramp's target, step and samples left, the ramps advance, and the result goes to the analyser.
 * Preparation must come first: until then the chunk length is zero and blocks pass through
 * untouched. The audio thread rewrites the display curve when a target moves, and other threads
 * read it through atomics.
 */
#include "effects/filters/MultiBandEQ.h"

#include "effects/filters/MultiBandEQ_UI.h"

#include "core/AudioNode.h"
#include "core/FloatCompare.h"
#include "core/globals.h"

#include <cmath>

namespace
{
    constexpr int numChannels = 2;
    // Both limits also feed the skew in createParameters, which needs the minimum below 0 dB and
    // the maximum above it.
    constexpr float minDecibels = -80.0f;
    constexpr float maxDecibels = 6.0f;
} // namespace

//==============================================================================
void MultiBandEQProcessor::GainRamp::setLength (int samples) noexcept
{
    // A length of zero, or a negative one clamped to it, turns later gain changes into immediate
    // steps.
    length = juce::jmax (0, samples);
    jumpToTarget();
}

bool MultiBandEQProcessor::GainRamp::setTarget (float newTarget) noexcept
{
    if (approximatelyEqualRelative (newTarget, target))
        return false;

    // Read before target is overwritten, because getCurrent derives the value from the old target,
    // step and samples left. Gliding from 0 to 1 over 441 samples, after 100 samples it gives 1 -
    // 341/441, about 0.227, and a new target of 0.5 glides on from there without a jump.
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

    // The spectrum view reads the analyser's spectrum, never its levels.
    fftProcessor.metersBlocks = false;

    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Done here because this class's members are gone by the time the base destructor runs.
    stopLoadSaveWorker();
}

void MultiBandEQProcessor::createParameters()
{
    // The order of the addParam calls must match ParameterIndex: mix, the four gains, then the two
    // frequencies.
    addParam (new MidiParam (mixParam));

    const juce::StringArray gainNames { "Low", "Mid", "Mid Hi", "Hi" };

    // 0 dB at the middle of the travel.
    const float skew = std::log (0.5f) / std::log (-minDecibels / (maxDecibels - minDecibels));

    for (int band = 0; band < numBands; ++band)
    {
        auto* p = addParam (new MidiParam (gainNames[band], juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (minDecibels, maxDecibels);
        p->setUnits ("dB");
        // The skew is ln 0.5 / ln (80/86), about 9.58, so half travel maps to -80 + 86 * 0.930 = 0
        // dB. Both ranges get it.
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
    // Only the filters are cleared; the ramps keep their targets and any glide under way.
    split.reset();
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

    // The split must be prepared before prepareCurveResponses, which asks it for the bands'
    // responses at this rate.
    split.prepare (sampleRate, crossovers[0], crossovers[1], crossovers[2]);

    for (auto& ramp : gainRamps)
        ramp.setLength ((int) std::floor (rampSeconds * sampleRate));

    prepareCurveResponses();
    refreshDisplayCurve();
    // Set after the points are written, so a reader that sees true finds a filled curve.
    curvePrepared = true;

    // At least 1, so the chunk loop in processBlock_internal always moves forward.
    chunkSize = juce::jmax (1, maxBlockSize);
    fftProcessor.prepareToPlay (sampleRate, chunkSize);
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int chunk = chunkSize;

    // The chunk length is zero only before the first preparation; a zero step would keep the loop
    // below from ending.
    if (n == 0 || chunk == 0)
        return;

    bool targetsChanged = false;

    // setTarget stands left of the ||, so it runs for every band; the other way round, the first
    // change would short-circuit the remaining bands and leave their targets stale.
    for (int band = 0; band < numBands; ++band)
        if (auto* p = bandGains[(size_t) band])
            targetsChanged = gainRamps[(size_t) band].setTarget (AudioNode::gainFromDecibels (AudioNode::realValueOf (*p))) || targetsChanged;

    if (targetsChanged)
        refreshDisplayCurve();

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    // With 1200 samples and a prepared size of 512 the chunks are 512, 512 and 176.
    for (int start = 0; start < n; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, n - start), channels);
}

void MultiBandEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    if (channels > 0)
    {
        std::array<FourBandSplit::Gain, numBands> gains;

        // Taken afresh for each chunk, so a glide longer than one chunk continues where advance
        // left it.
        for (size_t band = 0; band < (size_t) numBands; ++band)
            gains[band] = { gainRamps[band].getTarget(), gainRamps[band].getStep(), gainRamps[band].getRemaining() };

        // Each sample of both channels is read before its output is written: the split runs in place.
        float* left = buffer.getWritePointer (0, start);
        float* right = channels > 1 ? buffer.getWritePointer (1, start) : nullptr;
        split.process (left, right, left, right, n, gains);
    }

    // Advanced only after the split has used the old position, once for both channels, and even
    // when there is no channel to filter.
    for (auto& ramp : gainRamps)
        ramp.advance (n);

    float* const* channelData = buffer.getArrayOfWritePointers();
    // Refers to the samples just written, without copying them, so the analyser gets the equalised
    // signal.
    juce::AudioBuffer<float> analysed (channelData, channels, start, n);
    analyserMidi.clear();
    fftProcessor.processBlock (analysed, analyserMidi);
}

//==============================================================================
float MultiBandEQProcessor::getCurveFrequency (int pointIndex)
{
    // Divides by 64, not 63: the last point, 63, lies at 63/64 of the scale, just short of 20 kHz.
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) pointIndex / (float) numCurvePoints);
}

void MultiBandEQProcessor::prepareCurveResponses()
{
    // Stored without the gains, so a gain change costs only a weighted sum of four terms per point
    // and the filters need not be evaluated again.
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
    {
        const double f = getCurveFrequency ((int) i);

        for (int band = 0; band < numBands; ++band)
            curveResponses[i][(size_t) band] = split.getBandResponse (band, f);
    }
}

void MultiBandEQProcessor::refreshDisplayCurve()
{
    // The curve is the magnitude of the complex sum: the bands overlap around each crossover, so
    // a gain there reaches both of its neighbours as it sounds.
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
    {
        std::complex<double> h;

        // Uses the targets, not the gliding values, so one refresh per change is enough.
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
