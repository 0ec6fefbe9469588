#include "sampler/AudioClip.h"
#include "core/CheckedAudioFormats.h"

#include "core/globals.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"
#include "support/RealtimeGuard.h"
#include "support/ShortWrites.h"
#include "support/Spectrum.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    constexpr double deckRate = 48000.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    using Generator = std::function<float (int channel, int sample)>;

    /** Sines: 1 kHz on the left, 2 kHz on the right (mono files get the left one). */
    Generator sines (double rate, float amplitude = 0.5f)
    {
        return [rate, amplitude] (int c, int i)
        {
            return amplitude * (float) std::sin (twoPi * (c == 0 ? 1000.0 : 2000.0) * i / rate);
        };
    }

    /** Writes a file with a JUCE writer of the given format. */
    void writeAudio (juce::AudioFormat& format, const juce::File& f, int channels, double rate, int n,
                     const Generator& value, int bits = 16, int quality = 0)
    {
        juce::AudioBuffer<float> b (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, value (c, i));

        f.deleteFile();
        auto stream = f.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels,
                                                                                 bits, {}, quality));
        ASSERT_NE (writer, nullptr) << f.getFullPathName();
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, n));
    }

    void writeWav (const juce::File& f, int channels, double rate, int n, const Generator& value, int bits = 32)
    {
        juce::WavAudioFormat wav;
        writeAudio (wav, f, channels, rate, n, value, bits);
    }

    /** A stream of MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, joint stereo) whose side
        information is all zero: every granule is empty, so each frame decodes to 1152 samples of
        silence. No MP3 encoder is at hand; this still takes the file through JUCE's MP3 reader. */
    void writeSilentMp3 (const juce::File& f, int frames)
    {
        juce::MemoryBlock data;
        constexpr int frameBytes = 417; // 144 * 128000 / 44100, no padding

        for (int k = 0; k < frames; ++k)
        {
            juce::MemoryBlock frame ((size_t) frameBytes, true);
            auto* bytes = static_cast<juce::uint8*> (frame.getData());
            bytes[0] = 0xff;
            bytes[1] = 0xfb;
            bytes[2] = 0x90;
            bytes[3] = 0x40;
            data.append (frame.getData(), frame.getSize());
        }

        ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
    }

    struct AudioClipTest : public ::testing::Test
    {
        AudioClipTest()
        {
            folder = root.getRoot().getChildFile ("clips");
            folder.createDirectory();
            clip.setSampleRate (deckRate);
            clip.addChangeListener (&changes);
        }

        ~AudioClipTest() override    { clip.removeChangeListener (&changes); }

        /** Loads and waits for the loader and its change message. */
        void loadAndWait (const juce::File& f)
        {
            const int before = changes.count;
            clip.loadFileToClip (f);
            ASSERT_TRUE (gktest::pumpUntil ([&] { return ! clip.isLoading() && changes.count > before; }, 20000))
                << f.getFullPathName();
        }

        int length()
        {
            const juce::ScopedLock sl (clip.getLock());
            return clip.getBuffer().getNumSamples();
        }

        float sample (int channel, int i)
        {
            const juce::ScopedLock sl (clip.getLock());
            return clip.getBuffer().getSample (channel, i);
        }

        float peak()
        {
            const juce::ScopedLock sl (clip.getLock());
            return clip.getBuffer().getMagnitude (0, clip.getBuffer().getNumSamples());
        }

        struct Counter : public juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override    { ++count; }
            int count = 0;
        };

        TempUserRoot root;
        juce::File folder;
        Counter changes;
        AudioClip clip;
    };
} // namespace

