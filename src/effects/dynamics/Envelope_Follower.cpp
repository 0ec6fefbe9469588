/*
 * Derives an envelope from the loudness of its input by using that loudness to gate an ADSR
 * generator. Each block is reduced to one RMS level in dB; above the threshold it starts an
 * attack, below it a release, and the generator then moves on by the length of the block. The
 * result fills envelopeOut and goes, with the level, into the queues that the graph reads. The
 * audio itself is only read and passes unchanged.
 */
#include "effects/dynamics/Envelope_Follower.h"

#include "effects/dynamics/EnvFollower_UI.h"
#include "core/AudioNode.h"

#include <cmath>

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = envelopeFollowerType;

    if (AudioNode::realValueOf (enabledParam) != 0.0f)
        enabledParam.updateValue (0.0f, true);

    createParameters();
    initParams();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    // Stopped in this body because the members are destroyed right after it; the worker ends while
    // the generator and the queues still exist.
    stopLoadSaveWorker();
}

// The order of the addParam() calls must match the index constants, since params[sustainIndex] and
// params[thresholdIndex] are looked up by position.
void EnvFollowerProcessor::createParameters()
{
    auto* mode = addParam (new MidiParam ("Mode", { 0.0f, 1.0f }));
    mode->setTriggerMode (1);
    mode->setUnits ("");

    auto* threshold = addParam (new MidiParam ("Threshold", { 0.0f, 1.0f }));
    threshold->setUnits ("dB");
    threshold->setRange (-100.0f, -6.0f);
    // Puts -40 dB at the middle of the control's travel, where a linear range would have -53. The
    // skew is worked out from the ends of the range, so the range has to be set first.
    threshold->param->unQProps.fullRange.setSkewForCentre (-40.0f);
    threshold->param->unQProps.currentRange.setSkewForCentre (-40.0f);

    if (AudioNode::realValueOf (*threshold) != -40.0f)
        threshold->setParamValue (-40.0f);

    threshold->setDefaultValue (-40.0f);

    for (auto* source : { &adsr.attack, &adsr.decay, &adsr.sustain, &adsr.release, &adsr.attackSlope, &adsr.releaseSlope })
        addParam (new MidiParam (*source));

    // Sustain in percent, linear: the shared value object changes for the envelope too.
    auto* sustain = params[sustainIndex];
    // The value is read before the range is replaced and stored again afterwards, so the sustain
    // setting survives the change unless it lay outside 0..100.
    const float kept = juce::jlimit (0.0f, 100.0f, AudioNode::realValueOf (*sustain));
    sustain->param->unQProps.fullRange = sustain->param->unQProps.currentRange = juce::NormalisableRange<float> (0.0f, 100.0f);
    sustain->setUnits ("%");
    sustain->param->setStoredValue (kept);
    sustain->setDefaultValue (kept);

    // The generator keeps its sustain level as a fraction in a separate field, so 70 percent is
    // entered here as 0.7.
    adsr.sustainLevel = juce::jlimit (0.0f, 1.0f, kept / 100.0f);
    adsr.decayEnabled = true;
    adsr.sendChangeMessage();
}

const juce::String EnvFollowerProcessor::getName() const    { return "Envelope Follower"; }
bool EnvFollowerProcessor::hasEditor() const                 { return true; }
void EnvFollowerProcessor::releaseResources()                {}

juce::Component* EnvFollowerProcessor::createNativeUI()
{
    return new EnvFollowerUI (this);
}

void EnvFollowerProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // No message goes out until the device has a sample rate.
    if (sharedData->deviceSetup.sampleRate > 0.0)
        sendChangeMessage();
}

void EnvFollowerProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    adsr.setSampleRate ((int) sampleRate);
}

void EnvFollowerProcessor::reset()
{
    adsr.level = 0.0f;
    adsr.phase = ADSR_Generator::Idle;
    // Called after the phase is set, as in processBlock_internal().
    adsr.phaseTimeMs = adsr.calculatePhaseTimeFromEnv();
    adsr.noteActive = false;
    envelopeOut.fill (0.0f);
}

void EnvFollowerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples(), c = buffer.getNumChannels();

    // Needs at least one sample, because it divides by n; the caller checks this first. The sum is
    // kept in double to limit rounding over long blocks.
    const auto rms = [&] (int channel)
    {
        const float* d = buffer.getReadPointer (channel);
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += (double) d[i] * d[i];

        return (float) std::sqrt (sum / n);
    };

    if (n < 1 || c < 1 || buffer.hasBeenCleared())
    {
        rmsLeft = 0.0f;

        if (c >= 2)
            rmsRight = 0.0f;
    }
    else
    {
        rmsLeft = rms (0);

        if (c >= 2)
            rmsRight = rms (1);
    }

    // The channels are averaged as linear values before the conversion: 0.2 on the left and
    // silence on the right give 0.1, or -20 dB.
    const float m = 0.5f * rmsRight + 0.5f * rmsLeft;
    const float L = m > 0.0f ? juce::jmax (20.0f * std::log10 (m), -100.0f) : -100.0f;
    const float T = AudioNode::realValueOf (*params[thresholdIndex]);

    // An envelope that has run down to 0 counts as finished, so a later crossing starts afresh.
    // Attack is excluded because it begins at level 0 and would be cut off at once.
    const auto resetIfSilent = [this]
    {
        if (adsr.level.load() <= 0.0f && adsr.phase != ADSR_Generator::Attack)
        {
            adsr.noteActive = false;
            adsr.phase = ADSR_Generator::Idle;
        }
    };

    // With a threshold of -40, a block at -30 starts the attack, one at -28 leaves it running and
    // one at -45 releases it. A level exactly at the threshold changes nothing.
    if (L > T)
    {
        resetIfSilent();

        // Release is not in this list, so a signal that rises again during the release starts a
        // new attack.
        const bool sounding = adsr.noteActive && (adsr.phase == ADSR_Generator::Attack || adsr.phase == ADSR_Generator::Decay
                                                  || adsr.phase == ADSR_Generator::Sustain);

        if (! sounding)
        {
            // Has to be read before the level is zeroed by the exchange, or the start level would
            // be 0.
            adsr.phaseStartLevel = adsr.level.load();
            adsr.phase = ADSR_Generator::Attack;
            adsr.noteActive = true;
            adsr.level.exchange (0.0f);
            adsr.phaseTimeMs = adsr.calculatePhaseTimeFromEnv();
        }
    }
    else if (L < T)
    {
        resetIfSilent();

        // The release is entered once; without the phase test each further quiet block would
        // restart it from the level reached so far.
        if (adsr.noteActive && adsr.phase != ADSR_Generator::Release)
        {
            adsr.phase = ADSR_Generator::Release;
            adsr.phaseTimeMs = adsr.calculatePhaseTimeFromEnv();
            adsr.phaseStartLevel = adsr.level.load();
        }
    }

    // The envelope advances once per block, so envelopeOut holds a single value for all of it:
    // with 480 samples at 48 kHz it moves in steps of 10 ms.
    const float e = adsr.getValueAfter (n);
    envelopeOut.fill (e);

    // Each block adds one entry to both queues, which keeps the two traces in step. At 512 samples
    // and 48 kHz, the graph's 300 entries cover 3.2 seconds.
    levelQueue.write (&L, 1);
    envelopeQueue.write (&e, 1);
}
