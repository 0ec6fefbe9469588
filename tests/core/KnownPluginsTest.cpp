/*
 * Tests how the shared list of known plug-ins is filled, stored and searched. Taking a SharedData
 * pointer creates MySharedData, which reads "plugins.xml" and adds the built-in effects; a changed
 * list is written back when its change message is delivered, or at the latest when the shared data
 * goes. So the tests that use it first make a TempUserRoot, then write any file they need, and
 * take the pointer last. The remaining test fills a plain juce::KnownPluginList without a file.
 */
#include "core/MySharedData.h"
#include "core/PluginFactory.h"
#include "core/globals.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    using SharedData = juce::SharedResourcePointer<MySharedData>;

    /** The built-in effects in the order the list holds them after a first start (last added first). */
    const std::vector<std::pair<juce::String, juce::String>> builtInsAsListed {
        { "Stutter", "31" }, { "Sizzlet", "26" }, { "Graphic Equalizer", "27" }, { "Gain", "28" },
        { "Overdrive 5", "12" }, { "RingMod", "20" }, { "Glitch Machine", "b" }, { "FlexMorph", "14" },
        { "Delay", "4" }, { "Limiter", "10" }, { "Chorus", "f" }, { "BitCrusher", "11" },
        { "DeroVezod", "24" }, { "Vibrato", "23" }, { "Tremolo", "22" }, { "Flanger", "8" },
        { "Reverb", "a" }, { "Compressor", "25" }, { "MultiBand EQ", "5" }, { "AutoFilter", "2" },
    };

    std::unique_ptr<juce::XmlElement> readPluginsFile()
    {
        return juce::parseXML (MySharedData::getPluginsFile());
    }

    void writePluginsFile (const juce::String& text)
    {
        // replaceWithText does not create missing parent folders. A failed ASSERT_TRUE here ends
        // only this helper, not the calling test.
        appDir().createDirectory();
        ASSERT_TRUE (MySharedData::getPluginsFile().replaceWithText (text));
    }

    // The arguments go into the XML unescaped, so they must not contain quotes, ampersands or
    // angle brackets. uniqueId is hexadecimal text: "25" stands for 37.
    juce::String pluginEntry (const juce::String& name, const juce::String& format, const juce::String& file,
                              const juce::String& uniqueId, bool instrument = false)
    {
        return "<PLUGIN name=\"" + name + "\" format=\"" + format + "\" category=\"Effect\" manufacturer=\"Other\""
               " version=\"1\" file=\"" + file + "\" uniqueId=\"" + uniqueId + "\" isInstrument=\""
               + (instrument ? "1" : "0") + "\" numInputs=\"2\" numOutputs=\"2\" uid=\"0\"/>";
    }
} // namespace

//==============================================================================
TEST (KnownPlugins, FirstStartWritesTheTwentyBuiltInsLastAddedFirst)
{
    TempUserRoot root;

    {
        // The inner scope ends the shared data before the file is examined, while root, declared
        // earlier, outlives both.
        SharedData sharedData;
        // The first write hangs on the list's change message, so the message loop has to run until
        // the file has content.
        ASSERT_TRUE (gktest::pumpUntil ([] { return MySharedData::getPluginsFile().getSize() > 0; }));
    }

    const auto text = MySharedData::getPluginsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = readPluginsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
    ASSERT_EQ (xml->getNumChildElements(), (int) builtInsAsListed.size());

    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* e = xml->getChildElement (i);
        EXPECT_EQ (e->getTagName(), "PLUGIN");
        EXPECT_EQ (e->getStringAttribute ("name"), builtInsAsListed[(size_t) i].first);
        EXPECT_EQ (e->getStringAttribute ("file"), builtInsAsListed[(size_t) i].first);
        EXPECT_EQ (e->getStringAttribute ("uniqueId"), builtInsAsListed[(size_t) i].second);
        // JUCE writes this attribute only when it differs from the name, and AddNativePlugs makes
        // the two equal.
        EXPECT_FALSE (e->hasAttribute ("descriptiveName"));
        EXPECT_EQ (e->getStringAttribute ("format"), "custom");
        EXPECT_EQ (e->getStringAttribute ("category"), "Native");
        EXPECT_EQ (e->getStringAttribute ("manufacturer"), "Zentrafold Software");
        EXPECT_EQ (e->getStringAttribute ("numInputs"), "2");
        EXPECT_EQ (e->getStringAttribute ("numOutputs"), "2");
        EXPECT_EQ (e->getStringAttribute ("isInstrument"), "0");
        EXPECT_EQ (e->getStringAttribute ("uid"), "0");
        EXPECT_EQ (e->getStringAttribute ("fileTime"), "0");
    }
}