//==============================================================================
TEST_F (AudioClipTest, LoadsEveryFormatToStereoAtTheDeckRate)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioFormat>()> format;
        int channels;
        double rate;
        int bits, quality;
    };

    const Case cases[] = {
        { "mono.wav",    [] { return std::make_unique<juce::WavAudioFormat>(); },       1, 44100.0, 16, 0 },
        { "stereo.wav",  [] { return std::make_unique<juce::WavAudioFormat>(); },       2, 96000.0, 24, 0 },
        { "stereo.aiff", [] { return std::make_unique<juce::AiffAudioFormat>(); },      2, 44100.0, 16, 0 },
        { "mono.flac",   [] { return std::make_unique<juce::FlacAudioFormat>(); },      1, 22050.0, 16, 0 },
        { "stereo.flac", [] { return std::make_unique<juce::FlacAudioFormat>(); },      2, 48000.0, 24, 0 },
        { "stereo.ogg",  [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, 2, 44100.0, 16, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = (int) c.rate / 2; // half a second
        const auto f = folder.getChildFile (c.name);
        auto format = c.format();
        writeAudio (*format, f, c.channels, c.rate, n, sines (c.rate), c.bits, c.quality);
        loadAndWait (f);

        EXPECT_EQ (clip.getFile(), f);
        EXPECT_EQ (length(), (int) std::ceil (deckRate * n / c.rate));

        // Under a minute: normalised to a peak of 0.707.
        EXPECT_NEAR (peak(), 0.707f, 0.02f);

        // The tones keep their pitch at the new rate; mono gives two equal channels.
        const juce::ScopedLock sl (clip.getLock());
        const auto& b = clip.getBuffer();
        const int order = 13;
        const double binHz = deckRate / (1 << order);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double want = (ch == 1 && c.channels == 2) ? 2000.0 : 1000.0;
            const auto power = gktest::powerSpectrum (b.getReadPointer (ch, 4000), order);
            EXPECT_NEAR (gktest::peakBin (power) * binHz, want, 2 * binHz) << "channel " << ch;
        }

        if (c.channels == 1)
        {
            for (int i = 0; i < b.getNumSamples(); i += 97)
                ASSERT_EQ (b.getSample (0, i), b.getSample (1, i)) << i;
        }
    }
}

TEST_F (AudioClipTest, ReadsMp3)
{
    const auto f = folder.getChildFile ("silence.mp3");
    writeSilentMp3 (f, 40);
    loadAndWait (f);

    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    EXPECT_EQ (clip.getFile(), f);
    EXPECT_GT (reader->lengthInSamples, 0);
    EXPECT_EQ (length(), (int) std::ceil (deckRate * (double) reader->lengthInSamples / 44100.0));
    EXPECT_EQ (peak(), 0.0f);
}

TEST_F (AudioClipTest, NormalisesByTheLargestExcursionUnderAMinute)
{
    constexpr double rate = 8000.0;
    clip.setSampleRate (rate);

    struct Case
    {
        const char* name;
        double seconds;
        float high, low;   // the clip's largest and smallest sample
        float expectedPeak;
    };

    const Case cases[] = {
        { "half.wav",     30.0, 0.5f,   -0.1f,  0.707f },
        { "quiet.wav",    30.0, 0.005f, -0.004f, 0.005f }, // a gain of 141 is not applied
        { "long.wav",     61.0, 0.5f,   -0.1f,  0.5f },
        { "negative.wav", 30.0, 0.01f,  -0.9f,  0.707f }, // the negative excursion decides
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = (int) (c.seconds * rate);
        const auto f = folder.getChildFile (c.name);
        writeWav (f, 1, rate, n, [&] (int, int i) { return i == 100 ? c.high : (i == 200 ? c.low : 0.0f); });
        loadAndWait (f);

        ASSERT_EQ (length(), n);
        EXPECT_NEAR (peak(), c.expectedPeak, 1.0e-4f);
        EXPECT_LE (peak(), 1.0f);
    }
}

