// Cost per sample of a four-slot effects chain as a sampler deck runs it (dry copy, every loaded
// slot in order with its wet/dry blend, the chain's own blend), holding the multi-band EQ: in
// every slot, or in the first slot only with the other three empty.

#include "BenchSharedData.h"
#include "core/InternalPlugin.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numSlots = 4;

    void process (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const int loaded = (int) state.range (1);

        EffectsHost chain;

        for (int i = 0; i < numSlots; ++i)
        {
            auto& strip = chain.getSlot (i)->getEffect();

            if (i < loaded)
                strip.setPlugin (InternalPlugin::CreatePluginInstance (multiBandEQType));
        }

        chain.prepareChain (rate, blockSize);
        chain.fxMix.param->setStoredValue (80.0f); // the chain's blend does real work

        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { chain.processChain (b, midi); });
    }
} // namespace

BENCHMARK (process)->ArgNames ({ "block", "loaded" })
    ->Args ({ 64, 4 })->Args ({ 512, 4 })->Args ({ 64, 1 })->Args ({ 512, 1 })->Args ({ 512, 0 });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
