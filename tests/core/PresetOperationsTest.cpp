#include "core/InternalPlugin.h"
#include "core/globals.h"

#include "support/FakeWebService.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/ShortWrites.h"
#include "support/TestProcessor.h"
#include "support/WholeFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class PresetOperations : public gktest::ParamTestFixture
    {
    protected:
        PresetOperations()
        {
            host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
        }

        ~PresetOperations() override
        {
            host.reset();
        }

        TestProcessor& processor()    { return host->as<TestProcessor>(); }

        /** Saves the processor's current state as the preset name. */
        void savePreset (const juce::String& name, float level, float session)
        {
            auto& p = processor();
            p.level->param->setStoredValue (level);
            p.session->param->setStoredValue (session);
            p.getMetaTree().setProperty ("name", name, nullptr);
            p.saveCurrentPreset();
        }

        static juce::File folder()    { return presetDir().getChildFile ("Test Processor"); }

        /** The state hex of a preset saved as "Base" at level 0.3: other files are written with it. */
        juce::String saveBaseStateHex()
        {
            savePreset ("Base", 0.3f, 0.0f);
            return juce::parseXML (folder().getChildFile ("User").getChildFile ("Base.fx"))->getStringAttribute ("state");
        }

        std::unique_ptr<ProcessorTestHost> host;
    };
} // namespace

//==============================================================================
TEST_F (PresetOperations, SavedPresetHoldsTheHostStateAsHexText)
{
    savePreset ("Kick", 0.3f, 0.6f);

    const auto file = folder().getChildFile ("User").getChildFile ("Kick.fx");
    ASSERT_TRUE (file.existsAsFile());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "Test Processor");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "8.30");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Kick");
    EXPECT_NE (xml->getChildByName ("asset"), nullptr);

    // lower-case byte pairs separated by single spaces, decoding to the host state
    const auto hex = xml->getStringAttribute ("state");
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef "));
    EXPECT_FALSE (hex.contains ("  "));

    juce::MemoryBlock state;
    state.loadFromHexString (hex);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (tree.getType().toString(), "TestProcessor");
    EXPECT_TRUE (tree.getChildWithName ("session").isValid());
}

TEST_F (PresetOperations, LoadingAPresetRestoresSceneValuesButNotTheSession)
{
    savePreset ("Kick", 0.3f, 0.6f);
    auto& p = processor();
    p.level->param->setStoredValue (0.9f);
    p.session->param->setStoredValue (0.9f);
    p.clearMetaAndState();

    p.loadPreset ("kick"); // found without regard to case
    ASSERT_TRUE (host->waitUntilIdle());

    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (p.session->param->getValue(), 0.9f);
    EXPECT_EQ (p.getCurrentPresetName(), "Kick");
    EXPECT_TRUE (p.pendingPresetName.isEmpty());

    // the current preset is not loaded again
    p.level->param->setStoredValue (0.5f);
    p.loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.5f);
}

TEST_F (PresetOperations, StepsThroughThePresetsFoundOnDisk)
{
    for (const auto* name : { "P2", "p1", "P3" })
        savePreset (name, 0.1f, 0.0f);

    auto& p = processor();
    p.refreshPresetsTree (true);
    EXPECT_EQ (p.presetNames, juce::StringArray ({ "p1", "P2", "P3" }));

    p.clearMetaAndState();
    p.nextPreset();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "p1");

    p.prevPreset();
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_EQ (p.getCurrentPresetName(), "P3");
}

