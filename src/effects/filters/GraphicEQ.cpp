/*
 * Splits the signal into bands with pairs of biquad sections, scales each band by its own gain and
 * adds the bands up again. designBands computes the sections for a rate and a Q.
 * prepareToPlay_internal applies them directly, while a later Q change goes through rebuildBands
 * on the message thread and a hand-over that processBlock_internal reads at the start of a block.
 * Band gains need no redesign: each block reads them from the parameters and ramps towards them.
 * The lanes, gains and buffers belong to preparation and processing, which must have run in that
 * order before any sound is changed.
 */
#include "effects/filters/GraphicEQ.h"

#include "effects/filters/GraphicEQUI.h"
#include "core/AudioNode.h"
#include "core/VectorOps.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    constexpr int numChannels = 2;
    constexpr float minDecibels = -100.0f, maxDecibels = 20.0f;

    /** The parameter model's default: the real default's linear share of the range, before the
        skew (a slider's double-click applies the skew to it). */
    void storeLinearDefault (MidiParam& p, float defaultReal)
    {
        if (p.param == nullptr)
            return;

        auto& props = p.param->getEffectiveProps();
        const auto& range = props.fullRange;
        // For a band, 0 dB in -100..20 gives 100 / 120, about 0.83, although the skewed slider
        // shows it in the middle.
        props.defaultValue = (defaultReal - range.start) / (range.end - range.start);
    }

    // Puts the given real value at half of the travel, in both ranges. p.param must not be null
    // here.
    void setSkewForCentre (MidiParam& p, float centre)
    {
        p.param->unQProps.fullRange.setSkewForCentre (centre);
        p.param->unQProps.currentRange.setSkewForCentre (centre);
    }

    // Passes its input unchanged. It fills the section slot a band does not need.
    const BiquadLanes::Coefficients identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
} // namespace

//==============================================================================
GraphicEQProcessor::GraphicEQProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = graphicEQType;
    createParameters();
    initParams();
}

GraphicEQProcessor::GraphicEQProcessor (int) : GraphicEQProcessor() {}

GraphicEQProcessor::~GraphicEQProcessor()
{
    // Stopped here, while the members of this class still exist.
    stopLoadSaveWorker();
}

// The order of the calls fixes the parameter indices, and parameterValueChanged recognises Q by
// its index.
void GraphicEQProcessor::createParameters()
{
    auto* mix = addParam (new MidiParam (mixParam));
    storeLinearDefault (*mix, 100.0f);

    if (mix->getValue() != 1.0f)
        mix->updateValue (1.0f, true);

    qParam = addParam (new MidiParam ("Q", { 0.0f, 1.0f }));
    qParam->setRange (0.1f, 20.0f);
    setSkewForCentre (*qParam, 5.0f);
    // 0.7071 is 1 / sqrt(2), the Q of a second-order Butterworth section, which has no resonant
    // peak.
    qParam->updateValue (qParam->convertTo0to1 (0.70710677f), true);
    storeLinearDefault (*qParam, 0.70710677f);

    for (int i = 0; i < numBands; ++i)
    {
        const int whole = (int) getBandFrequency (i);
        auto* p = addParam (new MidiParam (juce::String (i) + "Band " + juce::String (whole), { 0.0f, 1.0f }));
        p->setId ("test" + juce::String (i));
        p->setName ("Freq " + juce::String (whole));
        p->setUnits ("dB");
        p->setRange (minDecibels, maxDecibels);
        // Gives cuts and boosts half of the travel each, although the range reaches 100 dB down
        // and only 20 dB up.
        setSkewForCentre (*p, 0.0f);

        if (AudioNode::realValueOf (*p) != 0.0f)
            p->setParamValue (0.0f);

        storeLinearDefault (*p, 0.0f);
        bands[(size_t) i].param = p;
    }
}

//==============================================================================
const juce::String GraphicEQProcessor::getName() const     { return "Graphic Equalizer"; }
bool GraphicEQProcessor::hasEditor() const                  { return true; }
void GraphicEQProcessor::releaseResources()                 {}

juce::Component* GraphicEQProcessor::createNativeUI()
{
    return new GraphicEQUI (this);
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    fftProcessor.setPlayHead (newPlayHead);
}

MidiParam* GraphicEQProcessor::getBandParameter (int band) const noexcept
{
    return juce::isPositiveAndBelow (band, numBands) ? bands[(size_t) band].param : nullptr;
}

// Spaces the bands evenly on the mel scale, mel = 2595 * log10(1 + f / 700), by stepping in mel
// and converting back. Band 0 is at 31.75 mel, which is 20 Hz, and band 31 at 3816.9 mel, which is
// 20 kHz.
float GraphicEQProcessor::getBandFrequency (int band) noexcept
{
    float x = (float) band / 31.0f;
    x *= 3785.165f;
    x += 31.748415f;
    x /= 2595.0f;
    x = std::pow (10.0f, x);
    x -= 1.0f;
    return x * 700.0f;
}

