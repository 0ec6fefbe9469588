#pragma once

#include "ParameterValueObject.h"
#include "dsp/WaveGenerator.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

class MidiParam;
class MySharedData;

//==============================================================================
/**
    Tempo-synced automation of one parameter: an oscillator whose cycle lasts a number of measures
    of the host's meter moves the parameter around a base value.

    Its parameter creates it on demand and owns it. The four settings live in value objects so that
    the automation panel can bind sliders to them: depth (percent), rate (measures per cycle, beat
    quantised), skew (percent phase warp) and phase (degrees).
*/
class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster
{
public:
    /** Settings at their defaults, base at the owner's present position, switched off. */
    explicit ParameterAutomator (MidiParam* owner);
    ~ParameterAutomator() override;

    /** Switches the automation on or off; a change message when it changed. Switching off leaves
        the parameter where the automation last put it. Message thread or load/save worker. */
    void setAutomating (bool on);

    /** Writes the "Automator" child of a parameter's scene node: base, switch, phase, skew, depth
        and rate. Message thread or load/save worker. */
    void saveScene (juce::ValueTree child) const;

    /** Restores from an "Automator" child; missing keys keep their defaults, values outside a
        setting's range are limited to it. Ends with a change message. */
    void loadScene (const juce::ValueTree& child);

    /** Reacts to the rate, skew and phase settings, on the thread that stored them. */
    void PVO_Changed (ParameterValueObject& v) override;

    /** Recomputes the oscillator's increments from the rate setting and the shared tempo and time
        signature: one cycle lasts rate measures (rates below 1/256 run at 1/256 Hz). Nothing while
        the shared sample rate is 0. Any thread (single float stores). */
    void updateOscillatorRate();

    /** The cycle frequency in Hz that updateOscillatorRate uses. */
    double getCycleFrequency() const;

    /** One block's automation step (the processor's MIDI and automation pass calls it for every
        automated parameter): follows a change of the play head's tempo, advances the oscillator by
        numSamples, and stores base + depth x wave / 2 through the owner's current range.
        Returns whether the stored value changed. Audio thread; allocates nothing. */
    bool step (int numSamples, double playHeadTempo);

    /** The normalised position the step would store for the wave value w: base + depth x w / 2,
        limited to 0..1. */
    float getTargetPosition (float w) const noexcept;

    //==============================================================================
    WaveGenerator lfo;                       ///< the oscillator (sine at construction)
    MidiParam* owner;                        ///< the automated parameter; not owned
    std::atomic<float> baseValue { 0.5f };   ///< normalised centre of the movement
    std::atomic<bool> automating { false };  ///< the automation is on
    juce::int64 timeStamp = 0;               ///< wall-clock ms of the last switch-on or step
    double lastTempo = 120.0;                ///< play-head tempo the oscillator rate was computed for

    ParameterValueObject::Ptr depth;         ///< 0..100 %
    ParameterValueObject::Ptr rate;          ///< measures per cycle (beat mode, 1/64..4)
    ParameterValueObject::Ptr skew;          ///< -100..100 %
    ParameterValueObject::Ptr phase;         ///< -180..180 degrees

private:
    void prepareOscillator (double sampleRate);

    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAutomator)
};
