/*
 * Starts the preset scanner from a deck's menu against a local web service, then checks what it
 * uploads and what notices it shows. The fixture sets canned answers, the administrator list, a
 * user id and an empty scan folder; each test adds the email and the clips before it creates the
 * deck host. The work goes on after the menu call, so both tests pump until notices or requests
 * arrive before they check results.
 */
#include "web/ScannerPresetUploader.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "sampler/DeckTestHost.h"
#include "support/LocalWebService.h"
#include "support/NoticeRecorder.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    class ScannerPresetUploaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure here skips the test body, but TearDown still runs.
            ASSERT_TRUE (service.isRunning());
            service.useAsService();
            service.answer ("/audioclip/upload_audio/", R"({"id": 41})");
            service.answer ("/presets/upload_preset/", "{}");
            MySharedData::setAdministrators ({ "admin@example.org" });
            userData.setProperty ("id", 3, nullptr);
            folder.deleteRecursively();
            ASSERT_TRUE (folder.getChildFile ("Loops").createDirectory());
        }

        void TearDown() override
        {
            // The administrator list and userData outlive the fixture, so they are emptied for the
            // next test.
            folder.deleteRecursively();
            MySharedData::setAdministrators ({});
            userData.removeAllProperties (nullptr);
        }

        // Writes 0.1 s of stereo silence (4410 samples at 44100 Hz), so only the name can mark a
        // clip as a loop.
        static void writeWav (const juce::File& file)
        {
            juce::AudioBuffer<float> audio (2, 4410);
            audio.clear();
            ASSERT_TRUE (gktest::writeWavFile (file, audio, 44100.0));
        }

        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        gktest::LocalWebService service;
        gktest::NoticeRecorder notices;
        // Members are built in order of declaration: the scan folder is asked for after root
        // exists.
        juce::File folder { ScannerPresetUploader::getScanFolder() };
    };
} // namespace

TEST_F (ScannerPresetUploaderTest, UploadsEachClipOfTheFolderAndJudgesLoopsByName)
{
    // Capitals on purpose: the list holds the address in lower case, and the scan must still run.
    userData.setProperty ("email", "ADMIN@example.org", nullptr);
    writeWav (folder.getChildFile ("Kick Loop 1.wav"));
    writeWav (folder.getChildFile ("Loops").getChildFile ("snare.wav")); // in a "Loops" folder, not a loop
    writeWav (folder.getChildFile ("BIG KICK.WAV"));                      // an extension in capitals is still audio
    writeWav (folder.getChildFile ("skipped.flac"));

    gktest::DeckTestHost host;
    host.deck.loadMenuCallback (223);

    // Four notices are the least to expect: one "Uploading" for each of the three clips and one
    // "LOOP FOUND " for Kick Loop 1. The texts are awaited as well as the requests, since the
    // checks below read both.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().size() >= 4 && service.getRequests ("/audioclip/upload_audio/").size() == 3
                                                 && notices.get().joinIntoString ("|").contains ("Uploading snare")
                                                 && notices.get().joinIntoString ("|").contains ("Uploading BIG KICK"); }, 60000))
        << notices.get().joinIntoString ("|");

    const auto uploads = service.getRequests ("/audioclip/upload_audio/");
    juce::StringArray titles;

    for (const auto& u : uploads)
    {
        titles.add (u.value ("title"));
        EXPECT_EQ (u.value ("pack"), "Sample Player");
    }

    // Sorted because the test does not fix the order in which the folder is scanned.
    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "BIG KICK", "Kick Loop 1", "snare" }));

    const auto shown = notices.get();
    // indexOf compares whole entries, so the trailing space is part of the notice.
    const int loopNotice = shown.indexOf ("LOOP FOUND ");
    EXPECT_GE (loopNotice, 0);
    EXPECT_EQ (shown[loopNotice + 1], "Uploading Kick Loop 1");
    EXPECT_EQ (shown.indexOf ("LOOP FOUND ", false, loopNotice + 1), -1); // snare is no loop

    // each clip's preset was saved where it went and uploaded from there
    EXPECT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/presets/upload_preset/").size() == 3; }, 20000));
    const auto presets = presetDir().getChildFile (host.deck.getName()).findChildFiles (juce::File::findFiles, true, "*.fx");
    juce::StringArray names;

    for (const auto& f : presets)
        names.add (f.getFileName());

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "BIG KICK.fx", "Kick Loop 1.fx", "snare.fx" }));
}

TEST_F (ScannerPresetUploaderTest, OnlyAnAdministratorScans)
{
    userData.setProperty ("email", "someone@example.org", nullptr);
    writeWav (folder.getChildFile ("Kick.wav"));

    gktest::DeckTestHost host;
    host.deck.loadMenuCallback (223);

    // This notice marks the refusal; checking for missing uploads before it would prove nothing.
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().contains ("Not Logged in"); }, 20000));

    // Nothing is uploaded (the deck's own client may ask the service other things meanwhile).
    EXPECT_TRUE (service.getRequests ("/audioclip/upload_audio/").empty());
    EXPECT_TRUE (service.getRequests ("/presets/upload_preset/").empty());
}
