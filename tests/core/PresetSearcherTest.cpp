// The preset list refresh job and the content copy, on folders and library lists the tests build.
// The job runs on a juce::Thread of its own: this file belongs to the thread sanitizer's suite too.
#include "core/InternalPlugin.h"

#include "content/libraryManager.h"
#include "core/globals.h"

#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ParamTestFixture.h"
#include "support/ProcessorTestHost.h"
#include "support/TestProcessor.h"
#include "support/WholeFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using gktest::ProcessorTestHost;
    using gktest::TestProcessor;

    class PresetSearcher : public gktest::ParamTestFixture
    {
    protected:
        PresetSearcher()
        {
            library = shared->getLibrary();
            EXPECT_TRUE (gktest::pumpUntil ([this] { return ! library->isBusy(); }, 20000));
        }

        static juce::File folder()           { return presetDir().getChildFile ("Test Processor"); }
        static juce::File factory()          { return factoryPresetDir().getChildFile ("Test Processor"); }

        static void write (const juce::File& file, const juce::String& text)
        {
            ASSERT_TRUE (gktest::writeWholeFile (file, text));
        }

        static juce::String preset (const juce::String& attributes, const juce::String& asset = {})
        {
            return "<Preset " + attributes + " state=\"00 01\"><asset " + asset + "/></Preset>";
        }

        juce::ValueTree list()
        {
            const juce::ScopedLock sl (library->libraryLock);
            return library->getPresetsListFor ("Test Processor");
        }

        void addEntry (const juce::NamedValueSet& properties)
        {
            juce::ValueTree entry ("Preset");

            for (const auto& p : properties)
                entry.setProperty (p.name, p.value, nullptr);

            const juce::ScopedLock sl (library->libraryLock);
            list().appendChild (entry, nullptr);
        }

        /** Runs one refresh job of p and lets its list be published. */
        static bool refresh (InternalPlugin& p)
        {
            p.refreshPresetsTree (false);
            return gktest::pumpUntil ([&p] { return ! p.presetSearcher->isThreadRunning(); }, 20000)
                && gktest::pumpQueuedMessages();
        }

        /** The entries of the list as "name/pack" texts, in order. */
        juce::StringArray entries()
        {
            juce::StringArray names;
            const juce::ScopedLock sl (library->libraryLock);

            for (const auto& e : list())
                names.add (e.getProperty ("name").toString() + "/" + e.getProperty ("pack").toString());

            return names;
        }

        juce::ValueTree entry (const juce::String& name, const juce::String& pack)
        {
            const juce::ScopedLock sl (library->libraryLock);

            for (const auto& e : list())
                if (e.getProperty ("name").toString() == name && e.getProperty ("pack").toString() == pack)
                    return e;

            return {};
        }

        LibraryManager* library = nullptr;
        gktest::NoticeRecorder notices;
    };
} // namespace

