#pragma once

#include "core/CrashHandler.h"
#include "core/FolderRoots.h"
#include "core/MessageThreadNotifier.h"
#include "core/MySharedData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

//==============================================================================
/** A host transport playing from the start of the song at a steady tempo, moved on by each block. */
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    RunningPlayHead (double bpm, int numerator, double sampleRateToUse) : sampleRate (sampleRateToUse)
    {
        position.setBpm (bpm);
        position.setTimeSignature (TimeSignature { numerator, 4 });
        position.setPpqPosition (0.0);
        position.setTimeInSamples (0);
        position.setIsPlaying (true);
    }

    juce::Optional<PositionInfo> getPosition() const override   { return position; }

    void advance (int numSamples)
    {
        position.setPpqPosition (*position.getPpqPosition() + numSamples / sampleRate * *position.getBpm() / 60.0);
        position.setTimeInSamples (*position.getTimeInSamples() + numSamples);
    }

    PositionInfo position;

private:
    double sampleRate;
};

/** A play head at 120 BPM that never moves: for processors that only need one to be there. */
class StillPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        return p;
    }
};

//==============================================================================
/** A processor prepared as an owner runs it, with a playing transport that each block moves on;
    configure (optional) sees it before its prepare. */
template <typename ProcessorType>
struct Prepared
{
    Prepared (double sampleRate, int blockSize, std::function<void (ProcessorType&)> configure = {})
        : playHead (120.0, 4, sampleRate)
    {
        processor.setPlayHead (&playHead);

        if (configure)
            configure (processor);

        processor.prepareToPlay (sampleRate, blockSize);
    }

    void run (juce::AudioBuffer<float>& b)
    {
        processor.processBlock (b, midi);
        playHead.advance (b.getNumSamples());
    }

    RunningPlayHead playHead;
    ProcessorType processor;
    juce::MidiBuffer midi;
};

/** Prepares a processor as a nested block at rate, with the shared device rate set and the
    running transport as its play head. */
template <typename Processor>
void prepareOnPlayHead (Processor& p, RunningPlayHead& playHead, double rate, int blockSize)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->deviceSetup.sampleRate = rate;
    p.setPlayHead (&playHead);
    p.prepareToPlay (rate, blockSize);
}

//==============================================================================
/** A stereo block of reproducible noise between -0.5 and 0.5. */
inline juce::AudioBuffer<float> makeNoiseBlock (int numSamples)
{
    juce::AudioBuffer<float> block (2, numSamples);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);

    return block;
}

/** Seconds per sample of run over a noise block, timed by hand for a ratio counter beside a
    twin (at least 200 blocks, or two seconds at 48 kHz), the block halved after each run. */
template <typename Run>
double secondsPerSample (int blockSize, Run&& run)
{
    auto block = makeNoiseBlock (blockSize);
    const int blocks = juce::jmax (200, 96000 / blockSize);

    for (int i = 0; i < 20; ++i)
        run (block);

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < blocks; ++i)
    {
        run (block);
        block.applyGain (0.5f);
    }

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / ((double) blocks * blockSize);
}

/** Runs processBlock (block) once per iteration and reports the cost per sample as "per_sample".
    The block is halved after each run, which keeps its level from building up. */
template <typename ProcessBlock>
void measurePerSample (benchmark::State& state, juce::AudioBuffer<float>& block, ProcessBlock&& processBlock)
{
    for (auto _ : state)
    {
        processBlock (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        block.applyGain (0.5f);
    }

    state.counters["per_sample"] = benchmark::Counter ((double) block.getNumSamples(),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

//==============================================================================
/** Runs the message loop until condition() holds or timeoutMs has passed (generous: benchmarks
    share loaded machines); returns whether it held. The benchmarks' thread is the message thread. */
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        MessageThreadNotifier::dispatchPendingUpdates();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

//==============================================================================
/** The main of a benchmark whose code needs the shared object (parameters, processors): JUCE is
    initialised, the shared object lives in a throw-away per-user folder while the benchmarks
    run, and the folder goes afterwards. */
inline int runBenchmarksWithSharedData (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("gk-bench-", "");
    root.createDirectory();
    FolderRoots::setOverride (root.getChildFile ("user"), root.getChildFile ("common"));
    CrashHandler::setInstallationAllowed (false);

    {
        juce::SharedResourcePointer<MySharedData> shared;
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    FolderRoots::clearOverride();
    root.deleteRecursively();
    return 0;
}
