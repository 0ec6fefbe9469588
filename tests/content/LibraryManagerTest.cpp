/*
 * Runs LibraryManager on a temporary user root and checks how its index files are read at start,
 * changed in memory and written back. A test seeds the files before the library exists, waits for
 * the reader and the start-up scan, changes the trees, then destroys the library, which writes
 * them. Reading the files again or making a second library shows what survives a restart. Later
 * tests damage the files or make writes fail, to check that old data is kept. The trees are shared
 * with the library's background work, so libraryLock is held where a test works on them at length.
 */
#include "content/libraryManager.h"

#include "core/globals.h"
#include "web/API_Adaptor.h"

#include "support/Fuzz.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/ShortWrites.h"
#include "support/TempUserRoot.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
    /** A library whose reader and start-up scan have finished. */
    std::unique_ptr<LibraryManager> makeLoadedLibrary()
    {
        // Returned by pointer so that the test decides when the library is destroyed, since that
        // moment writes the index files. If the wait runs out, the failure is recorded and the
        // library is still returned, possibly busy.
        auto library = std::make_unique<LibraryManager>();
        EXPECT_TRUE (gktest::pumpUntil ([&] { return ! library->isBusy(); }, 20000));
        return library;
    }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        // A file that cannot be read leaves the block empty, so comparisons of two results need a
        // file known to exist.
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return data;
    }

    void writeIndexFile (const juce::String& name, const juce::ValueTree& tree)
    {
        // Uses the library's own writer, so the reader meets the format it expects. It has to run
        // before the library is made, because the files are read at start.
        ASSERT_TRUE (LibraryManager::writeTreeFile (tree, libraryDir().getChildFile (name)));
    }

    juce::ValueTree sampleNode (const juce::String& path, int uid)
    {
        return juce::ValueTree ("Sample", { { "path", path }, { "UID", uid } });
    }
} // namespace

//==============================================================================
TEST (LibraryManager, FirstStartMakesTheSettingsAndDestructionWritesAllFiveFiles)
{
    // Declared before the library so that it outlives it: the library still writes into this
    // folder while it is destroyed.
    TempUserRoot root;
    auto library = makeLoadedLibrary();

    EXPECT_TRUE (libraryDir().getChildFile ("Settings").existsAsFile());
    EXPECT_FALSE (libraryDir().getChildFile ("Samples").exists());
    EXPECT_TRUE (appDir().getChildFile ("Samples").getChildFile ("Downloads").isDirectory());

    juce::StringArray types;
    for (const auto& child : library->libraryTree)
        types.add (child.getType().toString());
    // The order matters beyond this test: lookups walk the tree from the top, so Packs are
    // searched before Samples.
    EXPECT_EQ (types.joinIntoString (","), "Packs,Presets,Samples,Tracks,directories");
    EXPECT_EQ (library->nextUID, LibraryManager::firstUID);

    const auto chorus = library->getPresetsListFor ("Chorus");
    // A second request for the same product gives the same node instead of adding another, hence
    // the single child below.
    EXPECT_EQ (library->getPresetsListFor ("Chorus"), chorus);
    EXPECT_EQ (library->presetsTree.getNumChildren(), 1);

    library->nextUID = 10007;
    // Destruction writes the files, so the checks on them come after this line.
    library.reset();

    for (const auto* name : { "Samples", "Tracks", "Presets", "Packs", "Settings" })
        EXPECT_TRUE (libraryDir().getChildFile (name).existsAsFile()) << name;

    // The clip counter is stored on both trees, not only on the samples.
    for (const auto* name : { "Samples", "Tracks" })
        EXPECT_EQ ((int) LibraryManager::readTreeFile (libraryDir().getChildFile (name)).getProperty ("UID"), 10007) << name;

    EXPECT_TRUE (LibraryManager::readTreeFile (libraryDir().getChildFile ("Presets")).getChildWithName ("Chorus").isValid());
}

