/*
 * Drives the panel of DeroVezodProcessor by calling its handlers directly and then checks
 * component state, preset metadata and the requests that reached a local web service. Some tests
 * use a bare processor; those that need audio nest it in a host and run blocks through it. Work
 * that finishes later, such as decoding, requests and the feedback alert, is awaited by pumping
 * messages until a condition holds. The processor is created before its panel and outlives it, and
 * settings the panel reads while it is being built are made beforehand. Several tests also save
 * snapshots as artefacts.
 */
#include "effects/reverb/DeroVezod.h"
#include "effects/reverb/DeroVezodUI.h"
#include "ui/AP_Editor.h"

#include "core/globals.h"
#include "support/Artefacts.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/ImpulseResponses.h"
#include "support/LocalWebService.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{
    using P = DeroVezodProcessor;

    class DeroVezodUITest : public gktest::DynamicsFixture
    {
    protected:
        // The administrator list and the debug flag are static and outlast a test. Left set, they
        // would give the next panel administrator tools, while the first test expects none.
        // Resetting them here also covers a test that a failed ASSERT has ended early.
        ~DeroVezodUITest() override
        {
            MySharedData::setAdministrators ({});
            InternalPlugin::debugMode = false;
        }

        // Hands the new panel to the caller, who must keep p alive longer; the tests do so by
        // declaring the processor or its host first.
        static std::unique_ptr<DeroVezodUI> makeUI (P& p)
        {
            return std::unique_ptr<DeroVezodUI> (dynamic_cast<DeroVezodUI*> (p.createNativeUI()));
        }

        /** A picture of a space: a dark gradient with a few pale arches. */
        static juce::File writePicture (const juce::File& f)
        {
            // The width of 460 doubles as a mark: later tests recognise this picture in the panel
            // by it.
            juce::Image image (juce::Image::RGB, 460, 230, true);
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a2f4f), 0, 0, juce::Colour (0xff0f1a24), 460, 230, false));
            g.fillAll();
            g.setColour (juce::Colour (0xffd9c9a3));

            // The ellipses start at x 40, 140, 240 and 340. Each would reach down to y 300 in a
            // picture 230 high, so the lower edge cuts it into an arch.
            for (int i = 0; i < 4; ++i)
                g.drawEllipse (40.0f + 100.0f * (float) i, 40.0f, 80.0f, 260.0f, 6.0f);

            f.getParentDirectory().createDirectory();
            // juce::FileOutputStream appends to a file that exists, so an old picture has to go
            // first, and the folder must be there before the stream opens.
            f.deleteFile();
            juce::FileOutputStream out (f);
            // The data is PNG whatever extension f has; the last test relies on this with a .jpg
            // name.
            juce::PNGImageFormat().writeImageToStream (image, out);
            return f;
        }

    };
} // namespace

