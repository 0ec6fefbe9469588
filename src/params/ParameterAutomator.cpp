/*
 * Moves a parameter around a base position with an oscillator timed in measures. Changes of rate,
 * skew and phase arrive through PVO_Changed() and are passed to the oscillator there, whereas
 * depth is read afresh by each step. On the audio thread step() advances the oscillator, turns its
 * wave into a position, maps that to the owner's current range and stores it. It returns at once
 * unless setAutomating() has raised the flag that both sides share.
 */
#include "ParameterAutomator.h"

#include "ParameterReferencer.h"
#include "core/FloatCompare.h"
#include "core/MySharedData.h"

#include <cmath>

namespace
{
    ParameterValueObject::Ptr makeSetting (float lo, float hi, const juce::String& units)
    {
        ParameterValueObject::Ptr v (new ParameterValueObject());
        v->setQProps (ParameterValueObject::unquantized, { lo, hi }, 0);
        v->setUnits (units);
        return v;
    }

    void loadSetting (ParameterValueObject& setting, const juce::ValueTree& child, const juce::Identifier& key)
    {
        const auto v = child.getProperty (key);

        // A missing key or a non-finite number leaves the setting at its present value; jlimit()
        // alone would let a NaN through.
        if (v.isVoid())
            return;

        const double x = (double) v;

        if (std::isfinite (x))
        {
            const auto& range = setting.getActiveProps().fullRange;
            setting.setStoredValue (juce::jlimit (range.start, range.end, (float) x));
        }
    }

    constexpr double slowestCycleHz = 1.0 / 256.0;
} // namespace

//==============================================================================
ParameterAutomator::ParameterAutomator (MidiParam* ownerParam)
    : owner (ownerParam)
{
    lfo.setWaveType (WaveGenerator::sine);

    // Prepared now, while nothing steps the oscillator, so that later setting changes never have
    // to resize its display queue under the audio thread.
    if (const double sr = sharedData->deviceSetup.sampleRate; sr > 0.0)
        prepareOscillator (sr);

    if (owner != nullptr && owner->param != nullptr)
    {
        const auto& range = owner->param->getActiveProps().fullRange;
        baseValue = range.convertTo0to1 (range.snapToLegalValue (owner->param->getValue()));
    }

    depth = makeSetting (0.0f, 100.0f, "%");
    depth->setStoredValue (50.0f);

    rate = new ParameterValueObject();
    rate->unQProps.currentRange = { 0.1f, 10.0f };
    rate->setUnits ("Hz");
    rate->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 4.0f, 0.0f, 0.3289303f }, 1);
    rate->setBeatQuant (BeatQuantizations::Common);
    rate->add_PVO_Listener (this);
    rate->setStoredValue (1.0f); // heard: sets the oscillator's rate

    skew = makeSetting (-100.0f, 100.0f, "%");
    phase = makeSetting (-180.0f, 180.0f, juce::CharPointer_UTF8 ("\xc2\xb0"));
    skew->add_PVO_Listener (this);
    phase->add_PVO_Listener (this);
}

ParameterAutomator::~ParameterAutomator()
{
    // The settings are reference counted and may outlive this object, so they must not keep its
    // address. Depth was never listened to.
    rate->remove_PVO_Listener (this);
    skew->remove_PVO_Listener (this);
    phase->remove_PVO_Listener (this);
    masterReference.clear();
}

//==============================================================================
void ParameterAutomator::prepareOscillator (double sampleRate)
{
    lfo.prepare (sampleRate);
}

double ParameterAutomator::getCycleFrequency() const
{
    const auto position = sharedData->playHead.getPositionInfo();

    double tempo = position.getBpm().orFallback (120.0);

    if (tempo == 0.0)
        tempo = 120.0;

    const auto signature = position.getTimeSignature();
    // Seconds a measure lasts at 1 bpm. In 4/4 that is 4 x 60 = 240, so 120 bpm gives 0.5 measures
    // per second: a rate of 1 runs at 0.5 Hz, a rate of 2 at 0.25 Hz.
    const double secondsPerBarAtOneBpm = (signature.hasValue() && signature->numerator != 0)
                                             ? signature->numerator * 60.0
                                             : 240.0;

    const double measures = rate->getValue();

    if (measures < slowestCycleHz)
        return slowestCycleHz;

    return (tempo / secondsPerBarAtOneBpm) / measures;
}

void ParameterAutomator::updateOscillatorRate()
{
    const double sr = sharedData->deviceSetup.sampleRate;

    if (sr == 0.0)
        return;

    const auto omega = (float) (juce::MathConstants<double>::twoPi * getCycleFrequency() / sr);

    lfo.masterAngleDelta = lfo.getMasterPitchOffset() * omega;
    lfo.angleDelta = omega * lfo.getToneRatio();
    // Derived from the angleDelta just stored, so it has to come after it.
    lfo.currentAngleDelta = lfo.angleDelta * lfo.pitchRamp.getCurrentValue();
}