TEST (LibraryManager, ClipNumbersContinueAboveTheHighestStoredAndFoldersAreListedOnce)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("My Loops");
    ASSERT_TRUE (folder.createDirectory());

    // The stored counter of 10002 is behind the clips on purpose. The highest clip is 12345 and
    // the track has 11000, so the next number has to be 12346.
    juce::ValueTree samples ("Samples", { { "UID", 10002 } });
    samples.appendChild (sampleNode ("/x/kick.wav", 12345), nullptr);
    writeIndexFile ("Samples", samples);

    juce::ValueTree tracks ("Tracks");
    tracks.appendChild (juce::ValueTree ("Track", { { "path", "/x/song.wav" }, { "UID", 11000 } }), nullptr);
    writeIndexFile ("Tracks", tracks);

    juce::ValueTree settings ("settings");
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree pathList ("PathList");
    // The same folder twice and one that does not exist: a single scan folder remains.
    for (const auto& path : { folder.getFullPathName(), folder.getFullPathName(), juce::String ("/no/such/folder") })
        pathList.appendChild (juce::ValueTree ("pathType", { { "path", path } }), nullptr);
    settings.appendChild (pathList, nullptr);
    writeIndexFile ("Settings", settings);

    {
        // The inner scope ends this library, and so writes its files, before the second one reads
        // them.
        auto library = makeLoadedLibrary();
        EXPECT_EQ (library->nextUID, 12346);
        ASSERT_EQ (library->scanFolders.getNumPaths(), 1);
        EXPECT_EQ (library->scanFolders[0], folder);
        EXPECT_EQ (library->getClip (12345).getProperty ("path").toString(), "/x/kick.wav");
        library->nextUID = 12400;
    }

    auto library = makeLoadedLibrary();
    // No stored clip is above 12345, so 12400 can come only from the saved counter. The counter is
    // the next free number itself and is not raised by one on loading.
    EXPECT_EQ (library->nextUID, 12400);
}

TEST (LibraryManager, APresetListTakenBeforeTheIndexArrivedStaysTheListedOne)
{
    TempUserRoot root;
    juce::ValueTree presets ("Presets");
    presets.appendChild (juce::ValueTree ("Chorus", { { "stored", 1 } }), nullptr);
    presets.appendChild (juce::ValueTree ("Reverb"), nullptr);
    writeIndexFile ("Presets", presets);

    // Made directly rather than through makeLoadedLibrary, so that the list can be requested while
    // the reader is still at work.
    LibraryManager library;
    const auto chorus = library.getPresetsListFor ("Chorus");
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! library.isBusy(); }, 20000));

    const juce::ScopedLock sl (library.libraryLock);
    // Chorus and Reverb: the stored Chorus was merged into the node handed out early, not added
    // beside it. The caller's handle stays the listed one and gains the stored property.
    EXPECT_EQ (library.presetsTree.getNumChildren(), 2);
    EXPECT_EQ (library.presetsTree.getChildWithName ("Chorus"), chorus);
    EXPECT_EQ ((int) chorus.getProperty ("stored"), 1);
}

TEST (LibraryManager, ClipsAreFoundBySampleIdThenUidThenTracksAndUnknownIdsGetAPlaceholder)
{
    TempUserRoot root;
    auto library = makeLoadedLibrary();

    // The lock is re-entrant, so library calls that take it on this same thread pass while the
    // test holds it.
    const juce::ScopedLock sl (library->libraryLock);
    // The numbers clash across the trees by design. Five is a sample's id and a track's UID, six
    // is a sample's UID and a track's id, and the sample wins both times; only seven is left to
    // the tracks.
    auto sampleById = juce::ValueTree ("Sample", { { "id", 5 } });
    auto sampleByUid = juce::ValueTree ("Sample", { { "UID", 6 } });
    library->samplesTree.appendChild (sampleById, nullptr);
    library->samplesTree.appendChild (sampleByUid, nullptr);
    library->tracksTree.appendChild (juce::ValueTree ("Track", { { "UID", 5 } }), nullptr);
    library->tracksTree.appendChild (juce::ValueTree ("Track", { { "id", 6 } }), nullptr);
    auto track = juce::ValueTree ("Track", { { "id", 7 }, { "owned", 1 } });
    library->tracksTree.appendChild (track, nullptr);

    EXPECT_EQ (library->getClip (5), sampleById);
    EXPECT_EQ (library->getClip (6), sampleByUid);
    EXPECT_EQ (library->getClip (7), track);
    EXPECT_TRUE (library->isClipOwned (7));
    EXPECT_FALSE (library->getClip (-1).isValid());

    // Counted after the lookups above, so the one extra child is the placeholder for 99. The
    // ownership question about the same id must not add a second.
    const auto before = library->samplesTree.getNumChildren();
    const auto placeholder = library->getClip (99);
    EXPECT_TRUE (placeholder.hasType ("clip"));
    EXPECT_EQ ((int) placeholder.getProperty ("id"), 99);
    EXPECT_FALSE (library->isClipOwned (99));
    EXPECT_EQ (library->samplesTree.getNumChildren(), before + 1);
}

