#include "effects/reverb/FIRImpulseFilter.h"
#include "effects/reverb/FIRImpulseFilterUI.h"

#include "core/globals.h"
#include "support/Artefacts.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/HostileAudio.h"
#include "support/ImpulseResponses.h"
#include "support/LocalWebService.h"
#include "support/NoticeRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    class ConvolutionProcessorTest : public gktest::DynamicsFixture
    {
    protected:
        std::unique_ptr<gktest::ProcessorTestHost> makeEngine (double rate, int block)
        {
            gktest::ProcessorTestHost::Options nested;
            nested.topLevel = false;
            auto host = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<ConvolutionProcessor>(), nested);
            host->prepare (rate, block);
            return host;
        }

        /** An engine prepared at rate that has been asked to load file. */
        std::unique_ptr<gktest::ProcessorTestHost> makeEngineLoading (const juce::File& file, double rate, int block)
        {
            auto host = makeEngine (rate, block);
            host->as<ConvolutionProcessor>().loadImpulseFromFile (file);
            return host;
        }

        static juce::File library (const juce::String& name)     { return ConvolutionProcessor::getLibraryFolder().getChildFile (name); }

        /** A scene tree with "file" and, when given, "preset_name". */
        static juce::ValueTree scene (const juce::String& file, const juce::String& presetName = {})
        {
            juce::ValueTree t ("Impulse_Tester");
            t.setProperty ("file", file, nullptr);

            if (presetName.isNotEmpty())
                t.setProperty ("preset_name", presetName, nullptr);

            return t;
        }

        /** A small response file at 48 kHz. */
        static juce::File writeResponse (const juce::File& f, int length = 64)
        {
            EXPECT_TRUE (gktest::writeFloatWav (f, gktest::makeResponse (2, length), 48000.0));
            return f;
        }
    };

    using FIRImpulseFilterUITest = gktest::DynamicsFixture;
} // namespace

//==============================================================================
// Once swapped in, the output is the input convolved with the trimmed, normalised response, per
// channel, aligned to the latency the engine reports, whatever the block split.
TEST_F (ConvolutionProcessorTest, OutputEqualsADirectConvolutionOnceTheResponseIsInUse)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, length = 300;

    const auto response = gktest::makeResponse (2, length, 9);
    const auto file = root.getRoot().getChildFile ("ir.wav");
    ASSERT_TRUE (gktest::writeFloatWav (file, response, rate));

    auto host = makeEngine (rate, block);
    auto& engine = host->as<ConvolutionProcessor>();
    EXPECT_EQ (engine.getResponseLength(), 1) << "JUCE's unit impulse until a file is loaded";

    engine.loadImpulseFromFile (file);
    EXPECT_EQ (engine.getImpulseFile(), file.getFullPathName());
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, engine, length, rate, block));

    const int latency = engine.getLatencySamples();
    const auto input = noise (2, 3000, 4, 0.5f);
    const auto output = host->processInBlocks (input, gktest::makeBlockSizes ({ rate, 0 }, input.getNumSamples(), 5));

    // The normalisation is that of JUCE's convolution: 0.125 / sqrt of the largest channel energy.
    double energy = 0.0;

    for (int c = 0; c < 2; ++c)
    {
        double e = 0.0;

        for (int i = 0; i < length; ++i)
            e += (double) response.getSample (c, i) * response.getSample (c, i);

        energy = juce::jmax (energy, e);
    }

    const double scale = 0.125 / std::sqrt (energy);
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < input.getNumSamples(); ++i)
        {
            double y = 0.0;

            for (int k = 0; k < length && k <= i - latency; ++k)
                y += scale * response.getSample (c, k) * input.getSample (c, i - latency - k);

            worst = juce::jmax (worst, std::abs ((float) y - output.getSample (c, i)));
        }

    EXPECT_LT (worst, 2.0e-5f);
    EXPECT_EQ (latency, 0) << "the default engine adds none, so none is reported";
}

