// The content library's scan per file over 2,000 short WAV files, and the save and load of an
// index of 50,000 nodes.

#include "BenchSharedData.h"

#include "content/libraryManager.h"
#include "core/MySharedData.h"
#include "core/globals.h"

#include <benchmark/benchmark.h>

namespace
{
    // Writes 441 silent mono samples at 44.1 kHz, so each file lasts 10 ms. The writer owns the
    // stream, and its destruction on return completes the WAV header and closes the file.
    void writeShortWav (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, 441);
        b.clear();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    void scanPerFile (benchmark::State& state)
    {
        // Held for the whole function, so the shared object that hands out the library pointer
        // outlives its use.
        juce::SharedResourcePointer<MySharedData> shared;
        auto* library = shared->getLibrary();
        const auto folder = appDir().getChildFile ("Bench Loops");
        constexpr int numFiles = 2000;

        // Spreads the files evenly, 100 to a folder: i = 23 gives "Kit 3/hit23.wav".
        for (int i = 0; i < numFiles; ++i)
            writeShortWav (folder.getChildFile ("Kit " + juce::String (i % 20)).getChildFile ("hit" + juce::String (i) + ".wav"));

        for (auto _ : state)
        {
            library->rescan ({ folder.getFullPathName() });

            // The rescan is still going when its call returns, so the timed iteration lasts until
            // the library is idle. Messages are dispatched in slices of 2 ms, so the end can be
            // noticed about one slice late.
            while (library->isBusy())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        // Inverting the rate gives seconds per file: three iterations taking 3 s in total are
        // 6,000 files, or 0.5 ms each.
        state.counters["per_file"] = benchmark::Counter ((double) numFiles,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        folder.deleteRecursively();
    }

    juce::ValueTree makeIndex (int numNodes)
    {
        juce::ValueTree samples ("Samples", { { "UID", numNodes } });

        for (int i = 0; i < numNodes; ++i)
            samples.appendChild (juce::ValueTree ("Sample", { { "path", "/home/user/Loops/Kit/hit" + juce::String (i) + ".wav" },
                                                             { "title", "hit" + juce::String (i) },
                                                             { "artist", "Kit" },
                                                             { "length", 0.01 * i },
                                                             { "UID", 10000 + i } }),
                                 nullptr);

        return samples;
    }

    void saveIndex (benchmark::State& state)
    {
        // Built before the loop, so only the writing is timed.
        const auto index = makeIndex (50000);
        const auto file = appDir().getChildFile ("bench-index");

        for (auto _ : state)
            benchmark::DoNotOptimize (LibraryManager::writeTreeFile (index, file));

        file.deleteFile();
    }

    void loadIndex (benchmark::State& state)
    {
        const auto file = appDir().getChildFile ("bench-index");
        // Written once up front; the iterations then time reading alone, plus a cheap child count
        // that catches a partial load.
        LibraryManager::writeTreeFile (makeIndex (50000), file);

        for (auto _ : state)
            if (LibraryManager::readTreeFile (file).getNumChildren() != 50000)
                state.SkipWithError ("the index did not load whole");

        file.deleteFile();
    }
} // namespace

// Wall-clock time is needed because the default, the main thread's CPU time, would miss the scan's
// work.
BENCHMARK (scanPerFile)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();  // the scan runs on its own thread
BENCHMARK (saveIndex)->Unit (benchmark::kMillisecond);
BENCHMARK (loadIndex)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