TEST (LibraryManager, NodesAreLookedUpPreOrderSoAPackComesBeforeASample)
{
    TempUserRoot root;
    auto library = makeLoadedLibrary();

    const juce::ScopedLock sl (library->libraryLock);
    // Goes in before the pack, so the order of insertion cannot explain why the pack is found
    // first.
    auto sample = juce::ValueTree ("Sample", { { "audioFile", "a.wav" }, { "path", "/x/a.wav" } });
    library->samplesTree.appendChild (sample, nullptr);
    auto product = library->packsTree.getOrCreateChildWithName ("Sample Player", nullptr);
    auto pack = juce::ValueTree ("pack", { { "audioFile", "a.wav" } });
    // The pack lies one level deeper than the sample. It is still met first, because the search
    // goes all the way down the Packs branch before it moves on to Samples.
    product.appendChild (pack, nullptr);

    EXPECT_EQ (library->getNodeWithProp ("audioFile", "a.wav"), pack);
    EXPECT_EQ (library->getNodeWithProp ("path", "/x/a.wav"), sample);
    EXPECT_FALSE (library->getNodeWithProp ("path", "/x/b.wav").isValid());
}

//==============================================================================
TEST (LibraryManager, DamagedIndexFilesAreSetAsideOnceAndWhatCannotBeMovedIsKept)
{
    TempUserRoot root;
    gktest::NoticeRecorder notices;
    ASSERT_TRUE (libraryDir().createDirectory());

    juce::ValueTree packs ("Packs");
    packs.appendChild (juce::ValueTree ("Sample Player"), nullptr);
    juce::MemoryOutputStream packBytes;
    packs.writeToStream (packBytes);

    juce::ValueTree presets ("Presets");
    // The long text makes up most of the stream, so cutting the bytes in half ends inside the
    // property's value.
    presets.appendChild (juce::ValueTree ("Chorus", { { "n", juce::String::repeatedString ("x", 500) } }), nullptr);
    juce::MemoryOutputStream presetBytes;
    presets.writeToStream (presetBytes);

    // Damaged, truncated, folder-shaped and valid, and a damaged Settings file.
    ASSERT_TRUE (libraryDir().getChildFile ("Samples").replaceWithText ("this is not a tree at all"));
    ASSERT_TRUE (libraryDir().getChildFile ("Presets").replaceWithData (presetBytes.getData(), presetBytes.getDataSize() / 2));
    // A folder in the place of an index file can be neither read as a tree nor replaced by one; it
    // has to be there unchanged at the end.
    ASSERT_TRUE (libraryDir().getChildFile ("Tracks").createDirectory());
    ASSERT_TRUE (libraryDir().getChildFile ("Packs").replaceWithData (packBytes.getData(), packBytes.getDataSize()));
    ASSERT_TRUE (libraryDir().getChildFile ("Settings").replaceWithText ("garbage"));
    // The usual name for the set-aside copy is already taken, which forces the new copy to
    // Samples2.broken.
    ASSERT_TRUE (libraryDir().getChildFile ("Samples.broken").replaceWithText ("set aside before"));

    // Taken before the library starts, since the originals are moved away while it loads.
    const auto samplesBefore = bytesOf (libraryDir().getChildFile ("Samples"));
    const auto presetsBefore = bytesOf (libraryDir().getChildFile ("Presets"));

    {
        auto library = makeLoadedLibrary();
        EXPECT_TRUE (library->packsTree.getChildWithName ("Sample Player").isValid());
        EXPECT_EQ (library->samplesTree.getNumChildren(), 0);
        // Both calls add a node, giving the emptied trees new content whose saving can be checked
        // after the library is gone.
        library->getClip (42);
        library->getPresetsListFor ("Reverb");
    }

    // The damaged bytes are kept aside, never over an earlier copy, and each tree is saved again.
    EXPECT_EQ (libraryDir().getChildFile ("Samples.broken").loadFileAsString(), "set aside before");
    EXPECT_EQ (bytesOf (libraryDir().getChildFile ("Samples2.broken")), samplesBefore);
    EXPECT_EQ (bytesOf (libraryDir().getChildFile ("Presets.broken")), presetsBefore);
    EXPECT_EQ (libraryDir().getChildFile ("Settings.broken").loadFileAsString(), "garbage");
    EXPECT_TRUE (LibraryManager::readTreeFile (libraryDir().getChildFile ("Samples")).getChildWithProperty ("id", 42).isValid());
    EXPECT_TRUE (LibraryManager::readTreeFile (libraryDir().getChildFile ("Presets")).getChildWithName ("Reverb").isValid());
    EXPECT_TRUE (LibraryManager::readTreeFile (libraryDir().getChildFile ("Settings")).getChildWithName ("PathList").isValid());
    // Three matches the files set aside: Samples, Presets and Settings.
    EXPECT_EQ (notices.startingWith ("The library index").size(), 3);

    EXPECT_TRUE (libraryDir().getChildFile ("Tracks").isDirectory());
    EXPECT_TRUE (LibraryManager::readTreeFile (libraryDir().getChildFile ("Packs")).getChildWithName ("Sample Player").isValid());
}

