#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <utility>

namespace gktest
{
    /** A result node of the given type with the given properties, in order: the browser's local
        entries ("Preset", "Sample") and web items ("object") alike. */
    inline juce::ValueTree makeNode (std::initializer_list<std::pair<const char*, juce::var>> properties,
                                     const char* type = "Preset")
    {
        juce::ValueTree t (type);

        for (const auto& p : properties)
            t.setProperty (p.first, p.second, nullptr);

        return t;
    }
} // namespace gktest
