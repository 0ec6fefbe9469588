#include "effects/modulation/Vibrato.h"

#include "effects/modulation/VibratoUI.h"
#include "core/AudioNode.h"

VibratoProcessor::VibratoProcessor()
    : LfoDelayProcessor (FeedbackDelayLine::Follow::bothWays)
{
    pluginType = vibratoType;
    createParameters();

    // Both channels swing together; the LFO band-limits its own wave.
    lfo.waveGen.setStereo (false);
    lfo.waveGen.blepMode = 0;

    initParams();
}

VibratoProcessor::~VibratoProcessor() = default;

void VibratoProcessor::createParameters()
{
    addParam (new MidiParam ("Mix", mixParam));

    // A delay in milliseconds only: its sweep is a pitch, which the bar's length does not set.
    addOwnParameter ("Depth", "ms", 0.05f, 10.0f, 0.25f, 0.25f);
    addOwnParameter ("Feedback", "%", 0.0f, 50.0f, 5.0f, 5.0f);
    addLfoFreqParameter ({ 1.0f / 64.0f, 2.0f }, 0.25f);
    addParam (new MidiParam (*lfo.warpParam))->setName ("Skew");
    addOwnParameter ("Spread", "%", 0.0f, 200.0f, 150.0f, 150.0f);
}

//==============================================================================
const juce::String VibratoProcessor::getName() const    { return "Vibrato"; }

juce::Component* VibratoProcessor::createNativeUI()
{
    return new VibratoUI (*this);
}

void VibratoProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const double depthSamples = AudioNode::realValueOf (*params[depthIndex]) * getSampleRate() / 1000.0;
    auto& wet = runLine (buffer, start, n, depthSamples, AudioNode::realValueOf (*params[feedbackIndex]) / 100.0,
                         AudioNode::realValueOf (*params[spreadIndex]) / 100.0f);

    // All wet: output channel k takes wet channel k mod 2; the scope sees the output.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, start, wet, c % 2, 0, n);

    feedScope (buffer.getReadPointer (0, start), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, start) : nullptr, n);
}