// An index file that is empty or cut in half costs its tree once: the next scan rebuilds it and
// what it holds comes back after a restart.
TEST (LibraryManager, AnEmptyOrCutIndexIsRebuiltAndKeptAcrossARestart)
{
    juce::ValueTree samples ("Samples");
    for (int i = 0; i < 20; ++i)
        samples.appendChild (sampleNode ("/x/" + juce::String (i) + ".wav", 10000 + i), nullptr);

    juce::MemoryOutputStream whole;
    samples.writeToStream (whole);

    // First an empty file, then one that ends in the middle of its twenty samples.
    for (const size_t bytes : { (size_t) 0, whole.getDataSize() / 2 })
    {
        SCOPED_TRACE (bytes);
        // Made anew in each round, so nothing set aside or saved in the first can affect the
        // second.
        TempUserRoot root;
        const auto folder = root.getRoot().getChildFile ("Loops");
        gktest::writeTestWav (folder.getChildFile ("kick.wav"));
        gktest::writeTestWav (folder.getChildFile ("snare.wav"));
        const auto index = libraryDir().getChildFile ("Samples");
        ASSERT_TRUE (libraryDir().createDirectory() && index.create());
        // The empty case needs no writing, because create has already made a file of zero bytes.
        ASSERT_TRUE (bytes == 0 || index.replaceWithData (whole.getData(), bytes));
        ASSERT_EQ ((size_t) index.getSize(), bytes);

        {
            auto library = makeLoadedLibrary();
            library->rescan ({ folder.getFullPathName() });
            ASSERT_TRUE (gktest::pumpUntil ([&] { return ! library->isBusy(); }, 20000));
            // Declared after the library and so released before it: the library is never destroyed
            // with its lock held by this scope.
            const juce::ScopedLock sl (library->libraryLock);
            // The two wav files could be found again by a scan, but ownership of a clip exists
            // only in the index, so it shows that the rebuilt index was saved.
            library->getClip (4321).setProperty ("owned", 1, nullptr);
        }

        auto library = makeLoadedLibrary();
        const juce::ScopedLock sl (library->libraryLock);
        EXPECT_TRUE (library->isClipOwned (4321));

        for (const auto* name : { "kick.wav", "snare.wav" })
            EXPECT_TRUE (library->samplesTree.getChildWithProperty ("path", folder.getChildFile (name).getFullPathName()).isValid()) << name;

        // Only the cut file holds bytes worth keeping; an empty one is replaced without a copy.
        EXPECT_EQ (libraryDir().getChildFile ("Samples.broken").existsAsFile(), bytes > 0);
    }
}

TEST (LibraryManager, ChangesAreSavedInTheBackgroundWithoutWaitingForTheEnd)
{
    TempUserRoot root;
    auto library = makeLoadedLibrary();
    library->getClip (4321).setProperty ("owned", 1, nullptr);

    const auto samples = libraryDir().getChildFile ("Samples");
    // The library is still alive here, so the write made on destruction cannot be what satisfies
    // the wait.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return LibraryManager::readTreeFile (samples).getChildWithProperty ("id", 4321).isValid(); }, 20000));
}