TEST_F (AudioClipTest, UnreadableFilesKeepThePreviousClipAndTellTheUser)
{
    gktest::NoticeRecorder notices;
    const auto good = folder.getChildFile ("good.wav");
    writeWav (good, 2, deckRate, 4800, sines (deckRate));
    loadAndWait (good);
    const int goodLength = length();

    juce::MemoryBlock header;
    good.loadFileAsData (header);

    juce::Random random (7);
    juce::MemoryBlock noise (5000);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };

    const Case cases[] = {
        { "corrupt.wav",   noise },
        { "truncated.wav", juce::MemoryBlock (header.getData(), 30) },   // cut inside its header
        { "notes.txt",     juce::MemoryBlock ("just some text", 14) },
        { "empty.flac",    juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        notices.clear();
        const auto f = folder.getChildFile (c.name);
        ASSERT_TRUE (c.data.isEmpty() ? f.create().wasOk() : f.replaceWithData (c.data.getData(), c.data.getSize()));
        loadAndWait (f);

        EXPECT_EQ (clip.getFile(), good);
        EXPECT_EQ (length(), goodLength);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().size() == 1; }));
        EXPECT_EQ (notices.get()[0], "Could not load " + f.getFileName());
    }

    // Cut inside its samples: what is there loads, the rest is silence.
    const auto cut = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (header.getData(), header.getSize() / 2));
    loadAndWait (cut);
    EXPECT_EQ (clip.getFile(), cut);
    EXPECT_EQ (length(), goodLength);
    EXPECT_EQ (sample (0, goodLength - 1), 0.0f);
}

TEST_F (AudioClipTest, FileTooLongForMemoryIsRefusedWithANotice)
{
    gktest::NoticeRecorder notices;

    // A WAV header claiming four thousand million 8-bit samples.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (-1);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);       // PCM
    out.writeShort (1);       // mono
    out.writeInt (44100);
    out.writeInt (44100);
    out.writeShort (1);
    out.writeShort (8);
    out.write ("data", 4);
    out.writeInt ((int) 0xfffffff0u);
    out.writeRepeatedByte (128, 1000);

    const auto f = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
    loadAndWait (f);

    EXPECT_EQ (length(), 0);
    EXPECT_EQ (clip.getFile(), juce::File());
    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.get().size() == 1; }));
    EXPECT_EQ (notices.get()[0], "huge.wav is too long to load");
}

TEST_F (AudioClipTest, SameFileMissingFileAndFolder)
{
    const auto f = folder.getChildFile ("Kick.wav");
    writeWav (f, 1, deckRate, 1000, sines (deckRate));
    loadAndWait (f);
    const int before = changes.count;

    // The same path in other letter case reloads nothing.
    clip.loadFileToClip (folder.getChildFile ("kick.WAV"));
    EXPECT_FALSE (clip.isLoading());
    ASSERT_TRUE (gktest::settleNotices()); // a change message would have come by now
    EXPECT_EQ (changes.count, before);

    // A missing file or a folder empties the clip.
    for (const auto& other : { folder.getChildFile ("missing.wav"), folder })
    {
        const int count = changes.count;
        clip.loadFileToClip (other);
        EXPECT_EQ (length(), 0);
        EXPECT_EQ (clip.getFile(), juce::File());
        EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.count > count; }));
        loadAndWait (f);
    }
}

TEST_F (AudioClipTest, DeletesStorePreviewsOnlyInTheDownloadsFolder)
{
    struct Case
    {
        juce::File dir;
        bool previewDeleted;
    };

    const Case cases[] = {
        { downloadDirectory().getChildFile ("API"), true },
        { folder, false },   // a user's own "_p.mp3" stays
    };

    for (const auto& c : cases)
    {
        c.dir.createDirectory();
        const auto full = c.dir.getChildFile ("kick.wav");
        const auto preview = c.dir.getChildFile ("kick_p.mp3");
        writeWav (full, 1, deckRate, 1000, sines (deckRate));
        ASSERT_TRUE (preview.replaceWithText ("preview"));

        loadAndWait (full);
        EXPECT_EQ (! preview.existsAsFile(), c.previewDeleted) << c.dir.getFullPathName();
    }
}

