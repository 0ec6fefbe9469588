/*
 * Checks the preview player from source to output. prepareToPlay() derives the size limits from
 * the device rate, loadFile() or a web fetch fills previewBuffer and starts playing, and
 * getNextAudioBlock() adds the buffer to the host's block from readPosition on. Some tests set
 * these fields by hand, others use WAV files written to a temporary folder or served locally. The
 * player is used by the message thread and the audio thread at once, with playLock between them.
 * API_Adaptor's base URL is static state that decides which addresses may be fetched, so it is set
 * before a call to play().
 */
#include "content/PreviewPlayer.h"
#include "web/API_Adaptor.h"

#include "core/InternalPlugin.h"

#include "support/LocalWebService.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestHost.h"
#include "support/RealtimeGuard.h"
#include "support/TempUserRoot.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** A player prepared at 44.1 kHz holding a preview of `length` samples of value 1. */
    void loadConstantPreview (AudioPlayer& player, int length)
    {
        // Skips loading and resampling, so a test reads back exactly 1. Playing is switched on
        // last, when the buffer and position are ready.
        player.prepareToPlay (512, 44100.0);
        player.previewBuffer.setSize (2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (player.previewBuffer.getWritePointer (c), 1.0f, length);
        player.readPosition = 0;
        player.playing = true;
    }
} // namespace

//==============================================================================
TEST (AudioPlayer, PrepareSizesThePreviewFromTheDeviceRate)
{
    // Before the first prepare, small fixed limits apply, in the same ratio of 1 to 10 as
    // afterwards.
    AudioPlayer player;
    EXPECT_EQ (player.maxPreviewSamples, 10000);
    EXPECT_EQ (player.downloadBudget, 100000);
    EXPECT_GT (player.formatManager.getNumKnownFormats(), 0);

    player.prepareToPlay (512, 44100.0);
    EXPECT_EQ (player.deviceRate, 44100);
    // Three seconds at the device rate, 3 * 44100, and a download budget of ten times that.
    EXPECT_EQ (player.maxPreviewSamples, 132300);
    EXPECT_EQ (player.downloadBudget, 1323000);
}

// Sends 1000 samples through blocks of 512, so the first block is full and the second holds the
// remaining 488. The preview is added to what the block contains, and the fade must act on the
// preview alone.
TEST (AudioPlayer, LastBlockFadesOutAndTheHostSignalKeepsItsLevel)
{
    AudioPlayer player;
    loadConstantPreview (player, 1000);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_EQ (block.getSample (1, 0), 1.0f);
    EXPECT_EQ (block.getSample (0, 511), 1.0f);
    EXPECT_EQ (player.readPosition, 512);

    // the second block holds the last 488 samples, fading from 1 toward 0 over 512
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 512);

    // The fade is spread over the block length, not over the samples left: at 256 the preview has
    // fallen to 1 - 256/512 = 0.5, and its last sample, 487, still has 25/512, about 0.049. From
    // 488 on only the host's 0.5 remains.
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.5f);
    EXPECT_FLOAT_EQ (block.getSample (0, 256), 0.5f + 0.5f);
    EXPECT_FLOAT_EQ (block.getSample (0, 487), 0.5f + (1.0f - 487.0f / 512.0f));
    EXPECT_EQ (block.getSample (0, 488), 0.5f);
    // Reaching the end stops the player and rewinds it, so it is ready to start from the top.
    EXPECT_FALSE (player.playing.load());
    EXPECT_EQ (player.readPosition, 0);
}

// Two extra threads are needed because a JUCE CriticalSection is re-entrant: a render call on the
// thread holding the lock would simply get it.
TEST (AudioPlayer, SkipsTheBlockWhileTheLockIsBusy)
{
    AudioPlayer player;
    loadConstantPreview (player, 1000);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    std::thread other ([&player, &block]
    {
        const juce::ScopedLock sl (player.playLock); // held by another thread: the audio side must not wait
        std::thread audio ([&player, &block] { player.getNextAudioBlock (juce::AudioSourceChannelInfo (block)); });
        // Joined while the lock is still held, so a render call that waited for the lock would
        // hang here.
        audio.join();
    });
    other.join();

    // The skipped block gets no preview and the position stays, so playback is delayed, not cut.
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (player.readPosition, 0);
}

//==============================================================================
namespace
{
    /** A 16-bit WAV of a sine: rate, channels and length as given. */
    juce::File writeWav (const juce::File& file, double rate, int channels, int numSamples)
    {
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> b (channels, numSamples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, 0.25f * std::sin ((float) i * 0.05f));

        // createOutputStream() appends to an existing file, so an old one has to go first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        // The writer takes over the stream only if it could be created. The stream is therefore
        // released after the null check, and otherwise still freed by its unique_ptr. The writer
        // is destroyed on return, which completes the WAV header before the caller reads the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (b, 0, numSamples);
        }