TEST_F (PresetOperations, AMissingPresetWithNoServiceToAskWaitsForNothingAndDamagedFilesLoadNothing)
{
    gktest::NoticeRecorder notices;
    auto& p = processor();
    p.loadPreset ("Nowhere");
    EXPECT_TRUE (p.pendingPresetName.isEmpty()); // no request could be sent
    EXPECT_TRUE (p.getCurrentPresetName().isEmpty());

    folder().createDirectory();

    for (const auto& [name, text] : { std::pair<const char*, const char*> { "Broken", "<Preset name=\"Broken\" state=\"0a ff" },
                                      { "Empty", "<Preset name=\"Empty\" state=\"\"/>" },
                                      { "Deep", "<Preset><a><a><a></a></a></a>" } })
    {
        const auto file = folder().getChildFile (juce::String (name) + ".fx");
        ASSERT_TRUE (gktest::writeWholeFile (file, text));
        p.level->param->setStoredValue (0.42f);

        p.loadPreset (name);
        ASSERT_TRUE (host->waitUntilIdle());

        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.42f) << name;
        EXPECT_NE (p.getCurrentPresetName(), name);

        // a user's file is never deleted: it is set aside with its bytes, and the user is told
        const auto aside = file.getSiblingFile (file.getFileName() + ".broken");
        EXPECT_FALSE (file.exists()) << name;
        EXPECT_EQ (aside.loadFileAsString(), text) << name;
    }

    ASSERT_TRUE (gktest::pumpUntil ([&notices] { return notices.get().size() >= 3; }, 20000));
    EXPECT_EQ (notices.get().size(), 3);
}

TEST_F (PresetOperations, TheNewestCopyOfAPresetIsUsed)
{
    savePreset ("Snare", 0.2f, 0.0f);
    const auto older = folder().getChildFile ("User").getChildFile ("Snare.fx");
    const auto newer = folder().getChildFile ("Drums").getChildFile ("Snare.fx");
    newer.getParentDirectory().createDirectory();
    older.copyFileTo (newer);

    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    newer.setLastModificationTime (juce::Time::getCurrentTime());
    EXPECT_EQ (processor().getFileForPreset ("snare"), newer);
    EXPECT_EQ (processor().getFileForPreset ("Sn*"), juce::File()); // names are never patterns
}

//==============================================================================
namespace
{
    /** Every file below the preset root, as paths relative to it. */
    juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }

    /** A small preset file as another program version or the store wrote it. */
    void writePreset (const juce::File& file, const juce::String& attributes, const juce::String& stateHex)
    {
        ASSERT_TRUE (gktest::writeWholeFile (file, "<Preset " + attributes + " state=\"" + stateHex + "\"><asset/></Preset>"));
    }
} // namespace

// The file is JUCE's XML text: "\r\n" line ends, attributes wrapped once a line holds more than 60
// characters of them, the record's keys in its order, then "state" and "preset_name" (last when
// the record had none), and one empty "asset" child.
TEST_F (PresetOperations, TheWrittenFileHasExactlyTheseBytes)
{
    auto& p = processor();
    p.level->param->setStoredValue (0.25f);
    ASSERT_TRUE (gktest::settleNotices());
    p.clearMetaAndState();

    auto meta = p.getMetaTree();
    meta.setProperty ("name", "Kick", nullptr);
    meta.setProperty ("tags", "a & b", nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr);
    const auto file = p.saveCurrentPreset();
    ASSERT_EQ (file, folder().getChildFile ("User").getChildFile ("Kick.fx"));

    juce::MemoryBlock state;
    p.getStateInformation (state); // the same bytes: nothing changed since the save
    const auto hex = juce::String::toHexString (state.getData(), (int) state.getSize(), 1);

    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<Preset name=\"Kick\" tags=\"a &amp; b\" product_name=\"Test Processor\" product_version=\"8.30\"\r\n"
                                  "        state=\"" + hex + "\"\r\n"
                                  "        preset_name=\"Kick\">\r\n"
                                  "  <asset/>\r\n"
                                  "</Preset>\r\n";
    EXPECT_EQ (file.loadFileAsString(), expected);

    // a record that has "preset_name" keeps it in its place
    meta.setProperty ("preset_name", "Kick", nullptr);
    meta.removeProperty ("tags", nullptr);
    const auto again = juce::parseXML (p.saveCurrentPreset());
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getAttributeName (again->getNumAttributes() - 1), "state");
}

