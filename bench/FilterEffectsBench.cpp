// Cost per sample of the filter effects as owners run them (the common block frame, stereo,
// nested): the auto filter with its LFO still and sweeping (a glide in every block), FlexMorph,
// and the graphic EQ with every band sounding and with half of them at -100 dB (skipped). Then
// the auto filter's RBJ low-pass design on its own, steady and gliding, beside juce::dsp::IIR's
// low-pass in this binary; the ratio is printed as "vs_juce".

#include "BenchSharedData.h"
#include "effects/AutoFilter.h"
#include "effects/AutoFilterDesign.h"
#include "effects/GraphicEQ.h"
#include "effects/ModFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    template <typename Processor>
    void prepared (Processor& p, RunningPlayHead& playHead)
    {
        prepareOnPlayHead (p, playHead, rate, blockSize);
    }

    void autoFilter (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        AutoFilterProcessor f;
        prepared (f, playHead);

        if (state.range (0) == 0)
            f.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (0.0f);

        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { f.processBlock (b, midi); playHead.advance (blockSize); });
    }

    void flexMorph (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        FlexMorphProcessor f;
        f.getControlParameter (FlexMorphProcessor::resModIndex)->setParamValue (50.0f);
        prepared (f, playHead);

        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { f.processBlock (b, midi); playHead.advance (blockSize); });
    }

    void graphicEQ (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        GraphicEQProcessor eq;

        for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
            eq.getBandParameter (b)->setParamValue (state.range (0) != 0 && b % 2 == 1 ? -100.0f : -3.0f);

        prepared (eq, playHead);
        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { eq.processBlock (b, midi); });
    }

    //==============================================================================
    /** Seconds per sample of juce::dsp::IIR's cookbook low-pass on two channels. */
    double juceLowPassSecondsPerSample()
    {
        auto block = makeNoiseBlock (blockSize);
        juce::dsp::IIR::Filter<float> left (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0, 0.7071)), right (left.coefficients);
        const int runs = 4000;
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < runs; ++i)
        {
            float* l = block.getWritePointer (0);
            float* r = block.getWritePointer (1);

            for (int s = 0; s < blockSize; ++s)
            {
                l[s] = left.processSample (l[s]);
                r[s] = right.processSample (r[s]);
            }

            benchmark::DoNotOptimize (l);
            block.applyGain (0.5f);
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / ((double) runs * blockSize);
    }

    void juceLowPass (benchmark::State& state)
    {
        auto block = makeNoiseBlock (blockSize);
        juce::dsp::IIR::Filter<float> left (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0, 0.7071)), right (left.coefficients);

        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            float* l = b.getWritePointer (0);
            float* r = b.getWritePointer (1);

            for (int s = 0; s < blockSize; ++s)
            {
                l[s] = left.processSample (l[s]);
                r[s] = right.processSample (r[s]);
            }
        });
    }

    void rbjLowPass (benchmark::State& state)
    {
        const bool gliding = state.range (0) != 0;
        AutoFilterDesign d (1);
        d.setParams ({ rate, 1000.0, 0.7071 });
        auto block = makeNoiseBlock (blockSize);
        int blocks = 0;
        const auto started = std::chrono::steady_clock::now();
        juce::int64 samples = 0;

        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            // A new target every other block keeps the section gliding all the time.
            if (gliding && (++blocks & 1) != 0)
                d.setParam (1, (blocks & 2) != 0 ? 1000.0 : 1200.0);

            d.process (blockSize, b.getArrayOfWritePointers(), 2);
            samples += blockSize;
        });

        const double perSample = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() / (double) samples;
        state.counters["vs_juce"] = perSample / juceLowPassSecondsPerSample();
    }
} // namespace

BENCHMARK (autoFilter)->ArgNames ({ "lfo" })->Arg (0)->Arg (1);
BENCHMARK (flexMorph);
BENCHMARK (graphicEQ)->ArgNames ({ "halfSkipped" })->Arg (0)->Arg (1);
BENCHMARK (juceLowPass);
BENCHMARK (rbjLowPass)->ArgNames ({ "gliding" })->Arg (0)->Arg (1);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
