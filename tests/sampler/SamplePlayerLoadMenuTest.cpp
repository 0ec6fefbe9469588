// A deck's clip metadata and its load menu, on WAV files the test writes.
#include "sampler/DeckTestHost.h"

#include "content/libraryManager.h"
#include "core/MySharedData.h"
#include "core/globals.h"
#include "support/Artefacts.h"
#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    // Writes a silent stereo 16-bit WAV of the given length and rate. ASSERT_ only leaves this
    // helper, so after a failed write the calling test carries on and usually stops at its own
    // ASSERT on the load.
    void writeWav (const juce::File& file, int samples, double rate, const juce::StringPairArray& metadata = {})
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // A FileOutputStream opened on an existing file starts at its end, so an old file has to
        // go first or the new WAV would be appended to it.
        file.deleteFile();
        juce::AudioBuffer<float> audio (2, samples);
        audio.clear();
        juce::WavAudioFormat wav;
        // The writer owns the stream once it is created. It is destroyed when the function
        // returns, which completes and closes the file before a deck reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16,
                                                                              metadata, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, samples));
    }

    class SamplePlayerClipSources : public ::testing::Test
    {
    protected:
        // The file choice is static and the library is shared data, so both could carry over into
        // the next test. This runs before the fixture's members are destroyed, so library still
        // points to a live object here.
        void TearDown() override
        {
            SamplePlayer::setFileChoice ({});
            const juce::ScopedLock sl (library->libraryLock);
            library->samplesTree.removeAllChildren (nullptr);
            library->tracksTree.removeAllChildren (nullptr);
        }

        // Starts a load and pumps messages until the deck is idle and its metadata names this
        // file. Idle alone is not enough: a deck that has not begun yet, or still shows the
        // previous clip, would pass. The path must therefore differ from that of the clip loaded
        // before, or the wait proves nothing.
        bool loads (const juce::File& file)
        {
            deck().loadAudio (file);
            return gktest::pumpUntil ([&] { return ! deck().isLoading()
                                                   && deck().getMetaTree().getProperty ("path").toString() == file.getFullPathName(); },
                                      20000);
        }

        SamplePlayer& deck() { return host.deck; }

        // Members are built in this order and destroyed in reverse: library needs shared to exist
        // first, and the deck in host goes before the shared data and the temporary folder it
        // uses.
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        LibraryManager* library = shared->getLibrary();
        gktest::DeckTestHost host;
    };
} // namespace

TEST_F (SamplePlayerClipSources, AClipFileWritesItsMetadata)
{
    // the file's rate differs from the deck's: its length in seconds is the file's own
    const auto plain = root.getRoot().getChildFile ("my loop-1.wav");
    // 22050 samples at 22050 Hz last 1.0 s; counted at 44100 Hz they would give 0.5.
    writeWav (plain, 22050, 22050.0);
    ASSERT_TRUE (loads (plain));

    auto meta = deck().getMetaTree();
    // The name loses its extension, space and hyphen: "my loop-1.wav" becomes "myloop1", and the
    // title takes the same form.
    EXPECT_EQ (meta.getProperty ("filename").toString(), "myloop1");
    EXPECT_EQ (meta.getProperty ("title").toString(), "myloop1");
    // A file without any metadata gives "Unknown" and an empty album. The looped file below, which
    // has metadata but no such tags, gives "unknown" for both, so the two cases are checked with
    // their exact spelling.
    EXPECT_EQ (meta.getProperty ("artist").toString(), "Unknown");
    EXPECT_EQ (meta.getProperty ("album").toString(), "");
    EXPECT_DOUBLE_EQ ((double) meta.getProperty ("duration"), 1.0);
    EXPECT_DOUBLE_EQ ((double) meta.getProperty ("length"), 1.0);
    EXPECT_EQ ((double) meta.getProperty ("bpm"), (double) deck().getBPM());
    EXPECT_FALSE (meta.hasProperty ("loop_start"));

    // loop points: written once, then kept; tags the readers do not report fall back
    juce::StringPairArray loopPoints;
    // These are the keys under which JUCE's WAV format stores sampler loops. Loops are numbered
    // from 0, so a count of 1 goes with the Loop0 entries, and both points lie inside the 4410
    // samples.
    loopPoints.set ("NumSampleLoops", "1");
    loopPoints.set ("Loop0Start", "100");
    loopPoints.set ("Loop0End", "2000");
    loopPoints.set ("Loop0Type", "0");
    const auto looped = root.getRoot().getChildFile ("looped.wav");
    writeWav (looped, 4410, 44100.0, loopPoints);
    ASSERT_TRUE (loads (looped));

    // A ValueTree handle stays with the node it was taken from. Fetching it again makes the checks
    // independent of whether the load changed the deck's tree or replaced it.
    meta = deck().getMetaTree();
    EXPECT_EQ (meta.getProperty ("loop_start").toString(), "100");
    EXPECT_EQ (meta.getProperty ("loop_end").toString(), "2000");
    EXPECT_EQ (meta.getProperty ("artist").toString(), "unknown");
    EXPECT_EQ (meta.getProperty ("album").toString(), "unknown");
    EXPECT_EQ (meta.getProperty ("title").toString(), "looped");

    // The file still says 100, so if a later change message wrote the loop points again, the
    // edited 5 would be lost.
    meta.setProperty ("loop_start", "5", nullptr);
    deck().getClip().sendChangeMessage();
    // Delivers the pending change message at once, so the check below runs after the listeners
    // have reacted.
    deck().getClip().dispatchPendingMessages();
    EXPECT_EQ (deck().getMetaTree().getProperty ("loop_start").toString(), "5");
}

