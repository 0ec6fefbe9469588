/*
 * Covers the waveform viewer, its cue markers and the overview strip. The static rules for levels,
 * chase speed, titles and accepted drops are checked with numbers. The other tests drive a viewer
 * on the fixture's deck with drops, mouse events and timer calls, then read the deck's parameters,
 * clip file, cues and dirty flag. Loading and notices finish later, so those results are awaited
 * with a message pump. Tests that replace a global hook, such as the fetcher or the purchase
 * question, put it back or clear it at the end.
 */
#include "sampler_ui/WaveformViewer.h"

#include "core/globals.h"
#include "sampler/SamplePlayer.h"
#include "web/API_Adaptor.h"
#include "support/Artefacts.h"
#include "support/ChangeCounter.h"
#include "support/DeckUiFixture.h"
#include "support/FakeWebService.h"
#include "support/MouseEvents.h"
#include "support/NoticeRecorder.h"
#include "support/MessagePump.h"
#include "web/DropDownloader.h"

#include <gtest/gtest.h>

namespace
{
    using WaveformViewer_ = gktest::DeckUiFixture;

    /** A viewer on the desktop, so that it shows and paints. */
    struct ShownViewer
    {
        explicit ShownViewer (SamplePlayer& deck) : viewer (&deck)
        {
            viewer.setSize (300, 100);
            shown = std::make_unique<gktest::EditorOnDesktop> (viewer);
        }

        // Declared before the window that shows it, so the window is destroyed first and never
        // holds a dead viewer.
        WaveformViewer viewer;
        std::unique_ptr<gktest::EditorOnDesktop> shown;
    };

    // Describes a drag that carries only text, with no source component and a zero position.
    juce::DragAndDropTarget::SourceDetails described (const juce::String& text)
    {
        return { juce::var (text), nullptr, {} };
    }

    float realOf (SamplePlayer& deck, int index)
    {
        return AudioNode::realValueOf (*deck.params[index]);
    }
} // namespace

TEST (WaveformViewer, PureRulesOfTheEnvelopeChaseProgressAndTitle)
{
    EXPECT_EQ (WaveformViewer::columnLevel (0.0f), 0.0f);
    // Levels run in decibels from -60 to +3, a span of 63. A gain of 1 is 0 dB and so gives 60 /
    // 63, while a gain of 10 is +20 dB and is held at 1.
    EXPECT_NEAR (WaveformViewer::columnLevel (1.0f), 60.0f / 63.0f, 1e-6f);
    EXPECT_EQ (WaveformViewer::columnLevel (10.0f), 1.0f);
    EXPECT_EQ (WaveformViewer::columnLevel (0.0005f), 0.0f); // -66 dB

    // One quarter second ahead is speed 1; beyond 32 the deck jumps at a clamped speed.
    EXPECT_EQ (WaveformViewer::chaseFor (1.0).speed, 1.0f);
    EXPECT_FALSE (WaveformViewer::chaseFor (1.0).jump);
    // Up to 32 quarter seconds the speed is limited to 16 either way. Past that the jump covers
    // the distance, and the limit falls to 4.
    EXPECT_EQ (WaveformViewer::chaseFor (20.0).speed, 16.0f);
    EXPECT_EQ (WaveformViewer::chaseFor (-20.0).speed, -16.0f);
    EXPECT_EQ (WaveformViewer::chaseFor (33.0).speed, 4.0f);
    EXPECT_TRUE (WaveformViewer::chaseFor (33.0).jump);
    EXPECT_EQ (WaveformViewer::chaseFor (-40.0).speed, -4.0f);
    // The limit itself still chases; only a greater distance jumps.
    EXPECT_FALSE (WaveformViewer::chaseFor (32.0).jump);

    // The compact form's dot moves along the bar (not from 0 to 1 at the very end).
    EXPECT_FLOAT_EQ (WaveformViewer::progressFor (25000.0, 100000), 0.25f);
    EXPECT_EQ (WaveformViewer::progressFor (150000.0, 100000), 1.0f);
    // A clip without length gives 0 instead of a division by zero.
    EXPECT_EQ (WaveformViewer::progressFor (10.0, 0), 0.0f);

    // Without a title the file name is used, without its extension and the _p ending. A title that
    // is set wins over it.
    EXPECT_EQ (WaveformViewer::titleFor ({}, juce::File ("/a/Funky Break_p.mp3")), "Funky Break");
    EXPECT_EQ (WaveformViewer::titleFor ("My Title", juce::File ("/a/x.wav")), "My Title");

    // The drag must exceed 200, so 200 itself does not start it, and the second flag blocks it at
    // any distance.
    EXPECT_TRUE (WaveformViewer::startsDragOut (true, false, 201));
    EXPECT_FALSE (WaveformViewer::startsDragOut (true, false, 200));
    EXPECT_FALSE (WaveformViewer::startsDragOut (true, true, 500));
    EXPECT_FALSE (WaveformViewer::startsDragOut (false, false, 500)) << "a store preview is not dragged out";

    for (auto* text : { "File Tree", "/tmp/a.wav", "~/a.wav", "https://example.com/a.wav", "Sample", "drum" })
        EXPECT_TRUE (WaveformViewer::acceptsDescription (text)) << text;

    // Whole words are compared, so Samples is refused although Sample is accepted.
    for (auto* text : { "Samples", "hello", "" })
        EXPECT_FALSE (WaveformViewer::acceptsDescription (text)) << text;
}

