/*
 * Splits stereo audio into four bands with second-order Butterworth filters, scales each band by a
 * gliding gain and adds them up again. The constructor fixes the band edges and spreads bands and
 * channels over two groups of filter lanes; preparing designs the filters, loads them into the
 * lanes and sizes the buffers. Each block first reads the gain parameters, then runs in chunks
 * through filtering, summing and the analyser. The display curve is computed from the same filters
 * and gain targets and published through atomics, so another thread can read it without a lock.
 */
#include "MultiBandEQ.h"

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

    /** Response of a biquad (JUCE's normalised layout b0, b1, b2, a1, a2) at z = e^(jw). */
    std::complex<double> biquadResponse (const juce::dsp::IIR::Coefficients<float>& coefficients, double w)
    {
        const auto* c = coefficients.getRawCoefficients();
        // z1 is one sample of delay at this frequency, e^(-jw), and z2 is two. The denominator
        // starts with 1 because the layout is already divided by a0.
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;

        return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2)
             / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
    }
} // namespace

//==============================================================================
void MultiBandEQProcessor::EQBand::setEdges (float lowPassHz, float highPassHz) noexcept
{
    // A frequency of 0 means the band has no edge on that side. The filters themselves follow at
    // the next prepare().
    lowPassFrequency = lowPassHz;
    highPassFrequency = highPassHz;
}

void MultiBandEQProcessor::EQBand::prepare (double sampleRate)
{
    // A Q of about 0.707 gives the flattest passband, with each filter 3 dB down at its edge.
    const float butterworthQ = 1.0f / juce::MathConstants<float>::sqrt2;

    lowPass = lowPassFrequency > 0.0f ? Coefficients::makeLowPass (sampleRate, lowPassFrequency, butterworthQ) : nullptr;
    highPass = highPassFrequency > 0.0f ? Coefficients::makeHighPass (sampleRate, highPassFrequency, butterworthQ) : nullptr;
}

int MultiBandEQProcessor::EQBand::getNumSections() const noexcept
{
    // Counts the edges rather than the filter objects, so assignLanes() can use it in the
    // constructor, before prepare() has made any.
    return (lowPassFrequency > 0.0f ? 1 : 0) + (highPassFrequency > 0.0f ? 1 : 0);
}

const MultiBandEQProcessor::EQBand::Coefficients& MultiBandEQProcessor::EQBand::getSection (int index) const noexcept
{
    jassert (lowPass != nullptr || highPass != nullptr);
    // Index 0 is the low-pass if the band has one, otherwise the high-pass; index 1 is the
    // high-pass of a band with both. Needs prepare() first and an index below getNumSections().
    return index == 0 && lowPass != nullptr ? *lowPass : *highPass;
}

std::complex<double> MultiBandEQProcessor::EQBand::getResponse (double frequencyHz, double sampleRate) const
{
    std::complex<double> h (1.0, 0.0);

    // Without a sample rate there is no frequency axis, so the response is reported as unity.
    if (sampleRate <= 0.0)
        return h;

    // Angle per sample: at 48000 Hz, a frequency of 12000 Hz gives a quarter turn, pi/2.
    const double w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    // The sections run in series, so their complex responses multiply.
    if (lowPass != nullptr)
        h *= biquadResponse (*lowPass, w);

    if (highPass != nullptr)
        h *= biquadResponse (*highPass, w);

    return h;
}

//==============================================================================
void MultiBandEQProcessor::GainRamp::setLength (int samples) noexcept
{
    // Changing the length ends a glide in progress at its target, since its step belonged to the
    // old length.
    length = juce::jmax (0, samples);
    jumpToTarget();
}

