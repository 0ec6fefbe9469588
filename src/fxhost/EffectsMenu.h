#pragma once

#include "PluginContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    The effects menu of every effect slot view (an effect panel's name field, an effect row's
    load button): the shared effects list sorted by plugSortMethod, the shared command
    "Manage Plugins" (204) and a "Sort By" submenu. The chosen item loads into the slot from the
    list the menu was built from, so a list that changed while the menu was open cannot load
    another effect. Message thread only.
*/
class EffectsMenu
{
public:
    /** The sort method of every effects menu (juce::KnownPluginList::SortMethod); by
        manufacturer at start, changed only by the menus' "Sort By" items, not saved. */
    static int plugSortMethod;

    /** The menu over shown, the effects list as it is now. */
    static juce::PopupMenu build (const juce::Array<juce::PluginDescription>& shown);

    /** Builds the menu and shows it at target; the result goes to myMenuCallback while the
        slot exists. */
    static void showFor (juce::Component& target, PluginReferencer& slot);
};

/** An effects menu's result: 0 (dismissed) and 204 (performed by the command manager) do
    nothing, 1000..1100 set the sort method, anything else loads the shown item into slot. */
void myMenuCallback (int result, PluginReferencer* slot, const juce::Array<juce::PluginDescription>& shown);