        return file;
    }

    class PreviewFiles : public ::testing::Test
    {
    protected:
        // Must be declared before folder, whose initialiser reads it.
        TempUserRoot root;
        juce::File folder { root.getRoot().getChildFile ("previews") };
    };
} // namespace

// The preview's length and channels for each source rate and channel count.
TEST_F (PreviewFiles, PreviewsAreResampledToTheDeviceRate)
{
    // The three-second limit is counted in source samples, before resampling: previewSamples = min
    // (sourceSamples, 3 * device) * device / source. For the second row that is min (140000,
    // 132300) * 2 = 264600.
    struct Row
    {
        double device, source;
        int channels, sourceSamples, previewSamples, previewChannels;
    };

    const Row rows[] {
        { 44100.0, 44100.0, 2, 441000, 132300, 2 },   // a 10 s file previews its first 3 s
        { 44100.0, 22050.0, 2, 140000, 264600, 2 },   // 6 s of source, twice as many samples
        { 48000.0, 96000.0, 2, 200000, 72000, 2 },    // 144000 source samples give 1.5 s
        { 44100.0, 44100.0, 1, 1000, 1000, 1 },       // mono at the device rate stays mono...
        { 44100.0, 22050.0, 1, 1000, 2000, 2 },       // ...and becomes two channels otherwise
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.source) + " Hz, " + juce::String (row.channels) + " channels");
        // A new player for each row, so neither the loaded path nor the limits carry over from the
        // last one.
        AudioPlayer player;
        player.prepareToPlay (512, row.device);
        const auto file = writeWav (folder.getChildFile (juce::String (row.source) + "-" + juce::String (row.channels) + ".wav"),
                                    row.source, row.channels, row.sourceSamples);
        // A local file loads within the call, so the results can be checked straight away without
        // pumping messages.
        player.loadFile (file);

        EXPECT_TRUE (player.playing.load());
        EXPECT_EQ (player.previewBuffer.getNumSamples(), row.previewSamples);
        ASSERT_EQ (player.previewBuffer.getNumChannels(), row.previewChannels);

        if (row.previewChannels == 2 && row.channels == 1)
        {
            // Resampled mono has the same signal on both sides; comparing every 97th sample covers
            // the whole length cheaply.
            for (int i = 0; i < row.previewSamples; i += 97)
                EXPECT_EQ (player.previewBuffer.getSample (0, i), player.previewBuffer.getSample (1, i));
        }

        if (row.channels == 1 && row.previewChannels == 1)
        {
            // a mono preview plays on every output channel
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            EXPECT_EQ (block.getSample (1, 40), player.previewBuffer.getSample (0, 40));
        }
    }
}

// Follows loadedPath through its life: set by a load, kept by the first unload(), cleared by the
// second. While it is set, loading the same file again has no effect.
TEST_F (PreviewFiles, TheSameFileIsNotReadTwiceAndUnloadStopsThenForgets)
{
    AudioPlayer player;
    const auto file = writeWav (folder.getChildFile ("a.wav"), 44100.0, 2, 4000);

    player.loadFile (file);
    // The attempt must not count as loaded either, or the same call after prepareToPlay() would be
    // ignored.
    EXPECT_FALSE (player.playing.load()) << "nothing before the first prepare";

    player.prepareToPlay (512, 44100.0);
    player.loadFile (file);
    ASSERT_TRUE (player.playing.load());
    // A hand-set position serves as a marker: had the second load done anything, it would no
    // longer be 600.
    player.readPosition = 600;
    player.loadFile (file);
    EXPECT_EQ (player.readPosition.load(), 600) << "the loaded file does not restart";

    // The first call only stops playback, and the second, with the player already stopped, forgets
    // the path. To empty the player whatever its state, call it twice.
    player.unload();
    EXPECT_FALSE (player.playing.load());
    EXPECT_EQ (player.loadedPath, file.getFullPathName());
    player.unload();
    EXPECT_TRUE (player.loadedPath.isEmpty());
    player.loadFile (file);
    EXPECT_TRUE (player.playing.load()) << "forgotten, it loads again";

    // the browser's preview restarts a loaded path and unloads anything else
    player.readPosition = 900;
    // The path is still loaded, so this goes back from 900 to 0 without a new load.
    player.previewFile (file.getFullPathName());
    EXPECT_EQ (player.readPosition.load(), 0);
    EXPECT_TRUE (player.playing.load());
    // Unlike a single unload(), this stops and forgets in one call.
    player.previewFile ("relative/path.wav");
    EXPECT_FALSE (player.playing.load());
    EXPECT_TRUE (player.loadedPath.isEmpty());

    // a file no format reads is forgotten, so it can be tried again
    const auto junk = folder.getChildFile ("b.wav");
    junk.replaceWithText ("not audio");
    player.loadFile (junk);
    EXPECT_FALSE (player.playing.load());
    EXPECT_TRUE (player.loadedPath.isEmpty());
}

