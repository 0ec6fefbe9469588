// Cost per sample of the filter effects as owners run them (the common block frame, stereo,
// nested): the auto filter with its LFO still and sweeping (a glide in every block), FlexMorph,
// and the graphic EQ with every band sounding and with half of them at -100 dB (skipped). The
// auto filter's design on its own (the filter layer's cookbook low-pass, steady and gliding,
// beside juce::dsp::IIR) is in FilterDesignBench.

#include "BenchSharedData.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/GraphicEQ.h"
#include "effects/filters/ModFilter.h"

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK (autoFilter)->ArgNames ({ "lfo" })->Arg (0)->Arg (1);
BENCHMARK (flexMorph);
BENCHMARK (graphicEQ)->ArgNames ({ "halfSkipped" })->Arg (0)->Arg (1);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
