#include "CheckedAudioFormats.h"

#include "LibFlacAudioReader.h"
#include "LibraryAudioFormat.h"
#include "Mpg123AudioReader.h"
#include "VorbisFileAudioReader.h"

#include <cmath>
#include <type_traits>

namespace
{
    /** Chunks walked before the format chunk: files carry a few (JUNK, bext, LIST) ahead of it. */
    constexpr int maxChunksBeforeFormat = 64;

    juce::uint32 chunkId (const char* name) noexcept
    {
        return juce::ByteOrder::littleEndianInt (name);
    }

    /** A basic format that makes no reader for a header it cannot read safely. */
    template <typename Format>
    class Checked final : public Format
    {
    public:
        using Format::Format;

        /** The WAV and AIFF readers count whole bytes per frame: a frame of less than a byte
            would be read as one of none, and divide by zero. */
        static bool hasWholeByteSamples (const juce::AudioFormatReader& reader) noexcept
        {
            if constexpr (std::is_same_v<Format, juce::WavAudioFormat> || std::is_same_v<Format, juce::AiffAudioFormat>)
                return reader.bitsPerSample >= 8;
            else
                return true;
        }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            if (in == nullptr)
                return nullptr;

            if constexpr (std::is_same_v<Format, juce::WavAudioFormat>)
            {
                if (! CheckedAudioFormats::isSoundWavHeader (*in))
                {
                    if (deleteStreamIfOpeningFails)
                        delete in;

                    return nullptr;
                }
            }

            auto* reader = Format::createReaderFor (in, deleteStreamIfOpeningFails);

            if (reader == nullptr || (CheckedAudioFormats::isSoundReader (*reader) && hasWholeByteSamples (*reader)))
                return reader;

            if (! deleteStreamIfOpeningFails)
                reader->input = nullptr; // the caller keeps its stream

            delete reader;
            return nullptr;
        }
    };
} // namespace

//==============================================================================
void CheckedAudioFormats::registerBasicFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new Checked<juce::WavAudioFormat>(), true);
    formats.registerFormat (new Checked<juce::AiffAudioFormat>(), false);

    // The compressed formats through maintained libraries: JUCE's own readers of them fault on
    // damaged files (out-of-bounds writes in its MP3 decoder, crashes after a FLAC seek).
    const juce::Array<int> rates { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 };
    formats.registerFormat (new Checked<LibraryAudioFormat<LibFlacAudioReader>> ("FLAC file", ".flac", rates), false);
    formats.registerFormat (new Checked<LibraryAudioFormat<VorbisFileAudioReader>> ("Ogg-Vorbis file", ".ogg", rates), false);
    formats.registerFormat (new Checked<LibraryAudioFormat<Mpg123AudioReader>> ("MP3 file", ".mp3", rates), false);
}

bool CheckedAudioFormats::isSoundReader (const juce::AudioFormatReader& reader) noexcept
{
    return reader.numChannels >= 1 && reader.numChannels <= maxChannels
        && reader.bitsPerSample <= 64
        && std::isfinite (reader.sampleRate) && reader.sampleRate >= 1.0 && reader.sampleRate <= maxSampleRate
        && reader.lengthInSamples >= 0;
}

bool CheckedAudioFormats::isSoundWavHeader (juce::InputStream& in)
{
    const auto start = in.getPosition();

    const auto sound = [&in]
    {
        const auto riff = (juce::uint32) in.readInt();
        in.readInt(); // the whole size; RF64 leaves it -1

        if ((riff != chunkId ("RIFF") && riff != chunkId ("RF64")) || (juce::uint32) in.readInt() != chunkId ("WAVE"))
            return false;

        for (int i = 0; i < maxChunksBeforeFormat && ! in.isExhausted(); ++i)
        {
            const auto id = (juce::uint32) in.readInt();
            const auto size = (juce::uint32) in.readInt();
            const auto next = in.getPosition() + (juce::int64) size + (juce::int64) (size & 1);

            if (id == chunkId ("fmt "))
            {
                if (size < 16)
                    return false;

                in.readShort(); // the format tag: the reader judges it
                const auto channels = (unsigned int) (juce::uint16) in.readShort();
                in.readInt();   // rate, judged with the reader
                in.readInt();   // bytes per second, not used for PCM
                const auto blockAlign = (unsigned int) (juce::uint16) in.readShort();
                const auto bits = (unsigned int) (juce::uint16) in.readShort();

                return channels >= 1 && channels <= maxChannels && bits >= 8 && bits <= 64
                    && blockAlign == channels * ((bits + 7) / 8);
            }

            if (! in.setPosition (next))
                return false;
        }

        return false;
    }();

    in.setPosition (start);
    return sound;
}