TEST_F (PresetOperations, StateHexIsLowerCasePairsAndReadsInAnyForm)
{
    const juce::uint8 bytes[] { 10, 255, 0 };
    EXPECT_EQ (juce::String::toHexString (bytes, 3, 1), "0a ff 00");

    for (const auto* text : { "0a ff 00", "0A FF 00", "0aff00", "0A:ff-00" })
    {
        juce::MemoryBlock read;
        read.loadFromHexString (text);
        EXPECT_EQ (read, juce::MemoryBlock (bytes, 3)) << text;
    }
}

// Names and packs from outside are text: nothing is written, moved or deleted outside the
// plug-in's preset folder, and a save leaves other packs' presets of the same name alone.
TEST_F (PresetOperations, HostileNamesAndPacksStayInsideAndDeleteNothing)
{
    auto& p = processor();
    savePreset ("Kick", 0.3f, 0.0f);
    writePreset (folder().getChildFile ("Drums").getChildFile ("Kick.fx"), "name=\"Kick\" pack=\"Drums\"", "0a");
    const auto outside = presetDir().getChildFile ("outside.fx");
    outside.replaceWithText ("mine");
    const auto before = filesBelow (presetDir());

    MySharedData::setAdministrators ({ "admin@x.y" });
    shared->userTree.setProperty ("email", "admin@x.y", nullptr);

    for (const auto* pack : { "..", "../..", "/", "*", "." })
        for (const auto* name : { "..", "/", "*", "../../outside", "." })
        {
            p.getMetaTree().setProperty ("name", name, nullptr);
            p.getMetaTree().setProperty ("pack", pack, nullptr);
            const auto written = p.saveCurrentPreset();

            if (written != juce::File())
            {
                EXPECT_TRUE (written.isAChildOf (folder())) << pack << " " << name;
                written.deleteFile();
            }

            EXPECT_EQ (p.getFileForPreset (name), juce::File()) << name;
            p.loadPreset (name);
        }

    shared->userTree.removeProperty ("email", nullptr);
    MySharedData::setAdministrators ({});

    // a loose file naming a hostile pack goes into "User"
    const auto loose = folder().getChildFile ("Snare.fx");
    writePreset (loose, "name=\"Snare\" pack=\"../../x\"", "0a");
    p.addPreset (loose);
    EXPECT_TRUE (folder().getChildFile ("User").getChildFile ("Snare.fx").existsAsFile());

    auto after = filesBelow (presetDir());
    after.removeString ("Test Processor/User/Snare.fx");
    EXPECT_EQ (after, before);
    EXPECT_EQ (outside.loadFileAsString(), "mine");
}

// A preset is (pack, name): User/Kick and Drums/Kick each load their own settings; a bare name
// finds the newest copy.
TEST_F (PresetOperations, SameNamedPresetsOfTwoPacksLoadTheirOwn)
{
    auto& p = processor();
    savePreset ("Kick", 0.3f, 0.0f);
    const auto user = folder().getChildFile ("User").getChildFile ("Kick.fx");
    const auto drums = folder().getChildFile ("Drums").getChildFile ("Kick.fx");
    savePreset ("Kick", 0.7f, 0.0f);
    drums.getParentDirectory().createDirectory();
    ASSERT_TRUE (user.moveFileTo (drums));
    savePreset ("Kick", 0.3f, 0.0f); // saving again leaves the Drums copy alone
    ASSERT_TRUE (drums.existsAsFile());
    user.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    EXPECT_EQ (p.getFileForPreset ("kick"), drums);
    EXPECT_EQ (p.getFileForPreset ("kick", "User"), user);

    p.clearMetaAndState();
    p.loadPreset ("Kick", false, "User");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f);

    p.loadPreset ("Kick", false, "Drums");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.7f);
    EXPECT_EQ (p.getMetaTree()["pack"].toString(), "Drums");
    EXPECT_TRUE (user.existsAsFile());
}

