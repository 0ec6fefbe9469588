/*
 * Distorts a block in pieces no longer than the work buffers, which preparation must have sized
 * first. Each piece takes the pre-gain, is fattened and clipped into the main buffer, and from
 * there feeds the shapers, whose weighted sum is filtered, clipped and added back before the
 * embedded EQ and compressor work on it in place. The parameter list mixes the effect's own
 * controls with entries built from parameters of those two embedded processors. Parameter values
 * are read once per piece, so a change takes effect at the next piece.
 */
#include "effects/distortion/Overdrive.h"

#include "effects/distortion/OverdriveUI.h"
#include "core/AudioNode.h"
#include "dsp/SoftClip.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

namespace
{
    constexpr float preGainLow = -100.0f, preGainHigh = 24.0f;

    /** A parameter of lo..hi created on 0..1 as every effect's own, with units and a start value. */
    MidiParam* makeParameter (const char* name, float lo, float hi, const char* units, float initial)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setRange (lo, hi);
        p->setUnits (units);
        p->setParamValue (initial);
        return p;
    }

    /** Puts c at the middle of both ranges of p's unquantised mode. */
    void centreOn (MidiParam& p, float c)
    {
        // The centre must lie strictly inside the range. On 0..100 a centre of 25 gives a skew of
        // log 0.5 / log 0.25 = 0.5, so the control's position is the square root of value / 100.
        p.param->unQProps.fullRange.setSkewForCentre (c);
        p.param->unQProps.currentRange.setSkewForCentre (c);
    }
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    for (auto& s : shapers)
        s.setNumChannels (2);

    // A new Overdrive starts switched off.
    if (AudioNode::realValueOf (enabledParam) != 0.0f)
        enabledParam.setParamValue (0.0f);

    pluginType = overdriveType;
    createParameters();

    for (int k = 0; k < numShapers; ++k)
        shapers[(size_t) k].setOrder (k + 2);

    using C = CompressorProcessor;
    // These four settings have no parameter among the Overdrive's own, so their starting values
    // are given to the compressor directly.
    compressor.getParam (C::autoReleaseIndex)->setParamValue (1.0f);
    compressor.getParam (C::attackIndex)->setParamValue (0.25f);
    compressor.getParam (C::windowIndex)->setParamValue (128.0f);
    compressor.getParam (C::softClipIndex)->setParamValue (1.0f);

    compressor.loadsDefaultPreset = false;
    equaliser.loadsDefaultPreset = false;
    initParams();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // The worker may be inside a scene load or save, which uses the compressor and the EQ, so it
    // has to stop before those members are destroyed.
    stopLoadSaveWorker();
}

void OverdriveProcessor::createParameters()
{
    // The order of these additions must match ParameterIndex, since the rest of the code finds its
    // parameters by position.
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam))->setDefaultValue (100.0f);

    addParam (makeParameter ("Pre Gain", preGainLow, preGainHigh, "dB", 0.0f));
    // Looks the parameter up by index, so it can run only after "Pre Gain" has been added.
    definePreGain();

    auto* fat = addParam (makeParameter ("Fatten", 0.0f, 100.0f, "%", 0.0f));
    centreOn (*fat, 25.0f);
    fat->setDefaultValue (0.0f);

    for (const char* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        addParam (makeParameter (name, 0.0f, 100.0f, "%", 0.0f));

    using E = MultiBandEQProcessor;
    const std::pair<int, const char*> bands[] = { { E::lowIndex, "Lo" }, { E::midIndex, "Mid" },
                                                  { E::midHiIndex, "Mid-Hi" }, { E::hiIndex, "Hi" } };

    for (const auto& [index, label] : bands)
        addParam (new MidiParam (*equaliser.params[index]))->setName (label);

    addParam (new MidiParam (*compressor.getParam (CompressorProcessor::thresholdIndex)))->setName ("Threshold");
    addParam (new MidiParam (*compressor.getParam (CompressorProcessor::ratioIndex)))->setName ("Ratio");

    addParam (makeParameter ("Gain", 0.0f, 24.0f, "dB", 0.0f));
}

