// Cost per sample of the variable-speed resampler, as the sampler decks and effects drive it:
// stereo blocks of 512 samples, each block continuing from the previous one's end position.

#include "dsp/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr int blockSize = 512;
    constexpr int sourceLength = 1 << 18;

    juce::AudioBuffer<float> makeSource()
    {
        juce::AudioBuffer<float> b (2, sourceLength);
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sourceLength; ++i)
                b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        return b;
    }

    /** Speed of sample k of the endless run, for each benchmarked pattern. */
    float speedAt (int pattern, long k)
    {
        switch (pattern)
        {
            case 0:  return 0.5f;
            case 1:  return 1.0f;
            case 2:  return 2.0f;
            case 3:  return -1.5f;
            default: return 1.25f + 0.75f * (float) std::sin ((double) k * 1.0e-4); // 0.5 .. 2
        }
    }

    void resampleBlocks (benchmark::State& state)
    {
        const int pattern = (int) state.range (0);
        auto source = makeSource();
        juce::AudioBuffer<float> out (2, blockSize);
        juce::Array<float> speeds;
        speeds.insertMultiple (0, 1.0f, blockSize);

        LiveResampler resampler;
        resampler.prepareToPlay (48000);

        double position = pattern == 3 ? sourceLength - 1 : 0.0;
        long k = 0;

        for (auto _ : state)
        {
            double end = position;

            for (int i = 0; i < blockSize; ++i, ++k)
            {
                speeds.setUnchecked (i, speedAt (pattern, k));
                end += speeds.getUnchecked (i);
            }

            // Start over before running off either end of the source.
            if (end < 4.0 || end > sourceLength - 4.0)
            {
                position = pattern == 3 ? sourceLength - 1 : 0.0;
                continue;
            }

            out.clear();
            resampler.resample_Using_Freq_Array (&source, out, speeds, (float) position, 0.0f);
            benchmark::DoNotOptimize (out.getReadPointer (0));
            position = end;
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void stretchBuffer (benchmark::State& state)
    {
        const auto source = makeSource();
        juce::AudioBuffer<float> in (2, 48001), out (2, (int) state.range (0));
        LiveResampler resampler;
        resampler.prepareToPlay (48000);

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
                in.copyFrom (c, 0, source, c, 0, in.getNumSamples());

            resampler.resampleToNewPlaySpeed (in, out);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }

        state.counters["per_output_sample"] = benchmark::Counter ((double) out.getNumSamples(),
                                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
} // namespace

// Patterns: 0 half speed, 1 normal, 2 double, 3 backwards at 1.5, 4 a slow sweep 0.5 .. 2.
BENCHMARK (resampleBlocks)->ArgName ("pattern")->DenseRange (0, 4);

// One second at 48 kHz stretched to half, equal and double length.
BENCHMARK (stretchBuffer)->ArgName ("outLength")->Arg (24000)->Arg (48000)->Arg (96000);

BENCHMARK_MAIN();
