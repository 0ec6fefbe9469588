/*
 * Crushes audio in a scratch copy and mixes in filtered noise before writing the result back. Each
 * block is cut into pieces that fit the scratch buffers, and a piece goes through truncation,
 * sample hold, noise, filter, spread and the scope queues in that order. Parameters are read once
 * per piece, so a change takes effect at the next one. The embedded filter shares this effect's
 * parameter list, play head, preparation and scene tree, so those calls are passed on to it.
 */
#include "effects/distortion/BitCrusher.h"

#include "effects/distortion/BitCrusherUI.h"
#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "dsp/MidSideSpread.h"
#include "core/ScopedFlushToZero.h"

#include <cfloat>
#include <cmath>

namespace
{
    /** A parameter of lo..hi whose middle sits at centre (linear when centre is 0), starting
        at initial, resetting to reset. */
    MidiParam* makeParameter (const char* name, float lo, float hi, const char* units, float initial, float reset,
                              float centre = 0.0f)
    {
        // The real range and skew are set before the initial value, which is given in real units.
        // A centre of 0 means linear, so 0 itself cannot be asked for as a centre.
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setRange (lo, hi);
        p->setUnits (units);

        if (centre != 0.0f)
        {
            // Both ranges take the same skew, so the halfway position means the centre in each: 8
            // for "Bits", where a linear 2..24 would give 13.
            p->param->unQProps.fullRange.setSkewForCentre (centre);
            p->param->unQProps.currentRange.setSkewForCentre (centre);
        }

        if (AudioNode::realValueOf (*p) != initial)
            p->setParamValue (initial);

        p->setDefaultValue (reset);
        return p;
    }
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      noise ((juce::int64) juce::Time::getCurrentTime().getMilliseconds())
{
    pluginType = bitCrusherType;
    createParameters();

    noiseFilter.loadsDefaultPreset = false;
    // At one value per ten samples, 1000 values cover about 10000 samples, roughly 0.2 s at 48
    // kHz.
    leftScopeQueue.setTotalSize (scopeCapacity);
    rightScopeQueue.setTotalSize (scopeCapacity);
    initParams();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // The worker may be loading or saving the filter's scene, so it is stopped while noiseFilter
    // still exists; members are destroyed after this body.
    stopLoadSaveWorker();
}

// The order of the additions must match ParameterIndex, because the rest of the code finds
// parameters by those positions.
void BitCrusherProcessor::createParameters()
{
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam))->setDefaultValue (50.0f);

    addParam (makeParameter ("Noise", -100.0f, 0.0f, "dB", -60.0f, -30.0f, -30.0f));

    // "Bits" starts at the bottom of its range, the most audible setting, as the effect always has.
    addParam (makeParameter ("Bits", 2.0f, 24.0f, "", 2.0f, 8.0f, 8.0f))->param->integerOnly = true;

    auto* rate = addParam (makeParameter ("Rate Reduction", 1.0f, 200.0f, "", 1.0f, 1.0f, 10.0f));
    rate->setName ("Rate Redux");
    rate->param->integerOnly = true;

    auto* mode = addParam (makeParameter ("Noise Mode", 0.0f, 1.0f, "", 1.0f, 1.0f));
    mode->param->integerOnly = true;
    mode->setTriggerMode (1);

    // The filter must supply exactly eight parameters, for positions 6 to 13; with another count,
    // "Spread" would miss position 14.
    for (auto* p : noiseFilter.params)
        addNestedParam ("Filter", *p)->setName ("Filter " + p->getName());

    addParam (makeParameter ("Spread", 0.0f, 200.0f, "%", 150.0f, 0.0f));

    groups.add ({ filterMixIndex, filterPhaseIndex, "Filter" });
}

const juce::String BitCrusherProcessor::getName() const    { return "BitCrusher"; }
bool BitCrusherProcessor::hasEditor() const                 { return true; }
void BitCrusherProcessor::releaseResources()                {}

juce::Component* BitCrusherProcessor::createNativeUI()
{
    return new BitCrusherUI (this);
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the one set earlier stays in use here and in the filter.
    if (newPlayHead == nullptr)
        return;

    if (getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);

    noiseFilter.setPlayHead (newPlayHead);      // and on to its LFO and analyser
}

void BitCrusherProcessor::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    noiseFilter.saveToTree (child);
}

void BitCrusherProcessor::loadScene (juce::ValueTree tree)
{
    // A tree without this child gets an empty one, which is then what the filter loads from.
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    noiseFilter.loadFromTree (child);

    params[bitsIndex]->setRange (2.0f, 24.0f);
    params[rateReductionIndex]->setRange (1.0f, 200.0f);
    // The message is delivered later on the message thread, so the worker never touches the editor
    // itself.
    sendChangeMessage();
}

void BitCrusherProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    noiseFilter.prepareToPlay (sampleRate, maxBlockSize);

    // The size is at least 2 even for a block size of 0: processBlock_internal steps by it, and a
    // step of 0 would never end.
    const int size = 2 * juce::jmax (1, maxBlockSize);
    noiseBuffer.setSize (2, size, false, true, false);
    crushBuffer.setSize (2, size, false, true, false);
    noiseBuffer.clear();
    crushBuffer.clear();
}