TEST_F (AudioClipTest, NewerRequestRestartsTheLoader)
{
    // A long load (resampled) and a short one: whichever is asked for last is what stays.
    const auto longFile = folder.getChildFile ("long.wav");
    const auto shortFile = folder.getChildFile ("short.wav");
    writeWav (longFile, 2, 44100.0, 44100 * 20, sines (44100.0));
    writeWav (shortFile, 2, deckRate, 1000, sines (deckRate));

    // The pause lets the loader take up the long file first (decoding and resampling it takes
    // far longer); without it the test would only show the queue. Either way the last asked for
    // must stay, so the pause only makes the restart likely: nothing checked waits for it.
    clip.loadFileToClip (longFile);
    juce::Thread::sleep (30);
    clip.loadFileToClip (shortFile);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! clip.isLoading(); }, 20000));
    EXPECT_EQ (clip.getFile(), shortFile);
    EXPECT_EQ (length(), 1000);

    // Loading the long file again is not skipped as "the same file".
    loadAndWait (longFile);
    EXPECT_EQ (clip.getFile(), longFile);
    EXPECT_EQ (length(), (int) std::ceil (deckRate * 20.0));
}

TEST_F (AudioClipTest, AudioSideReadsWhileLoadsAndClearsRun)
{
    // Requests from the message thread race the loader, while an audio thread reads through
    // try-locks alone: a load decodes aside and swaps its result in under the lock, so holding
    // the lock is enough even while a load runs (ThreadSanitizer).
    const juce::File files[] = { folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav") };
    writeWav (files[0], 2, 44100.0, 30000, sines (44100.0));
    writeWav (files[1], 1, deckRate, 20000, sines (deckRate));

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };

    std::thread audio ([&]
    {
        while (! done.load())
        {
            const juce::ScopedTryLock stl (clip.getLock());

            if (stl.isLocked())
            {
                const auto& b = clip.getBuffer();

                if (b.getNumSamples() > 0)
                    reads += b.getSample (0, b.getNumSamples() - 1) > 2.0f ? 0 : 1;
            }

            clip.rebuildCacheRegion (0, 512);
        }
    });

    for (int k = 0; k < 40; ++k)
    {
        clip.loadFileToClip (files[k % 2]);

        if (k % 7 == 3)
            clip.clear();

        gktest::pumpFor (1); // the loader's results land between the requests: only the interleaving varies
    }

    clip.loadFileToClip (files[0]);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return ! clip.isLoading(); }, 20000));

    // On a loaded machine the reader may not have run while the clip held audio: the last clip
    // stays, so it gets its turn.
    EXPECT_TRUE (gktest::pumpUntil ([&] { return reads.load() > 0; }, 20000));
    done = true;
    audio.join();

    EXPECT_EQ (clip.getFile(), files[0]);
    EXPECT_EQ (length(), (int) std::ceil (deckRate * 30000 / 44100.0));
}

TEST_F (AudioClipTest, RegionRefreshOnTheAudioThreadOnlyTryLocks)
{
    if (! gktest::RealtimeGuard::isActive())
        GTEST_SKIP() << "the guard is not built into this binary";

    const auto f = folder.getChildFile ("take.wav");
    writeWav (f, 2, deckRate, 4096, sines (deckRate));
    loadAndWait (f);
    clip.buildCachedArray (512.0f);

    gktest::RealtimeGuard::reset();

    {
        const gktest::RealtimeGuard::ScopedAudioThread audioThread;
        clip.rebuildCacheRegion (1000, 1500);
    }

    const auto counts = gktest::RealtimeGuard::getCounts();
    EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
}

