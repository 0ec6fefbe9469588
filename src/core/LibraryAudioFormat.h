#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

//==============================================================================
/**
    A format read through a maintained decoding library, in place of JUCE's own reader for it:
    Reader (Mpg123AudioReader, LibFlacAudioReader, VorbisFileAudioReader) opens the stream and
    says by isOpen() whether it holds that format. Reading only: the product writes these
    formats through JUCE's writers. No state; any thread.
*/
template <typename Reader>
class LibraryAudioFormat : public juce::AudioFormat
{
public:
    LibraryAudioFormat (const char* name, const char* extension, juce::Array<int> rates)
        : juce::AudioFormat (name, extension), sampleRates (std::move (rates))
    {
    }

    juce::Array<int> getPossibleSampleRates() override   { return sampleRates; }
    juce::Array<int> getPossibleBitDepths() override     { return { 16, 24, 32 }; }
    bool canDoStereo() override                          { return true; }
    bool canDoMono() override                            { return true; }
    bool isCompressed() override                         { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in == nullptr)
            return nullptr;

        auto reader = std::make_unique<Reader> (in);

        if (reader->isOpen())
            return reader.release();

        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr; // the caller keeps its stream

        return nullptr;
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    juce::Array<int> sampleRates;
};
