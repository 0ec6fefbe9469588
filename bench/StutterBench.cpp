// Cost per sample of the Stutter at 48 kHz, as owners run it (the common block frame, stereo,
// nested), with the shared transport playing so that the bar recording moves on: at its defaults
// (an eighth-bar grain looped over the input) and busy (pitched up a fifth, stepping one grain
// length per pass, half-length fades, the level following the input). The Glitch Machine likewise,
// idle (every chance 0: the dry path, the filter and the envelope) and busy (every step firing,
// half of them pitched and half reversed, the speed ramping back). JUCE has no module of either
// kind, so there is nothing to set beside them.

#include "BenchSharedData.h"
#include "core/MySharedData.h"
#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/Stutter.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
    constexpr double rate = 48000.0;

    /** Runs a processor of type ProcessorType nested, as owners run it, with the shared
        transport playing at 120 BPM in 4/4; busy() sets it up when the benchmark's second
        argument asks for it. */
    template <typename ProcessorType>
    void measureNested (benchmark::State& state, const std::function<void (ProcessorType&)>& busy)
    {
        const int blockSize = (int) state.range (0);

        RunningPlayHead playHead (120.0, 4, rate);
        ProcessorType processor;
        juce::MidiBuffer midi;
        processor.sharedData->deviceSetup.sampleRate = rate;
        processor.sharedData->playHead.setPosition (playHead.position);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSize);

        if (state.range (1) != 0)
            busy (processor);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            processor.processBlock (b, midi);
            playHead.advance (b.getNumSamples());
            processor.sharedData->playHead.setPosition (playHead.position);
        });
    }

    void stutter (benchmark::State& state)
    {
        using P = StutterProcessor;

        measureNested<P> (state, [] (P& processor)
        {
            processor.params[P::grainFreqIndex]->setParamValue (7.0f);
            processor.params[P::grainMoveIndex]->setParamValue (1.0f);
            processor.params[P::fadeLengthIndex]->setParamValue (50.0f);
            processor.setDynamics (true);
        });
    }

    void glitchMachine (benchmark::State& state)
    {
        using P = GlitchProcessor;

        measureNested<P> (state, [] (P& processor)
        {
            for (int k = 0; k < ProbabilitySequencer::numSteps; ++k)
                processor.sequencer.setProbability (k, 1.0f);

            processor.params[P::reverseChanceIndex]->setParamValue (50.0f);
            processor.params[P::pitchChanceIndex]->setParamValue (50.0f);
            processor.params[P::pitchShiftIndex]->setParamValue (7.0f);
            processor.params[P::pitchRampIndex]->setParamValue (100.0f);
            processor.params[P::lengthIndex]->setParamValue (1.0f / 16.0f);
        });
    }
} // namespace

BENCHMARK (stutter)->ArgNames ({ "block", "busy" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (glitchMachine)->ArgNames ({ "block", "busy" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