// The 4 s cut follows the rate: preparing at a new rate reads the file again (here a 5 s file at
// 16 kHz, cut to 32000 samples for 8 kHz and resampled to 16000, then cut to 64000 at 16 kHz);
// preparing again at the same rate reads nothing.
TEST_F (ConvolutionProcessorTest, ANewRateReadsTheFileAgainWithTheCutOfThatRate)
{
    const auto file = root.getRoot().getChildFile ("long.wav");
    ASSERT_TRUE (gktest::writeFloatWav (file, gktest::makeResponse (1, 80000), 16000.0));

    auto host = makeEngineLoading (file, 8000.0, 512);
    auto& engine = host->as<ConvolutionProcessor>();
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, engine, 16000, 8000.0, 512));
    const int taken = engine.getNumResponsesTaken();

    host->prepare (8000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    host->process (block);
    EXPECT_FALSE (engine.isLoadPending());
    EXPECT_EQ (engine.getNumResponsesTaken(), taken);

    host->prepare (16000.0, 512);
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, engine, 64000, 16000.0, 512));
    EXPECT_EQ (engine.getNumResponsesTaken(), taken + 1);
}

// Files that do not decode or would stop the engine give a notice; the response in use and the
// remembered file stay. Among them a header whose frames JUCE's reader would loop over for ever
// (the engine could then never be closed), and a single NaN or infinite sample, which would turn
// the whole output into NaN.
TEST_F (ConvolutionProcessorTest, AFileThatDoesNotDecodeLeavesTheResponseInUse)
{
    gktest::NoticeRecorder notices;
    auto host = makeEngine (48000.0, 128);
    auto& engine = host->as<ConvolutionProcessor>();
    juce::AudioBuffer<float> block (2, 128);

    const auto good = writeResponse (root.getRoot().getChildFile ("good.wav"), 50);
    engine.loadImpulseFromFile (good);
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, engine, 50, 48000.0, 128));

    ASSERT_TRUE (root.getRoot().getChildFile ("bad.wav").replaceWithText ("RIFF this is no audio"));

    const auto endless = gktest::wavBytes (gktest::endlessFrameHeader());
    ASSERT_TRUE (root.getRoot().getChildFile ("frames.wav").replaceWithData (endless.getData(), endless.getSize()));

    auto withNaN = gktest::makeResponse (2, 600);
    withNaN.setSample (1, 300, std::numeric_limits<float>::quiet_NaN());
    auto withInfinity = gktest::makeResponse (1, 600);
    withInfinity.setSample (0, 599, std::numeric_limits<float>::infinity());
    ASSERT_TRUE (gktest::writeFloatWav (root.getRoot().getChildFile ("nan.wav"), withNaN, 48000.0));
    ASSERT_TRUE (gktest::writeFloatWav (root.getRoot().getChildFile ("inf.wav"), withInfinity, 48000.0));

    for (const juce::String name : { "bad.wav", "frames.wav", "nan.wav", "inf.wav" })
    {
        SCOPED_TRACE (name);
        engine.loadImpulseFromFile (root.getRoot().getChildFile (name));

        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! engine.isLoadPending(); }));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! notices.startingWith ("The impulse response \"" + name + "\"").isEmpty(); }));
        EXPECT_EQ (engine.getImpulseFile(), good.getFullPathName());

        block.clear();
        host->process (block);
        EXPECT_EQ (engine.getResponseLength(), 50);
    }

    engine.reset();
    EXPECT_TRUE (engine.getImpulseFile().isEmpty()) << "reset forgets the file";
    block.clear();
    host->process (block);
    EXPECT_EQ (engine.getResponseLength(), 50) << "and keeps the response";
}

