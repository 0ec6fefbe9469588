/*
 * Copies each piece of a block into a two-channel work buffer, equalises it there, applies the
 * limiter and the low-pass as their parameters say, and copies the result back. Preparation has to
 * come first, since it sizes that buffer and designs the filters; with an empty work buffer a
 * block is left as it came. The filter state carries over from piece to piece, so splitting a long
 * block leaves no seam in the low-pass.
 */
#include "effects/distortion/Sizzlet.h"

#include "effects/distortion/SizzletProcessorUI.h"
#include "core/AudioNode.h"
#include "dsp/SoftClip.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>
#include <complex>

namespace
{
    /** An on/off parameter shown as a toggle button. */
    MidiParam* makeToggle (const char* name, const char* label, float initial, juce::Colour colour)
    {
        auto* p = new MidiParam (name, { 0.0f, 1.0f });
        p->setName (label);
        p->setParamValue (initial);
        p->setDefaultValue (initial);
        p->setTriggerMode (1);
        p->param->colour = colour;
        return p;
    }
} // namespace

SizzletProcessor::SizzletProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = sizzletType;

    // A new Sizzlet starts switched off.
    if (AudioNode::realValueOf (enabledParam) != 0.0f)
        enabledParam.setParamValue (0.0f);

    createParameters();

    equaliser.loadsDefaultPreset = false;
    compressor.loadsDefaultPreset = false;

    using C = CompressorProcessor;
    compressor.getParam (C::autoReleaseIndex)->setParamValue (1.0f);
    compressor.getParam (C::attackIndex)->setParamValue (0.25f);
    compressor.getParam (C::windowIndex)->setParamValue (128.0f);
    compressor.getParam (C::softClipIndex)->setParamValue (1.0f);
    compressor.getParam (C::autoMakeupIndex)->setParamValue (1.0f);

    initParams();
}

SizzletProcessor::~SizzletProcessor()
{
    // Stopped here, while the EQ and the compressor still exist: the members are gone by the time
    // the base destructor runs, and saving or loading a scene uses both.
    stopLoadSaveWorker();
}

void SizzletProcessor::createParameters()
{
    // The order must match ParameterIndex, because parameters are looked up by position. The bands
    // go last so that band i lands on firstBandIndex + i.
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam))->setDefaultValue (100.0f);
    addParam (makeToggle ("Use Limiter", "Limit", 0.0f, juce::Colours::teal.withBrightness (0.5f)));
    addParam (new MidiParam (*equaliser.params[GraphicEQProcessor::qIndex]));
    addParam (makeToggle ("Filter Mix", "Filter", 1.0f, juce::Colours::purple.withBrightness (0.3f)));

    for (int band = 0; band < GraphicEQProcessor::numBands; ++band)
        addParam (new MidiParam (*equaliser.getBandParameter (band)));
}

const juce::String SizzletProcessor::getName() const   { return "Sizzlet"; }
bool SizzletProcessor::hasEditor() const                { return true; }
void SizzletProcessor::releaseResources()               {}

juce::Component* SizzletProcessor::createNativeUI()
{
    return new SizzletProcessorUI (this);
}

void SizzletProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    if (getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);

    // Passed on even when this effect already has the play head, since the test above guards only
    // the base class call.
    equaliser.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
}

void SizzletProcessor::saveScene (juce::ValueTree tree)
{
    compressor.saveToTree (tree);
    equaliser.saveToTree (tree);
}

void SizzletProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    equaliser.loadFromTree (tree);
}

//==============================================================================
void SizzletProcessor::LowPass::design (double hz, double sampleRate) noexcept
{
    // The cutoff must lie below half the sample rate. For 8000 Hz at 44100 Hz, n is about 1.560
    // and c about 0.177, which gives a1 = -0.509 and a2 = 0.218. The b values and 1 + a1 + a2 both
    // sum to 4 c, so the gain at 0 Hz is exactly 1.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    const double c = 1.0 / (1.0 + sqrt2 * n + n * n);

    b0 = c;
    b1 = 2.0 * c;
    b2 = c;
    a1 = 2.0 * c * (1.0 - n * n);
    a2 = c * (1.0 - sqrt2 * n + n * n);
    active = true;
}

void SizzletProcessor::LowPass::process (float* data, int n) noexcept
{
    // Before design has run all coefficients are 0 and filtering would give silence, so the data
    // passes unchanged instead.
    if (! active)
        return;

    for (int i = 0; i < n; ++i)
    {
        const double x = data[i];
        const double y = b0 * x + s1;
        // s1 has to take the old s2 before the next line replaces it.
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        data[i] = (float) y;
    }

    if (std::abs (s1) <= 1.0e-8) s1 = 0.0;
    if (std::abs (s2) <= 1.0e-8) s2 = 0.0;
}

double SizzletProcessor::LowPass::magnitudeDb (double hz, double sampleRate) const noexcept
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate);   // z^-1
    // Evaluates the transfer function on the unit circle. Without a design the numerator is 0 and
    // the result is minus infinity.
    const auto h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

float SizzletProcessor::limit (float x) noexcept
{
    return SoftClip::cubic (std::tanh (x) * 1.3130352f);
}

void SizzletProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    // Twice the announced block size, and at least two samples even when the host announces 0.
    workBuffer.setSize (2, 2 * juce::jmax (1, maxBlockSize), false, true, false);
    workBuffer.clear();

    compressor.prepareToPlay (sampleRate, maxBlockSize);
    equaliser.prepareToPlay (sampleRate, maxBlockSize);

    for (auto& f : lowPasses)
        f.design (lowPassHz, sampleRate);
}

void SizzletProcessor::reset()
{
    // Only the state is cleared; the coefficients stay valid until the next preparation.
    for (auto& f : lowPasses)
        f.s1 = f.s2 = 0.0;

    equaliser.reset();
}

void SizzletProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    if (AudioNode::realValueOf (enabledParam) == 0.0f || buffer.getNumChannels() < 1 || workBuffer.getNumSamples() == 0)
        return;

    const int total = buffer.getNumSamples(), capacity = workBuffer.getNumSamples();

    // Prepared for 512 samples, the capacity is 1024, so a block of 2500 runs as 1024, 1024 and
    // 452.
    for (int start = 0; start < total; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, total - start));
}

void SizzletProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const bool stereo = buffer.getNumChannels() > 1;
    const bool limiting = AudioNode::realValueOf (*params[useLimiterIndex]) != 0.0f;
    // The value works as a switch here: anything above 0 filters the whole signal.
    const bool filtering = AudioNode::realValueOf (*params[filterMixIndex]) > 0.0f;

    workBuffer.copyFrom (0, 0, buffer, 0, start, n);
    // A mono block fills both sides, so the EQ sees two channels; only the first is copied back.
    workBuffer.copyFrom (1, 0, buffer, stereo ? 1 : 0, start, n);

    // Refers to the work buffer's memory without copying it, and is n samples long so that the EQ
    // does not run over stale samples behind the piece.
    juce::AudioBuffer<float> view (workBuffer.getArrayOfWritePointers(), 2, n);
    equaliserMidi.clear();
    equaliser.processBlock (view, equaliserMidi);

    for (int c = 0; c < 2; ++c)
    {
        float* d = workBuffer.getWritePointer (c);

        if (limiting)
            for (int i = 0; i < n; ++i)
                d[i] = limit (d[i]);

        if (filtering)
            lowPasses[(size_t) c].process (d, n);
    }

    buffer.copyFrom (0, start, workBuffer, 0, 0, n);

    if (stereo)
        buffer.copyFrom (1, start, workBuffer, 1, 0, n);
}
