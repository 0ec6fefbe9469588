/*
 * Forwards the drag to JUCE's native file drag and returns its result.
 */
#include "ExternalDragLauncher.h"

bool ExternalDragLauncher::launch (const juce::StringArray& files, bool canMoveFiles)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles);
}