//==============================================================================
TEST_F (AudioClipTest, SavesInTheFormatItsExtensionNames)
{
    const auto source = folder.getChildFile ("source.wav");
    writeWav (source, 2, deckRate, 3000, sines (deckRate, 0.25f));
    loadAndWait (source);

    struct Case
    {
        const char* name;
        const char* formatName;
        int bits;
        bool floating;
    };

    const Case cases[] = {
        { "take.wav",  "WAV file",  32, true },
        { "take.WAV",  "WAV file",  32, true },
        { "take.aif",  "AIFF file", 24, false },
        { "take.AIFF", "AIFF file", 24, false },
        { "take.flac", "FLAC file", 24, false },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = folder.getChildFile ("out").getChildFile (c.name);
        ASSERT_TRUE (clip.saveClipToFile (f));
        EXPECT_EQ (clip.getFile(), f);

        // Read by content, whatever the extension says.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (f)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.floating);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, deckRate);
        EXPECT_EQ (reader->lengthInSamples, 3000);

        juce::AudioBuffer<float> back (2, 3000);
        reader->read (&back, 0, 3000, 0, true, true);
        EXPECT_NEAR (back.getSample (1, 2999), sample (1, 2999), 1.0e-5f);
    }

    // Each written in place of its temporary file, which is gone.
    EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases));
}

TEST_F (AudioClipTest, FailedSaveLeavesTheOldFileAlone)
{
    const auto source = folder.getChildFile ("source.wav");
    writeWav (source, 2, deckRate, 3000, sines (deckRate));
    loadAndWait (source);

    const auto target = folder.getChildFile ("keep.flac");
    ASSERT_TRUE (target.replaceWithText ("old contents"));

    // FLAC cannot be written at a megahertz: no writer, and the old file stays as it was.
    clip.setSampleRate (1.0e6);
    EXPECT_FALSE (clip.saveClipToFile (target));
    EXPECT_EQ (target.loadFileAsString(), "old contents");
    EXPECT_EQ (clip.getFile(), source);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// On a full disk (a file-size limit anywhere inside the new file, its last bytes too) the old
// file stays and the save fails; the clip keeps its file.
TEST_F (AudioClipTest, AFullDiskKeepsTheOldFileAndFails)
{
    const auto source = folder.getChildFile ("source.wav");
    writeWav (source, 2, deckRate, 3000, sines (deckRate));
    loadAndWait (source);

    for (const auto* name : { "take.wav", "take.flac" })
    {
        const auto target = folder.getChildFile (name);
        ASSERT_TRUE (target.replaceWithText ("old take"));
        ASSERT_TRUE (clip.saveClipToFile (folder.getChildFile ("whole").withFileExtension (target.getFileExtension())));
        const auto whole = (rlim_t) folder.getChildFile ("whole").withFileExtension (target.getFileExtension()).getSize();

        for (const rlim_t limit : { (rlim_t) 100, whole / 2, whole - 100 })
        {
            EXPECT_FALSE (gktest::runWithFileSizeLimit (limit, [&] { return clip.saveClipToFile (target); })) << name << " " << limit;
            EXPECT_EQ (target.loadFileAsString(), "old take") << name << " " << limit;
        }
    }

    EXPECT_EQ (clip.getFile().getFileName(), "whole.flac");
}

//==============================================================================
TEST_F (AudioClipTest, OverviewHoldsTheRmsOfEachBlock)
{
    const auto f = folder.getChildFile ("thousand.wav");
    writeWav (f, 2, deckRate, 1000, [] (int c, int i) { return c == 0 ? (i < 512 ? 0.5f : 0.25f) : (i < 512 ? -0.1f : 0.2f); });
    loadAndWait (f);

    const auto rms = [&] (int channel, int start, int count)
    {
        double sum = 0.0;

        for (int i = start; i < start + count; ++i)
            sum += (double) sample (channel, i) * sample (channel, i);

        return (float) std::sqrt (sum / count);
    };

    clip.buildCachedArray (512.0f);
    EXPECT_EQ (clip.getCacheBlockSize(), 512.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto cache = clip.getCache (channel);
        ASSERT_EQ (cache.size(), 2);
        EXPECT_NEAR (cache[0], rms (channel, 0, 512), 1.0e-5f);
        EXPECT_NEAR (cache[1], rms (channel, 512, 488), 1.0e-5f);
    }

    // Without an overview a region refresh sets blocks of 512; a short region refreshes only the
    // block it starts in.
    AudioClip fresh;
    fresh.setSampleRate (deckRate);
    fresh.loadFileToClip (f);
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! fresh.isLoading(); }));
    fresh.rebuildCacheRegion (500, 100);
    EXPECT_EQ (fresh.getCacheBlockSize(), 512.0f);
    ASSERT_EQ (fresh.getCache (0).size(), 1);
    EXPECT_NEAR (fresh.getCache (0)[0], rms (0, 0, 512), 1.0e-5f);
}

