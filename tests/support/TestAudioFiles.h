#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace gktest
{
    /** Writes a short stereo 16-bit WAV file of a quiet sine (its folder created). */
    inline void writeTestWav (const juce::File& f, int numSamples = 4410, double rate = 44100.0)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        juce::AudioBuffer<float> b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, 0.25f * std::sin ((float) i * 0.05f));

        f.deleteFile();
        auto stream = f.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, numSamples));
    }
} // namespace gktest
