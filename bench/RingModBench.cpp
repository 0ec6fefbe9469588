// Cost per sample of the ring modulator as owners run it (the common block frame, stereo,
// nested): the carrier alone with the stages off, and with the flanger, the chorus and the
// filter all on.

#include "BenchSharedData.h"
#include "effects/modulation/RingMod.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    void process (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool stagesOn = state.range (1) != 0;

        juce::SharedResourcePointer<MySharedData> shared;
        shared->deviceSetup.sampleRate = rate;

        RunningPlayHead playHead (120.0, 4, rate);
        RingModProcessor ringMod;
        ringMod.setPlayHead (&playHead);
        ringMod.prepareToPlay (rate, blockSize);

        if (stagesOn)
            for (const auto stage : { RingModProcessor::flangerStage, RingModProcessor::chorusStage, RingModProcessor::filterStage })
                ringMod.getControlParameter (RingModProcessor::enableIndexOf (stage))->setParamValue (1.0f);

        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        float drained[RingModProcessor::scopeQueueSize];

        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            ringMod.processBlock (b, midi);
            ringMod.scopeQueue.readFrom (drained, RingModProcessor::scopeQueueSize); // an open editor
            playHead.advance (b.getNumSamples());
        });
    }
} // namespace

BENCHMARK (process)->ArgNames ({ "block", "stages" })
    ->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 64, 1 })->Args ({ 512, 1 });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
