/*
 * Builds the effects menu, shows it without blocking and turns the chosen number into a load or a
 * new sort order. The sort order is static, so it is shared by all slots and shows when a menu is
 * next built.
 */
#include "EffectsMenu.h"

#include "core/MySharedData.h"

namespace
{
    constexpr int managePluginsCommand = 204;
    constexpr int firstSortItem = 1000;
    constexpr int lastSortItem = 1100;
} // namespace

int EffectsMenu::plugSortMethod = juce::KnownPluginList::sortByManufacturer;

juce::PopupMenu EffectsMenu::build (const juce::Array<juce::PluginDescription>& shown)
{
    juce::SharedResourcePointer<MySharedData> shared;
    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, shown, (juce::KnownPluginList::SortMethod) plugSortMethod, {});
    menu.addSeparator();
    menu.addCommandItem (&shared->commandManager, managePluginsCommand);

    juce::PopupMenu sortBy;
    // Item numbers are 1000 plus the sort method, so 1003 comes back as 3, by manufacturer.
    sortBy.addItem (1001, "ABC", true, plugSortMethod == 1);
    sortBy.addItem (1002, "Category", true, plugSortMethod == 2);
    sortBy.addItem (1003, "Manufacturer", true, plugSortMethod == 3);
    sortBy.addItem (1005, "Folder", true, plugSortMethod == 5);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void EffectsMenu::showFor (juce::Component& target, PluginReferencer& slot)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto shown = shared->getEffectsList();
    // The slot may be deleted while the menu is open; the callback then receives null. The list is
    // captured by value so the result is matched against the effects actually shown.
    juce::WeakReference<PluginReferencer> weakSlot (&slot);

    build (shown).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                                 [weakSlot, shown] (int result) { myMenuCallback (result, weakSlot.get(), shown); });
}

void myMenuCallback (int result, PluginReferencer* slot, const juce::Array<juce::PluginDescription>& shown)
{
    // Zero means dismissed; the command item is carried out by the command manager.
    if (result == 0 || result == managePluginsCommand)
        return;

    if (result >= firstSortItem && result <= lastSortItem)
    {
        EffectsMenu::plugSortMethod = result - firstSortItem;
        return;
    }

    if (slot != nullptr)
        slot->loadPlugin (result, shown);
}
