/*
 * Checks how a processor's settings file is read on opening and written on closing, and what
 * survives when either goes wrong. The fixture reads and writes the file directly, while open()
 * gives a live processor that has already loaded it. Most tests put a file in place or change a
 * live processor, destroy the host so that it saves, and then look at the file or open a second
 * host on it. The host's lifetime is thus part of each test: the inner scopes and reset() calls
 * are where the saving happens.
 */
#include "core/InternalPlugin.h"
#include "core/TreeStreamReader.h"
#include "core/globals.h"

#include "support/MidiLearning.h"
#include "support/ForkedChild.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/ShortWrites.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    // The helpers are static and keep nothing between calls, so each look at the file goes to the
    // disk afresh.
    class SettingsFile : public gktest::ParamTestFixture
    {
    protected:
        static juce::File file()    { return mapsDir().getChildFile ("Test Processor"); }

        // Goes through TreeStreamReader, so a missing or damaged file gives an invalid tree. Tests
        // assert validity or a concrete value before they rely on the result.
        static juce::ValueTree readFile()
        {
            juce::MemoryBlock data;
            file().loadFileAsData (data);
            return TreeStreamReader::read (data.getData(), data.getSize());
        }

        static void writeFile (const juce::ValueTree& settings)
        {
            mapsDir().createDirectory();
            // juce::FileOutputStream continues at the end of an existing file, so without this the
            // new tree would follow the old one and a reader would still see the old.
            file().deleteFile();
            juce::FileOutputStream out (file());
            settings.writeToStream (out);
        }

        /** A top-level processor that has read its settings. */
        static std::unique_ptr<ProcessorTestHost> open()
        {
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<TestProcessor>());
            host->waitUntilIdle();
            return host;
        }

        // A parameter's tree holds a child of the same name, and the mappings are below that one,
        // hence the id twice. A missing level gives an invalid tree with no children, so the
        // result is 0 and not a failure.
        static int mappingsIn (const juce::ValueTree& settings, const char* id)
        {
            return settings.getChildWithName (id).getChildWithName (id).getChildWithName ("midiMap").getNumChildren();
        }
    };
} // namespace

