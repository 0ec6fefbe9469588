#pragma once

#include "core/CrashHandler.h"
#include "core/FolderRoots.h"
#include "core/MessageThreadNotifier.h"
#include "core/MySharedData.h"
#include "core/ScopedFlushToZero.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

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
/** A processor prepared as an owner runs it, with the shared device rate set and a playing
    transport that each block moves on; configure (optional) sees it before its prepare. */
template <typename ProcessorType>
struct Prepared
{
    Prepared (double sampleRate, int blockSize, std::function<void (ProcessorType&)> configure = {})
        : playHead (120.0, 4, sampleRate)
    {
        juce::SharedResourcePointer<MySharedData> shared;
        shared->deviceSetup.sampleRate = sampleRate;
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

/** Runs processBlock (block) once per iteration on a fresh copy of the block's first content, with
    denormals flushed, and reports the cost per sample as "per_sample" (the copy included). */
template <typename ProcessBlock>
void measurePerSample (benchmark::State& state, juce::AudioBuffer<float>& block, ProcessBlock&& processBlock)
{
    const ScopedFlushToZero noDenormals;
    const auto source = block;

    for (auto _ : state)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, 0, source, c, 0, block.getNumSamples());

        processBlock (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["per_sample"] = benchmark::Counter ((double) block.getNumSamples(),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Our cost over a twin's on the same work. Both run in alternating rounds (who goes first
    alternates too), each block on a fresh copy of the same noise and with denormals flushed on
    both sides, so a change of the machine's load falls on both; the result is the median of the
    rounds' ratios. Each round is a tenth of a second of audio per side. */
template <typename Ours, typename Theirs>
double alternatingRatio (int blockSize, Ours&& ours, Theirs&& theirs, int rounds = 101)
{
    const ScopedFlushToZero noDenormals;
    const auto source = makeNoiseBlock (blockSize);
    auto block = source;
    const int blocks = juce::jmax (20, 4800 / blockSize);

    const auto timeBlocks = [&] (auto& run)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.copyFrom (c, 0, source, c, 0, blockSize);

            run (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    // A warm-up round on each side.
    timeBlocks (ours);
    timeBlocks (theirs);

    std::vector<double> ratios;
    ratios.reserve ((size_t) rounds);

    for (int round = 0; round < rounds; ++round)
    {
        double oursSeconds = 0.0, theirsSeconds = 0.0;

        if ((round & 1) == 0)
        {
            oursSeconds = timeBlocks (ours);
            theirsSeconds = timeBlocks (theirs);
        }
        else
        {
            theirsSeconds = timeBlocks (theirs);
            oursSeconds = timeBlocks (ours);
        }

        ratios.push_back (oursSeconds / theirsSeconds);
    }

    std::nth_element (ratios.begin(), ratios.begin() + rounds / 2, ratios.end());
    return ratios[(size_t) rounds / 2];
}

/** The body of a ratio benchmark (registered with ->Iterations (1), since one iteration is a
    whole set of rounds): sets the counter "ours_over_juce" to alternatingRatio of ours.run and
    theirs.run. */
template <typename Ours, typename Theirs>
void reportRatio (benchmark::State& state, int blockSize, Ours& ours, Theirs& theirs)
{
    double ratio = 0.0;

    for (auto _ : state)
        ratio = alternatingRatio (blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); },
                                             [&] (juce::AudioBuffer<float>& b) { theirs.run (b); });

    state.counters["ours_over_juce"] = ratio;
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
