#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

struct mpg123_handle_struct;

//==============================================================================
/**
    Reads MP3 (MPEG 1, 2 and 2.5, layers I to III) through libmpg123, which is maintained and
    safe on hostile input, in place of JUCE's own decoder (which writes out of bounds on damaged
    frames and overlaps a copy on a seek).

    The stream is scanned once when the reader opens, so the length is exact (gapless: the
    encoder's delay and padding removed) and any sample can be sought to; a read at any start
    gives the samples a decode from the start gives there. The output format is the first
    frame's: a stream whose format changes ends there (the rest reads as silence), and samples
    past the end read as silence. 32-bit float.

    One thread at a time, as any reader.
*/
class Mpg123AudioReader final : public juce::AudioFormatReader
{
public:
    /** Opens the stream (the reader owns it, as every reader does). */
    explicit Mpg123AudioReader (juce::InputStream* in);
    ~Mpg123AudioReader() override;

    /** Whether the stream holds MPEG audio that can be read. */
    bool isOpen() const noexcept                 { return handle != nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool open();
    void close();

    /** Decodes from the current position into dest, up to numFrames; returns the frames given. */
    int decode (float* const* dest, int numFrames);

    static std::ptrdiff_t readFromStream (void* reader, void* buffer, size_t numBytes);
    static off_t seekStream (void* reader, off_t offset, int whence);

    mpg123_handle_struct* handle = nullptr;
    juce::int64 position = 0;                    // the next sample the decoder gives
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioReader)
};