// What loading does with a file's version and the list's, and with a file being imported.
TEST_F (PresetOperations, LoadFollowsTheVersionRulesAndImportMovesLooseFiles)
{
    gktest::FakeWebService service;
    service.answer = "{}";
    auto& p = processor();
    const auto hex = saveBaseStateHex();

    struct Row
    {
        const char* name;
        const char* attributes;
        float listVersion;      // 0: no list record version
        bool asksForRecord;
    };

    const Row rows[] {
        { "Old", "product_name=\"Test Processor\" product_version=\"8.20\"", 0.0f, true },
        { "New", "product_name=\"Test Processor\" product_version=\"8.30\"", 0.0f, false },
        { "None", "product_name=\"Test Processor\"", 0.0f, true },
        { "Stale", "product_name=\"Test Processor\" product_version=\"8.30\"", 8.5f, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        writePreset (folder().getChildFile ("Drums").getChildFile (juce::String (row.name) + ".fx"),
                     juce::String ("name=\"") + row.name + "\" " + row.attributes, hex);

        if (row.listVersion > 0.0f)
            p.getMetaForPreset (row.name, "Drums").setProperty ("product_version", row.listVersion, nullptr);

        const auto sentBefore = service.getRequests().size();
        p.loadPreset (row.name);
        ASSERT_TRUE (host->waitUntilIdle());
        ASSERT_TRUE (gktest::pumpUntil ([&p] { return ! p.apiAdaptor.isWorkerRunning() && p.apiAdaptor.getNumQueuedRequests() == 0; }, 20000));

        EXPECT_EQ (p.getCurrentPresetName(), row.name);
        const auto sent = service.getRequests();
        bool asked = false;

        for (int i = sentBefore; i < sent.size(); ++i)
            asked = asked || sent[i].contains ("presets/get_preset/");

        EXPECT_EQ (asked, row.asksForRecord);
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.3f); // loaded either way
    }

    // loose files move into their pack, "User" when they name none
    for (const auto& [name, pack, goesTo] : { std::tuple<const char*, const char*, const char*> { "L1", "pack=\"Drums\"", "Drums" },
                                              { "L2", "", "User" } })
    {
        const auto loose = folder().getChildFile (juce::String (name) + ".fx");
        writePreset (loose, juce::String ("name=\"") + name + "\" " + pack, hex);
        p.addPreset (loose);
        EXPECT_FALSE (loose.exists()) << name;
        EXPECT_TRUE (folder().getChildFile (goesTo).getChildFile (juce::String (name) + ".fx").existsAsFile()) << name;
        EXPECT_TRUE (p.presetNames.contains (name)) << name;
    }
}

// A download that arrives while the list is being rebuilt is imported twice at once, by the
// refresh job and by the message thread: it reaches its pack whole, whichever moves it, and is
// never taken for a broken file.
TEST_F (PresetOperations, ALooseFileImportedTwiceAtOnceArrivesWhole)
{
    auto& p = processor();
    const auto hex = saveBaseStateHex();

    for (int round = 0; round < 12; ++round)
    {
        juce::StringArray names;

        for (int i = 0; i < 24; ++i)
        {
            names.add ("R" + juce::String (round) + "_" + juce::String (i));
            writePreset (folder().getChildFile (names[i] + ".fx"), "name=\"" + names[i] + "\"", hex);
        }

        p.refreshPresetsTree (false);

        for (const auto& name : names)
            p.addPreset (folder().getChildFile (name + ".fx"));

        ASSERT_TRUE (gktest::pumpUntil ([&p] { return ! p.presetSearcher->isThreadRunning(); }, 20000));
        ASSERT_TRUE (gktest::pumpQueuedMessages()); // the job's list and what it set aside

        for (const auto& name : names)
        {
            const auto moved = folder().getChildFile ("User").getChildFile (name + ".fx");
            ASSERT_TRUE (moved.existsAsFile()) << name;
            EXPECT_TRUE (moved.loadFileAsString().contains ("state=\"" + hex + "\"")) << name;
            EXPECT_FALSE (folder().getChildFile (name + ".fx").exists()) << name;
        }
    }

    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true, "*.broken").size(), 0);
}

