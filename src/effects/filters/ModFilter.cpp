/*
 * Turns the level of the input into one control value and uses it to move the settings of an
 * embedded filter. The parameter list is assembled from copies of the nested processors'
 * parameters plus five depths, and is then reached by index, so the order of creation must match
 * the enum. Each chunk of a block goes through the follower, then the modulation writes and their
 * glides, and last the filter, which works on the audio in place. Loading and saving pass one tree
 * to both nested processors.
 */
#include "effects/filters/ModFilter.h"

#include "effects/filters/ModFilterUI.h"
#include "core/AudioNode.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

FlexMorphProcessor::FlexMorphProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = flexMorphType;

    if (AudioNode::realValueOf (enabledParam) != 0.0f)
        enabledParam.updateValue (0.0f, true);

    // The nested processors are switched on here whatever state they start in, while the effect
    // itself starts switched off above.
    for (auto* inner : { static_cast<InternalPlugin*> (&follower), static_cast<InternalPlugin*> (&autoFilter) })
    {
        inner->loadsDefaultPreset = false;

        if (AudioNode::realValueOf (inner->enabledParam) != 1.0f)
            inner->enabledParam.updateValue (1.0f, true);
    }

    createParameters();
    // Reserves room ahead, so that copying a chunk's events in the audio callback need not
    // allocate while they fit.
    nestedMidi.ensureSize (1024);
    initParams();
}

FlexMorphProcessor::~FlexMorphProcessor()
{
    // The worker runs loadScene and saveScene, which use follower and autoFilter. It has to stop
    // here, before those members are destroyed after this body.
    stopLoadSaveWorker();
}

void FlexMorphProcessor::createParameters()
{
    // One "Mix" for the effect, its copy and the filter.
    mixParam.linkToParam (&autoFilter.mixParam);
    auto* mix = addParam (new MidiParam (mixParam));
    mix->updateValue (1.0f, true);

    auto* mode = addParam (new MidiParam (*follower.params[EnvFollowerProcessor::modeIndex]));
    mode->param->colour = juce::Colours::green;
    mode->altColour = true;

    // Copies in the follower's order, which has to agree with thresholdIndex to releaseSlopeIndex
    // here (2 to 8). A parameter inserted in only one of the enums would shift all later indices.
    for (int i = EnvFollowerProcessor::thresholdIndex; i <= EnvFollowerProcessor::releaseSlopeIndex; ++i)
        addParam (new MidiParam (*follower.params[i]));

    const std::pair<const char*, float> depths[] = {
        { "Mix Mod", 0.75f }, { "Freq Mod", 0.75f }, { "Res Mod", 0.5f }, { "LFO F Mod", 0.5f }, { "LFO Amp Mod", 0.5f }
    };

    for (const auto& [name, position] : depths)
    {
        auto* depth = addParam (new MidiParam (name, { 0.0f, 1.0f }));
        // The range is set before the start position, because the position counts along it: 0.75
        // of -100..100 is 50 %, and 0.5 is 0 %.
        depth->setRange (-100.0f, 100.0f);
        depth->setUnits ("%");
        depth->updateValue (position, true);
        depth->setDefaultValue (0.0f);
    }

    addParam (new MidiParam ("Base", *autoFilter.getFreqParameter()))->setName ("Base");
    addParam (new MidiParam (*autoFilter.getResParameter()));

    const std::pair<const char*, int> lfoCopies[] = {
        { "Freq", AutoFilterProcessor::lfoFreqIndex }, { "Amp", AutoFilterProcessor::lfoAmpIndex },
        { "Skew", AutoFilterProcessor::lfoWarpIndex }, { "Phase", AutoFilterProcessor::lfoPhaseIndex }
    };

    for (const auto& [name, index] : lfoCopies)
        addParam (new MidiParam (name, *autoFilter.params[index]))->setName (name);

    // Must follow the loops above, since followMode reaches "Decay" and "Sustain" through params.
    followMode (AudioNode::realValueOf (*mode) != 0.0f);
}

//==============================================================================
const juce::String FlexMorphProcessor::getName() const     { return "FlexMorph"; }
bool FlexMorphProcessor::hasEditor() const                  { return true; }
void FlexMorphProcessor::releaseResources()                 {}

void FlexMorphProcessor::reset()
{
    // Only the filter is cleared; the follower and lastEnvelope keep what they hold.
    autoFilter.reset();
}

juce::Component* FlexMorphProcessor::createNativeUI()
{
    return new FlexMorphUI (this);
}

void FlexMorphProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    follower.setPlayHead (newPlayHead);
    autoFilter.setPlayHead (newPlayHead);
}

// Takes the mode as an argument: the constructor passes the stored value, parameterValueChanged
// the one just reported.
void FlexMorphProcessor::followMode (bool triggerMode)
{
    params[modeIndex]->setName (triggerMode ? "Trigger Mode" : "Track Mode");

    // Tracking leads the attack straight to the sustain stage.
    follower.adsr.decayEnabled = triggerMode;
    follower.adsr.sendChangeMessage();

    params[decayIndex]->setEnabled (triggerMode);
    params[sustainIndex]->setEnabled (triggerMode);
}

void FlexMorphProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    if (parameterIndex == modeIndex)
        followMode (newValue != 0.0f);

    sendChangeMessage();
}

//==============================================================================
void FlexMorphProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    // At least 1, because chunkSize is the step of the loop in processBlock_internal, which would
    // never advance with 0.
    chunkSize = juce::jmax (1, maxBlockSize);

    follower.prepareToPlay (sampleRate, chunkSize);
    autoFilter.prepareToPlay (sampleRate, chunkSize);
}

void FlexMorphProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero noDenormals;
    const int n = buffer.getNumSamples();

    // Without a sample rate or samples the buffer is left as it came, and lastEnvelope keeps its
    // value.
    if (sharedData->deviceSetup.sampleRate.load() <= 0.0 || n == 0)
        return;

    for (int start = 0; start < n; start += chunkSize)
    {
        // Refers to the caller's samples without copying them, so the result lands in buffer
        // directly. With chunkSize 512, a block of 1200 samples runs as 512, 512 and 176.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin (chunkSize, n - start));
        nestedMidi.clear();
        // Moves event times to the start of the chunk: an event at 600 falls in the second chunk
        // and becomes 88. Without the clear above, the events of the previous chunk would play
        // again.
        nestedMidi.addEvents (midi, start, chunk.getNumSamples(), -start);
        processChunk (chunk, nestedMidi);
    }
}

void FlexMorphProcessor::processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midi)
{
    // The follower only listens: the audio passes it unchanged.
    follower.processBlock (chunk, midi);

    // Magnitudes are averaged so that outputs of opposite sign do not cancel: 0.6 and -0.2 give
    // 0.4.
    const float e = (std::abs (follower.envelopeOut[0]) + std::abs (follower.envelopeOut[1])) * 0.5f;
    lastEnvelope = e;

    // "Freq Mod" is not in this table, since the cutoff is moved through setFreqMod further down.
    const std::pair<int, int> modulated[] = {
        { mixIndex, mixModIndex }, { resIndex, resModIndex }, { lfoFreqIndex, lfoFreqModIndex }, { lfoAmpIndex, lfoAmpModIndex }
    };

    for (const auto& [target, depth] : modulated)
    {
        auto* p = params[target];
        const float amount = AudioNode::realValueOf (*params[depth]) / 100.0f;

        // A depth of 0 leaves its target alone (a zero offset would still store the value back,
        // and "Res" would take its position law); a running modulation glides home.
        if (amount == 0.0f)
        {
            // A base of -1 marks a parameter with no modulation running, so endMod is called only
            // when there is one to end.
            if (p->getModulationBase() != -1.0f)
                p->endMod (true);

            continue;
        }

        // The sign travels with the depth, as e is never negative: -50 % with e = 0.8 pulls the
        // target down by 0.4.
        p->setModDepth (amount);
        p->setMod (e);
    }

    // The glides just started move on within this block. (The block's MIDI was taken by the
    // frame's own pass already.)
    processMidiAndAutomation (chunk.getNumSamples(), noMidi);

    // A depth of 50 % with e = 0.8 makes x 0.4, and 0.8 is passed on. An x smaller than 0.00001 in
    // magnitude is passed as exactly 0.
    const float x = AudioNode::realValueOf (*params[freqModIndex]) / 100.0f * e;
    autoFilter.setFreqMod (std::abs (x) < 0.00001f ? 0.0f : 2.0f * x);

    autoFilter.processBlock (chunk, midi);
}

//==============================================================================
void FlexMorphProcessor::loadScene (juce::ValueTree root)
{
    autoFilter.loadFromTree (root);
    follower.loadFromTree (root);

    params[freqModIndex]->setRange (-100.0f, 100.0f);

    // From now on a double-click on "Base" (or the filter's "Freq") goes to about 12701 Hz.
    if (auto* base = params[baseIndex]; base->param != nullptr)
        base->param->unQProps.fullRange.skew = 0.2f;

    // The threshold's units, range and centre again; its restored value stays as it is.
    auto* threshold = params[thresholdIndex];
    // Read before the range is touched, so that the value can be compared and put back at the end.
    const float restored = AudioNode::realValueOf (*threshold, -40.0f);
    threshold->setUnits ("dB");
    threshold->setRange (-100.0f, -6.0f);
    // Puts -40 dB at the middle of the travel, where an even scale from -100 to -6 would have -53.
    threshold->param->unQProps.fullRange.setSkewForCentre (-40.0f);

    if (AudioNode::realValueOf (*threshold) != restored)
        threshold->setParamValue (restored);

    sendChangeMessage();
}

void FlexMorphProcessor::saveScene (juce::ValueTree root)
{
    autoFilter.saveToTree (root);
    follower.saveToTree (root);
}