// A loop's close shapes a copy of the recording outside the clip lock (a view drawing the clip or
// the audio thread's try-locks get it meanwhile), then hands over the first `length` samples of
// the shaped copy with their overview, in storage of the clip's own.
TEST_F (AudioClipTest, ARecordingClosesOnACopyOutsideTheClipLock)
{
    constexpr int recorded = 3000, span = 2500, loop = 1000;
    const auto input = [] (int c, int i) { return (c == 0 ? 1.0f : -1.0f) * (float) i / (float) recorded; };

    clip.startRecordBuffer (0, 4096);
    juce::AudioBuffer<float> block (2, recorded);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < recorded; ++i)
            block.setSample (c, i, input (c, i));

    ASSERT_EQ (clip.appendToRecording (block, 0, recorded), recorded);

    {
        const juce::ScopedLock sl (clip.getLock());
        ASSERT_TRUE (clip.setLengthInReserve (recorded));
    }

    bool lockFreeWhileShaping = false;
    int shapedLength = 0;

    ASSERT_TRUE (clip.closeRecording (loop, span, [&] (juce::AudioBuffer<float>& copy)
    {
        std::thread probe ([&]
        {
            lockFreeWhileShaping = clip.getLock().tryEnter();

            if (lockFreeWhileShaping)
                clip.getLock().exit();
        });

        probe.join();
        shapedLength = copy.getNumSamples();

        // Folds the part past the loop onto its start, as a loop close does.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < span - loop && i < loop; ++i)
                copy.getWritePointer (c)[i] += copy.getSample (c, loop + i);
    }));

    EXPECT_TRUE (lockFreeWhileShaping);
    EXPECT_EQ (shapedLength, span);
    EXPECT_EQ (length(), loop);
    EXPECT_EQ (clip.getNumSamples(), loop);
    EXPECT_EQ (clip.getRecordCapacity(), 0) << "the reserve is given back";
    EXPECT_EQ (clip.appendToRecording (block, recorded, 16), 0) << "the recording's appends have ended";

    for (int i : { 0, 1, 499, 999 })
        EXPECT_FLOAT_EQ (sample (1, i), input (1, i) + input (1, loop + i)) << i;

    // The overview is that of the closed loop, in blocks of 512 (there was none before).
    double sum = 0.0;

    for (int i = 512; i < loop; ++i)
        sum += (double) sample (0, i) * sample (0, i);

    EXPECT_EQ (clip.getCacheBlockSize(), 512.0f);
    ASSERT_GE (clip.getCache (0).size(), 2);
    EXPECT_NEAR (clip.getCache (0)[1], (float) std::sqrt (sum / (loop - 512)), 1.0e-5f);

    // Nothing left to close, or too little recorded: the clip stays as it is.
    EXPECT_FALSE (clip.closeRecording (loop / 2, span, {}));
    clip.startRecordBuffer (100, 4096);
    EXPECT_FALSE (clip.closeRecording (200, 200, {}));
    EXPECT_EQ (length(), 100);
    EXPECT_EQ (clip.getRecordCapacity(), 4096);
}

TEST (CleanFilePath, MakesStoredPathsUniform)
{
    EXPECT_EQ (cleanFilePath ("C:\\Samples\\\\kick.wav"), "/Samples/kick.wav");
    EXPECT_EQ (cleanFilePath ("/Users/me//kick.wav"), "/Users/me/kick.wav");
    EXPECT_EQ (cleanFilePath ("/plain/path.wav"), "/plain/path.wav");
}