//==============================================================================
TEST_F (DeroVezodUITest, TogglesStartOffAndShowThePanelTheMeterAndTheLoadButton)
{
    P p;
    auto ui = makeUI (p);

    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_EQ (ui->getParamPanel().getBounds(), juce::Rectangle<int> (4, 33, 115, 423));
    EXPECT_EQ (ui->outputMeter.getBounds(), juce::Rectangle<int> (123, 306, 25, 149));
    // The browser area reaches the panel's right edge (644 + 276 = 920) and shares its left edge
    // with the load button above it.
    EXPECT_EQ (ui->getBrowserArea(), juce::Rectangle<int> (644, 28, 276, 428));
    EXPECT_EQ (ui->loadButton.getBounds(), juce::Rectangle<int> (644, 4, 20, 20));

    EXPECT_FALSE (ui->getParamPanel().isVisible());
    EXPECT_FALSE (ui->outputMeter.isVisible());
    EXPECT_FALSE (ui->loadButton.isVisible());
    EXPECT_FALSE (ui->imageButton.isVisible());
    EXPECT_EQ (ui->getCurveGraph(), nullptr) << "administrator tools exist for administrators only";

    // The toggle changes state before the handler is called by hand, so the visibility checked
    // next must follow from that state, with no messages pumped in between.
    ui->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    ui->buttonClicked (&ui->controlsToggle);
    EXPECT_TRUE (ui->getParamPanel().isVisible());
    EXPECT_TRUE (ui->outputMeter.isVisible());

    // The browser: hidden until "Show Browser", built for this processor, three columns.
    auto& browser = ui->getBrowser();
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (browser.getParentComponent(), ui.get());
    EXPECT_EQ (browser.getBounds(), ui->getBrowserArea());
    // As a byte 0.9 is 229.5, and either neighbour reads back within 0.002 of it, hence a
    // tolerance instead of equality.
    EXPECT_NEAR (browser.getAlpha(), 0.9f, 0.01f); // kept as a byte
    EXPECT_EQ (browser.plugin, &p);
    EXPECT_EQ (browser.getQuery().params.productName, p.getName());

    auto& header = browser.table.getList().getHeader();
    // Passing false counts hidden columns too, so a fourth column could not go unnoticed by being
    // invisible.
    ASSERT_EQ (header.getNumColumns (false), 3);
    EXPECT_EQ (header.getColumnName (header.getColumnIdOfIndex (0, false)), "name");
    EXPECT_EQ (header.getColumnName (header.getColumnIdOfIndex (1, false)), "user");
    EXPECT_EQ (header.getColumnName (header.getColumnIdOfIndex (2, false)), "pack");

    ui->browserToggle.setToggleState (true, juce::sendNotificationSync);
    ui->buttonClicked (&ui->browserToggle);
    EXPECT_TRUE (ui->loadButton.isVisible());
    EXPECT_TRUE (browser.isVisible());

    ui->browserToggle.setToggleState (false, juce::sendNotificationSync);
    ui->buttonClicked (&ui->browserToggle);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (ui->loadButton.isVisible());

    // "Mix", "Push", "PreDelay" in tall rows, the EQ below, "Out" left to the meter.
    auto& sliders = ui->getParamPanel().sliders;
    // The sliders follow the processor's parameter order: 0 to 2 are "Mix", "Push" and "PreDelay",
    // 3 to 6 the EQ from "Hi" to "Lo", and 7 is "Out". The last EQ slider must still end within
    // the panel's height of 423.
    ASSERT_EQ (sliders.size(), 8);
    EXPECT_EQ (sliders[0]->getBounds(), juce::Rectangle<int> (4, 0, 107, 65));
    EXPECT_GT (sliders[3]->getY(), sliders[2]->getBottom());
    EXPECT_LE (sliders[6]->getBottom(), 423);
}

// An own file is taken when its extension names a response type (in any case): the preset's
// metadata starts afresh under the file's name. Anything else changes nothing.
TEST_F (DeroVezodUITest, AnOwnResponseStartsTheMetadataAfreshAndOtherFilesChangeNothing)
{
    P p;
    auto ui = makeUI (p);
    // The capital extension covers the "any case" rule, and the space in the name must survive
    // into the metadata.
    const auto wav = root.getRoot().getChildFile ("Warm Room.AIFF");
    juce::AiffAudioFormat aiff;
    gktest::writeTestAudio (aiff, 16, wav, 4410, 48000.0);

    // A juce::ValueTree is a handle to shared data, so meta keeps showing the processor's metadata
    // as long as loading edits that tree in place.
    auto meta = p.getPresetMetaData();
    meta.setProperty ("id", 12, nullptr);
    meta.setProperty ("pack", "Old", nullptr);

    // The refusal must come before the metadata is reset, which the untouched id shows.
    EXPECT_FALSE (ui->loadOwnImpulseResponse (root.getRoot().getChildFile ("room.flac")));
    EXPECT_EQ ((int) meta.getProperty ("id"), 12);

    ASSERT_TRUE (ui->loadOwnImpulseResponse (wav));
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_FALSE (meta.hasProperty ("pack"));
    EXPECT_EQ (meta.getProperty ("product_name").toString(), "DeroVezod");
    // The version is stored from a float: 8.3f widened to double is about 8.3000002, which
    // EXPECT_DOUBLE_EQ would not accept as 8.3.
    EXPECT_DOUBLE_EQ ((double) meta.getProperty ("product_version"), (double) 8.3f);
    EXPECT_EQ (meta.getProperty ("name").toString(), "Warm Room");
    EXPECT_EQ (meta.getProperty ("preset_name").toString(), "Warm Room");
    EXPECT_TRUE (p.isDirty());
    // The path is expected at once, while the file may still be being read, and again after
    // reading has ended.
    EXPECT_EQ (p.impulseEngine.getImpulseFile(), wav.getFullPathName());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! p.impulseEngine.isReading(); }));
    EXPECT_EQ (p.impulseEngine.getImpulseFile(), wav.getFullPathName()) << "it decodes";
    EXPECT_TRUE (ConvolutionProcessor::wasChosenHere (wav)) << "so its path may come back from a state";
}

