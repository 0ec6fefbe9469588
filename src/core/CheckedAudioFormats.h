#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The audio formats of every reader of outside audio (impulse responses, deck clips, the
    preview player, the library scan, waveform overviews): JUCE's WAV and AIFF, and FLAC, Ogg
    Vorbis and MP3 through libFLAC, libvorbisfile and libmpg123 (LibraryAudioFormat), each of
    which refuses a file whose header it cannot read safely before anything is read from it.

    JUCE's WAV and AIFF readers take the channel count and sample size as they stand: a frame
    larger than their read buffer makes readSamples loop for ever without reading, and a size of
    zero divides by zero. So a WAV header must state a block align of channels x bytes per
    sample, WAV and AIFF samples must be 8 to 64 bits, and every reader must report 1 to
    maxChannels channels, at most 64 bits per sample and a finite rate of 1 Hz to maxSampleRate,
    or no reader is made.

    No state; any thread.
*/
class CheckedAudioFormats
{
public:
    static constexpr unsigned int maxChannels = 64;
    static constexpr double maxSampleRate = 1.0e6;

    /** Registers WAV (the default), AIFF, FLAC, Ogg Vorbis and MP3, each with the checks, in
        place of AudioFormatManager::registerBasicFormats. */
    static void registerBasicFormats (juce::AudioFormatManager& formats);

    /** Whether a reader's channel count, sample size and rate are within the bounds. */
    static bool isSoundReader (const juce::AudioFormatReader& reader) noexcept;

    /** Whether the WAV (RIFF or RF64) header that starts at the stream's position has a format
        chunk whose block align is channels x bytes per sample, with 1 to maxChannels channels of
        8 to 64 bits. The stream is put back where it was. */
    static bool isSoundWavHeader (juce::InputStream& in);

private:
    CheckedAudioFormats() = delete;
};