bool MultiBandEQProcessor::GainRamp::setTarget (float newTarget) noexcept
{
    // Called for every block, so an unchanged target must return here; otherwise each block would
    // restart the glide and it would arrive late.
    if (approximatelyEqualRelative (newTarget, target))
        return false;

    // Starts from the gain in effect now, so a target that changes in mid-glide causes no jump.
    // From 0 to 1 over 500 samples the step is 0.002; with length 0 the new gain applies at once.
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
    // Neighbouring bands share an edge, and the outer two are open on one side. This has to come
    // before assignLanes(), which counts each band's edges.
    bands[0].setEdges (crossovers[0], 0.0f);
    bands[1].setEdges (crossovers[1], crossovers[0]);
    bands[2].setEdges (crossovers[2], crossovers[1]);
    bands[3].setEdges (0.0f, crossovers[2]);

    pluginType = multiBandEQType;

    assignLanes();
    createParameters();

    // Owners set the EQ up themselves; no preset is loaded over that.
    loadsDefaultPreset = false;

    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Ends the worker before the members it may use are destroyed.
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
        // Here 80/86 is about 0.930 and the skew about 9.58. Position 0.5 then maps to
        // 0.5^(1/9.58), about 0.930 of the range, and -80 + 0.930 x 86 is 0 dB.
        p->param->unQProps.fullRange.skew = skew;
        p->param->unQProps.currentRange.skew = skew;
        p->setParamValue (0.0f);
        p->setDefaultValue (0.0f);
        // Kept by band number, so the audio thread reaches the parameter without a search.
        bandGains[(size_t) band] = p;
    }

    // The band edges come from crossovers, not from these two. MBandCompressorProcessor reads its
    // split points from the frequency parameters of an EQ like this one.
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
    // A null play head is ignored, so this processor and the analyser keep the one they have.
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    fftProcessor.setPlayHead (newPlayHead);
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    auto* editor = new juce::GenericAudioProcessorEditor (*this);
    editor->setSize (450, 300);
    return editor;
}

void MultiBandEQProcessor::assignLanes()
{
    // Lane order within a group: the bands in order, channel 0 then channel 1.
    std::array<int, 2> used {};

    // The outer bands have one section and the inner ones two, which fills both groups exactly:
    // group 0 gets bands 0 and 3, group 1 gets bands 1 and 2, each with two channels.
    for (int band = 0; band < numBands; ++band)
    {
        const int sections = bands[(size_t) band].getNumSections();
        const size_t g = sections == 1 ? 0 : 1;
        jassert (sections == (int) g + 1);

        for (int c = 0; c < numChannels; ++c)
        {
            auto& group = laneGroups[g];
            const int lane = used[g]++;
            jassert (lane < BiquadLanes::numLanes);
            group.band[(size_t) lane] = band;
            group.channel[(size_t) lane] = c;
        }
    }

    jassert (used[0] == BiquadLanes::numLanes && used[1] == BiquadLanes::numLanes);

    // Group 0 runs one section per lane and group 1 two, matching the choice of g above.
    for (size_t g = 0; g < laneGroups.size(); ++g)
        laneGroups[g].lanes.setNumSections ((int) g + 1);
}

MidiParam* MultiBandEQProcessor::getBandGainParameter (int band) const noexcept
{
    // Returns null for a band number outside 0 to numBands - 1, so callers have to check.
    return juce::isPositiveAndBelow (band, numBands) ? bandGains[(size_t) band] : nullptr;
}

//==============================================================================
void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (numChannels, numChannels, sampleRate, maxBlockSize);

    // The filters must exist before the lanes below copy coefficients from them through
    // getSection().
    for (auto& band : bands)
        band.prepare (sampleRate);

    for (auto& group : laneGroups)
    {
        for (int lane = 0; lane < BiquadLanes::numLanes; ++lane)
            for (int section = 0; section < group.lanes.getNumSections(); ++section)
                group.lanes.setCoefficients (lane, section, bands[(size_t) group.band[(size_t) lane]].getSection (section));

        // Clears the filter history, so nothing from before the preparation rings into the new
        // audio.
        group.lanes.reset();
    }

    // The glide keeps its duration in seconds at any sample rate; rounding down can give 0
    // samples, which means no glide.
    for (auto& ramp : gainRamps)
        ramp.setLength ((int) std::floor (rampSeconds * sampleRate));

    // The responses come first because the curve is built from them. The flag is set last, so
    // getDisplayCurve() returns nothing until the points are filled.
    prepareCurveResponses (sampleRate);
    refreshDisplayCurve();
    curvePrepared = true;

    const int chunk = juce::jmax (1, maxBlockSize);

    // Resized only when the shape differs, so preparing again with the same settings allocates
    // nothing here.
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

    // A chunk of 0 means the buffers were never sized; the loop below could not advance with it.
    if (n == 0 || chunk == 0)
        return;

    bool targetsChanged = false;

    // setTarget() stands on the left of the || on purpose: on the right it would be skipped once
    // one band had changed, and later bands would miss their new gains.
    for (int band = 0; band < numBands; ++band)
        if (auto* p = bandGains[(size_t) band])
            targetsChanged = gainRamps[(size_t) band].setTarget (AudioNode::gainFromDecibels (AudioNode::realValueOf (*p))) || targetsChanged;

    // Recomputing the curve touches every point and band, so it is done only when a gain target
    // has moved.
    if (targetsChanged)
        refreshDisplayCurve();

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    // Splits a block larger than the work buffers: with a chunk of 512, 1200 samples run as 512,
    // 512 and 176.
    for (int start = 0; start < n; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, n - start), channels);
}

void MultiBandEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    // Every band is filtered from the untouched input: the output is written after the sum.
    if (channels > 0)
        filterBands (buffer, start, n, channels);

    sumBuffer.clear (0, n);

    for (int band = 0; band < numBands; ++band)
    {
        for (int c = 0; c < channels; ++c)
            addBand (band, c, n);

        // Advances once per chunk, after the channels are done, so left and right get the same
        // gain at the same sample.
        gainRamps[(size_t) band].advance (n);
    }

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, sumBuffer, c, 0, n);

    float* const* channelData = buffer.getArrayOfWritePointers();
    // This buffer only refers to the caller's samples, so the analyser sees the finished output
    // without a copy.
    juce::AudioBuffer<float> analysed (channelData, channels, start, n);
    analyserMidi.clear();
    fftProcessor.processBlock (analysed, analyserMidi);
}

void MultiBandEQProcessor::filterBands (const juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    for (auto& group : laneGroups)
    {
        std::array<const float*, BiquadLanes::numLanes> inputs {};
        std::array<float*, BiquadLanes::numLanes> outputs {};
        unsigned int mask = 0;

        for (size_t lane = 0; lane < (size_t) BiquadLanes::numLanes; ++lane)
        {
            // A mono buffer: the second channel's lanes run on the first channel's input into
            // unused work channels and keep their state.
            const int c = group.channel[lane];
            // The channel is held to the last one present, so a mono buffer gives each lane a
            // valid pointer.
            inputs[lane] = buffer.getReadPointer (juce::jmin (c, channels - 1), start);
            outputs[lane] = workBuffer.getWritePointer (group.band[lane] * numChannels + c);

            // One bit per lane in use. With channels alternating along the lanes, stereo gives
            // binary 1111 and mono 0101.
            if (c < channels)
                mask |= 1u << lane;
        }

        group.lanes.process (inputs, outputs, n, mask);
    }
}

void MultiBandEQProcessor::addBand (int band, int channel, int n)
{
    const auto& ramp = gainRamps[(size_t) band];
    // Work channels are laid out by band and then channel, as filterBands() writes them: band 2,
    // channel 1 is number 5. With 480 glide samples left in a chunk of 512, 480 are scaled one by
    // one and 32 at the fixed gain.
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
    // The position runs from 0 to just under 1, because the index stops one short of
    // numCurvePoints.
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) pointIndex / (float) numCurvePoints);
}

void MultiBandEQProcessor::prepareCurveResponses (double sampleRate)
{
    // These depend on the sample rate and the fixed edges alone, so they are kept, and a gain
    // change costs only multiplications and additions.
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
        for (size_t band = 0; band < (size_t) numBands; ++band)
            curveResponses[i][band] = bands[band].getResponse (getCurveFrequency ((int) i), sampleRate);
}

void MultiBandEQProcessor::refreshDisplayCurve()
{
    // The bands' phases differ, so the curve is the magnitude of the complex sum: near each
    // crossover the flat EQ's notch shows as it sounds.
    for (size_t i = 0; i < (size_t) numCurvePoints; ++i)
    {
        // Starts at zero. The targets are used rather than the gliding values, so the curve shows
        // where the gains will settle.
        std::complex<double> h;

        for (size_t band = 0; band < (size_t) numBands; ++band)
            h += (double) gainRamps[band].getTarget() * curveResponses[i][band];

        // Each point is independent, so relaxed order is enough. A reader may catch some old and
        // some new points until it reads again.
        displayCurve[i].store ((float) std::abs (h), std::memory_order_relaxed);
    }
}

std::vector<float> MultiBandEQProcessor::getDisplayCurve() const
{
    std::vector<float> curve;

    // An empty vector tells the caller that there is no curve yet.
    if (! curvePrepared)
        return curve;

    curve.reserve ((size_t) numCurvePoints);

    for (const auto& point : displayCurve)
        curve.push_back (point.load (std::memory_order_relaxed));

    return curve;
}