//==============================================================================
TEST_F (SettingsFile, WithoutAFileStartsFreshAndWritesOneWhenClosed)
{
    {
        auto host = open();
        const auto settings = host->processor().getSettingsTree();
        EXPECT_EQ (settings.getType().toString(), "settings");
        EXPECT_EQ (settings.getProperty ("pluginName").toString(), "Test Processor");
        EXPECT_TRUE (settings.getChildWithName ("Level").isValid());
        // Opening alone writes nothing. The file appears when the host is destroyed at the end of
        // this scope.
        EXPECT_FALSE (file().exists());
    }

    const auto written = readFile();
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getProperty ("pluginName").toString(), "Test Processor");
    EXPECT_EQ (written.getProperty ("favorite0").toString(), "");
    EXPECT_TRUE (written.hasProperty ("armToRec"));
    EXPECT_TRUE (written.getChildWithName ("live").isValid());

    // written through a temporary file: nothing else is left in the folder
    EXPECT_EQ (mapsDir().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (SettingsFile, FavouritesAndArmToRecordAreRead)
{
    juce::ValueTree settings ("settings");
    settings.setProperty ("favorite3", "X", nullptr);
    settings.setProperty ("armToRec", true, nullptr);
    writeFile (settings);

    auto host = open();
    auto& p = host->processor();
    ASSERT_GE (p.getFavorites().size(), 10);

    // One favourite in the file must land in its own slot and leave the other nine empty, so a
    // shift by one would be noticed.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getFavorites()[i], i == 3 ? "X" : "") << i;

    EXPECT_TRUE (p.isArmedToRecord());

    // without the property the flag keeps its value
    writeFile (juce::ValueTree ("settings"));
    // Set after the file was replaced and before it is read again, so the flag can only stay true
    // if loading leaves it alone when the property is missing.
    p.setArmToRecord (true);
    p.loadSettings();
    EXPECT_TRUE (p.isArmedToRecord());
}

TEST_F (SettingsFile, ValuesAreKeptOnlyForSessionAndSettingsScopes)
{
    {
        auto host = open();
        auto& p = host->as<TestProcessor>();
        // Three different values, one for each scope, so that a mix-up between the parameters
        // shows as a wrong number and not just as a missing one.
        p.level->param->setStoredValue (0.25f);
        p.session->param->setStoredValue (0.5f);
        p.setting->param->setStoredValue (0.75f);
        p.level->setInverted (true);
        gktest::learnController (*p.level, 20);
    }

    const auto written = readFile();
    const auto level = written.getChildWithName ("Level");
    EXPECT_TRUE ((bool) level.getProperty ("inverted"));
    EXPECT_EQ (mappingsIn (written, "Level"), 1);
    // The inversion and the mapping are saved for this parameter although its value is not: the
    // scope decides about the value alone.
    EXPECT_FALSE (level.getChildWithName ("Level").hasProperty ("value"));
    EXPECT_FLOAT_EQ ((float) (double) written.getChildWithName ("Session").getChildWithName ("Session").getProperty ("value"), 0.5f);
    EXPECT_FLOAT_EQ ((float) (double) written.getChildWithName ("Setting").getChildWithName ("Setting").getProperty ("value"), 0.75f);

    auto host = open();
    auto& p = host->as<TestProcessor>();
    EXPECT_FLOAT_EQ (p.setting->param->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (p.session->param->getValue(), 0.5f);
    // The second host never saw 0.25, which was left out of the file, while the mapping and the
    // inversion did come back.
    EXPECT_NE (p.level->param->getValue(), 0.25f);
    EXPECT_TRUE (p.level->isInverted());
    EXPECT_EQ (p.level->getNumMappings(), 1);
}

TEST_F (SettingsFile, LiveIsReadFromTheFile)
{
    {
        auto host = open();
        host->processor().liveParam.param->setStoredValue (1.0f);
    }

    auto host = open();
    auto& p = host->processor();
    EXPECT_EQ (p.liveParam.param->getValue(), 1.0f);
    EXPECT_EQ (p.enabledParam.getTriggerMode(), 2);
}

// A writer killed mid-write, or cut short by a full disk (here a file-size limit), keeps the old
// file; one cut short says the save failed.
TEST_F (SettingsFile, AWriterThatDiesOrRunsOutOfRoomLeavesTheOldFile)
{
    juce::ValueTree old ("settings");
    old.setProperty ("favorite1", "Old", nullptr);
    writeFile (old);
    juce::MemoryBlock before;
    ASSERT_TRUE (file().loadFileAsData (before));

    auto host = open();
    // 3000 characters, so the new file is far larger than either limit used below. The old one is
    // 29 bytes, which makes the second limit 45.
    host->processor().setFavorite (1, juce::String::repeatedString ("New", 1000));

    // the writing process may write 64 bytes of the new file: then it is killed (SIGXFSZ) or,
    // with that signal blocked, the system writes no more
    const auto end = gktest::runInForkedChild ([&]
    {
        // Set in the child process, so the limit ends with it and the test's own process can go on
        // writing files.
        const rlimit limit { 64, 64 };
        ::signal (SIGXFSZ, SIG_DFL);
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // If the child got past this line unharmed, the new favourite would be in the file and the
        // comparison at the end would fail.
        host->processor().saveSettings();
    });

    ASSERT_FALSE (end.timedOut);

    EXPECT_TRUE (gktest::runWithFileSizeLimit ((rlim_t) before.getSize() + 16, [&]
    {
        // Created before the save so that it sees the notice. Exactly one is expected: a failed
        // save has to be reported, but not twice.
        gktest::NoticeRecorder notices;
        host->processor().saveSettings();
        return notices.startingWith ("The MIDI mappings and favourites of Test Processor could not be saved").size() == 1;
    }));

    // Read while the host is still open, because closing it later saves again, this time without a
    // limit.
    juce::MemoryBlock after;
    ASSERT_TRUE (file().loadFileAsData (after));
    EXPECT_EQ (after, before);
}

TEST_F (SettingsFile, NestedProcessorsNeverWriteIt)
{
    {
        ProcessorTestHost::Options nested;
        nested.topLevel = false;
        ProcessorTestHost host (std::make_unique<TestProcessor>(), nested);
        // Asked for explicitly, since a nested processor that was merely never told to load would
        // prove nothing.
        host.processor().loadSettingsIfNeeded();
        host.waitUntilIdle();
        EXPECT_FALSE (host.processor().getSettingsTree().hasProperty ("pluginName"));
    }

    EXPECT_FALSE (file().exists());
}

TEST_F (SettingsFile, OnlyAnEmptyFolderInTheWayIsReplaced)
{
    // Puts a folder at the very path the settings file needs.
    file().createDirectory();
    open().reset();
    EXPECT_TRUE (file().existsAsFile());

    // a folder with content stays as it is: nothing is deleted recursively
    file().deleteFile();
    // The path is free again only because the settings file was deleted just before. This time the
    // folder gets content, which must outlive a whole open and close.
    ASSERT_TRUE (file().createDirectory());
    ASSERT_TRUE (file().getChildFile ("keep").replaceWithText ("mine"));
    open().reset();
    EXPECT_TRUE (file().getChildFile ("keep").existsAsFile());
}

TEST_F (SettingsFile, TwoInstancesKeepEachOthersMappings)
{
    auto a = open();
    // Both are open before either saves, so neither has read the other's mapping. Whatever b keeps
    // of a's, it has to take from the file at the time it saves.
    auto b = open();

    gktest::learnController (*a->as<TestProcessor>().level, 21);
    gktest::learnController (*b->as<TestProcessor>().session, 22);
    b->processor().setFavorite (2, "Fav");

    a.reset(); // writes its Level mapping
    b.reset(); // writes its Session mapping and favourite, and keeps a's Level mapping

    const auto written = readFile();
    EXPECT_EQ (mappingsIn (written, "Level"), 1);
    EXPECT_EQ (mappingsIn (written, "Session"), 1);
    EXPECT_EQ (written.getProperty ("favorite2").toString(), "Fav");
}

TEST_F (SettingsFile, DamagedFilesReadAsMissing)
{
    mapsDir().createDirectory();
    file().replaceWithText ("not a tree at all");

    auto host = open();
    EXPECT_EQ (host->processor().getSettingsTree().getProperty ("pluginName").toString(), "Test Processor");
    // A damaged file must not leave a half-filled tree: the children are the same as after a fresh
    // start.
    EXPECT_EQ (host->processor().getSettingsTree().getNumChildren(), 4); // Level, Session, Setting, live
}