// A picture goes up for a store clip only, at most 20000000 bytes, as "thumb_file" with the id.
TEST_F (DeroVezodUITest, APictureIsUploadedOnlyForAStoreClipAndWithinTheSizeLimit)
{
    gktest::LocalWebService service;
    service.useAsService();
    service.answer ("/audioclip/set_audio_thumbnail/", "{}");

    P p;
    auto ui = makeUI (p);
    const auto picture = writePicture (root.getRoot().getChildFile ("space.png"));

    EXPECT_FALSE (ui->uploadPicture (picture)) << "no store clip yet";
    EXPECT_FALSE (ui->uploadPicture (root.getRoot().getChildFile ("space.gif")));

    auto meta = p.getPresetMetaData();
    // The preset's id and the clip's id differ on purpose: the upload must carry 42, the asset's,
    // and not 5.
    meta.setProperty ("id", 5, nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 42, nullptr);

    const auto huge = root.getRoot().getChildFile ("huge.jpg");
    ASSERT_TRUE (huge.create());
    // Extends the empty file to one byte over the limit without writing 20 MB of content.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), DeroVezodUI::maxPictureBytes + 1);
    EXPECT_FALSE (ui->uploadPicture (huge));

    ASSERT_TRUE (ui->uploadPicture (picture));
    // uploadPicture returns before the request is known to have arrived, so the service is polled
    // for it.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/audioclip/set_audio_thumbnail/").empty(); }));
    const auto sent = service.getRequests ("/audioclip/set_audio_thumbnail/");
    // One request in total also shows that none of the refused pictures was sent.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].value ("id"), "42");
    EXPECT_TRUE (sent[0].names().contains ("thumb_file"));
    EXPECT_TRUE (sent[0].text.contains ("multipart/form-data; boundary=GrooveKilnForm")) << "the client's own form";
}

//==============================================================================
// The panel as a musician sees it: the picture alone, with both toggles on, the administrator's
// view, the missing-file overlay and the feedback alert.
TEST_F (DeroVezodUITest, ThePanelRendersItsViewsAndOverlays)
{
    auto host = makeNested<P> (48000.0, 512);
    auto& p = host->as<P>();
    auto ui = makeUI (p);
    ui->spaceImage.setImageFile (writePicture (root.getRoot().getChildFile ("hall.png")));

    // Declared after ui, so the desktop window is gone before the panel it shows is destroyed.
    gktest::EditorOnDesktop shown (*ui);
    gktest::saveArtefact (shown.snapshot(), "DeroVezodUI_picture.png");

    ui->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    ui->browserToggle.setToggleState (true, juce::sendNotificationSync);
    ui->resized();
    ASSERT_TRUE (gktest::settleNotices());
    // Kept for the later comparison with the overlay, which is drawn over this same arrangement.
    const auto controls = shown.snapshot();
    gktest::saveArtefact (controls, "DeroVezodUI_controls.png");
    EXPECT_GT (gktest::countColouredPixels (controls), 1000);

    // The remembered file has gone.
    const auto gone = root.getRoot().getChildFile ("gone.wav");
    ASSERT_TRUE (gktest::writeFloatWav (gone, gktest::makeResponse (2, 64), 48000.0));
    p.impulseEngine.loadImpulseFromFile (gone);
    // The response is taken into use while blocks run, so the host has to process. The file may go
    // only after that, or this would test a failed load instead of a file that has disappeared.
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, p.impulseEngine, 64, 48000.0, 512));
    ASSERT_TRUE (gone.deleteFile());
    // Nothing else tells the panel that the file was deleted; the refresh makes it look again
    // before the snapshot.
    ui->refreshUI();
    ui->repaint();
    ASSERT_TRUE (gktest::settleNotices());
    const auto notLoaded = shown.snapshot();
    gktest::saveArtefact (notLoaded, "DeroVezodUI_not_loaded.png");
    // (460, 230) is the centre of the 920 by 460 panel, so a change there means that something now
    // lies over the middle.
    EXPECT_NE (notLoaded.getPixelAt (460, 230), controls.getPixelAt (460, 230)) << "the notice covers the middle";

    // Feedback: a burst trips the mute, the alert shows itself, a click clears it.
    p.getControlParameter (P::mixIndex)->setParamValue (0.0f);
    // With the mix at 0 and +6 dB, an input of 1.5 comes to an RMS of about 1.5 * 1.995 = 2.99.
    // That is above the guard's limit of 2 for a single block, so no long swell is needed.
    p.getControlParameter (P::outIndex)->setParamValue (6.0f);
    juce::AudioBuffer<float> loud (2, 512);

    for (int b = 0; b < 3 && ! p.isFeedbackMuted(); ++b) // the first block still ramps the mix down
    {
        // process works in place and leaves its output in the buffer, so the input is written anew
        // for each block.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (loud.getWritePointer (c), 1.5f, 512);

        host->process (loud);
    }

    ASSERT_TRUE (p.isFeedbackMuted());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ui->getFeedbackAlert().isVisible(); }));
    gktest::saveArtefact (shown.snapshot(), "DeroVezodUI_feedback.png");

    // The click is delivered directly, so both the mute and the alert must be gone when mouseDown
    // returns.
    ui->getFeedbackAlert().mouseDown (gktest::mouseAt (ui->getFeedbackAlert(), { 400.0f, 200.0f }));
    EXPECT_FALSE (p.isFeedbackMuted());
    EXPECT_FALSE (ui->getFeedbackAlert().isVisible());
}

