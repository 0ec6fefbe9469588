#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Reads FLAC through libFLAC's own seekable stream decoder, in place of JUCE's FLAC reader
    (which sizes its buffer by the stream's header, trusts every frame to match it and
    crashes after a seek in a damaged file).

    Each frame is copied by its own channel count, sample size and block size into a buffer
    sized for it; the channels and the sample size are the stream header's (1 to 8 channels,
    4 to 32 bits), and the length too where a seek finds its last sample, or else a count of
    the frames. A read at any start seeks there (libFLAC seeks to the sample), so it gives the samples
    a decode from the start gives; what a damaged stream does not give reads as silence. The
    samples are 32-bit float. A header that claims more samples than the frames hold is
    not believed: the frames are counted, so the length is what a decode gives.

    One thread at a time, as any reader.
*/
class LibFlacAudioReader final : public juce::AudioFormatReader
{
public:
    /** Opens the stream (the reader owns it, as every reader does). */
    explicit LibFlacAudioReader (juce::InputStream* in);
    ~LibFlacAudioReader() override;

    /** Whether the stream is FLAC with a usable header. */
    bool isOpen() const noexcept                 { return decoder != nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Callbacks;

    bool open();
    void close();

    /** Makes the buffer hold the sample at `sample` (a seek when it is not the next one).
        False where the stream gives nothing there. */
    bool decodeAt (juce::int64 sample);

    void takeFrame (unsigned int frameChannels, unsigned int frameBits, unsigned int frameLength,
                    const int* const* samples);

    void* decoder = nullptr;                     // FLAC__StreamDecoder
    juce::AudioBuffer<float> frame;              // the last frame decoded (or its end, after a seek)
    juce::int64 frameStart = 0;
    int frameLength = 0;
    juce::int64 next = 0;                        // the sample after the last one decoded
    bool scanning = false, hasInfo = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibFlacAudioReader)
};
