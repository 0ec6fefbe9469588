#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    A plain RIFF/WAVE file in memory: one vector of float samples per channel.

    Reads 16-, 24- and 32-bit integer PCM and 32-bit float files (also in the extensible form);
    writes 16-bit PCM or 32-bit float with the canonical 44-byte header, so a file of n frames and
    c channels is 44 + n * c * bytes-per-sample bytes long.
*/
class WavFile
{
public:
    enum class Encoding
    {
        pcm16,
        float32
    };

    /** Reads the file; false (with a reason in error) when it is missing or not a WAV it knows. */
    bool read (const std::string& path, std::string& error);

    /** Writes the file; false when it cannot be written. */
    bool write (const std::string& path, Encoding encoding) const;

    std::size_t getNumFrames() const noexcept      { return channels.empty() ? 0 : channels.front().size(); }
    std::size_t getNumChannels() const noexcept    { return channels.size(); }

    std::uint32_t sampleRate = 48000;
    std::vector<std::vector<float>> channels;
};
