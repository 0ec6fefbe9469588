/*
 * Runs the audio scan end to end on real files: silent WAV and FLAC files are written under a
 * temporary user root, scanned through LibraryManager, and the resulting nodes in samplesTree and
 * tracksTree are compared with the disk. Scanning happens on another thread, so the helpers pump
 * messages until isBusy() turns false and hold libraryLock while they walk the trees. Every test
 * creates its TempUserRoot before the library, so the root outlives it. The panel test starts the
 * same kind of scan from its button and watches the overlay's timer.
 */
#include "content/AudioScanner.h"
#include "content/ScanForAudioUI.h"
#include "content/ScanForAudioWindow.h"
#include "content/libraryManager.h"

#include "core/globals.h"
#include "web/API_Adaptor.h"

#include "support/Artefacts.h"
#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    // The low rate keeps the files small while a minute stays exact: 60 s is 480000 samples.
    constexpr double rate = 8000.0;

    /** Writes a mono 16-bit file of numSamples at 8 kHz, WAV or FLAC by the file's extension. */
    void writeAudio (const juce::File& f, int numSamples)
    {
        // A failed ASSERT returns from this helper only, so the calling test carries on with the
        // failure recorded. It also requires the helper to return void.
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        // A juce::FileOutputStream appends to an existing file, so old content has to go first.
        f.deleteFile();

        std::unique_ptr<juce::AudioFormat> format;
        if (f.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        auto stream = f.createOutputStream();
        ASSERT_NE (stream, nullptr);
        // The writer takes ownership of the stream only if it is created. Hence the release after
        // the null check: earlier would leak the stream on failure, and leaving it out would
        // delete it twice.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        // The buffer holds at least one sample even for an empty file, while the write below still
        // uses the true count, so 0 gives a file with no audio. The writer completes the file when
        // it is destroyed on return.
        juce::AudioBuffer<float> b (1, juce::jmax (1, numSamples));
        b.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, numSamples));
    }

    std::unique_ptr<LibraryManager> makeLoadedLibrary()
    {
        // A new library is busy until it has loaded, and a test that went on earlier could read
        // half-filled trees. The wait ends after 20 s with a recorded failure, and the library is
        // returned even then.
        auto library = std::make_unique<LibraryManager>();
        EXPECT_TRUE (gktest::pumpUntil ([&] { return ! library->isBusy(); }, 20000));
        return library;
    }

    void rescanAndWait (LibraryManager& library, const juce::File& folder)
    {
        // The call only starts the scan; its results can be relied on once the wait below has
        // ended.
        library.rescan ({ folder.getFullPathName() });
        EXPECT_TRUE (gktest::pumpUntil ([&] { return ! library.isBusy(); }, 20000));
    }

    juce::ValueTree nodeFor (LibraryManager& library, const juce::File& f)
    {
        // The lock covers the search only. The returned node is still the library's own, so
        // callers read it while no scan is running.
        const juce::ScopedLock sl (library.libraryLock);

        for (const auto* tree : { &library.samplesTree, &library.tracksTree })
            if (auto node = tree->getChildWithProperty ("path", f.getFullPathName()); node.isValid())
                return node;

        // An invalid tree means no node has this path, which is how the tests recognise skipped
        // files.
        return {};
    }

    /** UID by file name, of every scanned node. */
    std::map<juce::String, int> uidsOf (LibraryManager& library)
    {
        const juce::ScopedLock sl (library.libraryLock);
        // Keys are bare file names, so two files with the same name in different folders would
        // share one entry. Tests that compare sizes therefore use distinct names. Nodes without a
        // path are left out.
        std::map<juce::String, int> uids;

        for (const auto* tree : { &library.samplesTree, &library.tracksTree })
            for (const auto& node : *tree)
                if (node.hasProperty ("path"))
                    uids[juce::File (node.getProperty ("path").toString()).getFileName()] = (int) node.getProperty ("UID");

        return uids;
    }
} // namespace