TEST_F (DeroVezodUITest, AdministratorsInDebugViewGetThePictureUploadTheCurveAndTheEq)
{
    // The list and the user's matching address are set before the panel is built, because the
    // curve graph is expected as soon as it exists.
    MySharedData::setAdministrators ({ "admin@example.org" });
    shared->userTree.setProperty ("email", "admin@example.org", nullptr);

    P p;
    auto ui = makeUI (p);
    ASSERT_NE (ui->getCurveGraph(), nullptr);
    EXPECT_FALSE (ui->imageButton.isVisible()) << "only in debug view";

    InternalPlugin::debugMode = true;
    // Changing the static flag does not notify the panel; laying it out again makes it show the
    // button and place the tools.
    ui->resized();
    EXPECT_TRUE (ui->imageButton.isVisible());
    EXPECT_EQ (ui->imageButton.getBounds(), juce::Rectangle<int> (320, 426, 30, 30));
    EXPECT_EQ (ui->getCurveGraph()->getBounds(), juce::Rectangle<int> (100, 360, 100, 100));
    EXPECT_EQ (ui->getEqPanel()->getBounds(), juce::Rectangle<int> (300, 50, 300, 300));

    ui->spaceImage.setImageFile (writePicture (root.getRoot().getChildFile ("hall.png")));
    gktest::EditorOnDesktop shown (*ui);
    gktest::saveArtefact (shown.snapshot(), "DeroVezodUI_admin.png");
}

// The picture of the clip: asked of the service through the panel's queue, read from the link's
// download place (nothing outside the downloads folder); a preset without a clip asks nothing.
TEST_F (DeroVezodUITest, ThePictureComesFromTheClipsThumbLinkInItsDownloadPlace)
{
    gktest::LocalWebService service;
    service.useAsService();
    const auto link = service.getBaseURL() + "thumbs/hall.png";
    service.answer ("/audioclip/get_audio_info/", "{\"id\": 42, \"thumb_link\": \"" + link.toStdString() + "\"}");
    const auto place = getLocalFileForDownload (juce::URL (link));
    // Stops the test before it writes a picture anywhere but in the downloads folder.
    ASSERT_TRUE (place.isAChildOf (downloadDirectory()));
    // The picture already lies where the link's download would go, so the service needs to answer
    // just the request for the clip's details.
    writePicture (place);

    P p;
    auto ui = makeUI (p);
    // Whether to ask is decided as the panel opens; a request sent anyway would also be the
    // first one below, which must be for clip 42.
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (service.getRequests ("/audioclip/get_audio_info/").empty()) << "no clip, no request";

    p.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 42, nullptr);
    ui->refreshUI();

    // The file name is the last part of the link. Once it appears in the metadata the picture is
    // expected to be in the panel too, so the width below is checked without another wait.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return p.getPresetMetaData().getProperty ("thumb_fileName").toString() == "hall.png"; }));
    EXPECT_EQ (service.getRequests ("/audioclip/get_audio_info/").front().value ("id"), "42");
    EXPECT_EQ (ui->spaceImage.getImage().getWidth(), 460);
}