// Only the web service's own host is fetched from; the bytes decode with the first format that
// takes them.
TEST_F (PreviewFiles, OnlyTheServicesHostIsFetchedAndBytesDecode)
{
    AudioPlayer player;
    player.prepareToPlay (512, 44100.0);

    // With no base URL set there is no host to compare with, so even a well-formed address is
    // refused.
    API_Adaptor::setBaseURL ({});
    EXPECT_FALSE (player.play (juce::URL ("http://127.0.0.1:9/p.mp3")));

    API_Adaptor::setBaseURL ("http://127.0.0.1:9/");
    // The first three each differ from the base URL in one part, namely host, scheme and port; a
    // file address and an empty one follow. play() reports the refusal at once through its result.
    for (const auto* url : { "http://elsewhere.example/p.mp3", "https://127.0.0.1:9/p.mp3", "http://127.0.0.1:10/p.mp3",
                             "file:///etc/passwd", "" })
    {
        EXPECT_FALSE (player.play (juce::URL (url))) << url;
        EXPECT_FALSE (player.playing.load()) << url;
    }

    // The accepted case is asked of isFetchable() and not of play(), so no fetch is started.
    EXPECT_TRUE (AudioPlayer::isFetchable (juce::URL ("http://127.0.0.1:9/media/p.mp3")));
    API_Adaptor::setBaseURL ({});

    juce::MemoryBlock wav;
    writeWav (folder.getChildFile ("c.wav"), 22050.0, 1, 500).loadFileAsData (wav);
    auto reader = player.makeReaderFor (wav);
    ASSERT_NE (reader, nullptr);
    // 500 samples at 22050 Hz become 1000 at 44100 Hz, well below the limit of 132300 passed in.
    EXPECT_EQ (AudioPlayer::readPreview (*reader, 44100, 132300).getNumSamples(), 1000);
    // Data that no registered format accepts gives a null reader, so callers have to test for it.
    EXPECT_EQ (player.makeReaderFor (juce::MemoryBlock ("junk", 4)), nullptr);
}

// A web preview is fetched from the service and played; an answer that sends the player to another
// host is not followed.
TEST_F (PreviewFiles, AServicePreviewIsFetchedAndPlayedButNotRedirectedAway)
{
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    service.useAsService();

    juce::MemoryBlock wav;
    writeWav (folder.getChildFile ("w.wav"), 44100.0, 2, 4000).loadFileAsData (wav);
    // The length is passed explicitly because WAV data contains zero bytes, at which a plain C
    // string would end.
    service.answer ("/media/p.wav", gktest::LocalWebService::Reply (200, std::string ((const char*) wav.getData(), wav.getSize()),
                                                                    "audio/wav"));
    // The same server and port under another host name. If the player followed this redirect, the
    // request would arrive here and show up in the count at the end.
    const auto elsewhere = "http://localhost:" + std::to_string (service.getPort()) + "/media/p.wav";
    service.answer ("/media/moved.wav", gktest::LocalWebService::Reply::redirect (302, elsewhere));

    AudioPlayer player;
    player.prepareToPlay (512, 44100.0);
    const auto url = juce::URL (service.getBaseURL() + "media/p.wav");

    ASSERT_TRUE (player.play (url));
    // play() returning true means only that the fetch has begun; the buffer is filled later, while
    // messages are pumped.
    ASSERT_TRUE (gktest::pumpUntil ([&player] { return player.playing.load(); }, 20000));
    EXPECT_EQ (player.previewBuffer.getNumSamples(), 4000);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    // The sine in the file peaks at 0.25, so a level above 0.1 shows that real audio arrived.
    EXPECT_GT (block.getMagnitude (0, 512), 0.1f);

    // the redirect is fetched, but its target is not; the next preview shows the fetch is over
    ASSERT_TRUE (player.play (juce::URL (service.getBaseURL() + "media/moved.wav")));
    ASSERT_TRUE (gktest::pumpUntil ([&service] { return service.getRequests ("/media/moved.wav").size() == 1; }, 20000));
    ASSERT_TRUE (player.play (url));
    ASSERT_TRUE (gktest::pumpUntil ([&player] { return player.playing.load(); }, 20000));
    // One request for each direct play() of this address; a followed redirect would make it three.
    EXPECT_EQ (service.getRequests ("/media/p.wav").size(), 2u);
}