//==============================================================================
TEST (AudioScanner, FilesAreSortedBySecondsAndStorePreviewsAndKeyFoldersAreSkipped)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("Loops");

    struct Case
    {
        const char* path;
        int numSamples;
        const char* type;     // "" when skipped
        const char* title;
        const char* artist;
    };

    // The type changes at exactly 60 s. A name ending in lower-case "_p" is skipped, but "_P" and
    // "_p2" are not. Files directly inside the "Keys" folder are skipped, while its subfolder is
    // scanned, and the artist is the name of the folder that directly holds the file.
    const Case cases[] = {
        { "short.wav", 479992, "Sample", "short", "Loops" },          // 59.999 s
        { "long.wav", 480000, "Track", "long", "Loops" },             // 60.000 s
        { "short.flac", 479992, "Sample", "short", "Loops" },
        { "long.flac", 480000, "Track", "long", "Loops" },
        { "zero.wav", 0, "Sample", "zero", "Loops" },
        { "kick_p.wav", 800, "", "", "" },
        { "kick_P.wav", 800, "Sample", "kick_P", "Loops" },
        { "kick_p2.wav", 800, "Sample", "kick_p2", "Loops" },
        { "Orrery Keys/keys.wav", 800, "", "", "" },
        { "Orrery Keys/Bass/bass.wav", 800, "Sample", "bass", "Bass" },
        { "a:b.wav", 800, "Sample", "ab", "Loops" },
    };

    for (const auto& c : cases)
        writeAudio (folder.getChildFile (c.path), c.numSamples);

    // Has an audio extension but no readable audio, so the scan must give it no node.
    ASSERT_TRUE (folder.getChildFile ("noise.wav").replaceWithText ("not audio"));

    auto library = makeLoadedLibrary();
    rescanAndWait (*library, folder);

    for (const auto& c : cases)
    {
        // Adds the path to any failure message, as all cases share the same asserts.
        SCOPED_TRACE (c.path);
        const auto file = folder.getChildFile (c.path);
        const auto node = nodeFor (*library, file);

        if (juce::String (c.type).isEmpty())
        {
            EXPECT_FALSE (node.isValid());
            continue;
        }

        ASSERT_TRUE (node.isValid());
        EXPECT_EQ (node.getType().toString(), c.type);
        // The title can differ from the name: "a:b.wav" keeps the name "a:b" but gets the title
        // "ab".
        EXPECT_EQ (node.getProperty ("title").toString(), c.title);
        EXPECT_EQ (node.getProperty ("name").toString(), file.getFileNameWithoutExtension());
        EXPECT_EQ (node.getProperty ("artist").toString(), c.artist);
        EXPECT_EQ (node.getProperty ("originalFile").toString(), file.getFullPathName());
        // Length is in seconds, so 800 samples at 8 kHz give 0.1.
        EXPECT_NEAR ((double) node.getProperty ("length"), c.numSamples / rate, 1.0e-3);
        EXPECT_EQ ((double) node.getProperty ("duration"), (double) node.getProperty ("length"));
        EXPECT_GE ((int) node.getProperty ("UID"), LibraryManager::firstUID);
    }

    EXPECT_FALSE (nodeFor (*library, folder.getChildFile ("noise.wav")).isValid());

    const juce::ScopedLock sl (library->libraryLock);
    // Eleven cases less the two skipped ones. The total also catches nodes for files that no case
    // lists.
    EXPECT_EQ (library->samplesTree.getNumChildren() + library->tracksTree.getNumChildren(), 9);
}

