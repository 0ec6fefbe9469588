// Cost per sample of the DeroVezod convolution reverb with a 2 s stereo response at 48 kHz, as
// slots run it (nested, the common block frame), for a few host block sizes; and the time a
// response of that length takes from loadImpulseFromFile until a block has taken it up (read,
// decoded, trimmed, normalised and partitioned on the engine's reader thread).

#include "BenchSharedData.h"
#include "effects/reverb/DeroVezod.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int responseLength = 96000;

    /** A 2 s stereo response of decaying noise as a float WAV file in the temporary folder. */
    juce::File writeResponse()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gk-bench-response.wav");
        juce::AudioBuffer<float> b (2, responseLength);
        juce::Random random (7);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < responseLength; ++i)
                b.setSample (c, i, 0.5f * std::exp (-4.0f * (float) i / responseLength) * (random.nextFloat() * 1.6f - 0.8f + 0.2f));

        file.deleteFile();

        if (auto stream = file.createOutputStream())
        {
            juce::WavAudioFormat wav;

            if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0) })
            {
                stream.release();
                writer->writeFromAudioSampleBuffer (b, 0, responseLength);
            }
        }

        return file;
    }

    /** Runs silent blocks until the engine has taken up a new response. */
    void runUntilTaken (DeroVezodProcessor& d, int takenBefore, int blockSize)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        while (d.impulseEngine.getNumResponsesTaken() == takenBefore)
        {
            block.clear();
            d.processBlock (block, midi);
            std::this_thread::yield();
        }
    }

    void process (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        RunningPlayHead playHead (120.0, 4, rate);
        DeroVezodProcessor d;
        d.setPlayHead (&playHead);
        d.prepareToPlay (rate, blockSize);

        const auto file = writeResponse();
        const int taken = d.impulseEngine.getNumResponsesTaken();
        d.impulseEngine.loadImpulseFromFile (file);
        runUntilTaken (d, taken, blockSize);

        if (d.impulseEngine.getResponseLength() != responseLength)
            state.SkipWithError ("the response did not load whole");

        // Fresh noise every block: fed its own output, the reverb builds up until its feedback mute
        // silences it, and the run would time a muted processor.
        const auto input = makeNoiseBlock (blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            block.makeCopyOf (input, true);
            d.processBlock (block, midi);
            playHead.advance (blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        if (d.isFeedbackMuted())
            state.SkipWithError ("the feedback mute silenced the run");

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        file.deleteFile();
    }

    void loadTime (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        DeroVezodProcessor d;
        d.setPlayHead (&playHead);
        d.prepareToPlay (rate, 512);
        const auto file = writeResponse();

        for (auto _ : state)
        {
            const int taken = d.impulseEngine.getNumResponsesTaken();
            d.impulseEngine.loadImpulseFromFile (file);
            runUntilTaken (d, taken, 512);
        }

        file.deleteFile();
    }
} // namespace

BENCHMARK (process)->ArgNames ({ "block" })->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (loadTime)->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
