// Cost per sample of the reverb (filter, JUCE's reverb, pre-delay) and of the pitch shifter, run
// as owners run them (the common block frame, stereo, nested), on fresh noise in every block.
// Beside them JUCE's juce::Reverb on its own in this binary; the reverb's ratio to it is printed
// as "vs_juce".

#include "BenchSharedData.h"
#include "effects/reverb/Reverb.h"
#include "effects/reverb/Vocoder.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** Runs processBlock on a fresh copy of noise per iteration; the cost per sample is reported
        as "per_sample" and returned in seconds. */
    template <typename ProcessBlock>
    double measureOnNoise (benchmark::State& state, ProcessBlock&& processBlock)
    {
        const auto noise = makeNoiseBlock (blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::int64 samples = 0;
        const auto started = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            block.makeCopyOf (noise, true);
            processBlock (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            samples += blockSize;
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() / (double) juce::jmax ((juce::int64) 1, samples);
    }

    template <typename Processor>
    void prepared (Processor& p, RunningPlayHead& playHead)
    {
        prepareOnPlayHead (p, playHead, rate, blockSize);
    }

    double juceReverbSecondsPerSample()
    {
        juce::Reverb reverb;
        reverb.setSampleRate (rate);
        auto block = makeNoiseBlock (blockSize);
        const int runs = 2000;
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < runs; ++i)
        {
            reverb.processStereo (block.getWritePointer (0), block.getWritePointer (1), blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / ((double) runs * blockSize);
    }

    void juceReverb (benchmark::State& state)
    {
        juce::Reverb reverb;
        reverb.setSampleRate (rate);
        measureOnNoise (state, [&] (juce::AudioBuffer<float>& b) { reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), blockSize); });
    }

    void reverb (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        ReverbProcessor r;
        r.getControlParameter (ReverbProcessor::preDelayIndex)->setParamValue (state.range (0) != 0 ? 120.0f : 0.0f);
        prepared (r, playHead);
        juce::MidiBuffer midi;

        const double perSample = measureOnNoise (state, [&] (juce::AudioBuffer<float>& b) { r.processBlock (b, midi); playHead.advance (blockSize); });
        state.counters["vs_juce"] = perSample / juceReverbSecondsPerSample();
    }

    void pitchShifter (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        Vocoder v;
        v.getControlParameter (Vocoder::pitchIndex)->setParamValue ((float) state.range (0));
        prepared (v, playHead);
        juce::MidiBuffer midi;
        measureOnNoise (state, [&] (juce::AudioBuffer<float>& b) { v.processBlock (b, midi); });
    }
} // namespace

BENCHMARK (juceReverb);
BENCHMARK (reverb)->ArgNames ({ "preDelay" })->Arg (0)->Arg (1);
BENCHMARK (pitchShifter)->ArgNames ({ "semitones" })->Arg (0)->Arg (7);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
