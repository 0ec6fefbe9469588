// A host's offline export against the waiting render: the same drum loop through a fresh product
// made by the plug-in's creation entry, once with the host saying it renders offline (the blocks
// as fast as they go, each waiting in the product for its analysis) and once as gk_render renders
// by default (after each block the host waits for the worker). The two are timed in alternating
// rounds, at blocks of 64 and 512; "ratio" is the median of the rounds' export time over their
// waiting time, and the two renders must send the same notes.

#include "BenchSharedData.h"
#include "product/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    constexpr double bpm = 120.0;
    constexpr int loopSamples = 8 * 22050; // four bars of 4/4 at 120 BPM

    /** Noise bursts on every beat, a low one on beats 1 and 3 and a bright one between beats. */
    juce::AudioBuffer<float> makeDrumLoop()
    {
        juce::AudioBuffer<float> loop (2, loopSamples);
        juce::Random random (7);
        const int beat = 22050 / 2;

        for (int i = 0; i < loopSamples; ++i)
        {
            const int inBeat = i % beat, inHalf = i % (beat / 2), beatIndex = i / beat;
            const float noise = random.nextFloat() - 0.5f;
            float s = 0.002f * noise;

            if (inBeat < 2000 && beatIndex % 2 == 0)
                s += 0.8f * std::exp (-inBeat / 600.0f) * std::sin (0.012f * (float) inBeat);
            else if (inBeat < 1200)
                s += 0.5f * std::exp (-inBeat / 400.0f) * noise;
            else if (inHalf < 400)
                s += 0.2f * std::exp (-inHalf / 120.0f) * noise;

            for (int c = 0; c < 2; ++c)
                loop.setSample (c, i, s);
        }

        return loop;
    }

    /** One render of the loop through a fresh product; the seconds its blocks took (the set-up
        not counted) and the note-ons it sent. */
    struct Render
    {
        double seconds = 0.0;
        int noteOns = 0;
        bool ok = false;
    };

    Render render (const juce::AudioBuffer<float>& loop, int blockSize, bool offline)
    {
        Render result;
        RunningPlayHead playHead (bpm, 4, rate);
        std::unique_ptr<GrooveKilnProc> product (dynamic_cast<GrooveKilnProc*> (createPluginFilter()));

        if (product == nullptr)
            return result;

        product->setPlayHead (&playHead);

        if (! waitUntil ([&] { return ! product->isLoading(); }))
            return result;

        product->setNonRealtime (offline);
        product->setPlayConfigDetails (2, 2, rate, blockSize);
        product->prepareToPlay (rate, blockSize);
        auto& worker = product->allocator;

        // As gk_render: playback starts once the worker has built its frames; an export at once.
        if (! offline
            && (! waitUntil ([&] { const juce::ScopedLock sl (product->frames.getLock()); return product->frames.size() > 0; })
                || ! worker.waitForPasses (2, 20000)))
            return result;

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        const auto start = std::chrono::steady_clock::now();

        for (int at = 0; at < loop.getNumSamples(); at += blockSize)
        {
            const int n = juce::jmin (blockSize, loop.getNumSamples() - at);
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, loop, c, at, n);

            midi.clear();

            {
                const juce::ScopedLock cl (product->getCallbackLock());
                product->processBlock (block, midi);
            }

            playHead.advance (n);

            for (const auto meta : midi)
                result.noteOns += meta.getMessage().isNoteOn() ? 1 : 0;

            if (! offline && ! worker.waitForPasses (2, 20000))
                return result;
        }

        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        result.ok = true;
        return result;
    }

    double medianOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    void exportAgainstWaitingRender (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const auto loop = makeDrumLoop();
        std::vector<double> exports, waits, ratios;
        int round = 0;

        for (auto _ : state)
        {
            // Alternating which goes first, so that a change of load falls on both.
            Render timed[2];
            const bool exportFirst = round++ % 2 == 0;
            timed[exportFirst ? 0 : 1] = render (loop, blockSize, true);
            timed[exportFirst ? 1 : 0] = render (loop, blockSize, false);
            const auto& exported = timed[exportFirst ? 0 : 1];
            const auto& waited = timed[exportFirst ? 1 : 0];

            if (! exported.ok || ! waited.ok)
            {
                state.SkipWithError ("a render did not finish");
                return;
            }

            if (exported.noteOns != waited.noteOns)
            {
                state.SkipWithError ("the export sent other notes than the waiting render");
                return;
            }

            exports.push_back (exported.seconds);
            waits.push_back (waited.seconds);
            ratios.push_back (exported.seconds / waited.seconds);
            state.SetIterationTime (exported.seconds + waited.seconds);
        }

        const double audioSeconds = loopSamples / rate;
        state.counters["ratio"] = medianOf (ratios);
        state.counters["export_x_realtime"] = audioSeconds / medianOf (exports);
        state.counters["waiting_x_realtime"] = audioSeconds / medianOf (waits);
    }
} // namespace

BENCHMARK (exportAgainstWaitingRender)->Arg (64)->Arg (512)->Iterations (7)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
