#pragma once

#include "web/SearchParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  Helpers shared by the browser's panels, columns, items and table cells.

    Local paths by origin: a result node copied from a web answer (type "object") may carry any
    text in "path", "source" or "originalFile", so those are never acted on; its file is only
    ever the download place of its store link. A node copied from the plug-in's presets or the
    library's samples is the machine's own record and its "path" is trusted.
*/

/** The browser's one process-wide lock: held while a finished local pass is merged into a panel's
    results and while the result columns rebuild from them. Never held while a thread is joined
    nor while waiting for the message thread. */
extern juce::CriticalSection searchLock;

/** The content link of a result node: its "asset" child when it has a valid one, else the node;
    of that tree "download_link", else "preview_link", else an empty URL. */
juce::URL getAssetURL (juce::ValueTree& node);

/** True for a node copied from a web answer, whose local paths are not to be trusted. */
bool isWebItem (const juce::ValueTree& node);

/** The node's own local file: its "path" when it is a local entry and the path is absolute and
    names an existing file; otherwise an empty File. */
juce::File getTrustedLocalFile (const juce::ValueTree& node);

/** What a drag of the node carries: a local entry's "path", else "download_link", else
    "preview_link" (possibly empty). */
juce::String getDragText (const juce::ValueTree& node);

/** The label a drag shows: the node's "title", else its "name". */
juce::String getDragLabel (const juce::ValueTree& node);

/** The 200 x 20 image under a drag of one result, in the colours of c. */
juce::Image makeDragImage (const juce::String& label, juce::Component& c);

/** The administrators' property menu of a tree: a sub-menu per child with its properties, then
    the tree's own properties, each as "name : value". */
juce::PopupMenu makePropertiesMenu (juce::ValueTree tree);

/** Shows makePropertiesMenu at the pointer; choosing an item does nothing. */
void displayAsPopup (juce::ValueTree tree);

/** One search panel's own query and the name its requests carry, so that its answers can be
    told from other panels' (deck and product browsers never mix). Message thread. */
struct PanelQuery
{
    SearchParameters params;
    juce::String name;
};
