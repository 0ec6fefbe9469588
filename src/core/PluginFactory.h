#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

//==============================================================================
/**
    The descriptions of the built-in effects, by which effect slots find and load them.

    A built-in description carries the format "custom", the category "Native", the maker
    "Zentrafold Software", two inputs and two outputs, and as unique id the effect's type number,
    by which the effect factory creates it. Any thread (no state).
*/
class PluginFactory
{
public:
    /** One built-in effect: its name and its type number. */
    struct BuiltInEffect
    {
        const char* name;
        int type;
    };

    static constexpr int numBuiltInEffects = 20;

    /** The built-in effects in the order in which they are added to a list. */
    static const std::array<BuiltInEffect, numBuiltInEffects>& getBuiltInEffects();

    /** The description of one built-in effect. */
    static juce::PluginDescription createDescription (const BuiltInEffect& effect);

    /** The list's entry for an identifier string (juce::KnownPluginList::getTypeForIdentifierString);
        an identifier made under a former name of a built-in effect finds the entry under its
        present name. Null when nothing matches. Any thread (the list has its own lock). */
    static std::unique_ptr<juce::PluginDescription> findType (const juce::KnownPluginList& list,
                                                              const juce::String& identifier);

    /** Takes every built-in entry out of the list and adds the present ones again, leaving the
        other plug-ins the user knows alone (an old built-in description without a type number
        asks for it). Any thread (the list has its own lock). */
    static void repairBuiltIns (juce::KnownPluginList& list);

    /** True for a description with the built-in format and category. */
    static bool isBuiltIn (const juce::PluginDescription& description);

    /** The description that the menu item menuResult stands for, in a menu built with
        juce::KnownPluginList::addToMenu over `shown`. Menus keep the array they were built from
        and pass the chosen description on, never its position: the shared list may have changed
        in between. False when the result is not one of those items. */
    static bool getDescriptionChosenByMenu (const juce::Array<juce::PluginDescription>& shown,
                                            int menuResult, juce::PluginDescription& chosen);

    static constexpr const char* formatName = "custom";
    static constexpr const char* categoryName = "Native";
    static constexpr const char* manufacturerName = "Zentrafold Software";

private:
    PluginFactory() = delete;
};

/** Adds the 20 built-in descriptions to the list in table order. Each new one goes to the front,
    so the last added ("Stutter") ends first; one already in the list (same file, unique id and
    uid) is updated in place, and an entry under a former built-in name is removed. */
void AddNativePlugs (juce::KnownPluginList* list);
