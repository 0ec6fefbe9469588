// Cost per sample of the envelope, in both ways owners drive it: sample by sample over a stereo
// block (applyToBlock) and once per block (getValueAfter). Each curved phase is measured on its
// own (held in it by a long phase length), plus whole notes, and applyToBlock also while another
// thread holds the curve tables, where every lookup computes its values directly.

#include "BenchSharedData.h"
#include "dsp/ADSR_Generator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr int rate = 48000;

    enum Pattern
    {
        inAttack = 0,
        inDecay,
        inSustain,
        inRelease,
        wholeNotes // 5 ms attack, 10 ms decay, 20 ms hold, 30 ms release, over and over
    };

    /** An envelope with curved segments, set for a pattern and started. */
    void prepare (ADSR_Generator& env, int pattern)
    {
        env.attackSlope.setParamValue (40.0f);
        env.decaySlope.setParamValue (-40.0f);
        env.releaseSlope.setParamValue (70.0f);
        env.sustain.setParamValue (-12.0f);

        const bool whole = pattern == wholeNotes;
        env.attack.setParamValue (whole ? 5.0f : 6000.0f);
        env.decay.setParamValue (whole ? 10.0f : 5000.0f);
        env.release.setParamValue (whole ? 30.0f : 5000.0f);
        env.setSampleRate (rate);

        env.phase = pattern == inDecay ? ADSR_Generator::Decay
                  : pattern == inSustain ? ADSR_Generator::Sustain
                  : pattern == inRelease ? ADSR_Generator::Release
                                         : ADSR_Generator::Attack;
        env.level = pattern == inAttack || whole ? 0.0f : 0.5f;
        env.noteActive = true;
        env.phaseTimeMs = 0.0f;
    }

    /** Keeps the envelope in its pattern: restarts a phase before it ends, plays notes. */
    void keepGoing (ADSR_Generator& env, int pattern, long& samplesIntoNote, int blockSize)
    {
        if (pattern != wholeNotes)
        {
            if (env.phaseTimeMs > 4000.0f)
                env.phaseTimeMs = 0.0f;

            return;
        }

        samplesIntoNote += blockSize;

        if (env.phase == ADSR_Generator::Idle)
        {
            env.phaseStartLevel = env.level;
            env.phase = ADSR_Generator::Attack;
            env.noteActive = true;
            env.level = 0.0f;
            env.phaseTimeMs = env.calculatePhaseTimeFromEnv();
            samplesIntoNote = 0;
        }
        else if (samplesIntoNote >= rate * 35 / 1000 && env.phase != ADSR_Generator::Release)
        {
            env.phase = ADSR_Generator::Release;
            env.phaseTimeMs = env.calculatePhaseTimeFromEnv();
            env.phaseStartLevel = env.level;
        }
    }

    /** Holds the three curve tables of an envelope on another thread while it exists. */
    class TablesHeldElsewhere
    {
    public:
        explicit TablesHeldElsewhere (ADSR_Generator& e) : env (e)
        {
            holder = std::thread ([this]
            {
                const juce::SpinLock::ScopedLockType a (env.attackCurve->getLock());
                const juce::SpinLock::ScopedLockType d (env.decayCurve->getLock());
                const juce::SpinLock::ScopedLockType r (env.releaseCurve->getLock());
                held = true;

                while (! done.load())
                    std::this_thread::yield();
            });

            while (! held.load())
                std::this_thread::yield();
        }

        ~TablesHeldElsewhere()
        {
            done = true;
            holder.join();
        }

    private:
        ADSR_Generator& env;
        std::atomic<bool> held { false }, done { false };
        std::thread holder;
    };

    void runApplyToBlock (benchmark::State& state, bool tablesBusy)
    {
        const int pattern = (int) state.range (0);
        const int blockSize = (int) state.range (1);

        ADSR_Generator env;
        prepare (env, pattern);
        juce::AudioBuffer<float> block (2, blockSize);
        long samplesIntoNote = 0;

        std::unique_ptr<TablesHeldElsewhere> busy;

        if (tablesBusy)
            busy = std::make_unique<TablesHeldElsewhere> (env);

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, blockSize);

            env.applyToBlock (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            keepGoing (env, pattern, samplesIntoNote, blockSize);
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void applyToBlock (benchmark::State& state)            { runApplyToBlock (state, false); }
    void applyToBlockTablesBusy (benchmark::State& state)  { runApplyToBlock (state, true); }

    void getValueAfter (benchmark::State& state)
    {
        const int pattern = (int) state.range (0);
        const int blockSize = (int) state.range (1);

        ADSR_Generator env;
        prepare (env, pattern);
        long samplesIntoNote = 0;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (env.getValueAfter (blockSize));
            keepGoing (env, pattern, samplesIntoNote, blockSize);
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void patternsAndBlocks (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "pattern", "block" });

        for (int pattern = inAttack; pattern <= wholeNotes; ++pattern)
            for (int blockSize : { 64, 512 })
                b->Args ({ pattern, blockSize });
    }
} // namespace

// Patterns: 0 attack, 1 decay, 2 sustain, 3 release (each held in its phase), 4 whole notes.
BENCHMARK (applyToBlock)->Apply (patternsAndBlocks);
BENCHMARK (applyToBlockTablesBusy)->Apply (patternsAndBlocks);
BENCHMARK (getValueAfter)->Apply (patternsAndBlocks);

// The envelope's parameters need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