TEST_F (SamplePlayerClipSources, TheLoadMenuGroupsTheLibraryByArtistAndLoadsWhatIsChosen)
{
    const auto first = root.getRoot().getChildFile ("a.wav");
    const auto second = root.getRoot().getChildFile ("b.wav");
    const auto track = root.getRoot().getChildFile ("t.wav");
    writeWav (first, 4410, 44100.0);
    writeWav (second, 4410, 44100.0);
    writeWav (track, 4410, 44100.0);

    {
        const juce::ScopedLock sl (library->libraryLock);
        // The tree is passed by value, but copies of a ValueTree share one node, so the clip lands
        // in the library itself. key chooses the property that holds the file, as the menu has to
        // accept both.
        const auto add = [] (juce::ValueTree tree, const char* artist, const char* title, const juce::File& f, const char* key)
        {
            juce::ValueTree clip ("clip");
            clip.setProperty ("artist", artist, nullptr);
            clip.setProperty ("title", title, nullptr);
            clip.setProperty (key, f.getFullPathName(), nullptr);
            tree.appendChild (clip, nullptr);
        };

        // Zed is added before Abe so that the sorted order expected below cannot come from
        // insertion order. "Hat" has no file, yet it still counts as an entry in Abe's submenu.
        add (library->samplesTree, "Zed", "Kick", first, "audioFile");
        add (library->samplesTree, "Abe", "Snare", second, "path");
        add (library->samplesTree, "Abe", "Hat", juce::File(), "audioFile");
        add (library->tracksTree, "Cy", "Song", track, "audioFile");
    }

    // The iterators and the samples pointer refer to items inside this menu, so it has to stay
    // alive while they are used.
    const auto menu = deck().getLoadMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray top;
    const juce::PopupMenu* samples = nullptr;

    // The iterator stays on the top level and does not descend into submenus.
    while (items.next())
    {
        top.add (items.getItem().text);

        if (items.getItem().text == "Samples")
            samples = items.getItem().subMenu.get();
    }

    EXPECT_EQ (top, juce::StringArray ({ "Samples", "Tracks", "", "Open File", "Scan for Audio", "Browse Online" }));
    ASSERT_NE (samples, nullptr);

    juce::StringArray artists;
    std::vector<int> counts;
    juce::PopupMenu::MenuItemIterator byArtist (*samples);

    while (byArtist.next())
    {
        artists.add (byArtist.getItem().text);
        // An entry without a submenu is recorded as -1, which no expected count matches. The
        // counts stay in step with the names: Abe has Snare and Hat, Zed has Kick.
        counts.push_back (byArtist.getItem().subMenu != nullptr ? byArtist.getItem().subMenu->getNumItems() : -1);
    }

    EXPECT_EQ (artists, juce::StringArray ({ "Abe", "Zed" }));
    EXPECT_EQ (counts, (std::vector<int> { 2, 1 }));

    // every clip got a UID, once
    juce::Array<int> uids;

    {
        // Building the menu wrote the UIDs into the library's own trees. They are read samples
        // first, then tracks, and the comparison further down walks the same order, so position i
        // means the same clip both times.
        const juce::ScopedLock sl (library->libraryLock);

        for (const auto& tree : { library->samplesTree, library->tracksTree })
            for (const auto& c : tree)
                uids.add ((int) c.getProperty ("UID"));
    }

    (void) deck().getLoadMenu();
    // Three samples and one track. The menu has just been built a second time, and the values
    // collected before that must still hold afterwards.
    EXPECT_EQ (uids.size(), 4);

    for (auto uid : uids)
        EXPECT_GE (uid, LibraryManager::firstUID) << "the menu numbers clips from the library's own counter";
    // A clip that was given no UID reads as 0 here.
    EXPECT_FALSE (uids.contains (0));

    {
        const juce::ScopedLock sl (library->libraryLock);
        int i = 0;

        for (const auto& tree : { library->samplesTree, library->tracksTree })
            for (const auto& c : tree)
                EXPECT_EQ ((int) c.getProperty ("UID"), uids[i++]);
    }

    // choosing a library clip loads its file, by "audioFile" or by "path"; a track as a sample
    const auto uidOf = [&] (const char* title)
    {
        // Finds a clip by title in either tree. The result 0 means not found, which cannot be
        // mistaken for a real UID after the checks above.
        const juce::ScopedLock sl (library->libraryLock);

        for (const auto& tree : { library->samplesTree, library->tracksTree })
            for (const auto& c : tree)
                if (c.getProperty ("title").toString() == title)
                    return (int) c.getProperty ("UID");

        return 0;
    };

    // "Snare" keeps its file under "path" and "Song" under "audioFile" in the tracks tree, so the
    // two cover both properties and both trees. Their files differ, so the second wait cannot be
    // met by the first load.
    for (const auto& [title, file] : { std::pair<const char*, juce::File> { "Snare", second }, { "Song", track } })
    {
        // A library clip's menu id is its UID plus 100000, which keeps it apart from the fixed
        // entries such as 217 used below.
        deck().loadMenuCallback (uidOf (title) + 100000);
        EXPECT_TRUE (gktest::pumpUntil ([&] { return ! deck().isLoading()
                                                     && deck().getMetaTree().getProperty ("path").toString() == file.getFullPathName(); },
                                        20000)) << title;
    }

    // "Open File" through the chooser
    SamplePlayer::setFileChoice ([&] (std::function<void (const juce::File&)> done) { done (first); });
    // The replaced chooser answers at once with first, a file this deck has not loaded yet, so the
    // path below can only come from this choice. The callback holds first by reference and is
    // dropped in TearDown before another test runs.
    deck().loadMenuCallback (217);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! deck().isLoading()
                                                 && deck().getMetaTree().getProperty ("path").toString() == first.getFullPathName(); },
                                    20000));

    // a clip without any file, and unknown ids, load nothing
    deck().loadMenuCallback (uidOf ("Hat") + 100000);
    deck().loadMenuCallback (218);
    deck().loadMenuCallback (0);
    // Lets posted work run before looking, otherwise a load that was wrongly started might not
    // have begun yet and the unchanged path would prove nothing.
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! deck().isLoading(); }));
    EXPECT_EQ (deck().getMetaTree().getProperty ("path").toString(), first.getFullPathName());
}