TEST (AudioScanner, ARescanKeepsNumbersPlaceholdersAndOtherFoldersAndDropsWhatIsGone)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("Loops");
    const auto elsewhere = root.getRoot().getChildFile ("Elsewhere").getChildFile ("snare.wav");

    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeAudio (folder.getChildFile (name), 800);
    writeAudio (elsewhere, 800);
    // Never passed to rescan() in this test, yet expected as soon as the library has loaded.
    writeAudio (downloadDirectory().getChildFile ("bought.wav"), 800);

    std::map<juce::String, int> first;

    {
        auto library = makeLoadedLibrary();
        EXPECT_TRUE (nodeFor (*library, downloadDirectory().getChildFile ("bought.wav")).isValid());

        rescanAndWait (*library, elsewhere.getParentDirectory());
        rescanAndWait (*library, folder);
        first = uidsOf (*library);
        // a, b, c, snare and bought.
        ASSERT_EQ (first.size(), 5u);

        // getClip() gives access to the library's own record, so this marks clip 77 as owned
        // there. The mark must outlast both the rescan and the restart.
        library->getClip (77).setProperty ("owned", 1, nullptr);

        ASSERT_TRUE (folder.getChildFile ("b.wav").deleteFile());
        writeAudio (folder.getChildFile ("Sub").getChildFile ("d.wav"), 800);
        ASSERT_TRUE (elsewhere.deleteFile());   // not under the folder scanned next: kept

        rescanAndWait (*library, folder);
        const auto second = uidsOf (*library);

        EXPECT_EQ (second.count ("b.wav"), 0u);
        EXPECT_EQ (second.count ("snare.wav"), 1u);
        EXPECT_EQ (second.count ("bought.wav"), 1u);

        for (const auto* name : { "a.wav", "c.wav", "snare.wav", "bought.wav" })
            EXPECT_EQ (second.at (name), first.at (name)) << name;

        // The new file's number is above all earlier ones, including that of the deleted b.wav, so
        // a freed number is not handed out again.
        for (const auto& [name, uid] : first)
            EXPECT_GT (second.at ("d.wav"), uid) << name;

        EXPECT_TRUE (library->isClipOwned (77));
        // The new baseline has d.wav and lacks b.wav. The library is destroyed at the end of this
        // block, before the next one loads.
        first = second;
    }

    // After a restart and a rescan every clip still has its number.
    auto library = makeLoadedLibrary();
    // Checked before any rescan, so the numbers must come from what the first library stored.
    // snare.wav is still listed although its file is gone.
    EXPECT_EQ (uidsOf (*library), first);
    EXPECT_TRUE (library->isClipOwned (77));

    rescanAndWait (*library, folder);
    EXPECT_EQ (uidsOf (*library), first);

    const juce::ScopedLock sl (library->libraryLock);
    // The counter must also survive the restart, or the next new file could get a number already
    // in use.
    EXPECT_GT (library->nextUID, first.at ("d.wav"));
}

TEST (AudioScanner, BasicKeysAreFilledOnlyWhereMissing)
{
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("Kits").getChildFile ("tom.wav");
    writeAudio (file, 4000);

    auto library = makeLoadedLibrary();
    // The node belongs to no library tree, so it can be filled and read without the lock. Its
    // preset name differs from the file name, which would reveal an overwrite.
    juce::ValueTree node ("Track", { { "path", file.getFullPathName() }, { "name", "Kept" } });
    library->buildBasicMetData (node, false);

    EXPECT_EQ (node.getProperty ("name").toString(), "Kept");
    EXPECT_EQ (node.getProperty ("title").toString(), "tom");
    EXPECT_EQ (node.getProperty ("artist").toString(), "Kits");
    // 4000 samples at 8000 per second.
    EXPECT_DOUBLE_EQ ((double) node.getProperty ("length"), 0.5);

    juce::ValueTree missing ("Track", { { "path", "/no/such/file.wav" } });
    library->buildBasicMetData (missing, false);
    // A file that cannot be read adds nothing: the path remains the only property.
    EXPECT_EQ (missing.getNumProperties(), 1);
}

