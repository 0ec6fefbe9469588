#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gktest
{
    /** The first component of type T among c's descendants (depth first), or nullptr: how a test
        finds a processor's panel inside the editor window around it. */
    template <typename T>
    T* findChildOfType (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* found = dynamic_cast<T*> (child))
                return found;

            if (auto* found = findChildOfType<T> (*child))
                return found;
        }

        return nullptr;
    }
} // namespace gktest
