/*
 * Keeps the table of built-in effects and turns its rows into plug-in descriptions that a
 * known-plug-in list can store and find. Lookups ask the list first and fall back on former names;
 * a repair removes the built-in entries and fills the list again from the table. Former and
 * present names are linked by type number alone, so a row's type must not change while a former
 * name refers to it.
 */
#include "PluginFactory.h"

namespace
{
    /** Names built-in effects were once listed under, with their type: lists and chains saved
        then still carry them. The multi-band EQ's entry now has the processor's own name. */
    const PluginFactory::BuiltInEffect formerNames[] { { "Multi Band EQ", 5 } };
} // namespace

const std::array<PluginFactory::BuiltInEffect, PluginFactory::numBuiltInEffects>& PluginFactory::getBuiltInEffects()
{
    static const std::array<BuiltInEffect, numBuiltInEffects> effects { {
        { "AutoFilter", 2 },
        { "MultiBand EQ", 5 },
        { "Compressor", 37 },
        { "Reverb", 10 },
        { "Flanger", 8 },
        { "Tremolo", 34 },
        { "Vibrato", 35 },
        { "DeroVezod", 36 },
        { "BitCrusher", 17 },
        { "Chorus", 15 },
        { "Limiter", 16 },
        { "Delay", 4 },
        { "FlexMorph", 20 },
        { "Glitch Machine", 11 },
        { "RingMod", 32 },
        { "Overdrive 5", 18 },
        { "Gain", 40 },
        { "Graphic Equalizer", 39 },
        { "Sizzlet", 38 },
        { "Stutter", 49 },
    } };

    return effects;
}

// JUCE builds the identifier string from the format, name, fileOrIdentifier and uniqueId, so
// changing one of them makes strings saved earlier miss their entry.
juce::PluginDescription PluginFactory::createDescription (const BuiltInEffect& effect)
{
    juce::PluginDescription d;
    d.name = effect.name;
    d.descriptiveName = effect.name;
    d.fileOrIdentifier = effect.name;
    d.pluginFormatName = formatName;
    d.category = categoryName;
    d.manufacturerName = manufacturerName;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.uniqueId = effect.type;
    d.deprecatedUid = 0;
    return d;
}

bool PluginFactory::isBuiltIn (const juce::PluginDescription& description)
{
    return description.pluginFormatName == formatName && description.category == categoryName;
}

std::unique_ptr<juce::PluginDescription> PluginFactory::findType (const juce::KnownPluginList& list,
                                                                  const juce::String& identifier)
{
    if (auto found = list.getTypeForIdentifierString (identifier))
        return found;

    for (const auto& former : formerNames)
    {
        if (! createDescription (former).matchesIdentifierString (identifier))
            continue;

        // A string made under "Multi Band EQ" has type 5, which leads to the row "MultiBand EQ",
        // whose own identifier is then looked up. The result is still null when the list does not
        // hold that entry.
        for (const auto& effect : getBuiltInEffects())
            if (effect.type == former.type)
                return list.getTypeForIdentifierString (createDescription (effect).createIdentifierString());
    }

    return nullptr;
}

void PluginFactory::repairBuiltIns (juce::KnownPluginList& list)
{
    // getTypes() gives a copy, so removing entries does not disturb the loop. Only the category is
    // compared, so an entry with another format goes too, though isBuiltIn() would not count it.
    for (const auto& d : list.getTypes())
        if (d.category == categoryName)
            list.removeType (d);

    AddNativePlugs (&list);
}

bool PluginFactory::getDescriptionChosenByMenu (const juce::Array<juce::PluginDescription>& shown,
                                                int menuResult, juce::PluginDescription& chosen)
{
    const int index = juce::KnownPluginList::getIndexChosenByMenu (shown, menuResult);

    // A negative index, for a result that is no plug-in item, fails here as well, and `chosen`
    // keeps its old value.
    if (! juce::isPositiveAndBelow (index, shown.size()))
        return false;

    chosen = shown.getReference (index);
    return true;
}

void AddNativePlugs (juce::KnownPluginList* list)
{
    if (list == nullptr)
        return;

    // An entry under a former name would show the effect twice.
    for (const auto& former : formerNames)
        if (const auto d = PluginFactory::createDescription (former); list->getTypeForIdentifierString (d.createIdentifierString()) != nullptr)
            list->removeType (d);

    for (const auto& effect : PluginFactory::getBuiltInEffects())
        list->addType (PluginFactory::createDescription (effect));
}