//==============================================================================
// The job cleans the library's list (nameless entries, entries with neither store id nor file,
// entries whose file is gone, the earlier of two entries of one name and pack) and updates it
// from the files: the list's own values win, the file's asset replaces the entry's, a loose
// file moves into its pack instead of being deleted, an unreadable one is set aside. The list
// is published as the processor's "presets".
TEST_F (PresetSearcher, TheListIsCleanedAndUpdatedFromTheFiles)
{
    ProcessorTestHost host (std::make_unique<TestProcessor>());
    ASSERT_TRUE (host.waitUntilIdle());
    auto& p = host.as<TestProcessor>();

    addEntry ({ { "name", "" }, { "id", 1 } });
    addEntry ({ { "name", "Store" }, { "id", 5 }, { "state", "00" } });
    addEntry ({ { "name", "Nothing" } });
    addEntry ({ { "name", "Gone" }, { "path", folder().getChildFile ("Drums/Gone.fx").getFullPathName() } });
    addEntry ({ { "name", "Relative" }, { "path", "Drums/Gone.fx" } });
    addEntry ({ { "name", "Kick" }, { "pack", "A" }, { "id", 7 } });
    addEntry ({ { "name", "Kick" }, { "pack", "B" }, { "id", 8 } });
    addEntry ({ { "name", "Tom" }, { "pack", "C" }, { "id", 10 } });
    addEntry ({ { "name", "Tom" }, { "pack", "C" }, { "id", 11 } });
    addEntry ({ { "name", "Kick" }, { "pack", "Drums" }, { "id", 20 } });
    addEntry ({ { "name", "KickD" }, { "pack", "rums" }, { "id", 21 } });
    addEntry ({ { "name", "Snare" }, { "pack", "Drums" }, { "id", 3 }, { "tags", "lib" } });

    write (folder().getChildFile ("Drums/Snare.fx"), preset ("name=\"Snare\" tags=\"file\" genre=\"house\"", "id=\"44\""));
    write (folder().getChildFile ("User/Hat.fx"), preset ("name=\"Hat\""));
    write (folder().getChildFile ("Drums/Hat.fx"), preset ("name=\"Hat\""));
    write (folder().getChildFile ("Loose.fx"), preset ("name=\"Loose\" pack=\"Bass\""));
    write (folder().getChildFile ("Drums/Broken.fx"), "not a preset");

    {
        auto snare = entry ("Snare", "Drums");
        snare.getOrCreateChildWithName ("asset", nullptr).setProperty ("old", 1, nullptr);
    }

    ASSERT_TRUE (refresh (p));

    const auto names = entries();
    auto sorted = names;
    sorted.sort (false);
    EXPECT_EQ (sorted, juce::StringArray ({ "Hat/Drums", "Hat/User", "Kick/A", "Kick/B", "Kick/Drums", "KickD/rums", "Loose/Bass",
                                            "Snare/Drums", "Store/", "Tom/C" }))
        << names.joinIntoString (", ").toStdString();

    EXPECT_EQ ((int) entry ("Tom", "C").getProperty ("id"), 11);
    EXPECT_FALSE (entry ("Store", "").hasProperty ("state"));

    const auto snare = entry ("Snare", "Drums");
    EXPECT_EQ (snare.getProperty ("tags").toString(), "lib");
    EXPECT_EQ (snare.getProperty ("genre").toString(), "house");
    EXPECT_EQ (snare.getProperty ("path").toString(), folder().getChildFile ("Drums/Snare.fx").getFullPathName());
    EXPECT_FALSE (snare.hasProperty ("state"));
    EXPECT_EQ (snare.getChildWithName ("asset").getNumProperties(), 1);
    EXPECT_EQ (snare.getChildWithName ("asset").getProperty ("id").toString(), "44");

    const auto moved = folder().getChildFile ("Bass/Loose.fx");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (folder().getChildFile ("Loose.fx").exists());
    EXPECT_EQ (entry ("Loose", "Bass").getProperty ("path").toString(), moved.getFullPathName());

    EXPECT_FALSE (folder().getChildFile ("Drums/Broken.fx").exists());
    EXPECT_TRUE (folder().getChildFile ("Drums/Broken.fx.broken").existsAsFile());
    EXPECT_FALSE (entry ("Broken", "Drums").isValid());

    EXPECT_TRUE (p.getPresetsTree() == list());
    EXPECT_TRUE (p.presetNames.contains ("Loose"));

    // a second job changes nothing more
    ASSERT_TRUE (refresh (p));
    EXPECT_EQ (entries(), names);
}

// The content copy, once per top-level processor, after its first job: missing or older user
// copies are brought up to date at the same place (a copy of another case in the same pack
// too), never a user's own preset in "User"; reserved "group" names and loose factory files
// are left out, and the user's "group" folder goes. A second run copies nothing.
TEST_F (PresetSearcher, TheContentCopyBringsTheUsersCopiesUpToDate)
{
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    const auto older = juce::Time::getCurrentTime() - juce::RelativeTime::hours (4);
    const auto stamp = [] (const juce::File& f, juce::Time t) { ASSERT_TRUE (f.setLastModificationTime (t)); };

    const auto inFactory = [] (const char* rel) { return factory().getChildFile (rel); };
    const auto mark = [] (const juce::String& text) { return "<Preset marker=\"" + text + "\"/>"; };
    const auto inUser = [] (const char* rel) { return folder().getChildFile (rel); };

    write (inFactory ("Drums/Kick.fx"), mark ("factory kick"));
    write (inFactory ("Drums/Snare.fx"), mark ("factory snare"));
    write (inUser ("Drums/snare.fx"), mark ("user snare"));
    stamp (inUser ("Drums/snare.fx"), older);
    stamp (inFactory ("Drums/Snare.fx"), past);
    write (inFactory ("User/Pad.fx"), mark ("factory pad"));
    write (inFactory ("Pads/Pad.fx"), mark ("factory pad"));
    write (inUser ("User/Pad.fx"), mark ("my pad"));
    stamp (inUser ("User/Pad.fx"), older);
    write (inFactory ("Drums/Empty.fx"), mark ("factory empty"));
    stamp (inFactory ("Drums/Empty.fx"), older);
    write (inUser ("Drums/Empty.fx"), ""); // zero bytes
    write (inFactory ("Drums/Old.fx"), mark ("factory old"));
    stamp (inFactory ("Drums/Old.fx"), older);
    write (inUser ("Drums/Old.fx"), mark ("user old"));
    stamp (inUser ("Drums/Old.fx"), past);
    write (inFactory ("group"), "reserved");
    write (inFactory ("Kit/group/x.fx"), mark ("reserved"));
    write (inFactory ("Kit/group/deep/y.fx"), mark ("deep"));
    write (inFactory ("Loose.fx"), mark ("loose"));
    write (inFactory ("Drums/Kick.png"), "image");
    write (inUser ("group/mine.txt"), "group");
    write (sysAppDir().getChildFile ("Downloads/API/a.wav"), "wave");

    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);

    ProcessorTestHost host (std::make_unique<TestProcessor>());
    ASSERT_TRUE (host.waitUntilIdle());
    auto& p = host.as<TestProcessor>();
    ASSERT_TRUE (refresh (p));
    ASSERT_TRUE (p.presetSearcher->hasCopiedAssets());

    struct Row { const char* file; const char* text; };
    const Row rows[] {
        { "Drums/Kick.fx", "factory kick" },
        { "Drums/snare.fx", "factory snare" },
        { "User/Pad.fx", "my pad" },
        { "Pads/Pad.fx", "factory pad" },
        { "Drums/Empty.fx", "factory empty" },
        { "Drums/Old.fx", "user old" },
        { "Kit/group/deep/y.fx", "deep" },
        { "Drums/Kick.png", "image" },
    };

    for (const auto& row : rows)
    {
        const juce::String file (row.file);
        EXPECT_EQ (inUser (row.file).loadFileAsString(), file.endsWith (".fx") ? mark (row.text) : juce::String (row.text)) << row.file;
    }

    EXPECT_FALSE (inUser ("Drums/Snare.fx").exists());
    EXPECT_FALSE (inUser ("Drums/Empty.fx.broken").exists()) << "the copy that replaced the empty file was set aside";
    EXPECT_FALSE (inUser ("group").exists());
    EXPECT_FALSE (inUser ("Kit/group/x.fx").exists());
    EXPECT_FALSE (inUser ("Loose.fx").exists());
    EXPECT_FALSE (inUser ("Core").exists());
    EXPECT_GE (inUser ("Drums/Kick.fx").getLastModificationTime(), before);
    EXPECT_EQ (downloadDirectory().getChildFile ("API/a.wav").loadFileAsString(), "wave");

    // nothing has changed: nothing is copied again
    // (the copy is dated an hour ahead: a new copy would carry today's time, whenever it ran)
    const juce::Time kickTime ((juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)).toMilliseconds() / 1000 * 1000);
    ASSERT_TRUE (inUser ("Drums/Kick.fx").setLastModificationTime (kickTime));
    p.presetSearcher->copyAssets();
    EXPECT_EQ (inUser ("Drums/Kick.fx").getLastModificationTime(), kickTime);
}

