#include "core/CheckedAudioFormats.h"

#include "support/CompressedAudio.h"

#include <gtest/gtest.h>

// The compressed formats the product reads keep what its sampler relies on: the length of the
// signal that was encoded, reads from anywhere that give the samples of a decode from the
// start, and the comments that the deck copies into its metadata.

namespace
{
    struct Encoded
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
        int numSamples;
    };

    std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormatManager& formats, const Encoded& e)
    {
        return std::unique_ptr<juce::AudioFormatReader> (
            formats.findFormatForFileExtension (e.extension)->createReaderFor (new juce::MemoryInputStream (e.bytes, false), true));
    }
} // namespace

TEST (LibraryAudioFormat, LengthsAreExactAndReadsFromAnywhereGiveTheWholeDecodesSamples)
{
    const auto stereo = gktest::compressedTestSignal (2, 30011, 44100.0);
    const auto mono = gktest::compressedTestSignal (1, 20011, 22050.0);

    const Encoded files[] = {
        { "MP3 at 128 kbit/s", gktest::encodeMp3 (stereo, 44100, 128), ".mp3", 30011 },
        { "MP3 at a variable rate", gktest::encodeMp3 (stereo, 44100, 0), ".mp3", 30011 },
        { "mono MP3 (MPEG 2)", gktest::encodeMp3 (mono, 22050, 64), ".mp3", 20011 },
        { "FLAC of 16 bits", gktest::encodeFlac (stereo, 44100.0, 16), ".flac", 30011 },
        { "mono FLAC of 24 bits", gktest::encodeFlac (mono, 22050.0, 24), ".flac", 20011 },
        { "Ogg Vorbis", gktest::encodeOgg (stereo, 44100.0, 4), ".ogg", 30011 },
        { "mono Ogg Vorbis", gktest::encodeOgg (mono, 22050.0, 2), ".ogg", 20011 },
    };

    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    juce::Random random (11);

    for (const auto& e : files)
    {
        SCOPED_TRACE (e.name);
        auto reader = readerFor (formats, e);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, e.numSamples);

        const auto channels = (int) reader->numChannels;
        juce::AudioBuffer<float> whole (channels, e.numSamples);
        ASSERT_TRUE (reader->read (&whole, 0, e.numSamples, 0, true, true));
        EXPECT_GT (whole.getMagnitude (0, e.numSamples), 0.1f);

        // An MP3 seek rebuilds the decoder's filter state from a few frames before the target,
        // which rounds differently: far below a 16-bit step. The others are exact.
        const auto tolerance = juce::String (e.extension) == ".mp3" ? 1.0e-5f : 0.0f;

        // From a fresh reader too: its first read may be a seek.
        auto other = readerFor (formats, e);
        ASSERT_NE (other, nullptr);
        juce::AudioBuffer<float> part (channels, 3000);

        for (int k = 0; k < 24; ++k)
        {
            const auto start = k == 0 ? e.numSamples - 1 : random.nextInt (e.numSamples);
            const auto n = 1 + random.nextInt (part.getNumSamples() - 1);
            SCOPED_TRACE (juce::String (n) + " from " + juce::String (start));
            ASSERT_TRUE (other->read (&part, 0, n, start, true, true));

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < juce::jmin (n, e.numSamples - start); ++i)
                    ASSERT_NEAR (part.getSample (c, i), whole.getSample (c, start + i), tolerance) << "channel " << c << ", sample " << start + i;

            // Past the end is silence.
            for (int i = e.numSamples - start; i < n; ++i)
                ASSERT_EQ (part.getSample (0, i), 0.0f);
        }
    }
}

TEST (LibraryAudioFormat, OggCommentsKeepJucesKeys)
{
    juce::OggVorbisAudioFormat ogg;
    juce::MemoryBlock bytes;
    auto* out = new juce::MemoryOutputStream (bytes, false);
    juce::StringPairArray tags;
    tags.set (juce::OggVorbisAudioFormat::id3title, juce::String::fromUTF8 ("Kick \xc3\xa9"));
    tags.set (juce::OggVorbisAudioFormat::id3artist, "The Band");
    std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (out, 44100.0, 1, 16, tags, 2));
    ASSERT_NE (writer, nullptr);
    const auto signal = gktest::compressedTestSignal (1, 4000, 44100.0);
    writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    writer.reset();

    juce::AudioFormatManager formats;
    CheckedAudioFormats::registerBasicFormats (formats);
    auto reader = readerFor (formats, { "tagged", bytes, ".ogg", 4000 });
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues[juce::OggVorbisAudioFormat::id3title], juce::String::fromUTF8 ("Kick \xc3\xa9"));
    EXPECT_EQ (reader->metadataValues[juce::OggVorbisAudioFormat::id3artist], "The Band");
}