//==============================================================================
// Mixed into a top-level processor's blocks, a running preview neither allocates nor waits, over
// the whole set-up matrix.
TEST_F (PreviewFiles, APreviewInTheBlockFrameNeitherAllocatesNorWaits)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into sanitizer builds";

    // 80000 samples at 22050 Hz last about 3.6 s, longer than the two half-second passes below, so
    // the preview is still sounding in the measured one.
    const auto file = writeWav (folder.getChildFile ("long.wav"), 22050.0, 1, 80000);

    for (const auto& setup : gktest::getTestSetups())
    {
        SCOPED_TRACE (setup.describe().toStdString());
        gktest::ProcessorTestHost host (std::make_unique<gktest::TestProcessor>());
        ASSERT_TRUE (host.waitUntilIdle());
        // A setup without a positive block size has no fixed one, so the host is prepared for up
        // to 1024 samples.
        const int maxBlock = setup.blockSize > 0 ? setup.blockSize : 1024;
        host.prepare (setup.sampleRate, maxBlock);

        auto* player = host.processor().sharedData->getPreviewPlayer();
        // The player comes from shared data, so it is stopped and made to forget its path.
        // Otherwise a file still loaded would be kept instead of being resampled for this setup's
        // rate.
        player->unload();
        player->unload();
        player->loadFile (file);
        ASSERT_TRUE (player->playing.load());

        const int n = (int) setup.sampleRate / 2;
        juce::AudioBuffer<float> input (2, n);
        input.clear();
        std::atomic<bool> done { false };
        juce::AudioBuffer<float> output;

        std::thread audio ([&]
        {
            // A warm-up with the extreme sizes, including blocks of 1 and 0 samples. The counters
            // are reset after it, so only the second pass is measured.
            host.processInBlocks (input, { maxBlock, 1, 0, maxBlock });
            gktest::RealtimeGuard::reset();
            output = host.processInBlocks (input, gktest::makeBlockSizes (setup, n, 5));
            done = true;
        });

        // This thread keeps handling messages while the audio thread renders. The output is read
        // only after the join, when the other thread has finished writing it.
        EXPECT_TRUE (gktest::pumpUntil ([&] { return done.load(); }, 120000));

        audio.join();
        const auto counts = gktest::RealtimeGuard::getCounts();
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << "\n" << gktest::RealtimeGuard::describeOffenders();
        EXPECT_GT (output.getMagnitude (0, 0, n), 0.0f) << "the preview was heard";

        // One failing setup is enough; the remaining ones would mostly repeat the same report.
        if (! counts.isClean())
            break;
    }
}

// Previews are loaded, played, restarted and unloaded on the message thread while the audio
// thread renders; a web preview's fetch runs on its own thread meanwhile.
TEST_F (PreviewFiles, LoadingAndUnloadingWhileTheAudioThreadRenders)
{
    AudioPlayer player;
    player.prepareToPlay (256, 44100.0);
    // The files differ in rate and channel count, so alternating between them changes the buffer's
    // layout and takes both the direct and the resampling path.
    const juce::File files[] { writeWav (folder.getChildFile ("s1.wav"), 44100.0, 2, 3000),
                               writeWav (folder.getChildFile ("s2.wav"), 22050.0, 1, 2000) };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // Renders without pause to overlap with as many loads and unloads as possible. The counter
    // lets the main thread see that blocks still get through.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);

        while (! stop)
        {
            block.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            ++blocks;
        }
    });

    API_Adaptor::setBaseURL ("http://127.0.0.1:9/"); // nothing listens there: the fetch fails

    for (int round = 0; round < 200; ++round)
    {
        // One file is loaded and the other previewed. The previewed path is not the loaded one, so
        // previewFile() takes its unloading branch in each round.
        player.loadFile (files[round % 2]);
        player.previewFile (files[(round + 1) % 2].getFullPathName());

        // Starts a fetch in rounds 0, 25, 50 and so on up to 175, eight in all.
        if (round % 25 == 0)
            player.play (juce::URL ("http://127.0.0.1:9/media/p" + juce::String (round) + ".wav"));

        player.unload();
        player.unload();
        // Writes the position from this thread while the audio thread may be using it.
        player.readPosition = round;
        gktest::pumpFor (1); // only lets the fetches' messages interleave with the next round
    }

    // The samples are not checked. What counts is that more than ten further blocks pass after the
    // last round, so the audio thread is not stuck on a lock.
    const int before = blocks;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks > before + 10; }, 20000));
    stop = true;
    // The thread refers to the player and the counters on this stack, so it must end before they
    // go.
    audio.join();
    API_Adaptor::setBaseURL ({});
}
