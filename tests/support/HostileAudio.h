#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace gktest
{
    /** The fields of a WAV or AIFF header, written as they stand whatever they say. */
    struct AudioHeader
    {
        int channels = 2;
        int bitsPerSample = 16;
        int blockAlign = -1;        ///< WAV only; -1 for channels x bytes per sample
        juce::uint32 rate = 44100;
        int formatTag = 1;          ///< WAV only: 1 PCM, 3 float
        size_t dataBytes = 400;     ///< bytes of (quiet noise) sample data after the header
        juce::int64 declaredDataBytes = -1; ///< WAV only: what the "data" chunk claims; -1 for dataBytes
    };

    /** The 471-byte WAV that JUCE's reader loops over for ever: 2050 channels of 24 bits with a
        block align of 6, and a "data" chunk claiming one whole frame of 6150 bytes. */
    inline AudioHeader endlessFrameHeader()
    {
        return { 2050, 24, 6, 44100, 1, 427, 2050 * 3 };
    }

    inline void writeSampleBytes (juce::MemoryOutputStream& out, size_t numBytes)
    {
        juce::Random random (7);

        for (size_t i = 0; i < numBytes; ++i)
            out.writeByte ((char) (random.nextInt (9) - 4));
    }

    /** A RIFF WAV file: "fmt " with the header's fields, then "data". */
    inline juce::MemoryBlock wavBytes (const AudioHeader& h)
    {
        const int align = h.blockAlign >= 0 ? h.blockAlign : h.channels * ((h.bitsPerSample + 7) / 8);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        const auto declared = h.declaredDataBytes >= 0 ? (size_t) h.declaredDataBytes : h.dataBytes;
        out.writeInt ((int) (4 + 24 + 8 + declared));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) h.formatTag);
        out.writeShort ((short) h.channels);
        out.writeInt ((int) h.rate);
        out.writeInt ((int) h.rate * align);
        out.writeShort ((short) align);
        out.writeShort ((short) h.bitsPerSample);
        out.write ("data", 4);
        out.writeInt ((int) declared);
        writeSampleBytes (out, h.dataBytes);
        return out.getMemoryBlock();
    }

    /** An AIFF file: "COMM" with the header's fields (the rate as an 80-bit extended number),
        then "SSND". */
    inline juce::MemoryBlock aiffBytes (const AudioHeader& h)
    {
        const int frameBytes = juce::jmax (1, h.channels * ((h.bitsPerSample + 7) / 8));
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 26 + 16 + h.dataBytes));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) h.channels);
        out.writeIntBigEndian ((int) (h.dataBytes / (size_t) frameBytes));
        out.writeShortBigEndian ((short) h.bitsPerSample);

        const int exponent = h.rate > 0 ? (int) std::floor (std::log2 ((double) h.rate)) : 0;
        out.writeShortBigEndian ((short) (h.rate > 0 ? 16383 + exponent : 0));
        out.writeInt64BigEndian ((juce::int64) ((juce::uint64) h.rate << (63 - exponent)));

        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (8 + h.dataBytes));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        writeSampleBytes (out, h.dataBytes);
        return out.getMemoryBlock();
    }
} // namespace gktest