TEST_F (SamplePlayerClipSources, APreviewCountsAsNotOwned)
{
    // The name ending in "_p" is what marks a preview. The full clip is written only after this
    // load, because a full clip lying beside a preview can take its place, as a later test shows.
    const auto preview = root.getRoot().getChildFile ("drums_120_p.wav");
    writeWav (preview, 4410, 44100.0);
    ASSERT_TRUE (loads (preview));
    EXPECT_FALSE (deck().isPresetOwned());

    const auto full = root.getRoot().getChildFile ("drums_120.wav");
    writeWav (full, 4410, 44100.0);
    ASSERT_TRUE (loads (full));
    EXPECT_TRUE (deck().isPresetOwned());
}

TEST_F (SamplePlayerClipSources, AnOwnedPreviewGivesWayToTheFullClip)
{
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();
    // The logged-in user is global state, so the id is taken out again at the end of the test.
    userData.setProperty ("id", 3, nullptr);

    // the full clip as the store serves it, and the clip's description pointing there
    juce::MemoryBlock wavBytes;
    // The scratch file only supplies valid WAV bytes for the service to serve. It has 8820
    // samples, twice as many as the preview.
    const auto scratch = root.getRoot().getChildFile ("scratch.wav");
    writeWav (scratch, 8820, 44100.0);
    ASSERT_TRUE (scratch.loadFileAsData (wavBytes));

    // The size is passed explicitly because WAV data contains zero bytes, which would end a string
    // built from the pointer alone.
    const auto bytes = std::string ((const char*) wavBytes.getData(), wavBytes.getSize());
    service.answer ("/files/beat.wav", gktest::LocalWebService::Reply (200, bytes, "audio/wav"));
    // The link is joined to the base URL without a slash, so it relies on the base URL ending in
    // one.
    service.answer ("/audioclip/get_audio_info/",
                    ("{\"id\": 5, \"download_link\": \"" + service.getBaseURL() + "files/beat.wav\"}").toStdString());

    const auto preview = root.getRoot().getChildFile ("beat_p.wav");
    writeWav (preview, 4410, 44100.0);
    ASSERT_TRUE (loads (preview));
    // The description arrives after the load itself. While there is no asset child yet, the
    // default of -1 keeps the condition false.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return (int) deck().getMetaTree().getChildWithName ("asset").getProperty ("id", -1) == 5; }, 20000));
    EXPECT_TRUE (service.getRequests ("/files/beat.wav").empty()); // not owned yet: the preview stays

    deck().setPresetOwned (true); // bought
    // The download is kept under the link's own path: files/beat.wav on the service becomes
    // files/beat.wav in the download directory.
    const auto full = downloadDirectory().getChildFile ("files").getChildFile ("beat.wav");
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! deck().isLoading() && deck().getClip().getFile() == full; }, 20000));

    EXPECT_TRUE (deck().isPresetOwned());
    // back() takes the latest request, since an earlier one was already made while the deck held
    // only the preview.
    EXPECT_EQ (service.getRequests ("/audioclip/get_audio_info/").back().value ("owned"), "1");
    userData.removeProperty ("id", nullptr);
}