TEST (KnownPlugins, ShutDownWritesAChangeNotYetDelivered)
{
    TempUserRoot root;

    {
        SharedData sharedData; // no message loop runs: the change message is still pending
    }

    // With no delivery, only the destructor of the shared data at the end of the scope above can
    // have written this.
    const auto xml = readPluginsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 20);
}

// On a full disk (a file-size limit) "plugins.xml" stays as it was and the user is told.
TEST (KnownPlugins, AFullDiskKeepsTheFileAndSaysSo)
{
    TempUserRoot root;
    SharedData sharedData;
    ASSERT_TRUE (gktest::pumpUntil ([] { return MySharedData::getPluginsFile().getSize() > 0; }));
    const auto before = MySharedData::getPluginsFile().loadFileAsString();

    // Half the present length cannot hold the list with a 21st entry: a file of 6000 characters,
    // say, gives a limit of 3000 bytes. The save has to be tried inside the lambda.
    EXPECT_TRUE (gktest::runWithFileSizeLimit ((rlim_t) before.length() / 2, [&]
    {
        gktest::NoticeRecorder notices;
        juce::PluginDescription other;
        other.name = "Other";
        other.pluginFormatName = "VST3";
        other.fileOrIdentifier = "/plug-ins/Other.vst3";
        other.uniqueId = 7;
        sharedData->knownPlugins.addType (other);
        // Delivers the change at once, so the save is tried while the limit holds and its notice
        // is there to be counted in the next line.
        sharedData->knownPlugins.dispatchPendingMessages();
        return notices.startingWith ("The list of known plug-ins could not be saved").size() == 1;
    }));

    EXPECT_EQ (MySharedData::getPluginsFile().loadFileAsString(), before);
}

TEST (KnownPlugins, DamagedOrForeignFilesLeaveOnlyTheBuiltIns)
{
    // In turn nothing, XML that breaks off, bytes that are no XML, and well-formed XML under a
    // foreign root tag. The last holds a plug-in entry, which would make 21 if the root tag were
    // not checked.
    const char* files[] = { "", "<KNOWNPLUGINS><PLUGIN name=", "\x01\x02 binary junk \x7f",
                            "<OTHER>" "<PLUGIN name=\"X\" file=\"x\" uniqueId=\"1\"/>" "</OTHER>" };

    for (const auto* contents : files)
    {
        TempUserRoot root;
        writePluginsFile (contents);

        {
            SharedData sharedData;
            EXPECT_EQ (sharedData->knownPlugins.getNumTypes(), 20) << contents;
        }

        // The shared data has gone by now and has replaced the unusable contents with a proper
        // list.
        const auto xml = readPluginsFile();
        ASSERT_NE (xml, nullptr) << contents;
        EXPECT_EQ (xml->getNumChildElements(), 20) << contents;
    }
}

TEST (KnownPlugins, StoredEntriesKeepTheirPlaceBlacklistAndInstruments)
{
    TempUserRoot root;
    // The Compressor entry has the built-in's file and id but another format, which is enough to
    // count as the same plug-in.
    writePluginsFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>"
                      + pluginEntry ("Synth", "VST3", "/plugins/synth.vst3", "abc", true)
                      + pluginEntry ("Compressor", "VST3", "Compressor", "25")
                      + pluginEntry ("Echo", "VST3", "/plugins/echo.vst3", "def")
                      + "<BLACKLISTED id=\"/plugins/crashy.vst3\"/></KNOWNPLUGINS>");

    SharedData sharedData;
    const auto types = sharedData->knownPlugins.getTypes();
    // 3 stored entries and 20 built-ins, of which one is the stored Compressor: 3 + 20 - 1 = 22.
    ASSERT_EQ (types.size(), 22);

    // the file's entries in reverse file order behind the 19 new built-ins; the entry that is
    // the Compressor keeps its place and takes the built-in's fields
    EXPECT_EQ (types[19].name, "Echo");
    EXPECT_EQ (types[20].name, "Compressor");
    EXPECT_EQ (types[20].pluginFormatName, "custom");
    EXPECT_EQ (types[21].name, "Synth");

    const auto effects = sharedData->getEffectsList();
    // The 22 entries without Synth. Read backwards from index 20 they run Compressor, Echo, then
    // the built-ins down to Stutter at index 0.
    ASSERT_EQ (effects.size(), 21);
    EXPECT_EQ (effects.getFirst().name, "Compressor"); // reverse of the shared list, instrument left out
    EXPECT_EQ (effects.getLast().name, "Stutter");

    for (const auto& e : effects)
        EXPECT_FALSE (e.isInstrument);

    sharedData->knownPlugins.dispatchPendingMessages();

    const auto xml = readPluginsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("name", "Synth"), nullptr);
    const auto* blacklisted = xml->getChildByName ("BLACKLISTED");
    ASSERT_NE (blacklisted, nullptr);
    EXPECT_EQ (blacklisted->getStringAttribute ("id"), "/plugins/crashy.vst3");
}