// The panel inside the framework's editor window, as a host shows it.
TEST_F (DeroVezodUITest, TheEditorWindowWrapsThePanel)
{
    P p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (gktest::settleNotices());

    // The panel belongs to the editor, and this pointer is valid only while the editor lives. The
    // reference cast throws if the window is of another type, while the pointer cast gives null,
    // which the next line catches.
    auto* panel = dynamic_cast<DeroVezodUI*> (dynamic_cast<AP_Editor&> (*editor).getLayout().getPanel());
    ASSERT_NE (panel, nullptr);
    panel->spaceImage.setImageFile (writePicture (root.getRoot().getChildFile ("hall.png")));
    panel->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    panel->resized();
    ASSERT_TRUE (gktest::settleNotices());

    const auto window = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (gktest::saveArtefact (window, "DeroVezodUI_editor_window.png").existsAsFile());
    EXPECT_GE (editor->getWidth(), 920);
    editor->removeFromDesktop();
}

// The panel's timers read the meters and the mute while an audio thread runs loud blocks: the
// alert shows itself each time the guard trips, and each click lifts the mute again.
TEST_F (DeroVezodUITest, TheAlertFollowsTheMuteWhileBlocksRun)
{
    auto host = makeNested<P> (48000.0, 256);
    auto& p = host->as<P>();
    p.getControlParameter (P::mixIndex)->setParamValue (0.0f);
    p.getControlParameter (P::outIndex)->setParamValue (6.0f);
    auto ui = makeUI (p);
    gktest::EditorOnDesktop shown (*ui);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        // The buffer belongs to the audio thread alone; host and stop are the captured objects it
        // shares with the test.
        juce::AudioBuffer<float> block (2, 256);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.5f, 256);

            host->process (block);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 2; ++round)
    {
        // The blocks stay loud after the first click, so the second round passes only if the guard
        // trips anew and the alert appears again.
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ui->getFeedbackAlert().isVisible(); }));
        ui->getFeedbackAlert().mouseDown (gktest::mouseAt (ui->getFeedbackAlert(), { 10.0f, 10.0f }));
        // Holds even though the audio thread may already have tripped the guard again: no messages
        // are pumped between the click and this check, so no timer can bring the alert back yet.
        EXPECT_FALSE (ui->getFeedbackAlert().isVisible());
    }

    // The flag must be set before the join, or the loop would not end, and the thread must have
    // ended before the host it uses is destroyed.
    stop = true;
    audio.join();
    EXPECT_GT (p.getOutputLevel (0), 0.0f);
}

// Without a thumbnail link the picture is the media folder's one named after the preset (spaces
// dropped), in the first of its picture types found.
TEST_F (DeroVezodUITest, WithoutAThumbLinkThePictureIsTheMediaFoldersOneOfThePresetsName)
{
    gktest::LocalWebService service;
    service.useAsService();
    // The answer names the clip but has no thumb_link, which sends the panel to the media folder.
    service.answer ("/audioclip/get_audio_info/", "{\"id\": 42}");
    writePicture (mediaDirectory().getChildFile ("30").getChildFile ("DeroVezod").getChildFile ("BigHall.jpg"));

    P p;
    auto ui = makeUI (p);
    // "Big Hall" without its space is "BigHall", the name of the file written above. It must be
    // set before the refresh that starts the lookup.
    p.getPresetMetaData().setProperty ("preset_name", "Big Hall", nullptr);
    p.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 42, nullptr);
    ui->refreshUI();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return ui->spaceImage.getImage().getWidth() == 460; }));
    // The name of a downloaded picture is noted in the metadata; its absence shows that this one
    // came from the media folder.
    EXPECT_FALSE (p.getPresetMetaData().hasProperty ("thumb_fileName"));
}