// The cut counts the file's samples, so a file claiming a rate of 1 Hz would stretch 8000-fold
// on its way to 8 kHz: the response is bounded to 4 s at the engine's rate after the stretch.
TEST_F (ConvolutionProcessorTest, AFileOfAVeryLowRateIsBoundedAfterItsStretch)
{
    const auto file = root.getRoot().getChildFile ("slow.wav");
    ASSERT_TRUE (gktest::writeFloatWav (file, gktest::makeResponse (1, 200), 1.0));

    auto host = makeEngineLoading (file, 8000.0, 512);
    auto& engine = host->as<ConvolutionProcessor>();
    EXPECT_TRUE (gktest::runUntilResponseInUse (*host, engine, (int) (8000 * ConvolutionProcessor::maxResponseSeconds), 8000.0, 512));
}

// Loads, resets and scene saves on the message thread while an audio thread runs blocks: every
// response is taken up whole (the thread run proves the hand-over under ThreadSanitizer).
TEST_F (ConvolutionProcessorTest, ResponsesSwapAndResetAgainstARunningAudioThread)
{
    const juce::File files[] = { writeResponse (root.getRoot().getChildFile ("a.wav"), 900),
                                 writeResponse (root.getRoot().getChildFile ("b.wav"), 300) };
    auto host = makeEngine (48000.0, 256);
    auto& engine = host->as<ConvolutionProcessor>();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::Random random (2);

        while (! stop.load())
        {
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, random.nextInt (257));
            view.clear();
            host->process (view);
        }
    });

    for (int i = 0; i < 10; ++i)
    {
        const int taken = engine.getNumResponsesTaken();
        engine.loadImpulseFromFile (files[i % 2]);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return engine.getNumResponsesTaken() > taken; }));
        EXPECT_EQ (engine.getResponseLength(), i % 2 == 0 ? 900 : 300);

        juce::ValueTree saved ("Impulse_Tester");
        engine.saveScene (saved);
        EXPECT_EQ (saved.getProperty ("file").toString(), files[i % 2].getFullPathName());

        engine.clearHistory();
    }

    stop = true;
    audio.join();
}

