#pragma once

#include <juce_core/juce_core.h>

class GrooveKilnProc;

//==============================================================================
/**
    The product editor's pages as pictures: the panel the plug-in shows (createNativeUI) is opened
    in a window of its own, each page is chosen by its tab as a user would and written as
    "product-editor-" + page + ".png".

    Needs a display (xvfb-run without one). Message thread.
*/
namespace EditorPages
{
    /** The pages in the order they are written: learn, thresholds, info, build, mix. */
    const juce::StringArray& names();

    /** Writes the five pages of processor's editor into folder (made when missing); the files
        written go into written. False, with the reason in error, when one cannot be written. */
    bool write (GrooveKilnProc& processor, const juce::File& folder, juce::StringArray& written, juce::String& error);
} // namespace EditorPages