TEST_F (SamplePlayerClipSources, APreviewGivesWayToAFullClipBesideIt)
{
    // Returns a bool because ASSERT_ cannot be used in a function that returns a value. The writer
    // is destroyed on return, so the file is complete when the caller goes on.
    const auto write = [] (juce::AudioFormat& format, const juce::File& file)
    {
        juce::AudioBuffer<float> audio (2, 4410);
        audio.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2,
                                                                                 16, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, 4410);
    };

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto preview = root.getRoot().getChildFile ("loop_p.wav");
    writeWav (preview, 4410, 44100.0);
    // Both full versions exist, so the test also fixes which one wins: the FLAC is taken, not the
    // AIFF.
    ASSERT_TRUE (write (aiff, root.getRoot().getChildFile ("loop.aif")));
    ASSERT_TRUE (write (flac, root.getRoot().getChildFile ("loop.flac")));

    // The loads() helper would wait for the preview's own path, but this load ends on the FLAC.
    deck().loadAudio (preview);
    const auto full = root.getRoot().getChildFile ("loop.flac");
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! deck().isLoading() && deck().getClip().getFile() == full; }, 20000));
    EXPECT_TRUE ((bool) deck().getMetaTree().getProperty ("owned"));

    // the file already loaded: the preset turns dirty, nothing more
    deck().setDirty (false);
    // The dirty flag was cleared just before, so it can only come from this call. Nothing is
    // pumped in between, so a load that had started would still show in isLoading().
    deck().loadAudio (full);
    EXPECT_FALSE (deck().isLoading());
    EXPECT_TRUE (deck().isDirty());
}