void BitCrusherProcessor::reset()
{
    noiseFilter.reset();
}

//==============================================================================
float BitCrusherProcessor::quantise (float x, float bits) noexcept
{
    // With 2 bits q is 0.25, so 0.6 becomes 0.5 and -0.6 becomes -0.5, as fmod keeps the sign of
    // x. Values smaller than q become 0.
    const float q = 1.0f / std::exp2 (bits);
    return x - std::fmod (x, q);
}

//==============================================================================
void BitCrusherProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    if (sharedData->deviceSetup.sampleRate <= 0.0 || buffer.getNumChannels() < 1)
        return;

    const int total = buffer.getNumSamples(), capacity = crushBuffer.getNumSamples();

    for (int start = 0; start < total; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, total - start));
}

void BitCrusherProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const bool stereo = buffer.getNumChannels() > 1;

    crushBuffer.copyFrom (0, 0, buffer, 0, start, n);
    crushBuffer.copyFrom (1, 0, buffer, stereo ? 1 : 0, start, n);

    const float noiseDb = AudioNode::realValueOf (*params[noiseIndex]);
    const float gain = juce::jlimit (0.0f, 1.0f, AudioNode::gainFromDecibels (noiseDb));
    // Whole-number parameters, rounded: a skewed range may give 5.9999 for 6.
    const float bits = (float) juce::roundToInt (AudioNode::realValueOf (*params[bitsIndex], 24.0f));
    const int r = juce::roundToInt (AudioNode::realValueOf (*params[rateReductionIndex], 1.0f));

    // Bit reduction, then sample hold in groups of r from the block's start.
    for (int c = 0; c < 2; ++c)
    {
        float* d = crushBuffer.getWritePointer (c);

        for (int i = 0; i < n; ++i)
            d[i] = quantise (d[i], bits);

        // Holding in place works because the first sample of a group is only copied onto itself:
        // with r = 4, samples 5, 6 and 7 all read sample 4. Groups are counted from the start of
        // each piece.
        if (r >= 2)
            for (int i = 0; i < n; ++i)
                d[i] = d[i - i % r];
    }

    // Standard normal noise by Box-Muller, the same on both sides.
    float* left = noiseBuffer.getWritePointer (0);

    // Each pass turns two uniform numbers into two noise samples; for an odd n the last sine value
    // is not stored.
    for (int i = 0; i < n; i += 2)
    {
        float u1, u2;

        // Draws again while u1 is 0 or tiny, since the logarithm of 0 is infinite.
        do
        {
            u1 = noise.nextFloat();
            u2 = noise.nextFloat();
        }
        while (u1 <= FLT_MIN);

        // For u1 = 0.5 and u2 = 0.25 the radius is about 1.177 and the angle a quarter turn,
        // giving samples of about 0 and 1.177 times gain.
        const float radius = std::sqrt (-2.0f * std::log (u1));
        const float angle = 6.2831855f * u2;
        left[i] = gain * radius * std::cos (angle);

        if (i + 1 < n)
            left[i + 1] = gain * radius * std::sin (angle);
    }

    noiseBuffer.copyFrom (1, 0, noiseBuffer, 0, 0, n);

    // Multiplying by the crushed signal makes the noise follow its level and vanish in silence.
    // The two sides then differ wherever the crushed sides do.
    if (AudioNode::realValueOf (*params[noiseModeIndex]) != 0.0f)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (c), crushBuffer.getReadPointer (c), n);

    // The noise always passes the filter: its shape is part of the noise, "Filter Enabled" or not.
    juce::AudioBuffer<float> noiseView (noiseBuffer.getArrayOfWritePointers(), 2, n);
    // The view refers to noiseBuffer's own memory, so the filter's result lands there, limited to
    // the n samples of this piece.
    filterMidi.clear();
    noiseFilter.processBlock (noiseView, filterMidi);

    for (int c = 0; c < 2; ++c)
        crushBuffer.addFrom (c, 0, noiseBuffer, c, 0, n);

    // The normalised value is doubled to make 100 % equal 1: a setting of 150 % is 0.75, so e is
    // 1.5.
    const float e = params[spreadIndex]->getValue() * 2.0f;
    float* l = crushBuffer.getWritePointer (0);
    float* rr = crushBuffer.getWritePointer (1);
    MidSideSpread::apply (l, rr, n, e);

    // Both sides must start from the same phase to give the scope pairs from the same instants, so
    // the phase is stored only after the second write.
    leftScopeQueue.writeEvery (l, n, scopeStep, scopePhase);
    scopePhase = rightScopeQueue.writeEvery (rr, n, scopeStep, scopePhase);

    buffer.copyFrom (0, start, crushBuffer, 0, 0, n);

    if (stereo)
        buffer.copyFrom (1, start, crushBuffer, 1, 0, n);
}