TEST (AudioScanner, AScanWhileTheMessageThreadReadsLooksUpAndTakesAnswers)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("Many");

    // Spreads the files over four subfolders, 30 in each, with names that stay unique across them.
    for (int i = 0; i < 120; ++i)
        writeAudio (folder.getChildFile ("Sub" + juce::String (i % 4)).getChildFile ("hit" + juce::String (i) + ".wav"), 400);

    auto library = makeLoadedLibrary();

    // The first round adds the files; the later ones meet nodes that already exist.
    for (int round = 0; round < 3; ++round)
    {
        library->rescan ({ folder.getFullPathName() });
        int walked = 0;

        ASSERT_TRUE (gktest::pumpUntil ([&]
                                        {
                                            {
                                                // Held only for the walk. The block ends before the
                                                // calls below, so the scanner gets chances to merge
                                                // between polls.
                                                const juce::ScopedLock sl (library->libraryLock);

                                                for (const auto* tree : { &library->samplesTree, &library->tracksTree })
                                                    for (const auto& node : *tree)
                                                        walked += node.getProperty ("path").toString().length() > 0 ? 1 : 0;
                                            }

                                            // A different clip number each round, so lookups of
                                            // new numbers also happen during a scan. These clips
                                            // must not show up in the final count of 120 files.
                                            library->getClip (500 + round);
                                            library->getNodeWithProp ("title", "hit7");
                                            library->updatePackMeta ("Sample Player", juce::ValueTree ("pack", { { "id", round }, { "name", "P" } }));
                                            // Called directly, as if the API object had just
                                            // announced an answer.
                                            library->changeListenerCallback (library->api.get());
                                            return ! library->isBusy();
                                        },
                                        20000));
        // Each poll counts all nodes again, so the sum depends on timing and only a lower bound
        // can be asserted.
        EXPECT_GT (walked, 0);
    }

    EXPECT_EQ (uidsOf (*library).size(), 120u);
}

//==============================================================================
TEST (ScanForAudioUI, ScanStoresTheFoldersScansThemOnceAndShowsTheOverlayWhileScanning)
{
    TempUserRoot root;
    const auto folder = root.getRoot().getChildFile ("Panel Loops");
    for (int i = 0; i < 40; ++i)
        writeAudio (folder.getChildFile ("hit" + juce::String (i) + ".wav"), 400);

    auto library = makeLoadedLibrary();
    ScanForAudioUI panel (*library);
    EXPECT_EQ (panel.getWidth(), 350);
    EXPECT_EQ (panel.getHeight(), 420);
    // Centred in the 350 px width, with its lower edge 10 px above the bottom of the panel.
    EXPECT_EQ (panel.getScanButton().getBounds(), juce::Rectangle<int> (150, 390, 50, 20));
    gktest::saveArtefact (panel.createComponentSnapshot (panel.getLocalBounds()), "library-scan-idle.png");

    // FileSearchPath::add() does not drop duplicates, so the panel really receives the folder
    // twice.
    juce::FileSearchPath twice;
    twice.add (folder);
    twice.add (folder);
    panel.getPathList().setPath (twice);

    {
        // The scanner cannot merge while the lock is held here, so the overlay is up.
        const juce::ScopedLock sl (library->libraryLock);
        // triggerClick() only posts the click, so the scan starts while the next line pumps. The
        // running timer is the sign that the overlay is showing.
        panel.getScanButton().triggerClick();
        ASSERT_TRUE (gktest::pumpUntil ([&] { return panel.isTimerRunning(); }, 20000));
        EXPECT_TRUE (library->isBusy());
        gktest::saveArtefact (panel.createComponentSnapshot (panel.getLocalBounds()), "library-scan-scanning.png");
    }

    // The lock is released by now, so the scanner can merge and finish, which stops the timer.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! panel.isTimerRunning(); }, 20000));
    EXPECT_EQ (uidsOf (*library).size(), 40u);
    EXPECT_EQ (library->scanFolders.getNumPaths(), 2);   // kept as listed, scanned once
}

TEST (ScanForAudioWindow, OpensCentredOnTopAndClosingLeavesTheScan)
{
    TempUserRoot root;
    auto library = makeLoadedLibrary();
    // The test does not delete the window itself, and closeButtonPressed() is the last use of the
    // pointer.
    auto* window = new ScanForAudioWindow (*library);
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    ASSERT_NE (window->getContentComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 370);   // the panel follows the window, 20 px wider
    window->closeButtonPressed();
}