TEST_F (WaveformViewer_, DropsLoadLocalFilesDownloadServiceAddressesAndRefuseForeignOnes)
{
    gktest::FakeWebService service;
    gktest::NoticeRecorder notices;
    juce::StringArray fetched;
    // The fetcher is shared by the whole program and this one writes to a local list, so the
    // previous one is kept and has to be restored before the test ends.
    const auto previous = DropDownloader::setFetcher ([&] (API_Adaptor&, const juce::URL& url) { fetched.add (url.toString (true)); });

    WaveformViewer viewer (&deck());
    viewer.setSize (300, 100);

    // An existing file by its path: loaded, nothing fetched.
    juce::AudioBuffer<float> audio (2, 4410);
    audio.clear();
    const auto local = root.getRoot().getChildFile ("local.wav");
    ASSERT_TRUE (gktest::writeWavFile (local, audio, 44100.0));
    viewer.itemDropped (described (local.getFullPathName()));
    // Loading runs on after the drop. Waiting for the file alone could end while the clip is still
    // being read.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck().getClip().getFile() == local && ! deck().getClip().isLoading(); }, 20000));

    // An address of the service whose file exists locally: loaded, not fetched.
    const juce::String present = API_Adaptor::getBaseURL() + "media/present.wav";
    const auto presentFile = getLocalFileForDownload (juce::URL (present));
    ASSERT_NE (presentFile, juce::File());
    // The folder for downloads may not exist yet, and the file cannot be written without it.
    presentFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (gktest::writeWavFile (presentFile, audio, 44100.0));
    viewer.itemDropped (described (present));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck().getClip().getFile() == presentFile; }, 20000));
    EXPECT_TRUE (fetched.isEmpty());

    // A missing one is fetched once.
    const juce::String missing = API_Adaptor::getBaseURL() + "media/missing.wav";
    viewer.itemDropped (described (missing));
    // Stops the test when nothing was fetched, because the next line reads the first entry.
    ASSERT_EQ (fetched.size(), 1);
    EXPECT_EQ (fetched[0], missing);

    // A foreign address is refused with a notice and fetches nothing.
    viewer.itemDropped (described ("https://elsewhere.example/evil.wav"));
    EXPECT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains (DropDownloader::refusedNotice); }));
    ASSERT_TRUE (gktest::settleNotices());   // a fetch started anyway would have been asked for by now
    EXPECT_EQ (fetched.size(), 1);

    // (A loaded clip asks the store about itself by name; nothing ever goes to the foreign host.)
    for (const auto& request : service.getRequests())
        EXPECT_FALSE (request.contains ("elsewhere.example")) << request;

    // "Sample" and "drum" only highlight.
    const auto before = deck().getClip().getFile();
    viewer.itemDragEnter (described ("Sample"));
    EXPECT_TRUE (viewer.dragHover);
    viewer.itemDropped (described ("drum"));
    EXPECT_FALSE (viewer.dragHover);
    EXPECT_EQ (deck().getClip().getFile(), before);
    EXPECT_EQ (fetched.size(), 1);

    DropDownloader::setFetcher (previous);
}

