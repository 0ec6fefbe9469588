/*
 * Converts between the bytes of a RIFF/WAVE file and one float vector per channel. Reading loads
 * the whole file, walks its chunks to find the format and the sample data, checks the format and
 * only then de-interleaves the frames into the channels. Writing builds header and interleaved
 * samples in one buffer and stores it in a single call. The little-endian helpers work byte by
 * byte, so neither direction depends on the machine's byte order.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
    std::uint32_t readLE (const unsigned char* p, int numBytes) noexcept
    {
        std::uint32_t value = 0;

        // Goes from the last, most significant byte down: 0x34 0x12 gives 0x12, then 0x1234.
        for (int i = numBytes; --i >= 0;)
            value = (value << 8) | p[i];

        return value;
    }

    void appendLE (std::vector<unsigned char>& out, std::uint32_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            out.push_back (static_cast<unsigned char> ((value >> (8 * i)) & 0xffu));
    }

    void appendTag (std::vector<unsigned char>& out, const char* tag)
    {
        out.insert (out.end(), tag, tag + 4);
    }

    float decodeSample (const unsigned char* p, int bits, bool isFloat) noexcept
    {
        if (isFloat)
        {
            const auto raw = readLE (p, 4);
            float f;
            std::memcpy (&f, &raw, sizeof (f));
            return f;
        }

        // Sign-extend the little-endian integer from the top of a 32-bit word.
        const auto raw = readLE (p, bits / 8) << (32 - bits);
        std::int32_t value;
        std::memcpy (&value, &raw, sizeof (value));
        // The shift puts all widths on the same full scale, so one divisor serves: 16-bit 0x4000
        // becomes 0x40000000 and yields 0.5, and the lowest value yields exactly -1.
        return static_cast<float> (static_cast<double> (value) / 2147483648.0);
    }
}

bool WavFile::read (const std::string& path, std::string& error)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
    {
        error = "cannot open " + path;
        return false;
    }

    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = path + " is not a RIFF/WAVE file";
        return false;
    }

    int formatTag = 0, numChannels = 0, bits = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;

    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + pos;
        const std::size_t size = readLE (chunk + 4, 4);
        // A chunk may claim more bytes than the file holds; the loop condition keeps this
        // subtraction from going below zero.
        const std::size_t available = std::min (size, bytes.size() - pos - 8);

        if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
        {
            formatTag = static_cast<int> (readLE (chunk + 8, 2));
            numChannels = static_cast<int> (readLE (chunk + 10, 2));
            sampleRate = readLE (chunk + 12, 4);
            bits = static_cast<int> (readLE (chunk + 22, 2));

            // WAVE_FORMAT_EXTENSIBLE keeps the real format in the first two bytes of its sub-format.
            if (formatTag == 0xfffe && available >= 26)
                formatTag = static_cast<int> (readLE (chunk + 32, 2));
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = available;
        }

        // Chunks are padded to an even length that the size field leaves out: a size of 5 advances
        // by 14.
        pos += 8 + size + (size & 1u);
    }

    const bool isFloat = formatTag == 3 && bits == 32;
    const bool isPcm = formatTag == 1 && (bits == 16 || bits == 24 || bits == 32);

    // Rejecting zero channels and unknown widths here also keeps the frame size below from being
    // zero.
    if (data == nullptr || numChannels <= 0 || sampleRate == 0 || ! (isFloat || isPcm))
    {
        error = path + ": unsupported WAV format (format " + std::to_string (formatTag)
                  + ", " + std::to_string (bits) + " bits, " + std::to_string (numChannels) + " channels)";
        return false;
    }

    const auto frameBytes = static_cast<std::size_t> (numChannels * bits / 8);
    // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames.
    const auto numFrames = dataSize / frameBytes;
    channels.assign (static_cast<std::size_t> (numChannels), std::vector<float> (numFrames));

    for (std::size_t frame = 0; frame < numFrames; ++frame)
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            channels[ch][frame] = decodeSample (data + frame * frameBytes + ch * static_cast<std::size_t> (bits / 8), bits, isFloat);

    return true;
}

// Every channel must be at least as long as the first, which sets the frame count.
bool WavFile::write (const std::string& path, Encoding encoding) const
{
    const bool isFloat = encoding == Encoding::float32;
    const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
    const auto numChannels = static_cast<std::uint32_t> (getNumChannels());
    const auto dataSize = static_cast<std::uint32_t> (getNumFrames()) * numChannels * bytesPerSample;

    std::vector<unsigned char> out;
    out.reserve (44 + dataSize);
    appendTag (out, "RIFF");
    // The RIFF size omits its own first 8 bytes: 4 for the WAVE tag, 24 for the format chunk and 8
    // for the data header make 36.
    appendLE (out, 36 + dataSize, 4);
    appendTag (out, "WAVE");
    appendTag (out, "fmt ");
    appendLE (out, 16, 4);
    appendLE (out, isFloat ? 3 : 1, 2);
    appendLE (out, numChannels, 2);
    appendLE (out, sampleRate, 4);
    appendLE (out, sampleRate * numChannels * bytesPerSample, 4);
    appendLE (out, numChannels * bytesPerSample, 2);
    appendLE (out, bytesPerSample * 8, 2);
    appendTag (out, "data");
    appendLE (out, dataSize, 4);

    for (std::size_t frame = 0; frame < getNumFrames(); ++frame)
    {
        for (const auto& channel : channels)
        {
            if (isFloat)
            {
                std::uint32_t raw;
                // Float samples keep their exact bits, so values beyond full scale survive
                // unclipped.
                std::memcpy (&raw, &channel[frame], sizeof (raw));
                appendLE (out, raw, 4);
            }
            else
            {
                // Clipping first keeps the scaled value within 16 bits; the range is symmetric,
                // from -32767 to 32767.
                const auto clipped = std::clamp (channel[frame], -1.0f, 1.0f);
                const auto value = static_cast<std::int16_t> (std::lrint (clipped * 32767.0f));
                appendLE (out, static_cast<std::uint16_t> (value), 2);
            }
        }
    }

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (out.data()), static_cast<std::streamsize> (out.size()));
    // If opening failed, the write did nothing and the stream still reports the failure.
    return static_cast<bool> (file);
}
