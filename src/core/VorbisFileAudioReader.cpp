/*
 * Decodes Ogg Vorbis from a JUCE stream into float buffers through libvorbisfile, which pulls its
 * bytes by way of the callbacks. The constructor opens the file and fills in the format fields and
 * metadata; readSamples returns false unless that succeeded. The position field tracks where the
 * decoder stands, so consecutive reads go on without a seek, and a failure sets it to -1 to force
 * one. Audio that cannot be decoded is written as silence rather than reported as an error.
 */
#include "VorbisFileAudioReader.h"

#include <vorbis/vorbisfile.h>

#include <limits>

struct VorbisFileAudioReader::File
{
    OggVorbis_File vf {};
};

/** libvorbisfile's callbacks on the reader's stream. */
struct VorbisFileAudioReader::Callbacks
{
    static juce::InputStream& in (void* r) noexcept        { return *static_cast<VorbisFileAudioReader*> (r)->input; }

    static size_t read (void* buffer, size_t size, size_t count, void* r)
    {
        if (size == 0)
            return 0;

        // The stream's read takes an int, so a larger request is shortened here.
        const auto bytes = juce::jmin (size * count, (size_t) std::numeric_limits<int>::max());
        const auto got = in (r).read (buffer, bytes);
        // The stream counts bytes but libvorbisfile expects whole items: 10 bytes with a size of 4
        // count as 2. A negative result counts as 0.
        return got > 0 ? (size_t) got / size : 0;
    }

    static int seek (void* r, ogg_int64_t offset, int whence)
    {
        auto& stream = in (r);
        auto target = (juce::int64) offset;

        if (whence == SEEK_CUR)
            target += stream.getPosition();
        else if (whence == SEEK_END)
            target += stream.getTotalLength();
        else if (whence != SEEK_SET)
            return -1;

        // The end itself is a valid target, since libvorbisfile seeks there to learn the length:
        // in a stream of 1000 bytes 1000 passes and 1001 fails.
        return target >= 0 && target <= stream.getTotalLength() && stream.setPosition (target) ? 0 : -1;
    }

    static long tell (void* r)
    {
        return (long) in (r).getPosition();
    }
};

//==============================================================================
VorbisFileAudioReader::VorbisFileAudioReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, "Ogg-Vorbis file"),
      file (std::make_unique<File>())
{
    usesFloatingPointData = true;
    bitsPerSample = 32;
    opened = open();
}

VorbisFileAudioReader::~VorbisFileAudioReader()
{
    // Runs before the base class deletes the stream, and only when ov_open_callbacks succeeded; a
    // file turned down by the later checks in open() is still freed here.
    if (! cleared)
        ov_clear (&file->vf);
}

bool VorbisFileAudioReader::open()
{
    if (input == nullptr)
        return false;

    // The stream is the reader's: libvorbisfile must not close it.
    const ov_callbacks callbacks { Callbacks::read, Callbacks::seek, nullptr, Callbacks::tell };

    if (ov_open_callbacks (this, &file->vf, nullptr, 0, callbacks) != 0)
        return false;

    cleared = false;
    const auto* info = ov_info (&file->vf, -1);
    const auto total = ov_pcm_total (&file->vf, -1);

    // ov_pcm_total reports its errors as negative numbers, so they are refused along with an empty
    // file.
    if (info == nullptr || info->channels < 1 || info->rate <= 0 || total <= 0)
        return false;

    numChannels = (unsigned int) info->channels;
    sampleRate = (double) info->rate;
    lengthInSamples = (juce::int64) total;

    if (auto* comment = ov_comment (&file->vf, -1))
    {
        const std::pair<const char*, const char*> tags[] = {
            { "ENCODER", juce::OggVorbisAudioFormat::encoderName }, { "TITLE", juce::OggVorbisAudioFormat::id3title },
            { "ARTIST", juce::OggVorbisAudioFormat::id3artist },    { "ALBUM", juce::OggVorbisAudioFormat::id3album },
            { "COMMENT", juce::OggVorbisAudioFormat::id3comment },  { "DATE", juce::OggVorbisAudioFormat::id3date },
            { "GENRE", juce::OggVorbisAudioFormat::id3genre },      { "TRACKNUMBER", juce::OggVorbisAudioFormat::id3trackNumber },
        };

        for (const auto& [tag, key] : tags)
            if (const auto* value = vorbis_comment_query (comment, tag, 0))
                metadataValues.set (key, juce::String::fromUTF8 (value));
    }

    return true;
}

bool VorbisFileAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    if (! opened)
        return false;

    // Channels beyond the file's are the caller's to fill (AudioFormatReader copies the last).
    const auto numWritten = juce::jmin (numDestChannels, (int) numChannels);
    // JUCE passes int pointers whatever the sample type; with usesFloatingPointData set, the
    // memory behind them holds floats.
    const auto dest = [&] (int c, int offset) { return reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + offset; };
    int done = 0;

    // After opening, position is 0, so a first read at 0 needs no seek.
    if (startSampleInFile >= 0 && startSampleInFile < lengthInSamples && startSampleInFile != position)
        position = ov_pcm_seek (&file->vf, (ogg_int64_t) startSampleInFile) == 0 ? startSampleInFile : -1;

    if (position == startSampleInFile)
    {
        // A read of 512 samples that starts 100 before the end decodes 100 and leaves 412 to the
        // silence below.
        const auto wanted = (int) juce::jmin ((juce::int64) numSamples, lengthInSamples - position);

        while (done < wanted)
        {
            float** block = nullptr;
            int stream = 0;
            // May give fewer samples than asked for, so the loop goes on from done. The block
            // belongs to the decoder and must be copied before the next call.
            const auto got = (int) ov_read_float (&file->vf, &block, wanted - done, &stream);

            if (got <= 0 || got > wanted - done || block == nullptr)
            {
                // Ended early or failed: the next read seeks again.
                position = -1;
                break;
            }

            // A chained file's streams may differ in their channels.
            const auto* info = ov_info (&file->vf, stream);
            const auto blockChannels = info != nullptr ? info->channels : 0;

            for (int c = 0; c < numWritten; ++c)
                if (destChannels[c] != nullptr)
                {
                    if (c < blockChannels)
                        juce::FloatVectorOperations::copy (dest (c, done), block[c], got);
                    else
                        juce::FloatVectorOperations::clear (dest (c, done), got);
                }

            done += got;
            position += got;
        }
    }

    // What the file does not give (past its end, a failed seek, a damaged page) is silence.
    for (int c = 0; c < numWritten; ++c)
        if (destChannels[c] != nullptr)
            juce::FloatVectorOperations::clear (dest (c, done), numSamples - done);

    return true;
}