TEST (KnownPlugins, MenuChoiceFindsTheSameEffectAfterTheListChanged)
{
    TempUserRoot root;
    SharedData sharedData;

    const auto shown = sharedData->getEffectsList();
    juce::PopupMenu menu;
    // Each item id encodes a position in shown, so an id can be resolved only against this same
    // array.
    juce::KnownPluginList::addToMenu (menu, shown, juce::KnownPluginList::defaultOrder);

    int gainItem = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Gain")
            gainItem = it.getItem().itemID;

    ASSERT_NE (gainItem, 0);

    // the list changes while the menu is open: an entry before "Gain" goes, so positions move
    juce::PluginDescription first;
    ASSERT_TRUE (sharedData->findEffect (shown.getFirst(), first));
    sharedData->knownPlugins.removeType (first);

    const auto fresh = sharedData->getEffectsList();
    // Gain has index 3 of 20 in the shared list, so 16 in the reversed one. With AutoFilter gone
    // from the front, position 16 of fresh is Graphic Equalizer.
    const int position = juce::KnownPluginList::getIndexChosenByMenu (shown, gainItem);
    EXPECT_NE (fresh[position].name, "Gain") << "a position looked up again names another effect";

    juce::PluginDescription chosen, current;
    // Takes the description out of the old array first; the next step then looks up that plug-in,
    // not its position, in the current list.
    ASSERT_TRUE (PluginFactory::getDescriptionChosenByMenu (shown, gainItem, chosen));
    ASSERT_TRUE (sharedData->findEffect (chosen, current));
    EXPECT_EQ (current.name, "Gain");
    EXPECT_EQ (current.uniqueId, 40);

    EXPECT_FALSE (PluginFactory::getDescriptionChosenByMenu (shown, 12345, chosen));
}

TEST (AddNativePlugs, AddsTheTableInOrderAndUpdatesInPlace)
{
    juce::KnownPluginList list;
    AddNativePlugs (&list);
    AddNativePlugs (&list); // a second time replaces each in place

    const auto types = list.getTypes();
    // Still 20, not 40: the second call found each entry again.
    ASSERT_EQ (types.size(), (int) builtInsAsListed.size());

    for (int i = 0; i < types.size(); ++i)
    {
        const auto& d = types.getReference (i);
        EXPECT_EQ (d.name, builtInsAsListed[(size_t) i].first);
        EXPECT_EQ (d.descriptiveName, d.name);
        EXPECT_EQ (juce::String::toHexString (d.uniqueId), builtInsAsListed[(size_t) i].second);
        EXPECT_TRUE (PluginFactory::isBuiltIn (d));
    }
}

// The multi-band EQ was once listed as "Multi Band EQ": a list file from then ends with one entry
// under the processor's own name, and an identifier made from the old entry still finds it.
TEST (KnownPlugins, FormerMultiBandEqEntryGivesWayToTheProcessorsName)
{
    TempUserRoot root;
    // Same id as the built-in but another name and file, so matching by file and id alone would
    // leave both and make 21.
    writePluginsFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>"
                      "<PLUGIN name=\"Multi Band EQ\" format=\"custom\" category=\"Native\" manufacturer=\"Zentrafold Software\""
                      " version=\"\" file=\"Multi Band EQ\" uniqueId=\"5\" isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\" uid=\"0\"/>"
                      "</KNOWNPLUGINS>");

    SharedData sharedData;
    const auto types = sharedData->knownPlugins.getTypes();
    EXPECT_EQ (types.size(), 20);

    int entriesOfTypeFive = 0;

    for (const auto& d : types)
        if (d.uniqueId == 5)
            ++entriesOfTypeFive;

    EXPECT_EQ (entriesOfTypeFive, 1);

    juce::PluginDescription former;
    former.name = former.fileOrIdentifier = "Multi Band EQ";
    former.pluginFormatName = "custom";
    former.uniqueId = 5;

    // The identifier is built from the file text as well as the id, so JUCE's own lookup misses
    // the old entry and PluginFactory::findType has to bridge the two names.
    EXPECT_EQ (sharedData->knownPlugins.getTypeForIdentifierString (former.createIdentifierString()), nullptr);

    for (const auto& name : { "Multi Band EQ", "MultiBand EQ" })
    {
        former.name = former.fileOrIdentifier = name;
        const auto found = PluginFactory::findType (sharedData->knownPlugins, former.createIdentifierString());
        ASSERT_NE (found, nullptr) << name;
        EXPECT_EQ (found->name, "MultiBand EQ");
        EXPECT_EQ (found->uniqueId, 5);
    }

    // The id 5 at the end is not enough: an unknown name must not fall through to the EQ.
    EXPECT_EQ (PluginFactory::findType (sharedData->knownPlugins, "custom-Nothing-0-5"), nullptr);
}