//==============================================================================
TEST (ConvolutionScenePaths, WindowsPathsAreRewrittenCaseSensitively)
{
    const struct { const char* in; const char* out; } rows[] = {
        { "C:\\Users\\me\\hall.wav", "/Users/me/hall.wav" },
        { "C://Users//me//hall.wav", "/Users/me/hall.wav" },
        { "c:\\Users\\hall.wav", "c:/Users/hall.wav" },
        { "hall.wav", "hall.wav" },
        { "a\\\\b.wav", "a/b.wav" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (ConvolutionProcessor::normaliseScenePath (row.in), row.out) << row.in;
}

// What a scene's "file" (and "preset_name") may load: a bare name from the library, an absolute
// path only for a file chosen here; everything else loads nothing and searches nothing further.
TEST_F (ConvolutionProcessorTest, AScenePathLoadsOnlyLibraryNamesAndFilesChosenHere)
{
    const auto hall = writeResponse (library ("hall.wav"));
    const auto bigRoom = writeResponse (library ("Big_Room.wav"));
    const auto own = writeResponse (root.getRoot().getChildFile ("mine").getChildFile ("own.wav"));
    const auto foreign = writeResponse (root.getRoot().getChildFile ("elsewhere.wav"));
    ConvolutionProcessor::noteChosenFile (own);

    const struct { juce::String file, presetName; juce::File expected; } rows[] = {
        { "hall.wav", {}, hall },
        { "missing.wav", "Big Room", bigRoom },
        { own.getFullPathName(), {}, own },
        { foreign.getFullPathName(), {}, {} },              // a path a preset brought along
        { foreign.getFullPathName(), "Big Room", {} },      // and no search follows it
        { "../1/DeroVezod/hall.wav", {}, {} },
        { "..\\DeroVezod\\hall.wav", {}, {} },
        { "sub/hall.wav", "Big Room", {} },
        { "~/hall.wav", {}, {} },
        { "D:\\hall.wav", {}, {} },
        { "missing.wav", "../../Big Room", {} },
        { "", "Big Room", {} },
    };

    for (const auto& row : rows)
    {
        ConvolutionProcessor engine;
        engine.loadScene (scene (row.file, row.presetName));
        EXPECT_EQ (engine.getImpulseFile(), row.expected.getFullPathName()) << row.file << " / " << row.presetName;
    }

    // A bare name is saved back as its full path; a file deleted since is not saved.
    ConvolutionProcessor engine;
    engine.loadScene (scene ("hall.wav"));
    juce::ValueTree saved ("Impulse_Tester");
    engine.saveScene (saved);
    EXPECT_EQ (saved.getProperty ("file").toString(), hall.getFullPathName());

    ASSERT_TRUE (hall.deleteFile());
    juce::ValueTree afterDelete ("Impulse_Tester");
    engine.saveScene (afterDelete);
    EXPECT_FALSE (afterDelete.hasProperty ("file"));
}

//==============================================================================
// A name missing from the library is asked of the service (through the client's queue, from the
// message thread); the answer's download lands in its place and ends up as the response in use.
TEST_F (ConvolutionProcessorTest, TheLibraryLookUpEndsWithTheDownloadedResponseInUse)
{
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();

    juce::MemoryBlock wav;
    const auto source = writeResponse (root.getRoot().getChildFile ("served.wav"), 80);
    ASSERT_TRUE (source.loadFileAsData (wav));

    service.answer ("/audioclip/get_audio_info/",
                    "{\"download_link\": \"" + service.getBaseURL().toStdString() + "DeroVezod/Cave.wav\", "
                    "\"preview_link\": \"" + service.getBaseURL().toStdString() + "DeroVezod/Cave_p.mp3\"}");
    gktest::LocalWebService::Reply file (200, std::string ((const char*) wav.getData(), wav.getSize()), "audio/wav");
    service.answer ("/DeroVezod/Cave.wav", file);

    shared->userTree.setProperty ("email", "me@example.com", nullptr);

    auto host = makeEngine (48000.0, 256);
    auto& engine = host->as<ConvolutionProcessor>();
    engine.loadScene (scene ("Cave.wav", "Cave"));

    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/audioclip/get_audio_info/").empty(); }));
    const auto asked = service.getRequests ("/audioclip/get_audio_info/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].value ("pack"), "DeroVezod");
    EXPECT_EQ (asked[0].value ("file"), "Cave");
    EXPECT_EQ (asked[0].value ("email"), "me@example.com");

    const auto target = getLocalFileForDownload (juce::URL (service.getBaseURL() + "DeroVezod/Cave.wav"));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return engine.getImpulseFile() == target.getFullPathName(); }));
    EXPECT_TRUE (target.isAChildOf (downloadDirectory()));
    ASSERT_TRUE (gktest::runUntilResponseInUse (*host, engine, 80, 48000.0, 256));
    EXPECT_EQ (service.getRequests ("/DeroVezod/Cave_p.mp3").size(), 0u) << "the download link wins";
}

// Without a service address nothing leaves the machine; without a name nothing is asked.
TEST_F (ConvolutionProcessorTest, NothingIsSentWithoutABaseAddressOrAName)
{
    gktest::LocalWebService service;
    ConvolutionProcessor engine;

    engine.loadScene (scene ("Cave.wav", "Cave"));
    MessageThreadNotifier::dispatchPendingUpdates();
    EXPECT_EQ (engine.apiAdaptor.getNumQueuedRequests(), 0);
    EXPECT_FALSE (engine.apiAdaptor.isWorkerRunning());

    service.useAsService();
    juce::ValueTree nameless ("Impulse_Tester");
    nameless.setProperty ("file", "Cave.wav", nullptr);
    engine.loadScene (nameless);
    MessageThreadNotifier::dispatchPendingUpdates();
    EXPECT_EQ (engine.apiAdaptor.getNumQueuedRequests(), 0);
    EXPECT_TRUE (service.getRequests().empty());
}

