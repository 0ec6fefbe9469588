/*
 * Sets up the flanger's parameters and mixes each chunk from the delay line's result. Two of its
 * parameters wrap the LFO's own level and warp, and "Freq" wraps its rate, so moving them acts on
 * the LFO directly. For each chunk, processChunk converts the current values to samples and
 * factors, lets runLine do the delay work, feeds the display queues and blends dry and wet into
 * the buffer. During runLine the base calls back into correctWet.
 */
#include "effects/modulation/Flanger.h"

#include "effects/modulation/FlangerUI.h"
#include "core/AudioNode.h"

FlangerProcessor::FlangerProcessor()
    : LfoDelayProcessor (FeedbackDelayLine::Follow::growOnly)
{
    pluginType = flangerType;
    createParameters();

    lfo.waveGen.setStereo (true);
    lfo.waveGen.blepMode = 1; // the steps are ours to apply, to the wet signal
    scopeLeft.setTotalSize (1000);
    scopeRight.setTotalSize (1000);

    initParams();
}

FlangerProcessor::~FlangerProcessor() = default;

void FlangerProcessor::createParameters()
{
    // The parameters have to be added in ParameterIndex order, because processChunk and the editor
    // look them up by those indices.
    auto* mix = addParam (new MidiParam ("Mix", mixParam));

    if (mix->param->getValue() != 100.0f)
        mix->setParamValue (100.0f);

    auto* depth = addParam (new MidiParam (*lfo.ampParam));
    depth->setName ("Depth");

    // The LFO's level is Depth over the full range, which setRange alone would leave at the
    // LFO's 0..100: the full range narrows with the current one.
    depth->param->getActiveProps().fullRange = { 0.025f, 10.0f };
    depth->setRange (0.025f, 10.0f);
    depth->setUnits ("ms");

    if (depth->param->getValue() != 8.0f)
        depth->setParamValue (8.0f);

    depth->setDefaultValue (8.0f);

    addOwnParameter ("Feedback", "%", 0.0f, 50.0f, 5.0f, 5.0f);

    // "Freq" is a cycle length in measures; the skew puts half a measure mid-way.
    addLfoFreqParameter ({ 1.0f / 64.0f, 4.0f, 0.0f, 0.3289304f }, 1.0f);
    addParam (new MidiParam (*lfo.warpParam))->setName ("Warp");
    addOwnParameter ("Spread", "%", 0.0f, 200.0f, 150.0f, 100.0f);
}

//==============================================================================
const juce::String FlangerProcessor::getName() const    { return "Flanger"; }

void FlangerProcessor::reset()
{
    LfoDelayProcessor::reset();
    stepCorrector.requestClear();
}

juce::Component* FlangerProcessor::createNativeUI()
{
    return new FlangerUI (*this);
}

//==============================================================================
void FlangerProcessor::correctWet (juce::AudioBuffer<float>& wet, int n)
{
    // Runs inside runLine before the signal is fed back, so the corrected samples are also what
    // the loop stores.
    if (useBlepCorrection.load())
        stepCorrector.process (lfo, wet, n, blepWidthScale * 1024.0, getSampleRate());
}

void FlangerProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    // Milliseconds to samples: 8 ms at 44100 Hz is 352.8. The percentages below become factors, so
    // a feedback of 50 is 0.5 and a spread of 150 is 1.5.
    const double depthSamples = AudioNode::realValueOf (*params[depthIndex]) * getSampleRate() / 1000.0;
    auto& wet = runLine (buffer, start, n, depthSamples, AudioNode::realValueOf (*params[feedbackIndex]) / 100.0,
                         AudioNode::realValueOf (*params[spreadIndex]) / 100.0f);

    feedScope (wet.getReadPointer (0), wet.getReadPointer (1), n);

    // The buffer already holds the loop's returns, added in place by runLine, so the dry part
    // carries them too. Channels beyond the second have no wet signal and are just scaled.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        juce::FloatVectorOperations::multiply (out, dryGain, n);

        if (c < 2)
            juce::FloatVectorOperations::addWithMultiply (out, wet.getReadPointer (c), wetGain, n);
    }
}
