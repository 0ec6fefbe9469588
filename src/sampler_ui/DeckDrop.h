#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

//==============================================================================
/**
    What a deck's widgets (its waveform view, the product's slots) do with an item dropped on
    them: a file tree's selection or a path is loaded into the deck, a web address goes through
    DropDownloader and the deck loads the finished download. Other descriptions do nothing.
    Message thread.
*/
class DeckDrop
{
public:
    /** Loads what details describe into deck. */
    static void load (SamplePlayer& deck, const juce::DragAndDropTarget::SourceDetails& details);
};
