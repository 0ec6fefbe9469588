#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>

#include <cmath>

namespace gktest
{
    /** A short drum-like signal: a decaying low sine with a noise burst on each channel, so that
        every encoder has tones and transients to code. */
    inline juce::AudioBuffer<float> compressedTestSignal (int channels, int numSamples, double rate)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        juce::Random random (5);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) (i % 2000) / rate;
                const auto hit = std::exp (-t * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (70.0 + 40.0 * c) * t);
                b.setSample (c, i, (float) (0.5 * hit + 0.2 * std::exp (-t * 200.0) * (random.nextDouble() - 0.5)));
            }

        return b;
    }

    /** The signal encoded by one of JUCE's writers (FLAC or Ogg Vorbis) in memory. */
    inline juce::MemoryBlock encodeWithJuce (juce::AudioFormat& format, const juce::AudioBuffer<float>& signal, double rate,
                                             int bitsPerSample, int quality = 0)
    {
        juce::MemoryBlock bytes;
        auto* out = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, rate, (unsigned int) signal.getNumChannels(),
                                                                                 bitsPerSample, {}, quality));
        if (writer == nullptr)
        {
            delete out;
            return {};
        }

        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        writer.reset();
        return bytes;
    }

    inline juce::MemoryBlock encodeFlac (const juce::AudioBuffer<float>& signal, double rate, int bitsPerSample)
    {
        juce::FlacAudioFormat flac;
        return encodeWithJuce (flac, signal, rate, bitsPerSample);
    }

    inline juce::MemoryBlock encodeOgg (const juce::AudioBuffer<float>& signal, double rate, int quality)
    {
        juce::OggVorbisAudioFormat ogg;
        return encodeWithJuce (ogg, signal, rate, 16, quality);
    }

    /** The signal as MP3 by LAME (mono or stereo), at a constant bit rate or, with kbps 0, a
        variable one with its Xing header. */
    inline juce::MemoryBlock encodeMp3 (const juce::AudioBuffer<float>& signal, int rate, int kbps)
    {
        auto* lame = lame_init();
        const auto channels = signal.getNumChannels();
        lame_set_in_samplerate (lame, rate);
        lame_set_out_samplerate (lame, rate);
        lame_set_num_channels (lame, channels);
        lame_set_mode (lame, channels == 1 ? MONO : JOINT_STEREO);

        if (kbps > 0)
            lame_set_brate (lame, kbps);
        else
            lame_set_VBR (lame, vbr_default);

        juce::MemoryBlock bytes;

        if (lame_init_params (lame) == 0)
        {
            const auto n = signal.getNumSamples();
            juce::HeapBlock<unsigned char> out ((size_t) (n + n / 4 + 7200));
            const auto* right = signal.getReadPointer (channels - 1);
            auto size = lame_encode_buffer_ieee_float (lame, signal.getReadPointer (0), right, n, out, (int) (n + n / 4 + 7200));

            if (size >= 0)
                bytes.append (out, (size_t) size);

            size = lame_encode_flush (lame, out, 7200);

            if (size >= 0)
                bytes.append (out, (size_t) size);

            // The Xing/LAME header goes in the first frame, written once the stream is known.
            const auto tagSize = lame_get_lametag_frame (lame, out, 7200);

            if (tagSize > 0 && tagSize <= bytes.getSize())
                bytes.copyFrom (out, 0, tagSize);
        }

        lame_close (lame);
        return bytes;
    }

    /** A short stereo FLAC file whose header claims `channels` channels: its frames hold two.
        JUCE's FLAC reader crashes on a seek in it. */
    inline juce::MemoryBlock flacClaimingChannels (int channels)
    {
        auto bytes = encodeFlac (compressedTestSignal (2, 800, 8000.0), 8000.0, 16);
        auto* streamInfo = static_cast<juce::uint8*> (bytes.getData()) + 8; // after "fLaC" and the block header

        // Byte 12 holds the rate's last four bits, the channels less one (three bits) and the
        // sample size's top bit.
        streamInfo[12] = (juce::uint8) ((streamInfo[12] & 0xf1) | ((channels - 1) << 1));
        return bytes;
    }

    /** A file's bytes and the extension it is opened by. */
    struct CompressedSeed
    {
        juce::MemoryBlock bytes;
        const char* extension;
    };

    /** Short files of one format ("mp3", "flac" or "ogg") in the layouts readers meet: mono and
        stereo, several rates, constant and variable rates, 16 and 24 bits. */
    inline std::vector<CompressedSeed> compressedSeeds (const juce::String& format)
    {
        std::vector<CompressedSeed> seeds;

        if (format == "mp3")
        {
            for (const auto& [channels, rate, kbps] : { std::tuple { 2, 44100, 128 }, { 1, 22050, 32 }, { 2, 48000, 0 }, { 1, 8000, 8 } })
                seeds.push_back ({ encodeMp3 (compressedTestSignal (channels, rate / 10, rate), rate, kbps), ".mp3" });
        }
        else if (format == "flac")
        {
            for (const auto& [channels, rate, bits] : { std::tuple { 2, 44100, 16 }, { 1, 48000, 24 }, { 2, 8000, 16 } })
                seeds.push_back ({ encodeFlac (compressedTestSignal (channels, rate / 10, rate), rate, bits), ".flac" });
        }
        else
        {
            for (const auto& [channels, rate, quality] : { std::tuple { 2, 44100, 0 }, { 1, 22050, 4 }, { 2, 8000, 2 } })
                seeds.push_back ({ encodeOgg (compressedTestSignal (channels, (int) rate / 10, rate), rate, quality), ".ogg" });
        }

        return seeds;
    }
} // namespace gktest