TEST_F (WaveformViewer_, ThePlatterJumpsScrubsAndReleasesOnAPlayingAndAStoppedDrumDeck)
{
    decks.setClip (88200, [] (int i) { return 0.5f * std::sin ((float) i * 0.01f); });
    ShownViewer v (deck());
    auto& viewer = v.viewer;
    // The second point is where the button went down, so an event at another x counts as a drag
    // from the middle.
    const auto at = [&] (float x) { return gktest::mouseAt (viewer, { x, 50.0f }, { 150.0f, 50.0f }); };

    // Stopped, Drum mode: the press jumps and stops the platter, the release plays the click
    // point and ends the play with a release straight away.
    deck().setPlayMode (SamplePlayer::drumMode);
    viewer.mouseDown (gktest::mouseAt (viewer, { 150.0f, 50.0f }));
    EXPECT_EQ (realOf (deck(), SamplePlayer::freqParam), 0.0f);
    viewer.mouseUp (at (150.0f));
    EXPECT_EQ (realOf (deck(), SamplePlayer::freqParam), 1.0f);
    // A scrub position of -1 means that no scrub is going on.
    EXPECT_EQ (viewer.scrubPosition, -1.0);
    // The release takes effect in the audio block, so one has to run before the deck's state is
    // read.
    decks.run (512);
    EXPECT_FALSE (deck().isPlayRequested()) << "a Drum click is released at once";
    EXPECT_EQ (deck().getStretcher().envelope.phase, (int) ADSR_Generator::Release);

    // A playing deck: the drag scrubs, the chase sets the platter speed toward the mouse.
    deck().setPlayMode (SamplePlayer::sampleMode);
    deck().play (0, 1.0f);
    decks.run (512);
    ASSERT_TRUE (deck().isPlaying());
    viewer.mouseDown (gktest::mouseAt (viewer, { 10.0f, 50.0f }));
    viewer.mouseDrag (gktest::mouseAt (viewer, { 150.0f, 50.0f }, { 10.0f, 50.0f }));
    // The middle of the 300 pixel view maps to the middle of the clip: 150 / 300 x 88200 = 44100.
    EXPECT_NEAR (viewer.scrubPosition, 44100.0, 1.0);
    // Called by hand so that the chase speed is worked out now and not whenever the timer next
    // fires.
    viewer.timerCallback();
    const float speed = realOf (deck(), SamplePlayer::freqParam);
    // Only the direction and the limit are checked: the target lies ahead of the play position, so
    // the speed has to be positive and at most 16.
    EXPECT_GT (speed, 0.0f);
    EXPECT_LE (speed, 16.0f);
    viewer.mouseUp (gktest::mouseAt (viewer, { 150.0f, 50.0f }, { 10.0f, 50.0f }));
    // The release must bring the platter back to normal speed, or the deck would go on at the
    // speed of the last chase.
    EXPECT_EQ (realOf (deck(), SamplePlayer::freqParam), 1.0f);
    decks.run (512);
    EXPECT_TRUE (deck().isPlaying()) << "a playing deck plays on after the release";

    EXPECT_TRUE (gktest::saveArtefact (v.shown->snapshot(), "deck-waveform-playing.png").existsAsFile());
}