TEST (LibraryManager, AFailedWriteLeavesTheOldFile)
{
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("index");
    ASSERT_TRUE (LibraryManager::writeTreeFile (juce::ValueTree ("Old"), file));
    EXPECT_TRUE (LibraryManager::readTreeFile (file).hasType ("Old"));

    // The move over a folder fails after the tree was written whole: the folder stays, nothing
    // is left behind.
    const auto folder = root.getRoot().getChildFile ("shaped");
    // The file inside keeps the folder from being empty and shows afterwards that its content was
    // not touched.
    ASSERT_TRUE (folder.getChildFile ("inside").create());
    EXPECT_FALSE (LibraryManager::writeTreeFile (juce::ValueTree ("New"), folder));
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());

    ASSERT_TRUE (LibraryManager::writeTreeFile (juce::ValueTree ("New"), file));
    EXPECT_TRUE (LibraryManager::readTreeFile (file).hasType ("New"));

    juce::Array<juce::File> leftovers;
    // Looks at files in the root itself only, so the folder is not counted and a temporary file
    // left by the failed write would be.
    for (const auto& entry : juce::RangedDirectoryIterator (root.getRoot(), false, "*", juce::File::findFiles))
        leftovers.add (entry.getFile());
    EXPECT_EQ (leftovers.size(), 1);
}

// A full disk cuts the write short: the index file keeps what it held and the write fails.
TEST (LibraryManager, AWriteCutShortKeepsTheOldIndexFileAndFails)
{
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("Samples");
    juce::ValueTree samples ("Samples");

    for (int i = 0; i < 200; ++i)
        samples.appendChild (sampleNode ("/music/kick" + juce::String (i) + ".wav", i), nullptr);

    ASSERT_TRUE (LibraryManager::writeTreeFile (samples, file));
    const auto before = bytesOf (file);

    samples.appendChild (sampleNode ("/music/snare.wav", 999), nullptr);
    // The limit is half the size of the old file and the tree has grown by one sample since, so
    // the write is bound to hit it.
    EXPECT_FALSE (gktest::runWithFileSizeLimit ((rlim_t) before.getSize() / 2, [&] { return LibraryManager::writeTreeFile (samples, file); }));
    EXPECT_EQ (bytesOf (file), before);
    // Only the index itself may remain; the partly written data has to be gone.
    EXPECT_EQ (root.getRoot().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST (LibraryManager, FuzzedIndexFilesNeverCrashTheReader)
{
    TempUserRoot root;

    juce::ValueTree samples ("Samples", { { "UID", 10002 } });
    for (int i = 0; i < 20; ++i)
        samples.appendChild (sampleNode ("/x/" + juce::String (i) + ".wav", 10000 + i), nullptr);

    juce::MemoryOutputStream original;
    samples.writeToStream (original);
    // The fixed seed repeats the same sequence of mutations in each run, so a failing round can be
    // reproduced.
    juce::Random random (32);
    ASSERT_TRUE (libraryDir().createDirectory());

    for (int round = 0; round < gktest::fuzzCount (20); ++round)
    {
        const auto mutated = gktest::mutate (original.getMemoryBlock(), random);
        // Only Samples is replaced. The root is shared by the rounds, so the other index files
        // written at the end of one round are read in the next.
        ASSERT_TRUE (libraryDir().getChildFile ("Samples").replaceWithData (mutated.getData(), mutated.getSize()));

        auto library = makeLoadedLibrary();
        // Loading has to end as finished even when the file could not be used, otherwise the
        // library would stay without an index.
        EXPECT_TRUE (library->isIndexLoaded());
        // Destroyed before the file is read back, so the comparison sees the final state and not
        // one between two background saves.
        library.reset();

        // Whatever the reader made of it, the file is either the bytes given or a tree.
        const auto after = bytesOf (libraryDir().getChildFile ("Samples"));
        EXPECT_TRUE (after == mutated || LibraryManager::readTreeFile (libraryDir().getChildFile ("Samples")).isValid());
    }
}
