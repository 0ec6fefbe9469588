#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The local content library. Completed with the content library; for now it holds nothing. */
class LibraryManager
{
public:
    LibraryManager() = default;
    virtual ~LibraryManager() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
