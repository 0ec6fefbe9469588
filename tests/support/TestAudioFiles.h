#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace gktest
{
    /** Writes a short stereo file of a quiet sine in the format (its folder created). */
    inline void writeTestAudio (juce::AudioFormat& format, int bitsPerSample, const juce::File& f, int numSamples, double rate)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        juce::AudioBuffer<float> b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, 0.25f * std::sin ((float) i * 0.05f));

        f.deleteFile();
        auto stream = f.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, bitsPerSample, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, numSamples));
    }

    /** A short stereo 16-bit WAV file of a quiet sine. */
    inline void writeTestWav (const juce::File& f, int numSamples = 4410, double rate = 44100.0)
    {
        juce::WavAudioFormat wav;
        writeTestAudio (wav, 16, f, numSamples, rate);
    }

    /** The same as an Ogg Vorbis file. */
    inline void writeTestOgg (const juce::File& f, int numSamples = 4410, double rate = 44100.0)
    {
        juce::OggVorbisAudioFormat ogg;
        writeTestAudio (ogg, 16, f, numSamples, rate);
    }
} // namespace gktest