// Only the top-level processor copies content; nested ones (decks, effects inside effects) never.
TEST_F (PresetSearcher, NestedProcessorsCopyNothing)
{
    write (factory().getChildFile ("Drums/Kick.fx"), "factory kick");

    TestProcessor nested;
    ASSERT_TRUE (refresh (nested));
    EXPECT_FALSE (nested.presetSearcher->hasCopiedAssets());
    EXPECT_FALSE (folder().getChildFile ("Drums/Kick.fx").exists());
}

// Refresh jobs run while the message thread saves presets and edits the list: every saved preset
// ends up listed once, and nothing is published half-made (run under the thread sanitizer).
TEST_F (PresetSearcher, JobsWhilePresetsAreSaved)
{
    ProcessorTestHost host (std::make_unique<TestProcessor>());
    ASSERT_TRUE (host.waitUntilIdle());
    auto& p = host.as<TestProcessor>();

    for (int i = 0; i < 40; ++i)
    {
        p.refreshPresetsTree (false);
        p.getMetaTree().setProperty ("name", "Saved " + juce::String (i % 10), nullptr);
        ASSERT_NE (p.saveCurrentPreset(), juce::File());
        p.getMetaForPreset ("Made " + juce::String (i));
        gktest::pumpFor (2); // finished jobs publish between the saves: only the interleaving varies
    }

    ASSERT_TRUE (refresh (p));
    const auto names = entries();

    for (int i = 0; i < 10; ++i)
    {
        const auto key = "Saved " + juce::String (i) + "/User";
        EXPECT_EQ (std::count (names.begin(), names.end(), key), 1) << key;
    }
}

// A request while a job runs is dropped, not queued (and returns at once); the next request
// after the job starts a job of its own.
TEST_F (PresetSearcher, ARequestWhileAJobRunsIsDropped)
{
    TestProcessor p; // not top-level: only a top-level request copies content

    {
        const juce::ScopedLock sl (library->libraryLock); // the job waits here for the list
        p.presetSearcher->requestRefresh ("Test Processor", false);
        ASSERT_TRUE (p.presetSearcher->isThreadRunning());
        p.presetSearcher->requestRefresh ("Test Processor", true);
    }

    ASSERT_TRUE (gktest::pumpUntil ([&p] { return ! p.presetSearcher->isThreadRunning(); }));
    EXPECT_FALSE (p.presetSearcher->hasCopiedAssets());

    p.presetSearcher->requestRefresh ("Test Processor", true);
    EXPECT_TRUE (gktest::pumpUntil ([&p] { return p.presetSearcher->hasCopiedAssets(); }));
    EXPECT_TRUE (gktest::pumpUntil ([&p] { return ! p.presetSearcher->isThreadRunning(); }));
}
