#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    The comparator juce::ValueTree::sort takes: orders trees by one property's text in natural
    order (letter case ignored), or by their type names when the property is empty.
*/
class ValueTreeSorter
{
public:
    ValueTreeSorter() = default;
    ValueTreeSorter (juce::String propertyName, bool isAscending)
        : property (std::move (propertyName)), ascending (isAscending) {}

    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const;

    juce::String property { "title" };
    bool ascending = true;
};
