#include "content/PreviewPlayer.h"
#include "core/CheckedAudioFormats.h"
#include "effects/reverb/FIRImpulseFilter.h"
#include "sampler/AudioClip.h"

#include "support/CompressedAudio.h"
#include "support/DynamicsFixture.h"
#include "support/Fuzz.h"
#include "support/MessagePump.h"
#include "support/NoticeRecorder.h"

#include <gtest/gtest.h>

// Compressed audio from outside reaches the product through three readers: the preview player
// (a file or fetched bytes), the deck loader and the impulse reader of the convolution reverb.
// Damaged MP3, FLAC and Ogg files must give a file or a notice there, never a fault, and a
// reader of them must take a read from any position.

namespace
{
    constexpr const char* compressedFormats[] = { "mp3", "flac", "ogg" };

    /** Readers of several files at once, so that each wait for the loader threads covers them all. */
    constexpr int filesAtOnce = 4;

    /** A file of many seconds takes long under the sanitizers on a loaded machine. */
    constexpr int loadTimeoutMs = 120000;

    class HostileCompressedAudio : public gktest::DynamicsFixture
    {
    protected:
        /** Runs each of the count inputs (mutated seeds of every format, some unchanged) through
            check, with the input's index, bytes and extension. GK_FUZZ_FORMAT names one format
            alone (scripts/fuzz.sh runs each in a process of its own). */
        template <typename Check>
        void fuzz (const juce::String& readerName, int defaultCount, Check&& check)
        {
            const auto count = gktest::fuzzCount (defaultCount);
            const auto only = juce::SystemStats::getEnvironmentVariable ("GK_FUZZ_FORMAT", {});

            for (const juce::String format : compressedFormats)
            {
                if (only.isNotEmpty() && format != only)
                    continue;

                SCOPED_TRACE (format);
                const auto seeds = gktest::compressedSeeds (format);

                for (const auto& seed : seeds)
                    ASSERT_GT (seed.bytes.getSize(), 100u) << "the encoder wrote a file";

                juce::Random random (format.hashCode64());
                gktest::SlowestInput slowest (readerName + ", " + format);

                for (int i = 0; i < count; ++i)
                {
                    const auto& seed = seeds[(size_t) i % seeds.size()];
                    const auto bytes = i < (int) seeds.size() ? seed.bytes : gktest::mutate (seed.bytes, random);
                    slowest.time (i, [&] { check (i, bytes, seed.extension); });

                    if (i % 256 == 0)
                        notices.clear();
                }
            }
        }

        juce::File writeInput (const juce::String& name, const juce::MemoryBlock& bytes, const char* extension)
        {
            const auto file = root.getRoot().getChildFile (name + extension);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        /** Collects the inputs filesAtOnce at a time; at the last of each batch, writes them as
            files (two names in turn: a reader's own file again would not be read) and gives each
            to load with its place in the batch. */
        template <typename Load>
        void inBatches (int i, const juce::MemoryBlock& bytes, const char* extension, const juce::String& name, Load&& load)
        {
            batch[(size_t) (i % filesAtOnce)] = { bytes, extension };

            if (i % filesAtOnce != filesAtOnce - 1)
                return;

            for (int k = 0; k < filesAtOnce; ++k)
            {
                const auto& input = batch[(size_t) k];
                load (k, writeInput (name + juce::String (k) + "-" + juce::String ((i / filesAtOnce) % 2), input.bytes, input.extension));
            }
        }

        gktest::NoticeRecorder notices;
        std::array<gktest::CompressedSeed, filesAtOnce> batch;
    };
} // namespace

// Files that made JUCE's own decoders fault, each through every reader: the preview (the file and
// its bytes), the deck, the impulse reader and reads from anywhere. Each gives a notice, silence
// or nothing, and the sanitizer runs see no fault.
TEST_F (HostileCompressedAudio, FilesThatFaultedJucesDecodersReadSafelyEverywhere)
{
    // Seventeen bytes in which JUCE's MP3 decoder finds a frame and writes past its 576-sample
    // band array; FLAC files whose frames hold fewer channels than their header, where JUCE's
    // reader crashes on a seek.
    static constexpr juce::uint8 mp3[] = { 0x3f, 0xff, 0xe2, 0x70, 0x7f, 0x07, 0xde, 0x99, 0x70,
                                           0x7c, 0x1f, 0x0f, 0xff, 0xff, 0xf7, 0x72, 0xe1 };

    struct Fault
    {
        juce::MemoryBlock bytes;
        const char* extension;
        bool isAudio;
    };

    const Fault files[] = {
        { juce::MemoryBlock (mp3, sizeof (mp3)), ".mp3", false }, // no frame where the stream starts
        { gktest::flacClaimingChannels (3), ".flac", true },
        { gktest::flacClaimingChannels (8), ".flac", true },
    };

    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    AudioClip clip;
    clip.setSampleRate (48000.0);
    auto engine = makeNested<ConvolutionProcessor> (48000.0, 256);
    juce::AudioBuffer<float> b (2, 4096);

    for (const auto& [bytes, extension, isAudio] : files)
    {
        SCOPED_TRACE (extension);
        const auto file = writeInput ("fault", bytes, extension);

        player.loadFile (file);

        if (auto reader = player.makeReaderFor (bytes))
            AudioPlayer::readPreview (*reader, 48000, 48000);

        clip.loadFileToClip (file);
        engine->as<ConvolutionProcessor>().loadImpulseFromFile (file);
        ASSERT_TRUE (gktest::pumpUntil ([&] { return ! clip.isLoading() && ! engine->as<ConvolutionProcessor>().isReading(); }));

        const std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) };
        EXPECT_EQ (reader != nullptr, isAudio);

