#pragma once

#include "Style.h"

//==============================================================================
/**
    The two Poppins SemiBold faces compiled into the program, upright and italic.

    One pair serves every style sheet of the process: each StyleSheet holds it through a
    juce::SharedResourcePointer, the first one creates it and the last one to go releases it.
*/
struct StyleSheet::Typefaces
{
    Typefaces();
    ~Typefaces();

    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr italic;

    JUCE_DECLARE_NON_COPYABLE (Typefaces)
};