// A full disk or a file-size limit cuts the write short: the saved preset stays as it was, and
// the save says it failed.
TEST_F (PresetOperations, ASaveCutShortKeepsThePresetOnDiskAndFails)
{
    savePreset ("Kick", 0.3f, 0.0f);
    const auto user = folder().getChildFile ("User");
    const auto kick = user.getChildFile ("Kick.fx");
    const auto before = kick.loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    auto& p = processor();
    p.level->param->setStoredValue (0.9f);
    p.getMetaTree().setProperty ("comments", juce::String::repeatedString ("long ", 400), nullptr);
    ASSERT_TRUE (host->waitUntilIdle());

    EXPECT_FALSE (gktest::runWithFileSizeLimit ((rlim_t) before.length() / 2, [&p] { return p.saveCurrentPreset() != juce::File(); }));
    EXPECT_EQ (kick.loadFileAsString(), before);
    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    EXPECT_TRUE (gktest::runWithFileSizeLimit (1 << 20, [&p] { return p.saveCurrentPreset() != juce::File(); }));
    EXPECT_TRUE (kick.loadFileAsString().contains ("long long"));
}

// A save killed mid-write leaves its temporary file: it is never a preset, and the first refresh
// of the list once it is stale removes it. Names that look like JUCE's temporary files
// ("Groove_temp2.fx" beside "Groove.fx"), and names as long as the file system takes (255 bytes,
// also of characters of three bytes each, cut to fit by whole characters), are a user's own:
// they save, list and load by their names, and survive that refresh.
TEST_F (PresetOperations, EveryNameSavesListsLoadsAndOutlivesTheCleanUpOfLeftovers)
{
    const auto longAscii = juce::String::repeatedString ("L", 252);                        // 255 bytes with ".fx"
    const auto longCjk = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\xbc\x93"), 90); // 270 bytes
    const auto cjkStem = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\xbc\x93"), 84); // 252 bytes

    struct Case { juce::String name, stem; float level; };
    const std::vector<Case> cases { { "Groove", "Groove", 0.1f }, { "Groove_temp2", "Groove_temp2", 0.2f },
                                    { "Bass", "Bass", 0.3f }, { "Bass_temp1", "Bass_temp1", 0.4f },
                                    { ".Bass_tempa1", ".Bass_tempa1", 0.5f }, { longAscii, longAscii, 0.6f },
                                    { longCjk, cjkStem, 0.7f } };

    auto& p = processor();
    const auto user = folder().getChildFile ("User");

    for (const auto& c : cases)
    {
        savePreset (c.name, c.level, 0.0f);
        EXPECT_TRUE (user.getChildFile (c.stem + ".fx").existsAsFile()) << c.name;
    }

    ASSERT_TRUE (host->waitUntilIdle());
    ASSERT_TRUE (gktest::killedWritingPast (0, [&p] { p.saveCurrentPreset(); }));
    ASSERT_EQ (user.findChildFiles (juce::File::findFiles, false, "*").size(), (int) cases.size() + 1);

    const auto listsAndLoadsEveryName = [&]
    {
        p.refreshPresetsTree (true);
        juce::StringArray expected;

        for (const auto& c : cases)
            expected.add (c.stem);

        auto listed = p.presetNames;
        listed.sort (false);
        expected.sort (false);
        EXPECT_EQ (listed, expected);

        for (const auto& c : cases)
        {
            p.level->param->setStoredValue (0.9f);
            p.clearMetaAndState();
            p.loadPreset (c.name);
            ASSERT_TRUE (host->waitUntilIdle());
            EXPECT_EQ (p.getCurrentPresetName(), c.name);
            EXPECT_FLOAT_EQ (p.level->param->getValue(), c.level) << c.name;
        }
    };

    listsAndLoadsEveryName();

    // ten minutes later
    const auto stale = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (const auto& file : folder().findChildFiles (juce::File::findFiles, true, "*"))
        ASSERT_TRUE (file.setLastModificationTime (stale));

    p.refreshPresetsTree (false);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return user.findChildFiles (juce::File::findFiles, false, "*").size() == (int) cases.size(); }, 30000));
    EXPECT_TRUE (host->waitUntilIdle());

    for (const auto& c : cases)
        EXPECT_TRUE (user.getChildFile (c.stem + ".fx").existsAsFile()) << c.name;

    listsAndLoadsEveryName();
}

