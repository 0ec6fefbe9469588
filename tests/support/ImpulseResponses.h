#pragma once

#include "MessagePump.h"
#include "ProcessorTestHost.h"
#include "effects/reverb/FIRImpulseFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace gktest
{
    /** A response of length samples on every channel, without silence at either end (so the
        convolution's trim keeps it whole): a decaying noise of a fixed seed. */
    inline juce::AudioBuffer<float> makeResponse (int channels, int length, int seed = 3)
    {
        juce::AudioBuffer<float> b (channels, length);
        juce::Random random (seed);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const float decay = std::exp (-3.0f * (float) i / (float) length);
                const float v = (0.2f + 0.8f * random.nextFloat()) * (random.nextBool() ? 1.0f : -1.0f);
                b.setSample (c, i, 0.5f * decay * v);
            }

        return b;
    }

    /** Writes b as a 32-bit float WAV file at rate (its folder created); false on failure. */
    inline bool writeFloatWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate)
    {
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        auto stream = f.createOutputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();
        return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    /** Runs silent blocks through host until the engine uses a response of length samples, then
        long enough for the convolution's 50 ms crossfade to end. False after the deadline. */
    inline bool runUntilResponseInUse (ProcessorTestHost& host, ConvolutionProcessor& engine, int length,
                                       double rate, int blockSize, int timeoutMs = 20000)
    {
        juce::AudioBuffer<float> block (2, blockSize);

        const bool inUse = pumpUntil ([&]
        {
            if (engine.getResponseLength() == length && ! engine.isLoadPending())
                return true;

            block.clear();
            host.process (block);
            return false;
        }, timeoutMs);

        if (! inUse)
            return false;

        for (int done = 0; done < (int) (0.06 * rate) + blockSize; done += blockSize)
        {
            block.clear();
            host.process (block);
        }

        return true;
    }
} // namespace gktest
