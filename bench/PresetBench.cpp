// The cost per sample of a running preview mixed into a block, and of rebuilding a processor's
// preset list from 2,000 preset files in 20 packs.

#include "BenchSharedData.h"

#include "content/PreviewPlayer.h"
#include "core/InternalPlugin.h"
#include "core/globals.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int blockSize = 512;

    // Mixes a three-second stereo ramp into one reused block. The preview spans 144,000 / 512 =
    // 281.25 blocks, so a long run has to start it again many times.
    void previewPerSample (benchmark::State& state)
    {
        AudioPlayer player;
        player.prepareToPlay (blockSize, 48000.0);
        player.previewBuffer.setSize (2, 3 * 48000);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < player.previewBuffer.getNumSamples(); ++i)
                player.previewBuffer.setSample (c, i, 0.001f * (float) (i % 100));

        auto block = makeNoiseBlock (blockSize);

        for (auto _ : state)
        {
            // Without this restart, the iterations after the preview's end would time an idle
            // player.
            if (! player.playing.load())
                player.playing = true; // the preview plays again from its start

            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            benchmark::DoNotOptimize (block.getReadPointer (0));
            // The block is reused, so the mixed-in preview would pile up. Halving bounds it:
            // adding a constant p each time settles at p after the gain. This small cost is part
            // of the measured time.
            block.applyGain (0.5f);
        }

        // Counts sample frames, not channel samples: 5.12 µs per block reads as 10 ns.
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void refreshPresetList (benchmark::State& state)
    {
        std::unique_ptr<InternalPlugin> processor (InternalPlugin::CreatePluginInstance (gainType));
        // The folder follows the processor's own name, tying the files to the list being rebuilt.
        const auto folder = presetDir().getChildFile (processor->getName());
        const juce::String preset = "<Preset name=\"x\" product_version=\"8.30\" state=\"0a ff 00\"><asset/></Preset>";

        for (int i = 0; i < 2000; ++i)
        {
            // Each pack gets 100 presets; i = 45 lands in "Pack 5/Preset 45.fx".
            const auto file = folder.getChildFile ("Pack " + juce::String (i % 20)).getChildFile ("Preset " + juce::String (i) + ".fx");
            file.getParentDirectory().createDirectory();
            file.replaceWithText (preset);
        }

        for (auto _ : state)
        {
            processor->refreshPresetsTree (true);
            benchmark::DoNotOptimize (processor->presetNames.size());
        }

        // Checked after the loop, outside the timing; a missing or surplus entry marks the run as
        // failed.
        if (processor->presetNames.size() != 2000)
            state.SkipWithError ("the list does not hold every preset");

        folder.deleteRecursively();
    }
} // namespace

BENCHMARK (previewPerSample);
BENCHMARK (refreshPresetList)->Unit (benchmark::kMillisecond);

// The processor needs the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