// A save keeps what the file was: its permissions, and a link stays a link whose file gets the
// new content.
TEST_F (PresetOperations, ASaveKeepsTheFilesModeAndItsLink)
{
    savePreset ("Kick", 0.3f, 0.0f);
    const auto kick = folder().getChildFile ("User").getChildFile ("Kick.fx");
    const auto elsewhere = folder().getSiblingFile ("Elsewhere").getChildFile ("Mine.fx");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory() && kick.moveFileTo (elsewhere));
    ASSERT_TRUE (elsewhere.createSymbolicLink (kick, false));
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0600), 0);

    savePreset ("Kick", 0.7f, 0.0f);

    EXPECT_TRUE (kick.isSymbolicLink());
    EXPECT_EQ (kick.getLinkedTarget(), elsewhere);
    EXPECT_EQ (elsewhere.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    struct stat info {};
    ASSERT_EQ (::stat (elsewhere.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);

    auto& p = processor();
    p.level->param->setStoredValue (0.1f);
    p.clearMetaAndState();
    p.loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.7f);
}

// A "state" JUCE's hex reader would take in (it reads any letter as a digit) that is not hex,
// or hex of bytes that hold no tree, marks a damaged file: it is set aside, and the preset that
// was loaded stays the current one.
TEST_F (PresetOperations, APresetWithADamagedStateIsSetAsideAndTheCurrentOneStays)
{
    savePreset ("Kick", 0.3f, 0.0f);
    auto& p = processor();
    p.clearMetaAndState();
    p.loadPreset ("Kick");
    ASSERT_TRUE (host->waitUntilIdle());
    ASSERT_EQ (p.getCurrentPresetName(), "Kick");

    gktest::NoticeRecorder notices;
    const auto notATree = juce::String::toHexString ("\x01\x02\x03garbage", 10, 1);
    const auto brokenXml = juce::String::toHexString ("VC2!\x05\0\0\0<a b=", 13, 1);

    for (const auto& [name, state] : { std::pair<const char*, juce::String> { "Words", "not hex at all" },
                                       { "OddDigits", "0a f" },
                                       { "NoTree", notATree },
                                       { "BrokenXml", brokenXml } })
    {
        const auto file = folder().getChildFile ("User").getChildFile (juce::String (name) + ".fx");
        const auto text = "<Preset name=\"" + juce::String (name) + "\" product_version=\"8.30\" state=\"" + state + "\"/>";
        ASSERT_TRUE (gktest::writeWholeFile (file, text));
        p.level->param->setStoredValue (0.42f);

        p.loadPreset (name);
        ASSERT_TRUE (host->waitUntilIdle());

        EXPECT_EQ (p.getCurrentPresetName(), "Kick") << name;
        EXPECT_FLOAT_EQ (p.level->param->getValue(), 0.42f) << name;
        EXPECT_FALSE (file.exists()) << name;
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".broken").loadFileAsString(), text) << name;
    }

    EXPECT_TRUE (gktest::pumpUntil ([&notices] { return notices.startingWith ("The preset").size() >= 4; }, 20000));
}
