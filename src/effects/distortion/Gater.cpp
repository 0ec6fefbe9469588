/*
 * Turns the transport position into sixteenth steps and lets chance open or close a gate on the
 * audio passing through. In each block stepAt maps the position to a step; a change of step asks
 * the sequencer, whose answer puts the envelope in Attack or Release, and the envelope's value
 * becomes the gain target of both sides of gateNode. A block that stays within one step only moves
 * the envelope on. lastPpqPosition carries the position over to the next block's comparison.
 */
#include "effects/distortion/Gater.h"

#include "effects/distortion/GaterMachineUI.h"
#include "core/MySharedData.h"
#include "core/ScopedFlushToZero.h"

#include <cmath>

GaterProcessor::GaterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = chanceGateType;

    // The gate is all wet: set once here, never from the audio thread.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true);

    // Added in the order of ParameterIndex: attack first, then release.
    addParam (new MidiParam (envelope.attack));
    addParam (new MidiParam (envelope.release));

    envelope.decayEnabled = false;
    envelope.sendChangeMessage();

    initParams();
}

GaterProcessor::~GaterProcessor()
{
    // Must run here, while sequencer and envelope still exist: they are destroyed right after this
    // body, before the base class's destructor.
    stopLoadSaveWorker();
}

const juce::String GaterProcessor::getName() const      { return "Chance Gate"; }
bool GaterProcessor::hasEditor() const                   { return true; }
void GaterProcessor::releaseResources()                  {}
void GaterProcessor::valueChanged (juce::Value&)         {}

juce::Component* GaterProcessor::createNativeUI()
{
    return new GaterMachineUI (this);
}

void GaterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && getPlayHead() != newPlayHead)
        InternalPlugin::setPlayHead (newPlayHead);
}

void GaterProcessor::loadScene (juce::ValueTree tree)   { sequencer.loadScene (tree); }
void GaterProcessor::saveScene (juce::ValueTree tree)   { sequencer.saveScene (tree); }

void GaterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);
    envelope.setSampleRate ((int) sampleRate);
}

int GaterProcessor::stepAt (double ppq) noexcept
{
    // Rounded down, so that every position before zero (pre-roll) gives a negative step; the
    // remainder taken in floating point, so that no position overflows an int.
    if (! std::isfinite (ppq))
        return 0;

    // Position 5.3 gives floor (21.2) = 21 and step 5; position -0.1 gives floor (-0.4) = -1 and
    // step -1, since fmod keeps the sign of its first argument.
    return (int) std::fmod (std::floor (ppq * 4.0), (double) ProbabilitySequencer::numSteps);
}

void GaterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushToZero noDenormals;

    // A transport that reports no position counts as position 0, which is step 0.
    const double ppq = sharedData->playHead.getPositionInfo().getPpqPosition().orFallback (0.0);
    const int step = stepAt (ppq);
    const int previous = stepAt ((double) lastPpqPosition);

    // lastPpqPosition starts at -1 (step -4), so the first block decides.
    if (step != previous)
    {
        if (sequencer.rollStep (step))
        {
            envelope.phaseStartLevel = envelope.level.load();
            envelope.phase = ADSR_Generator::Attack;
            envelope.noteActive = true;
            envelope.level.store (0.0f);
            // The call takes no arguments and goes by the envelope's own state, so the phase is
            // set before it.
            envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
        }
        else
        {
            envelope.phase = ADSR_Generator::Release;
            envelope.phaseTimeMs = envelope.calculatePhaseTimeFromEnv();
            envelope.phaseStartLevel = envelope.level.load();
        }
    }

    lastPpqPosition = (float) ppq;

    const float e = juce::jlimit (0.0f, 1.0f, envelope.getValueAfter (buffer.getNumSamples()));
    gateLevel.store (e, std::memory_order_relaxed);

    // The level is the strip's gain itself, ramped by the strip.
    gateNode.leftGain.setTarget (e);
    gateNode.rightGain.setTarget (e);

    if (buffer.getNumChannels() <= 2)
    {
        gateNode.applyCurrentVolumeTo (buffer);
    }
    else
    {
        // A view of the caller's first two channels, not a copy, so the gain lands in the buffer
        // itself; further channels pass unchanged.
        juce::AudioBuffer<float> firstTwo (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples());
        gateNode.applyCurrentVolumeTo (firstTwo);
    }
}