// Answers that are not JSON, whose link climbs out of the downloads folder or points at another
// host download and load nothing.
TEST_F (ConvolutionProcessorTest, HostileAnswersLoadNothing)
{
    gktest::LocalWebService service;
    service.useAsService();
    const std::string base = service.getBaseURL().toStdString();

    const std::string answers[] = {
        "this is not json",
        "{\"download_link\": \"" + base + "DeroVezod/../../../evil.wav\"}",
        "{\"download_link\": \"" + base + "DeroVezod/%2e%2e/%2e%2e/evil.wav\"}",
        "{\"download_link\": \"http://other.example/DeroVezod/Cave.wav\"}",
        "{\"download_link\": \"\"}",
    };

    for (const auto& body : answers)
    {
        SCOPED_TRACE (body);
        service.clearRequests();
        service.answer ("/audioclip/get_audio_info/", gktest::LocalWebService::Reply (200, body, "application/json"));

        ConvolutionProcessor engine;
        engine.loadScene (scene ("Cave.wav", "Cave"));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/audioclip/get_audio_info/").empty(); }));
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! engine.isLookingUp(); }));

        EXPECT_EQ (engine.apiAdaptor.getNumActiveDownloads(), 0);
        EXPECT_TRUE (engine.getImpulseFile().isEmpty());

        for (const auto& r : service.getRequests())
            EXPECT_TRUE (r.path.rfind ("/audioclip/", 0) == 0 || r.path.rfind ("/registration/", 0) == 0) << r.path;
    }
}

//==============================================================================
TEST_F (FIRImpulseFilterUITest, ThePanelHoldsTheMixSliderAndTheStripAtItsBottom)
{
    ConvolutionProcessor engine;
    std::unique_ptr<juce::Component> ui (engine.createNativeUI());
    auto& panel = dynamic_cast<FIRImpulseFilterUI&> (*ui);

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
    ASSERT_EQ (panel.getNumSliders(), 1);
    EXPECT_EQ (panel.getSlider (0)->getBounds(), juce::Rectangle<int> (10, 10, 20, 100));
    EXPECT_EQ (panel.getHistogram().getBounds(), juce::Rectangle<int> (10, 48, 280, 70));

    gktest::EditorOnDesktop shown (panel);
    const auto picture = shown.snapshot();
    gktest::saveArtefact (picture, "FIRImpulseFilterUI.png");

    // The strip paints its outline only: its inside stays the panel's.
    EXPECT_NE (picture.getPixelAt (10, 48 + 35), picture.getPixelAt (150, 48 + 35));
}

TEST (IR_Histogram, HoverAndFocusBrightenAndWidthTurnsTheFarHue)
{
    const auto raised = juce::Colour::fromHSV (0.3f, 0.5f, 0.4f, 1.0f);
    const auto [near, far] = IR_Histogram::gradientColours (raised, 0, false, false);
    EXPECT_NEAR (near.getBrightness(), 0.2f, 1e-2f);
    EXPECT_NEAR (far.getHue(), 0.3f, 1e-2f);

    const auto turned = IR_Histogram::gradientColours (raised, 3750, false, false).second;
    EXPECT_NEAR (turned.getHue(), 0.55f, 1e-2f) << "a quarter turn at 3750 pixels";

    const auto hovered = IR_Histogram::gradientColours (raised, 0, true, false);
    EXPECT_NEAR (hovered.first.getBrightness(), 0.24f, 1e-2f);
    EXPECT_NEAR (hovered.second.getBrightness(), 0.5f, 1e-2f);

    const auto focused = IR_Histogram::gradientColours (raised, 0, true, true);
    EXPECT_NEAR (focused.first.getBrightness(), 0.336f, 1e-2f);
    EXPECT_NEAR (focused.second.getBrightness(), 0.75f, 1e-2f);

    // Below 8 x 8 nothing is drawn.
    IR_Histogram strip (nullptr);
    strip.setSize (7, 40);
    juce::Image image (juce::Image::ARGB, 7, 40, true);
    juce::Graphics g (image);
    strip.paint (g);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    juce::Image square (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g8 (square);
    strip.setSize (8, 8);
    strip.paint (g8);
    EXPECT_GT (square.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (square.getPixelAt (4, 4).getAlpha(), 0) << "the inside is not painted";
}