void OverdriveProcessor::definePreGain()
{
    // 0 dB sits at the middle of the control, and resetting gives 0 dB back.
    auto* p = params[preGainIndex];
    p->setUnits ("dB");
    p->param->unQProps.fullRange = { preGainLow, preGainHigh };
    p->setRange (preGainLow, preGainHigh);
    // Has to follow the assignment above, because a newly assigned range is linear and would lose
    // the centre.
    centreOn (*p, 0.0f);
    p->setDefaultValue (0.0f);
}

const juce::String OverdriveProcessor::getName() const   { return "Overdrive 5"; }
bool OverdriveProcessor::hasEditor() const                { return true; }
void OverdriveProcessor::releaseResources()               {}

juce::Component* OverdriveProcessor::createNativeUI()
{
    return new OverdriveUI (this);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    // Only this effect's own update is skipped when the play head is unchanged; the embedded
    // processors are told on every call.
    if (getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);

    compressor.setPlayHead (newPlayHead);       // and on to its detector filter
    equaliser.setPlayHead (newPlayHead);        // and on to its analyser
}

void OverdriveProcessor::saveScene (juce::ValueTree tree)
{
    compressor.saveToTree (tree);
    equaliser.saveToTree (tree);
}

void OverdriveProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    equaliser.loadFromTree (tree);
    definePreGain();
}

//==============================================================================
void OverdriveProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    // At least 2 samples even for a block size of 0, so the capacity that steps the block loop is
    // never zero after a preparation.
    const int size = 2 * juce::jmax (1, maxBlockSize);

    for (auto* b : { &shaperBuffer, &distortionBuffer, &mainBuffer })
    {
        b->setSize (2, size, false, true, false);
        b->clear();
    }

    for (auto& s : shapers)
    {
        // Room for a full work buffer at 2 x order times the rate: with 512-sample blocks the
        // order 5 shaper gets 10 x 1024 = 10240 samples per channel.
        s.oversampledBuffer.setSize (2, 2 * s.getOrder() * size, false, true, false);
        s.oversampledBuffer.clear();
    }

    compressor.prepareToPlay (sampleRate, maxBlockSize);
    equaliser.prepareToPlay (sampleRate, maxBlockSize);

    for (auto& f : dcBlockers)
        f.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 5.0));

    // Setting coefficients does not clear a filter's history, so state from an earlier run is
    // dropped here.
    reset();
}

void OverdriveProcessor::reset()
{
    for (auto& s : shapers)
        s.resetState();

    for (auto& f : dcBlockers)
        f.reset();

    compressor.reset();
    equaliser.reset();
}

//==============================================================================
float OverdriveProcessor::fatten (float x, float exponent) noexcept
{
    // The power is taken of the magnitude and the sign put back, as a fractional power of a
    // negative number is not real. With exponent 1/3, 0.125 becomes 0.5 and -0.125 becomes -0.5,
    // while magnitudes above 1 shrink.
    const float y = std::pow (std::abs (x), exponent);
    return x > 0.0f ? y : -y;
}

float OverdriveProcessor::fattenExponentFor (float percent) noexcept
{
    // The root undoes the control's skew: 25 % gives f = 0.5 and exponent 1/2, 0 % gives 1 and 100
    // % gives 1/3. Values outside 0..100 are clamped, so the exponent stays within 1/3..1.
    const float f = std::sqrt (juce::jlimit (0.0f, 1.0f, percent / 100.0f));
    return 1.0f / (1.0f + 2.0f * f);
}

void OverdriveProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    if (enabledParam.param == nullptr || AudioNode::realValueOf (enabledParam) == 0.0f)
        return;

    // The work buffers are empty until a preparation, and a capacity of 0 would keep the loop
    // below from advancing.
    if (buffer.getNumChannels() < 1 || mainBuffer.getNumSamples() == 0)
        return;

    const int total = buffer.getNumSamples(), capacity = mainBuffer.getNumSamples();

    // With a capacity of 1024, a block of 2500 samples runs as 1024, 1024 and 452.
    for (int start = 0; start < total; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, total - start));
}

void OverdriveProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const bool stereo = buffer.getNumChannels() > 1;

    const float pre = AudioNode::gainFromDecibels (AudioNode::realValueOf (*params[preGainIndex]));

    // Applied before the copy, so the pre-gain drives the main path and the shapers alike.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGain (c, start, n, pre);

    mainBuffer.copyFrom (0, 0, buffer, 0, start, n);
    mainBuffer.copyFrom (1, 0, buffer, stereo ? 1 : 0, start, n);

    // Main path: fatten, then the soft clip.
    const float exponent = fattenExponentFor (AudioNode::realValueOf (*params[fattenIndex]));

    for (int c = 0; c < 2; ++c)
    {
        float* d = mainBuffer.getWritePointer (c);

        // Exactly 1 when "Fatten" is 0, where the power law would return its input, so the costly
        // power per sample is skipped.
        if (exponent != 1.0f)
            for (int i = 0; i < n; ++i)
                d[i] = fatten (d[i], exponent);

        SoftClip::process (d, n);
    }

    // The shapers, each weighted into the distortion sum.
    distortionBuffer.clear (0, n);

    for (int k = 0; k < numShapers; ++k)
    {
        // Relies on the four "Dist" indices being consecutive and in the order of the shapers.
        const float amount = AudioNode::realValueOf (*params[distBIndex + k]) / 100.0f;

        if (amount == 0.0f)
            continue;

        // A fresh copy for every shaper, since the stage overwrites its buffer: the shapers run
        // side by side on the fattened, clipped signal, not one into the next.
        for (int c = 0; c < 2; ++c)
            shaperBuffer.copyFrom (c, 0, mainBuffer, c, 0, n);

        shapers[(size_t) k].processStage (shaperBuffer, n);

        for (int c = 0; c < 2; ++c)
            distortionBuffer.addFrom (c, 0, shaperBuffer, c, 0, n, amount);
    }

    for (int c = 0; c < 2; ++c)
    {
        float* d = distortionBuffer.getWritePointer (c);
        // Each side has its own filter because the history must not mix between channels.
        // Filtering comes before the clip, so that a constant offset does not push the wave to one
        // side of the curve.
        dcBlockers[(size_t) c].processSamples (d, n);
        SoftClip::process (d, n);
        mainBuffer.addFrom (c, 0, d, n);
    }

    // Tone, then dynamics, on the sum.
    juce::AudioBuffer<float> view (mainBuffer.getArrayOfWritePointers(), 2, n);
    stageMidi.clear();
    equaliser.processBlock (view, stageMidi);
    stageMidi.clear();
    compressor.processBlock (view, stageMidi);

    const float post = AudioNode::gainFromDecibels (AudioNode::realValueOf (*params[gainIndex]));
    mainBuffer.applyGain (0, n, post);

    // The scope takes the mean of both sides at every tenth sample; the phase carries over.
    float* mono = shaperBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copyWithMultiply (mono, mainBuffer.getReadPointer (0), 0.5f, n);
    juce::FloatVectorOperations::addWithMultiply (mono, mainBuffer.getReadPointer (1), 0.5f, n);
    scopePhase = scopeQueue.writeEvery (mono, n, scopeStep, scopePhase);

    // A mono block gets the left side back; both sides started from the same input.
    buffer.copyFrom (0, start, mainBuffer, 0, 0, n);

    if (stereo)
        buffer.copyFrom (1, start, mainBuffer, 1, 0, n);
}
