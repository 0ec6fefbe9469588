#pragma once

#include "ParamTestFixture.h"
#include "ProcessorTestHost.h"
#include "TestSignals.h"

#include "core/AudioNode.h"
#include "effects/dynamics/Compressor.h"

#include <cmath>
#include <memory>

namespace gktest
{
    /** Signals and hosts for the dynamics effects' tests. */
    class DynamicsFixture : public ParamTestFixture
    {
    public:
        /** A host for a processor run as owners embed it (no wet/dry stage of its own). */
        template <typename ProcessorType>
        static std::unique_ptr<ProcessorTestHost> makeNested (double rate = 48000.0, int maxBlock = 512)
        {
            ProcessorTestHost::Options nested;
            nested.topLevel = false;
            auto host = std::make_unique<ProcessorTestHost> (std::make_unique<ProcessorType>(), nested);
            host->prepare (rate, maxBlock);
            return host;
        }

        /** A sine of the given peak on every channel. */
        static juce::AudioBuffer<float> sine (int channels, int numSamples, double hz, double rate, float peak)
        {
            juce::AudioBuffer<float> b (channels, numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                const float v = peak * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);

                for (int c = 0; c < channels; ++c)
                    b.setSample (c, i, v);
            }

            return b;
        }

        static juce::AudioBuffer<float> silence (int channels, int numSamples)
        {
            juce::AudioBuffer<float> b (channels, numSamples);
            b.clear();
            return b;
        }

        static juce::AudioBuffer<float> noise (int channels, int numSamples, int seed, float peak)
        {
            juce::AudioBuffer<float> b (channels, numSamples);
            juce::Random random (seed);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (c, i, peak * (2.0f * random.nextFloat() - 1.0f));

            return b;
        }

        /** RMS of channel c over [start, start + length). */
        static float rmsOf (const juce::AudioBuffer<float>& b, int c, int start, int length)
        {
            double sum = 0.0;

            for (int i = start; i < start + length; ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);

            return (float) std::sqrt (sum / length);
        }

        static float dB (float v) { return 20.0f * std::log10 (v); }

        /** Sets a compressor parameter to a real value. */
        static void set (CompressorProcessor& c, CompressorProcessor::ParameterIndex index, float value)
        {
            c.getParam (index)->setParamValue (value);
        }

        /** Runs input through the host in blocks of blockSize and returns the output. */
        static juce::AudioBuffer<float> run (ProcessorTestHost& host, const juce::AudioBuffer<float>& input, int blockSize = 512)
        {
            return host.processInBlocks (input, makeBlockSizes ({ 0.0, blockSize }, input.getNumSamples()));
        }
    };
} // namespace gktest
