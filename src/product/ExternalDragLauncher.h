#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Starts a drag of files out of the plug-in to the host or the desktop. The editor calls it for
    the pattern's MIDI file; a test puts its own in place to see what would be dragged.

    Message thread only.
*/
class ExternalDragLauncher
{
public:
    virtual ~ExternalDragLauncher() = default;

    /** Starts the drag of files (full paths); with canMoveFiles the target may move them. True
        when the drag started. The default hands them to the windowing system's drag and drop. */
    virtual bool launch (const juce::StringArray& files, bool canMoveFiles);
};