// A clip the store does not know is uploaded in the user's name, read when the upload is asked
// for; nothing is sent while nobody is logged in.
TEST_F (SamplePlayerClipSources, AnUnknownClipIsUploadedInTheUsersName)
{
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();
    service.answer ("/audioclip/upload_audio/", "{\"id\": 31}");

    const auto mine = root.getRoot().getChildFile ("my beat.wav");
    writeWav (mine, 4410, 44100.0);
    ASSERT_TRUE (loads (mine));
    // Without an asset id the deck takes the clip as unknown to the store. The child is created if
    // it is absent, so the removal works either way.
    deck().getMetaTree().getOrCreateChildWithName ("asset", nullptr).removeProperty ("id", nullptr);

    deck().uploadAssets (false); // nobody logged in
    // Set between two identical calls: the first must send nothing, the second sends one request
    // with this id.
    userData.setProperty ("id", 12, nullptr);
    deck().uploadAssets (false);
    userData.removeProperty ("id", nullptr); // the upload's thread no longer reads it

    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/audioclip/upload_audio/").size() == 1; }, 20000));
    const auto sent = service.getRequests ("/audioclip/upload_audio/");
    EXPECT_EQ (sent[0].value ("user_id"), "12");
    // The upload title keeps the space of the file name, unlike the metadata title, which drops it
    // in the first test.
    EXPECT_EQ (sent[0].value ("title"), "my beat");
}

// The load menu as the deck's load button opens it, and its samples grouped by artist, rendered
// to be looked at.
TEST_F (SamplePlayerClipSources, TheLoadMenuIsDrawnReadably)
{
    {
        const juce::ScopedLock sl (library->libraryLock);

        // The paths lead nowhere on purpose: the menu is built from the library's properties, and
        // no clip is loaded in this test.
        for (const auto& [artist, title] : { std::pair { "Abe", "Snare Tight" }, { "Abe", "Hat Open" }, { "Zed", "Kick 808" } })
            library->samplesTree.appendChild (juce::ValueTree ("clip", { { "artist", artist }, { "title", title },
                                                                         { "audioFile", "/nowhere/" + juce::String (title) + ".wav" } }),
                                              nullptr);

        library->tracksTree.appendChild (juce::ValueTree ("clip", { { "artist", "Cy" }, { "title", "Song" } }), nullptr);
    }

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (40, 40, 300, 60);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());

    // Finds the open menu among the desktop's windows by leaving out the test's own window, the
    // one passed as besides, hidden ones and those 30 pixels high or less. Passing nullptr leaves
    // out nothing more.
    const auto findMenuWindow = [&window] (const juce::Component* besides) -> juce::Component*
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &window && c != besides && c->isVisible() && c->getHeight() > 30)
                return c;

        return nullptr;
    };

    auto menu = deck().getLoadMenu();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&window));
    // showMenuAsync returns before the menu can be relied on to be visible, so messages are pumped
    // until its window turns up.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return findMenuWindow (nullptr) != nullptr; }, 20000));
    auto* popup = findMenuWindow (nullptr);
    // The snapshot has to be taken before the menus are dismissed, as popup belongs to JUCE and
    // goes away with the menu.
    const auto image = popup->createComponentSnapshot (popup->getLocalBounds());
    ASSERT_TRUE (gktest::saveArtefact (image, "load-menu.png").existsAsFile());
    EXPECT_GT (image.getWidth(), 100);
    juce::PopupMenu::dismissAllActiveMenus();
    // Waits until the first menu is gone, or the next search could find it again instead of the
    // artist's submenu.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return findMenuWindow (nullptr) == nullptr; }, 20000));

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    ASSERT_NE (items.getItem().subMenu, nullptr); // "Samples"
    juce::PopupMenu::MenuItemIterator artists (*items.getItem().subMenu);
    ASSERT_TRUE (artists.next());
    ASSERT_NE (artists.getItem().subMenu, nullptr);
    // The first artist's submenu is shown as a menu of its own, so its window is the only one to
    // find and no mouse movement is needed to open it.
    artists.getItem().subMenu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&window));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return findMenuWindow (nullptr) != nullptr; }, 20000));
    auto* clips = findMenuWindow (nullptr);
    ASSERT_TRUE (gktest::saveArtefact (clips->createComponentSnapshot (clips->getLocalBounds()), "load-menu-artist.png").existsAsFile());
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return findMenuWindow (nullptr) == nullptr; }, 20000));
    window.removeFromDesktop();
}
