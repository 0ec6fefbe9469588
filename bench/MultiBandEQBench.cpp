// Cost per sample of the multi-band EQ as owners run it (the common block frame, stereo, nested):
// with its gains steady, with a gain glide in every block (a knob being turned), and with host
// blocks longer than the prepared size, which run in chunks of it.

#include "BenchSharedData.h"
#include "effects/filters/MultiBandEQ.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    void process (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const int preparedSize = (int) state.range (1);
        const bool gliding = state.range (2) != 0;

        StillPlayHead playHead;
        MultiBandEQProcessor eq;
        eq.setPlayHead (&playHead);
        eq.prepareToPlay (rate, preparedSize);

        const float settings[] = { -12.0f, 3.0f, 0.0f, -6.0f };

        for (int band = 0; band < MultiBandEQProcessor::numBands; ++band)
            eq.getBandGainParameter (band)->setParamValue (settings[band]);

        auto block = makeNoiseBlock (blockSize);
        juce::MidiBuffer midi;
        auto* low = eq.getBandGainParameter (0);
        int blocks = 0;

        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b)
        {
            // Written as a host would, between blocks: every block then starts a new glide.
            if (gliding)
                low->param->setStoredValue ((++blocks & 1) != 0 ? -12.0f : -11.0f);

            eq.processBlock (b, midi);
        });
    }
} // namespace

BENCHMARK (process)->ArgNames ({ "block", "prepared", "gliding" })
    ->Args ({ 64, 64, 0 })->Args ({ 512, 512, 0 })->Args ({ 64, 64, 1 })->Args ({ 512, 512, 1 })
    ->Args ({ 4096, 512, 0 });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
