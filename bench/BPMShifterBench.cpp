// Cost per sample of the time-stretch stage as a deck drives it (stereo blocks of 512 at 48 kHz,
// a looping clip, the read position moved on after each block): the direct render at "Tempo" 1
// and pitch 0, and the stretched render through SoundTouch at other tempos and pitches; and the
// time the clip loader takes for a 60-second stereo WAV file.

#include "BenchSharedData.h"

#include "sampler/AudioClip.h"
#include "sampler/bpmShifter.h"

#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    void renderBlocks (benchmark::State& state)
    {
        const float tempo = (float) state.range (0) / 100.0f;
        const float semis = (float) state.range (1);
        auto clip = makeNoiseBlock ((int) rate * 30);

        BPMShifter stage;
        stage.prepare (rate, blockSize);
        stage.setInputBuffer (&clip);
        stage.looping->param->setStoredValue (1.0f);
        stage.tempoParam->param->setStoredValue (tempo);
        stage.pitchSemis->param->setStoredValue (semis);
        stage.resetToPosition (100.0, 0.0, 1.0f);

        juce::Array<float> speeds;
        speeds.insertMultiple (0, 1.0f, blockSize);
        juce::AudioBuffer<float> out (2, blockSize);

        for (auto _ : state)
        {
            out.clear();
            const juce::ScopedTryLock stl (stage.getLock());
            stage.getBlock (speeds, out, 0);
            stage.advanceReadPosition ((double) blockSize, true, clip.getNumSamples());
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }

        state.SetLabel (stage.isStretching() ? "stretched" : "direct");
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    /** Loads a 60 s stereo 24-bit WAV file written at fileRate into a clip at 48 kHz. */
    void loadSixtySecondWav (benchmark::State& state)
    {
        const double fileRate = (double) state.range (0);
        const int n = (int) fileRate * 60;
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("gk-bench-clip-", ".wav");

        {
            const auto samples = makeNoiseBlock (n);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (samples, 0, n);
        }

        for (auto _ : state)
        {
            AudioClip clip;
            clip.setSampleRate (rate);
            clip.loadFileToClip (file);

            while (clip.isLoading())
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        file.deleteFile();
    }
} // namespace

// "Tempo" in hundredths and "Pitch" in semitones: direct (100, 0), then stretched.
BENCHMARK (renderBlocks)->ArgNames ({ "tempo%", "semis" })->Args ({ 100, 0 })->Args ({ 150, 0 })->Args ({ 75, 0 })
    ->Args ({ 100, 7 })->Args ({ 125, -5 });

// File rates: 48000 (no resampling) and 44100 (resampled to the deck's 48 kHz).
BENCHMARK (loadSixtySecondWav)->ArgName ("fileRate")->Arg (48000)->Arg (44100)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