TEST_F (WaveformViewer_, MarkersFollowTheCuesAndEditsMarkTheDeckDirty)
{
    decks.setClip (88200);
    ShownViewer v (deck());
    auto& viewer = v.viewer;
    ASSERT_EQ (viewer.markers.size(), SamplePlayer::numCues);

    // After refreshUI every marker is hidden; one whose x is unchanged stays so, a resize to a
    // new x shows it again.
    viewer.refreshUI();
    auto& second = *viewer.markers[1];
    EXPECT_FALSE (second.isVisible());
    // The view is the whole clip, as before, so the marker's x comes out the same and the call
    // leaves it hidden.
    second.checkLocation (0.0f, 1.0f);
    EXPECT_FALSE (second.isVisible());
    viewer.setSize (400, 100);
    EXPECT_TRUE (second.isVisible());
    // The second cue lies at a quarter of the clip, and the widening from 300 to 400 pixels is
    // what gives its marker a new x.
    EXPECT_EQ (second.getX(), PositionIndicator::xFor (0.25f, 0.0f, 1.0f, 400));

    // An unset cue and one outside the view hide theirs.
    viewer.markers[5]->checkLocation (0.0f, 1.0f);
    EXPECT_FALSE (viewer.markers[5]->isVisible());
    // The view now starts at 0.5, past the cue at 0.25.
    second.checkLocation (0.5f, 0.5f);
    EXPECT_FALSE (second.isVisible());

    // A drag moves the cue through the deck, a delete key unsets it; both mark the deck dirty.
    deck().setDirty (false);
    second.mouseDrag (gktest::mouseAt (second, { 0.0f, 10.0f }).getEventRelativeTo (&second));
    EXPECT_TRUE (deck().isDirty());
    EXPECT_GE (deck().getCue (1), 0.0f);
    // Cleared again, so that the flag can only come from the key press and not from the drag
    // before it.
    deck().setDirty (false);
    // The key unsets the cue but is reported as not handled, so other listeners may still receive
    // it.
    EXPECT_FALSE (second.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &second));
    EXPECT_EQ (deck().getCue (1), -1.0f);
    EXPECT_TRUE (deck().isDirty());

    // The overview strip's window: dragging up widens it, never below 5 % nor above the whole.
    EXPECT_NEAR (WaveNavigator::dragWindow (0.5, -75.0f, 0.5).getLength(), 1.0, 1e-9);
    EXPECT_NEAR (WaveNavigator::dragWindow (0.5, 300.0f, 0.5).getLength(), 0.05, 1e-9);
    // A window 0.2 long at the far right is pushed back inside the clip: it starts at 0.8 and ends
    // at 1.
    EXPECT_NEAR (WaveNavigator::dragWindow (0.2, 0.0f, 1.0).getStart(), 0.8, 1e-9);
}

TEST_F (WaveformViewer_, ShowsTheCompactFormThePieAndTheUnownedVeil)
{
    ASSERT_TRUE (loadWrittenClip (2.0, "break_p.wav"));
    ShownViewer v (deck());
    // The clip was written under a name ending in _p, and the deck reports it as not owned.
    EXPECT_FALSE (deck().isPresetOwned()) << "a store preview is not owned";
    v.viewer.refreshUI();
    EXPECT_TRUE (v.viewer.unlockButton.isVisible());
    const auto veiled = v.shown->snapshot();
    EXPECT_TRUE (gktest::saveArtefact (veiled, "deck-waveform-preview.png").existsAsFile());

    WaveformViewer compact (&deck());
    // At a height of 24 the viewer takes its compact form, which has no load button and shows the
    // position as a dot.
    compact.setSize (200, 24);
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (image);
        compact.paint (g);
    }
    EXPECT_FALSE (compact.loadButton.isVisible());
    // Nothing has played, so the white dot has to be within the first 40 pixels; the count allows
    // a small colour difference from smoothing.
    EXPECT_GT (gktest::countNear (image, { 0, 0, 40, 24 }, juce::Colours::white, 10), 0) << "the dot at the start";
}

