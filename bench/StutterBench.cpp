// Cost per sample of the Stutter at 48 kHz, as owners run it (the common block frame, stereo,
// nested), with the shared transport playing so that the bar recording moves on: at its defaults
// (an eighth-bar grain looped over the input) and busy (pitched up a fifth, stepping one grain
// length per pass, half-length fades, the level following the input). JUCE has no module of this
// kind, so there is nothing to set beside it.

#include "BenchSharedData.h"
#include "core/MySharedData.h"
#include "effects/Stutter.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    void stutter (benchmark::State& state)
    {
        using P = StutterProcessor;
        const int blockSize = (int) state.range (0);

        RunningPlayHead playHead (120.0, 4, rate);
        P processor;
        juce::MidiBuffer midi;
        processor.sharedData->deviceSetup.sampleRate = rate;
        processor.sharedData->playHead.setPosition (playHead.position);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSize);

        if (state.range (1) != 0)
        {
            processor.params[P::grainFreqIndex]->setParamValue (7.0f);
            processor.params[P::grainMoveIndex]->setParamValue (1.0f);
            processor.params[P::fadeLengthIndex]->setParamValue (50.0f);
            processor.setDynamics (true);
        }

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            processor.processBlock (b, midi);
            playHead.advance (b.getNumSamples());
            processor.sharedData->playHead.setPosition (playHead.position);
        });
    }
} // namespace

BENCHMARK (stutter)->ArgNames ({ "block", "busy" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