        if (reader != nullptr)
        {
            juce::Random where (3);

            for (int k = 0; k < 40; ++k)
                reader->read (&b, 0, 1 + where.nextInt (b.getNumSamples() - 1), where.nextInt ((int) reader->lengthInSamples + 1), true, true);
        }
        else
        {
            EXPECT_TRUE (gktest::pumpUntil ([&] { return ! notices.startingWith ("The impulse response \"fault").isEmpty(); }));
        }
    }
}

TEST_F (HostileCompressedAudio, FuzzedFilesThroughThePreview)
{
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);

    fuzz ("preview", 60, [&] (int, const juce::MemoryBlock& bytes, const char* extension)
    {
        // A local file by its extension, and fetched bytes tried in every format.
        player.unload();
        player.unload();
        player.loadFile (writeInput ("preview", bytes, extension));

        if (auto reader = player.makeReaderFor (bytes))
            AudioPlayer::readPreview (*reader, 48000, 48000);
    });
}

TEST_F (HostileCompressedAudio, FuzzedFilesThroughTheDeckLoader)
{
    std::array<AudioClip, filesAtOnce> clips;

    for (auto& clip : clips)
        clip.setSampleRate (48000.0);

    fuzz ("deck loader", 60, [&] (int i, const juce::MemoryBlock& bytes, const char* extension)
    {
        bool loaded = false;
        inBatches (i, bytes, extension, "deck", [&] (int k, const juce::File& file)
        {
            clips[(size_t) k].loadFileToClip (file);
            loaded = true;
        });

        if (! loaded)
            return;

        ASSERT_TRUE (gktest::pumpUntil ([&] { return std::none_of (clips.begin(), clips.end(), [] (auto& c) { return c.isLoading(); }); },
                                        loadTimeoutMs));
    });
}

TEST_F (HostileCompressedAudio, FuzzedFilesThroughTheImpulseReader)
{
    std::vector<std::unique_ptr<gktest::ProcessorTestHost>> engines;

    for (int k = 0; k < filesAtOnce; ++k)
        engines.push_back (makeNested<ConvolutionProcessor> (48000.0, 256));

    juce::AudioBuffer<float> block (2, 256);

    fuzz ("impulse reader", 60, [&] (int i, const juce::MemoryBlock& bytes, const char* extension)
    {
        bool loaded = false;
        inBatches (i, bytes, extension, "impulse", [&] (int k, const juce::File& file)
        {
            engines[(size_t) k]->as<ConvolutionProcessor>().loadImpulseFromFile (file);
            loaded = true;
        });

        if (! loaded)
            return;

        ASSERT_TRUE (gktest::pumpUntil ([&]
        {
            return std::none_of (engines.begin(), engines.end(), [] (auto& e) { return e->template as<ConvolutionProcessor>().isReading(); });
        }, loadTimeoutMs));

        // The audio thread takes up what was read and runs it.
        for (auto& engine : engines)
        {
            block.clear();
            engine->process (block);
        }
    });
}

// Reads of every length from anywhere, before the start, past the end and backwards, as a
// sampler reads its regions.
TEST_F (HostileCompressedAudio, FuzzedFilesReadFromAnyPosition)
{
    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    juce::AudioBuffer<float> b (2, 5000);
    juce::Random where (3);

    fuzz ("seeks", 60, [&] (int, const juce::MemoryBlock& bytes, const char* extension)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.findFormatForFileExtension (extension)->createReaderFor (new juce::MemoryInputStream (bytes, false), true));

        if (reader == nullptr)
            return;

        const auto length = juce::jmin (reader->lengthInSamples, (juce::int64) 1 << 20);

        for (int k = 0; k < 6; ++k)
        {
            const auto start = (juce::int64) where.nextInt ((int) length + 2000) - 1000;
            reader->read (&b, 0, 1 + where.nextInt (b.getNumSamples() - 1), start, true, true);
        }
    });
}
