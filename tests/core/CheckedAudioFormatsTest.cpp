/*
 * Builds WAV and AIFF headers in memory and puts them to the readers that CheckedAudioFormats
 * registers with a JUCE format manager. Hostile headers must be refused by each route to a reader,
 * while ordinary sound files must still open and read. The last test damages valid seed files at
 * random and reads a bounded part of whatever opens, so a hang or crash shows up there.
 */
#include "core/CheckedAudioFormats.h"

#include "support/Fuzz.h"
#include "support/HostileAudio.h"
#include "support/TempUserRoot.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

// Headers that JUCE's readers take as they stand: a frame larger than their read buffer makes
// a read loop for ever, a frame of less than a byte divides by zero. None may give a reader.

namespace
{
    struct Formats
    {
        Formats()                                        { CheckedAudioFormats::registerBasicFormats (manager); }
        juce::AudioFormatManager manager;
    };

    // The name labels a failure; the extension decides which formats the manager tries when it
    // opens the bytes as a file.
    struct HeaderCase
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
    };
} // namespace

TEST (CheckedAudioFormats, HeadersThatCannotBeReadSafelyGiveNoReader)
{
    // A frame is channels times bytes per sample: 2050 channels of 24 bits make 2050 * 3 = 6150
    // bytes, so a block align of 6 contradicts it. Two channels of 16 bits make 4 bytes, not 6.
    // One channel of 4 bits is half a byte, which integer division turns into 0.
    const HeaderCase cases[] = {
        { "2050 channels of 24 bits, block align 6", gktest::wavBytes (gktest::endlessFrameHeader()), ".wav" },
        { "2050 channels with their true block align", gktest::wavBytes ({ 2050, 24, 6150, 44100, 1, 427, 6150 }), ".wav" },
        { "a block align that is not the frame", gktest::wavBytes ({ 2, 16, 6 }), ".wav" },
        { "an AIFF of 2050 channels", gktest::aiffBytes ({ 2050, 24, -1, 44100, 1, 6150 }), ".aiff" },
        { "an AIFF of 4-bit samples", gktest::aiffBytes ({ 1, 4 }), ".aiff" },
    };

    Formats formats;
    TempUserRoot root;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getRoot().getChildFile (juce::String ("hostile") + c.extension);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        EXPECT_FALSE (std::unique_ptr<juce::AudioFormatReader> (formats.manager.createReaderFor (file)));
        // Without a file name the manager offers the stream to each registered format in turn, so
        // none of them may accept it.
        EXPECT_FALSE (std::unique_ptr<juce::AudioFormatReader> (
            formats.manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (c.bytes, false))));

        // A refused stream that the caller keeps (the preview player's bytes) stays the caller's.
        for (int i = 0; i < formats.manager.getNumKnownFormats(); ++i)
        {
            // The false argument leaves a refused stream with the caller, but a reader that is
            // made owns its stream. Hence the delete below runs only without a reader; otherwise
            // the stream would be freed twice.
            auto* kept = new juce::MemoryInputStream (c.bytes, false);
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.getKnownFormat (i)->createReaderFor (kept, false));
            EXPECT_FALSE (reader) << formats.manager.getKnownFormat (i)->getFormatName();

            if (reader == nullptr)
                delete kept;
        }
    }
}

TEST (CheckedAudioFormats, SoundFilesOfEveryBasicFormatStillRead)
{
    Formats formats;
    TempUserRoot root;
    const auto folder = root.getRoot();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    gktest::writeTestAudio (wav, 24, folder.getChildFile ("a.wav"), 4410, 48000.0);
    gktest::writeTestAudio (wav, 32, folder.getChildFile ("float.wav"), 4410, 48000.0);
    gktest::writeTestAudio (aiff, 16, folder.getChildFile ("a.aiff"), 4410, 48000.0);
    gktest::writeTestAudio (flac, 16, folder.getChildFile ("a.flac"), 4410, 48000.0);
    gktest::writeTestOgg (folder.getChildFile ("a.ogg"), 4410, 48000.0);

    // One channel of 8 bits is a frame of exactly one byte, the smallest whole frame, and must not
    // be refused along with the 4-bit case.
    const auto oneChannel = gktest::wavBytes ({ 1, 8, -1, 8000, 1, 64 });
    ASSERT_TRUE (folder.getChildFile ("mono.wav").replaceWithData (oneChannel.getData(), oneChannel.getSize()));

    for (const auto* name : { "a.wav", "float.wav", "a.aiff", "a.flac", "a.ogg", "mono.wav" })
    {
        SCOPED_TRACE (name);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.createReaderFor (folder.getChildFile (name)));
        ASSERT_NE (reader, nullptr);
        EXPECT_GT (reader->lengthInSamples, 0);

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&b, 0, b.getNumSamples(), 0, true, true));
    }
}

// Damaged WAV and AIFF files: a reader is made or not, and reading what it reports ends.
TEST (HostileAudioHeaders, FuzzedHeadersNeverHangOrCrashAReader)
{
    const std::pair<juce::MemoryBlock, const char*> seeds[] = {
        { gktest::wavBytes ({ 2, 16 }), ".wav" }, { gktest::wavBytes ({ 2, 24 }), ".wav" },
        { gktest::wavBytes ({ 1, 32, -1, 48000, 3 }), ".wav" }, { gktest::aiffBytes ({ 2, 16 }), ".aiff" },
        { gktest::aiffBytes ({ 1, 24 }), ".aiff" },
    };

    Formats formats;
    // The fixed seed repeats the same sequence of choices on each run.
    juce::Random random (42);
    gktest::SlowestInput slowest ("audio headers");
    const int count = gktest::fuzzCount (3000);

    for (int i = 0; i < count; ++i)
    {
        const auto& [seed, extension] = seeds[random.nextInt ((int) std::size (seeds))];
        const auto bytes = gktest::mutate (seed, random);
        // Chosen by the seed's extension, so damage to the bytes cannot change which format is
        // tested.
        auto* format = formats.manager.findFormatForFileExtension (extension);

        slowest.time (i, [&]
        {
            // The stream only refers to bytes, which therefore has to outlive the reader.
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (bytes, false), true));

            if (reader == nullptr)
                return;

            juce::AudioBuffer<float> b ((int) reader->numChannels, 256);

            // The length comes from a damaged header and may be huge, so at most 4096 / 256 = 16
            // blocks are read.
            for (juce::int64 start = 0; start < juce::jmin (reader->lengthInSamples, (juce::int64) 4096); start += 256)
                reader->read (&b, 0, 256, start, true, true);
        });
    }
}
