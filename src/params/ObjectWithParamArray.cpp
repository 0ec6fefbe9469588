/*
 * Keeps an ordered list of parameters and ties their value objects to those of another list or of
 * a nested object. Whether added by pointer or grown on demand by index, a parameter is handed the
 * address of the array's block step flag, through which it can ask the audio thread for a step.
 * Linking relies on the growth on demand.
 */
#include "ObjectWithParamArray.h"

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    while (! params.isEmpty())
    {
        auto* p = params.removeAndReturn (params.size() - 1);

        if (! p->isIndexed())
            delete p;
    }

    groups.clear();
}

//==============================================================================
int ObjectWithParamArray::getNumParams() const
{
    return params.size();
}

MidiParam* ObjectWithParamArray::getControlParameter (int i) const
{
    return juce::isPositiveAndBelow (i, params.size()) ? params.getUnchecked (i) : nullptr;
}

juce::String ObjectWithParamArray::getControlParameterName (int) const
{
    return "gah";
}

ParameterValueObject* ObjectWithParamArray::getParamAsValue (int i) const
{
    jassert (juce::isPositiveAndBelow (i, params.size()));
    return params[i]->param.get();
}

MidiParam* ObjectWithParamArray::getMidiParam (int i)
{
    if (i < 0)
        return nullptr;

    // Placeholders do not pass through addParam(), so their identifiers are not checked for
    // duplicates here.
    while (params.size() <= i)
        params.add (new MidiParam ("Parameter" + juce::String (params.size()), juce::NormalisableRange<float> (0.0f, 1.0f)))
            ->setBlockStepFlag (&blockStepWanted);

    return params.getUnchecked (i);
}

void ObjectWithParamArray::linkToOtherParamArray (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (auto* p : params)
            p->linkToParam (nullptr);

        return;
    }

    // Counted apart from i so that a skipped parameter leaves no gap: from Gain, Enabled, Mix an
    // empty array links slot 0 to Gain and slot 1 to Mix, while slot 2, added by the growth below,
    // stays an unlinked placeholder.
    int linked = 0;

    for (int i = 0; i < other->getNumParams(); ++i)
    {
        if (params.size() == i)
            getMidiParam (i);

        auto* p = other->getMidiParam (i);

        if (p->getName() == "Enabled")
            continue;

        getMidiParam (linked++)->linkToParam (p, true);
    }
}

//==============================================================================
juce::StringArray ObjectWithParamArray::getDuplicateParamIds() const
{
    juce::StringArray learnerIds, hostIds, duplicates;

    for (auto* p : params)
    {
        const auto learnerId = p->getId().toString();
        const auto hostId = p->getParameterID();

        // Looks up before adding, so a parameter never matches itself; learner and host
        // identifiers are each compared within their own kind.
        if (learnerIds.contains (learnerId))
            duplicates.addIfNotAlreadyThere (learnerId);

        if (hostIds.contains (hostId))
            duplicates.addIfNotAlreadyThere (hostId);

        learnerIds.add (learnerId);
        hostIds.add (hostId);
    }

    return duplicates;
}

MidiParam* ObjectWithParamArray::addParam (MidiParam* p)
{
    params.add (p);
    p->setBlockStepFlag (&blockStepWanted);
    blockStepWanted.store (true, std::memory_order_release);
    jassert (getDuplicateParamIds().isEmpty()); // two parameters would share one node or host id
    return p;
}

MidiParam* ObjectWithParamArray::addNestedParam (const juce::String& prefix, MidiParam& other)
{
    return addParam (new MidiParam (prefix + "_" + other.getId().toString(), other));
}
