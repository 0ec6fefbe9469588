// Cost per sample of the oscillator core: wave evaluation after the phase warp for each shape,
// advancing without rendering, and band-limited step corrections on a rendered block.

#include "dsp/WaveGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr int blockSize = 512;

    /** Advance, warp and evaluate one block, as a renderer does per sample. */
    void renderShape (benchmark::State& state)
    {
        WaveGenerator osc;
        osc.setWaveType ((int) state.range (0));
        osc.setSkew (0.3f);
        osc.angleDelta = 0.0131f;
        float block[blockSize];

        for (auto _ : state)
        {
            for (float& v : block)
            {
                osc.angle = std::fmod (osc.angle + osc.angleDelta, 6.2831855f);
                v = osc.getValueAt (osc.warpAngle (osc.angle));
            }

            benchmark::DoNotOptimize (block);
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    /** The once-per-block advance of an automation oscillator, display feed included. */
    void moveForward (benchmark::State& state)
    {
        WaveGenerator osc;
        osc.setWaveType (WaveGenerator::sine);
        osc.angleDelta = 0.0131f;
        float drained[512];

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (osc.moveAngleForward (blockSize));
            osc.displayQueue.readFrom (drained, 512);
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    /** Step corrections of a saw with a step every 37.3 samples, at the default band. */
    void correctSteps (benchmark::State& state)
    {
        WaveGenerator osc;
        float block[blockSize] = {};
        double nextStep = 10.0;

        for (auto _ : state)
        {
            for (; nextStep < blockSize; nextStep += 37.3)
                osc.blepGenerator.addBlep ({ (float) -nextStep, 0.0f, 2.0f, 0.0f });

            nextStep -= blockSize;
            std::fill (std::begin (block), std::end (block), 0.5f);
            osc.blepGenerator.processBlock (block, blockSize);
            benchmark::DoNotOptimize (block);
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
} // namespace

// Shapes: 0 sine, 1 saw down, 2 saw up, 3 triangle, 4 square, 5 random walk.
BENCHMARK (renderShape)->ArgName ("shape")->DenseRange (0, 5);
BENCHMARK (moveForward);
BENCHMARK (correctSteps);

BENCHMARK_MAIN();