void ParameterAutomator::PVO_Changed (ParameterValueObject& v)
{
    if (&v == rate.get())
    {
        updateOscillatorRate();
    }
    else if (&v == skew.get())
    {
        lfo.setSkew (skew->getValue() / 100.0f);
    }
    else if (&v == phase.get())
    {
        // A new sample rate is taken only while the audio thread leaves the oscillator alone.
        const double sr = sharedData->deviceSetup.sampleRate;

        if (sr > 0.0 && (float) sr != lfo.sampleRate && ! automating.load())
            prepareOscillator (sr);

        lfo.setPhaseAngleTarget (phase->getValue() / 180.0f * juce::MathConstants<float>::pi);
    }
}

void ParameterAutomator::setAutomating (bool on)
{
    if (automating.load() == on)
        return;

    automating = on;

    if (on)
    {
        timeStamp = juce::Time::currentTimeMillis();
        // step() recomputes the increments only when the tempo differs, so a time signature that
        // changed while the automation was off is picked up here.
        updateOscillatorRate();
    }

    sendChangeMessage();
}

//==============================================================================
float ParameterAutomator::getTargetPosition (float w) const noexcept
{
    // Halving makes 100 % depth span a total of 1 for w from -1 to 1. With base 0.5 and depth 50
    // %, w = 1 gives 0.75 and w = -1 gives 0.25; with base 0.9, w = 1 would reach 1.15 and is
    // limited to 1.
    return juce::jlimit (0.0f, 1.0f, baseValue.load() + depth->getValue() / 100.0f * w * 0.5f);
}

bool ParameterAutomator::step (int numSamples, double playHeadTempo)
{
    if (owner == nullptr || owner->param == nullptr || ! automating.load())
        return false;

    if (playHeadTempo != lastTempo)
    {
        updateOscillatorRate();
        lastTempo = playHeadTempo;
    }

    lfo.moveAngleForward (numSamples);

    const float w = lfo.getValueAt (lfo.warpAngle (lfo.angle));
    float v = getTargetPosition (w);

    auto& value = *owner->param;
    const float rangeSkew = value.getActiveProps().fullRange.skew;

    // The position is on the skewed scale of the full range, as the base is, so the skew is undone
    // before the linear mapping below: with skew 0.5, 0.25 becomes 0.25 squared, 0.0625.
    if (rangeSkew != 1.0f && v != 0.0f)
        v = juce::jlimit (0.0f, 1.0f, std::pow (v, 1.0f / rangeSkew));

    timeStamp = juce::Time::currentTimeMillis();

    const auto& current = value.getActiveProps().currentRange;
    // Interpolates over the current range, not the full one: 0.75 in 100..500 gives 400. The limit
    // comes after the quantising because a quantised value may fall outside that range.
    float x = current.start + (current.end - current.start) * v;
    x = juce::jlimit (current.start, current.end, value.quantizeValue (x));

    // When quantising gives the same value again, nothing is stored and no message is sent, though
    // timeStamp has moved on.
    if (x == value.getValue())
        return false;

    // Stored straight in the value object: the owner's updateValue() would move baseValue instead
    // while the automation is on.
    value.setStoredValue (x);
    owner->sendChangeMessage();
    return true;
}

//==============================================================================
void ParameterAutomator::saveScene (juce::ValueTree child) const
{
    child.setProperty ("baseValue", (double) baseValue.load(), nullptr);
    child.setProperty ("enabled", automating.load(), nullptr);
    child.setProperty ("phase", (double) phase->getValue(), nullptr);
    child.setProperty ("skew", (double) skew->getValue(), nullptr);
    child.setProperty ("depth", (double) depth->getValue(), nullptr);
    child.setProperty ("rate", (double) rate->getValue(), nullptr);

    lfo.saveScene (child);

    // The oscillator keeps its own warp (skew / 100) under the same key: the setting, in percent,
    // is what this child restores, so it has the last word.
    child.setProperty ("skew", (double) skew->getValue(), nullptr);
}

void ParameterAutomator::loadScene (const juce::ValueTree& child)
{
    // Read first but applied last, so that a switch-on starts from the restored settings.
    const bool enabled = (bool) child.getProperty ("enabled", false);

    const double base = (double) child.getProperty ("baseValue", 0.5);
    baseValue = std::isfinite (base) ? (float) juce::jlimit (0.0, 1.0, base) : 0.5f;

    loadSetting (*phase, child, "phase");
    loadSetting (*skew, child, "skew");
    loadSetting (*depth, child, "depth");
    loadSetting (*rate, child, "rate");

    // The oscillator reads its keys with its own warp in place of the percentage.
    auto oscillatorKeys = child.createCopy();
    oscillatorKeys.setProperty ("skew", (double) (skew->getValue() / 100.0f), nullptr);
    lfo.loadScene (oscillatorKeys);

    setAutomating (enabled);
    // setAutomating() returns early when the switch is unchanged, so the increments and the change
    // message are seen to here in either case.
    updateOscillatorRate();
    sendChangeMessage();
}
