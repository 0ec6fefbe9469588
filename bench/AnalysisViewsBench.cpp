// The analysis views' cost on the message thread at the editor's sizes: one smoke-graph tick while
// the host plays (fade, tint, shift, and the eight frames the bins graph showed since the last
// tick), and one bins-graph paint; each over a loop of 128 and of 1024 frames. The smoke graph's
// tick should not grow with the loop; the bins graph's outline reads every frame.

#include "BenchSharedData.h"
#include "product/FFT_BinsGraph.h"
#include "product/PluginProcessor.h"
#include "product/SmokeGraph.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 44100.0;

    int numFramesOf (GrooveKilnProc& p)
    {
        const juce::ScopedLock sl (p.frames.getLock());
        return p.frames.size();
    }

    /** The product prepared, with count frames built, and the shared transport playing. */
    std::unique_ptr<GrooveKilnProc> makeProduct (benchmark::State& state, int count)
    {
        auto p = std::make_unique<GrooveKilnProc>();
        p->prepareToPlay (rate, 512);

        {
            const juce::ScopedLock sl (p->getCallbackLock());
            p->setFFTSpacing (1.0f / (float) count);
        }

        // The worker takes the rebuild up at the start of a pass: once it has, the end of the pass
        // running then has the new frames swapped in.
        auto& worker = p->allocator;
        const bool rebuilt = waitUntil ([&] { return ! worker.rebuildRequested.load(); })
                          && waitUntil ([&, passes = worker.getNumPasses()] { return worker.getNumPasses() > passes; });

        if (! rebuilt || numFramesOf (*p) != count)
            state.SkipWithError ("the frames were not rebuilt");

        juce::SharedResourcePointer<MySharedData> shared;
        RunningPlayHead playing (120.0, 4, rate);
        shared->playHead.setPosition (*playing.getPosition());
        return p;
    }

    void smokeTick (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        auto p = makeProduct (state, count);
        SmokeGraph graph (p.get());
        graph.stopTimer();
        graph.setBounds (13, 160, 634, 386);
        int shown = 0;

        for (auto _ : state)
        {
            shown = (shown + 8) % count;
            p->setDisplayPosition (shown);
            graph.timerCallback();
        }

        state.counters["frames"] = numFramesOf (*p);
    }

    void binsPaint (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        auto p = makeProduct (state, count);
        FFT_BinsGraph graph (p.get());
        graph.stopTimer();
        graph.setBounds (10, 29, 640, 247);
        juce::Image image (juce::Image::ARGB, 640, 247, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            graph.paint (g);
        }

        state.counters["frames"] = numFramesOf (*p);
    }
} // namespace

BENCHMARK (smokeTick)->Arg (128)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (binsPaint)->Arg (128)->Arg (1024)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
