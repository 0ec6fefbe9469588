#pragma once

#include "ParameterValueObject.h"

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

    //==============================================================================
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
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAutomator)
};