// Clears only the filter state; coefficients and gains stay as they are.
void GraphicEQProcessor::reset()
{
    for (auto& group : lanes)
        group.reset();
}

//==============================================================================
GraphicEQProcessor::BandSections GraphicEQProcessor::designBands (int rate, float q) noexcept
{
    BandSections sections;

    // The loop below gives the first band no high-pass and the last band no low-pass, so those two
    // slots keep the identity.
    for (auto& band : sections)
        band = { identity, identity };

    // k is 1 / Q. Q is capped at 20, so k does not fall below 0.05, and a Q under 0.01 is taken as
    // k = 100, which also avoids dividing by zero.
    const float k = q < 0.01f ? 100.0f : 1.0f / juce::jmin (q, 20.0f);
    const float r = (float) juce::jmax (1, rate);

    // Each step places one crossover at band j's frequency: a low-pass as section 0 of band j and
    // a high-pass as section 1 of band j + 1. An inner band is therefore bounded by its own
    // frequency above and its lower neighbour's below.
    for (int j = 0; j < numBands - 1; ++j)
    {
        // The tangent is the bilinear transform's frequency prewarping, so the crossover falls
        // exactly on the wanted frequency.
        const float t = std::tan (juce::MathConstants<float>::pi * getBandFrequency (j) / r);

        const float m = 1.0f / t;
        // At a quarter of the rate t = m = 1, and with k = 1.414 lowC1 is 0.293, the fourth
        // coefficient 0 and the fifth 0.172. The gain at 0 Hz is then 4 * 0.293 / 1.172 = 1.
        const float lowC1 = 1.0f / (1.0f + k * m + m * m);
        sections[(size_t) j][0] = { lowC1, 2.0f * lowC1, lowC1, 2.0f * lowC1 * (1.0f - m * m), lowC1 * (1.0f - k * m + m * m) };

        const float highC1 = 1.0f / (1.0f + k * t + t * t);
        sections[(size_t) j + 1][1] = { highC1, -2.0f * highC1, highC1, 2.0f * highC1 * (t * t - 1.0f), highC1 * (1.0f - k * t + t * t) };
    }

    return sections;
}

// A chain is one band on one channel, numbered band * 2 + channel, so chain 5 is band 2 on the
// right. Both channels of a band get the same coefficients, each in a lane of its own.
// processChunk relies on the same numbering.
void GraphicEQProcessor::applySections (const BandSections& sections) noexcept
{
    for (int chain = 0; chain < numChains; ++chain)
    {
        auto& group = lanes[(size_t) (chain / BiquadLanes::numLanes)];
        const int lane = chain % BiquadLanes::numLanes;
        const auto& band = sections[(size_t) (chain / numChannels)];
        group.setCoefficients (lane, 0, band[0]);
        group.setCoefficients (lane, 1, band[1]);
    }
}

// Sets the ramp length and puts each gain straight at its target, ending any ramp in progress.
void GraphicEQProcessor::jumpGains() noexcept
{
    for (auto& band : bands)
        band.gain.reset (rampLength);
}

void GraphicEQProcessor::rebuildBands()
{
    Design next;
    next.rate = wholeRate.load();

    // Without a preparation there is no rate to design for; prepareToPlay_internal makes its own
    // design with the Q of that moment.
    if (next.rate <= 0)
        return;

    next.sections = designBands (next.rate, AudioNode::realValueOf (*qParam, 0.70710677f));
    // A fresh serial for each design lets the audio thread apply it once, however often it reads
    // the hand-over.
    next.serial = ++designSerial;
    handOver.write (next);
}

void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (parameterIndex != qIndex)
        return;

    // The processor may be deleted before the queued call runs, so the call holds a weak reference
    // and does nothing if it is gone. Q is read when the call runs, so several queued calls all
    // use the latest value.
    juce::WeakReference<InternalPlugin> weak (this);

    juce::MessageManager::callAsync ([weak]
    {
        if (auto* eq = dynamic_cast<GraphicEQProcessor*> (weak.get()))
            eq->rebuildBands();
    });
}

//==============================================================================
void GraphicEQProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (numChannels, numChannels, sampleRate, maxBlockSize);

    const int rate = (int) sampleRate;
    wholeRate = rate;

    // A design handed over for an earlier rate is dropped by its rate at the next block.
    for (auto& group : lanes)
        if (group.getNumSections() != 2)
            group.setNumSections (2);

    applySections (designBands (rate, AudioNode::realValueOf (*qParam, 0.70710677f)));
    rampLength = (int) std::floor (rampSeconds * rate);
    jumpGains();

    const int chunk = juce::jmax (1, maxBlockSize);

    if (sumBuffer.getNumChannels() != numChannels || sumBuffer.getNumSamples() != chunk)
        sumBuffer.setSize (numChannels, chunk);

    // One channel for each lane, spare lanes of the last group included, because processChunk
    // gives every lane an output pointer.
    const int workChannels = numLaneGroups * BiquadLanes::numLanes;

    if (workBuffer.getNumChannels() != workChannels || workBuffer.getNumSamples() != chunk)
        workBuffer.setSize (workChannels, chunk);

    // Reserves the space here, so the audio thread does not have to.
    analyserMidi.ensureSize (256);
    fftProcessor.prepareToPlay (sampleRate, chunk);
}

void GraphicEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    const int n = buffer.getNumSamples();
    const int chunk = sumBuffer.getNumSamples();
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    // Before a preparation the sum buffer is empty and chunk is 0; leaving here also keeps the
    // loop below from stepping by 0.
    if (n == 0 || chunk == 0 || channels == 0)
        return;

    // The serial skips a design that is already in use, and the rate skips one made for another
    // preparation.
    if (Design latest; handOver.read (latest) && latest.rate == wholeRate.load() && latest.serial != appliedSerial)
    {
        appliedSerial = latest.serial;
        applySections (latest.sections);
        jumpGains();
    }

    for (auto& band : bands)
    {
        const float target = AudioNode::gainFromDecibels (AudioNode::realValueOf (*band.param));

        // An unchanged target is not set again, so a ramp in progress carries on undisturbed.
        if (! juce::approximatelyEqual (target, band.gain.getTargetValue()))
            band.gain.setTargetValue (target);
    }

    // A block longer than the prepared size is split to fit the buffers: 1000 samples with a chunk
    // of 512 run as 512 and 488.
    for (int start = 0; start < n; start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, n - start), channels);

    // A non-finite block (on either channel: each has sections of its own): silence, and the
    // sections start again from rest.
    double sum = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        const float* out = buffer.getReadPointer (c);

        for (int i = 0; i < n; ++i)
            sum += (double) out[i] * (double) out[i];
    }

    if (! std::isfinite (sum))
    {
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, 0, n);

        reset();
    }
}

void GraphicEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept
{
    std::array<float, numBands> startGain {}, endGain {};
    unsigned int running[numLaneGroups] {};

    for (int b = 0; b < numBands; ++b)
    {
        auto& g = bands[(size_t) b].gain;
        startGain[(size_t) b] = g.getCurrentValue();
        // Moves the ramp on by the whole chunk at once; the samples in between are interpolated
        // when the bands are summed.
        g.skip (n);
        endGain[(size_t) b] = g.getCurrentValue();

        // A silent band's sections stand still.
        if (startGain[(size_t) b] != 0.0f || endGain[(size_t) b] != 0.0f)
            for (int c = 0; c < numChannels; ++c)
            {
                const int chain = b * numChannels + c;
                // One bit for each lane that has to run in its group. A band counts as silent only
                // if its gain is 0 at both ends of the chunk, so fades in and out are still
                // filtered.
                running[chain / BiquadLanes::numLanes] |= 1u << (chain % BiquadLanes::numLanes);
            }
    }

    for (int group = 0; group < numLaneGroups; ++group)
    {
        if (running[group] == 0)
            continue;

        std::array<const float*, BiquadLanes::numLanes> inputs {};
        std::array<float*, BiquadLanes::numLanes> outputs {};

        for (int lane = 0; lane < BiquadLanes::numLanes; ++lane)
        {
            const int chain = group * BiquadLanes::numLanes + lane;
            // With a mono buffer both chains of a band read channel 0, so every lane has a valid
            // input.
            const int c = juce::jmin (chain % numChannels, channels - 1);
            inputs[(size_t) lane] = buffer.getReadPointer (c, start);
            outputs[(size_t) lane] = workBuffer.getWritePointer (chain);
        }

        lanes[(size_t) group].process (inputs, outputs, n, running[group]);
    }

    for (int c = 0; c < channels; ++c)
    {
        float* sum = sumBuffer.getWritePointer (c);
        VectorOps::clear (sum, n);

        for (int b = 0; b < numBands; ++b)
        {
            const float g0 = startGain[(size_t) b], g1 = endGain[(size_t) b];
            const float* band = workBuffer.getReadPointer (b * numChannels + c);

            if (juce::approximatelyEqual (g0, g1))
            {
                // A silent band must not be read: its lanes did not run, and the work buffer may
                // still hold samples of an earlier chunk.
                if (g0 != 0.0f)
                    VectorOps::scaleAdd (sum, band, g0, n);
            }
            else
            {
                // Going from 1 to 0.5 over 100 samples gives a step of -0.005. The last sample
                // gets 0.505 and the next chunk starts at 0.5, so the gain has no jump at the
                // seam.
                const float step = (g1 - g0) / (float) n;

                for (int i = 0; i < n; ++i)
                    sum[i] += band[i] * (g0 + step * (float) i);
            }
        }
    }

    // Written back only now, because all the lane groups read their input from this buffer.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, sumBuffer, c, 0, n);

    juce::AudioBuffer<float> analysed (buffer.getArrayOfWritePointers(), channels, start, n);
    analyserMidi.clear();
    fftProcessor.processBlock (analysed, analyserMidi);
}