TEST_F (WaveformViewer_, TheOverviewStripLoadsDropsThroughTheDeckAndTheLoadMenuOffersOpenFile)
{
    WaveNavigator navigator (&deck());
    juce::AudioBuffer<float> audio (2, 4410);
    audio.clear();
    const auto file = root.getRoot().getChildFile ("dropped.wav");
    ASSERT_TRUE (gktest::writeWavFile (file, audio, 44100.0));

    deck().setDirty (false);
    navigator.filesDropped ({ file.getFullPathName() }, 10, 10);
    // Checked before the wait below: the deck is marked at the drop itself, not when the loading
    // ends.
    EXPECT_TRUE (deck().isDirty()) << "the host is told, so it saves the new clip";
    ASSERT_TRUE (gktest::pumpUntil ([&] { return deck().getClip().getFile() == file && ! deck().getClip().isLoading(); }, 20000));

    const auto menu = deck().getLoadMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    // Starts as false, so a menu without item 217 fails the test as well as one with another text.
    bool offersOpenFile = false;

    while (items.next())
        if (items.getItem().itemID == 217)
            offersOpenFile = items.getItem().text == "Open File";

    EXPECT_TRUE (offersOpenFile);
    deck().loadMenuCallback (0); // dismissed: nothing
    myMenuCallback (0, nullptr);  // a viewer that went: nothing
}

TEST (WaveformViewer, TheMetadataMenuListsTheChildrenThenTheTreesOwnProperties)
{
    juce::ValueTree meta ("meta");
    meta.setProperty ("title", "Break", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 42, nullptr);
    meta.appendChild (asset, nullptr);

    const auto menu = WaveformViewer::metadataMenu (meta);
    juce::StringArray texts;
    bool subMenuFirst = false;
    juce::PopupMenu::MenuItemIterator items (menu);

    while (items.next())
    {
        const auto& item = items.getItem();

        if (item.subMenu != nullptr)
        {
            // True only if no item came before the submenu, so it pins the order and not just the
            // presence.
            subMenuFirst = texts.isEmpty();
            EXPECT_EQ (item.text, "asset");
            juce::PopupMenu::MenuItemIterator inner (*item.subMenu);
            // The item may only be read after a successful step, so an empty submenu stops the
            // test here.
            ASSERT_TRUE (inner.next());
            EXPECT_EQ (inner.getItem().text, "id: 42");
        }

        texts.add (item.text);
    }

    EXPECT_TRUE (subMenuFirst);
    // The tree's own properties come after its children, so the title has to be the last entry.
    EXPECT_EQ (texts[texts.size() - 1], "title: Break");
}

TEST_F (WaveformViewer_, TheUnlockButtonAsksToBuyThePreviewedClipByName)
{
    gktest::FakeWebService service;
    ASSERT_TRUE (loadWrittenClip (1.0, "Kick 01_p.wav"));
    auto meta = deck().getMetaTree();
    ASSERT_TRUE (meta.isValid());
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr);

    // A logged-in user declines: nothing is bought, and the deck is told either way.
    userData.setProperty ("id", 3, nullptr);
    juce::StringArray asked;
    // Replaces the question to the user with a function that notes the item's name and declines at
    // once.
    API_Adaptor::setPurchaseConfirmation ([&asked] (const juce::String& item, std::function<void (bool)> answer)
    {
        asked.add (item);
        answer (false);
    });

    ShownViewer shown (deck());
    shown.viewer.refreshUI();
    EXPECT_TRUE (shown.viewer.unlockButton.isVisible()) << "a preview is not the user's";

    // Attached after the refresh, so it counts the changes that follow from the click.
    gktest::ChangeCounter told (deck());
    // The click is delivered later through the message loop, so its effects are awaited below.
    shown.viewer.unlockButton.triggerClick();
    EXPECT_TRUE (gktest::pumpUntil ([&] { return asked.size() == 1 && told.get() > 0; }, 20000));
    // The user is asked by the readable name, without the _p ending and the extension.
    EXPECT_EQ (asked[0], "Kick 01");

    for (const auto& request : service.getRequests())
        EXPECT_FALSE (request.contains ("purchase")) << request;

    // The hook refers to the local list and the user id is global, so both have to be cleared
    // before later tests run.
    API_Adaptor::setPurchaseConfirmation ({});
    userData.removeProperty ("id", nullptr);
}
