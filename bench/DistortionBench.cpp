// Cost per sample of the Chance Gate and the BitCrusher at 48 kHz, as owners run them (the common
// block frame, stereo, nested) with the transport playing: the gate with every step firing, the
// crusher at its defaults and with noise, hold and its filter busy. JUCE has no module of either
// kind, so there is nothing to set beside them.

#include "BenchSharedData.h"
#include "effects/BitCrusher.h"
#include "effects/Gater.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    void chanceGate (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<GaterProcessor> ours (rate, blockSize);

        for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
            ours.processor.sequencer.setProbability (i, 1.0f);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void bitCrusher (benchmark::State& state)
    {
        using P = BitCrusherProcessor;
        const int blockSize = (int) state.range (0);
        Prepared<P> ours (rate, blockSize);

        if (state.range (1) != 0)
        {
            ours.processor.params[P::noiseIndex]->setParamValue (-20.0f);
            ours.processor.params[P::bitsIndex]->setParamValue (6.0f);
            ours.processor.params[P::rateReductionIndex]->setParamValue (4.0f);
        }

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }
} // namespace

BENCHMARK (chanceGate)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (bitCrusher)->ArgNames ({ "block", "busy" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
