#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

//==============================================================================
/**
    Reads Ogg Vorbis through libvorbisfile with bounds of our own, in place of JUCE's Ogg reader
    (which truncates the length to 32 bits, takes a failed seek for a done one and copies as
    many channels as the first stream has from every later one of a chained file).

    The channels, rate and length are the whole file's as libvorbisfile reports them (its
    length exact); each decoded block is copied by its own stream's channel count; a read at any
    start seeks there sample-accurately; what the file does not give reads as silence. The
    comments JUCE's reader gives (encoder, title, artist, album, comment, date, genre, track)
    are kept under JUCE's keys. 32-bit float.

    One thread at a time, as any reader.
*/
class VorbisFileAudioReader final : public juce::AudioFormatReader
{
public:
    /** Opens the stream (the reader owns it, as every reader does). */
    explicit VorbisFileAudioReader (juce::InputStream* in);
    ~VorbisFileAudioReader() override;

    /** Whether the stream is Ogg Vorbis that can be read. */
    bool isOpen() const noexcept                 { return opened; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Callbacks;
    struct File;

    bool open();

    std::unique_ptr<File> file;
    juce::int64 position = 0;                    // the next sample the decoder gives; -1 unknown
    bool opened = false, cleared = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorbisFileAudioReader)
};
