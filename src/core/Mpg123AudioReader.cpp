#include "Mpg123AudioReader.h"

#include "CheckedAudioFormats.h"

#include <mpg123.h>

#include <limits>
#include <mutex>

namespace
{
    constexpr int framesPerDecode = 1152;

    /** Whether four bytes are an MPEG audio frame header: the sync, a version, a layer, a bit
        rate and a sample rate that exist. */
    bool isFrameHeader (const juce::uint8* h) noexcept
    {
        return h[0] == 0xff && (h[1] & 0xe0) == 0xe0 && (h[1] & 0x18) != 0x08 && (h[1] & 0x06) != 0
            && (h[2] & 0xf0) != 0xf0 && (h[2] & 0x0c) != 0x0c;
    }

    /** Whether the stream starts with a frame, or with an ID3v2 tag and a frame after it.
        libmpg123 looks for a frame through any junk (the sample data of a WAV or AIFF file
        among them), so a file of another format could otherwise pass for MP3. */
    bool startsWithMpegAudio (juce::InputStream& in)
    {
        juce::uint8 head[10] = {};

        if (in.read (head, 10) != 10)
            return false;

        juce::int64 frameStart = 0;

        if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        {
            const auto size = ((juce::int64) (head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) | (head[9] & 0x7f);
            frameStart = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);

            if (! in.setPosition (frameStart) || in.read (head, 4) != 4)
                return false;
        }

        return isFrameHeader (head) && in.setPosition (0);
    }
}

Mpg123AudioReader::Mpg123AudioReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, "MP3 file")
{
    // Does nothing from libmpg123 1.27 on; older ones need it once before any handle.
    static std::once_flag initialised;
    std::call_once (initialised, [] { mpg123_init(); });

    if (! open())
        close();
}

Mpg123AudioReader::~Mpg123AudioReader()
{
    close();
}

bool Mpg123AudioReader::open()
{
    if (input == nullptr || ! startsWithMpegAudio (*input))
        return false;

    int error = MPG123_OK;
    handle = mpg123_new (nullptr, &error);

    if (handle == nullptr)
        return false;

    // A format change inside the stream ends it, so the length and the format stay those of
    // the first frame.
    const long flags = MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_NO_FRANKENSTEIN;

    // A seek decodes this many frames before its target: a layer III frame may take its data
    // from the 511 bytes before it, up to eight frames back at the lowest bit rates, and only
    // then are the samples after a seek those of a decode from the start.
    if (mpg123_param (handle, MPG123_FLAGS, flags, 0.0) != MPG123_OK
        || mpg123_param (handle, MPG123_PREFRAMES, 8, 0.0) != MPG123_OK
        || mpg123_replace_reader_handle (handle, readFromStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;

    if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || rate <= 0 || channels < 1 || channels > 2)
        return false;

    // Only this format from here on: the decoder converts or stops, never hands over another.
    mpg123_format_none (handle);

    if (mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK || mpg123_scan (handle) != MPG123_OK)
        return false;

    const auto length = mpg123_length (handle);

    if (length <= 0 || mpg123_seek (handle, 0, SEEK_SET) != 0)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length;
    position = 0;
    interleaved.resize ((size_t) (framesPerDecode * channels));
    return true;
}

void Mpg123AudioReader::close()
{
    if (handle != nullptr)
    {
        mpg123_close (handle);
        mpg123_delete (handle);
        handle = nullptr;
    }
}

bool Mpg123AudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    if (handle == nullptr)
        return false;

    // Channels beyond the file's are the caller's to fill (AudioFormatReader copies the last).
    const auto numWritten = juce::jmin (numDestChannels, (int) numChannels);
    float* dest[2] = {};

    for (int c = 0; c < numWritten; ++c)
        if (destChannels[c] != nullptr)
            dest[c] = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

    int done = 0;

    if (startSampleInFile >= 0 && startSampleInFile < lengthInSamples)
    {
        if (startSampleInFile != position)
            position = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);

        if (position == startSampleInFile)
            done = decode (dest, (int) juce::jmin ((juce::int64) numSamples, lengthInSamples - position));
    }

    // What the stream does not give (past its end, a failed seek, a damaged frame) is silence.
    for (int c = 0; c < numWritten; ++c)
        if (dest[c] != nullptr)
            juce::FloatVectorOperations::clear (dest[c] + done, numSamples - done);

    return true;
}

int Mpg123AudioReader::decode (float* const* dest, int numFrames)
{
    const auto channels = (int) numChannels;
    int done = 0, idle = 0;

    while (done < numFrames)
    {
        const auto wanted = juce::jmin (framesPerDecode, numFrames - done);
        size_t bytes = 0;
        const auto result = mpg123_read (handle, interleaved.data(), (size_t) (wanted * channels) * sizeof (float), &bytes);
        const auto frames = (int) (bytes / (sizeof (float) * (size_t) channels));

        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < frames; ++i)
                    dest[c][done + i] = interleaved[(size_t) (i * channels + c)];

        done += frames;
        position += frames;

        idle = frames > 0 ? 0 : idle + 1;

        if (frames == 0 && ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || idle > 8))
        {
            // Ended early or failed: the next read seeks again.
            position = -1;
            break;
        }
    }

    return done;
}

std::ptrdiff_t Mpg123AudioReader::readFromStream (void* reader, void* buffer, size_t numBytes)
{
    auto* in = static_cast<Mpg123AudioReader*> (reader)->input;
    return in->read (buffer, (size_t) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));
}

off_t Mpg123AudioReader::seekStream (void* reader, off_t offset, int whence)
{
    auto* in = static_cast<Mpg123AudioReader*> (reader)->input;
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
        target += in->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || ! in->setPosition (target))
        return -1;

    return (off_t) in->getPosition();
}
