#pragma once

#include "ParameterReferencer.h"

//==============================================================================
/**
    An ordered, owned array of parameters: the order in which they are registered with the host,
    saved and loaded. Base of every processor and of the other owners of parameters.

    The array can grow on demand with placeholder parameters, and can link itself, parameter by
    parameter, to another array (how an effect slot exposes the parameters of its effect).

    Threads: filled and linked on the message thread or the load/save worker; read on every
    thread. The owner must not let it grow while the audio thread iterates it.
*/
class ObjectWithParamArray
{
public:
    /** A run of consecutive parameter indices, first..last inclusive, shown under a name. */
    struct ParamGroup
    {
        int first = 0;
        int last = 0;
        juce::String name;
    };

    ObjectWithParamArray();

    /** Deletes the parameters from the last to the first. A parameter registered with a processor
        (host index not -1) belongs to that processor's parameter tree and is only taken out, so
        the array must go before that processor does (as the base of a processor, it does). */
    virtual ~ObjectWithParamArray();

    //==============================================================================
    /** The number of parameters. */
    virtual int getNumParams() const;

    /** Parameter i, or nullptr when i is not a valid index. */
    virtual MidiParam* getControlParameter (int i) const;

    /** A name for parameter i; the base returns "gah". */
    virtual juce::String getControlParameterName (int i) const;

    /** The value object of parameter i; i must be valid. */
    virtual ParameterValueObject* getParamAsValue (int i) const;

    /** Parameter i, first growing the array with placeholders "Parameter0", "Parameter1", ...
        (range 0..1) while it is too short; nullptr for a negative i. */
    MidiParam* getMidiParam (int i);

    /** Links this array's parameters in order to other's parameters not named "Enabled", growing
        it as needed; with nullptr, detaches every parameter (fresh value, name "none"). */
    void linkToOtherParamArray (ObjectWithParamArray* other);

    //==============================================================================
    /** Appends p (taking ownership); asserts in debug builds that its learner and host
        identifiers are new to the array. Returns p. */
    MidiParam* addParam (MidiParam* p);

    /** Appends a parameter linked to other under the identifier prefix + "_" + other's identifier,
        showing other's name: how an owner re-exports a nested object's parameter without its
        identifier colliding with its own. */
    MidiParam* addNestedParam (const juce::String& prefix, MidiParam& other);

    /** Learner or host identifiers used by more than one parameter of the array; empty when every
        parameter has its own node in state trees and its own host identity. */
    juce::StringArray getDuplicateParamIds() const;

    //==============================================================================
    /** Takes the flag the parameters raise when one may need a block step, lowering it. The
        caller walks them if it was raised and raises it again (raiseBlockStep) while any still
        needs a step. Audio thread. */
    bool takeBlockStep() noexcept       { return blockStepWanted.exchange (false, std::memory_order_acquire); }
    void raiseBlockStep() noexcept      { blockStepWanted.store (true, std::memory_order_relaxed); }

    /** True while the flag is raised. Audio thread. */
    bool mayStepParams() const noexcept { return blockStepWanted.load (std::memory_order_acquire); }

    //==============================================================================
    juce::Array<ParamGroup> groups;
    juce::OwnedArray<MidiParam> params;

private:
    std::atomic<bool> blockStepWanted { true };   // parameters raise it (any thread), the block pass lowers it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectWithParamArray)
};
