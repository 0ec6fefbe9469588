// Cost per sample of the dynamics effects at 48 kHz, as owners run them (the common block frame,
// stereo, nested): the compressor at its defaults, with 10 ms lookahead, in mid/side and with a
// peak detector and auto release; the limiter, the multiband compressor and the envelope
// follower. The compressor (at its defaults) and the limiter run beside juce::dsp::Compressor and
// juce::dsp::Limiter in the "Ratio" benchmarks, timed in alternating rounds on the same fresh
// noise; "ours_over_juce" is the median of the rounds' ratios of our cost over JUCE's. The
// compressor's kernel also runs alone at the same settings (no block frame, no detector filter),
// which shows what the frame and the filter add, on the baseline instruction set and on the
// widest the CPU has.

#include "BenchSharedData.h"
#include "dsp/CompressorKernel.h"
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/Envelope_Follower.h"
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/MultibandCompressor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr double rate = 48000.0;

    enum CompressorSetup { defaults = 0, lookahead, midSide, peakAutoRelease };

    /** Runs on fresh noise before every run, so the level stays the same. */
    template <typename Run>
    void measureFresh (benchmark::State& state, int blockSize, Run&& run)
    {
        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, run);
    }

    void setUp (CompressorProcessor& c, int setup)
    {
        using P = CompressorProcessor;

        if (setup == lookahead)
            c.getParam (P::lookaheadIndex)->setParamValue (10.0f);
        else if (setup == midSide)
            c.useMidSideMode = true;
        else if (setup == peakAutoRelease)
        {
            c.getParam (P::usePeakIndex)->setParamValue (1.0f);
            c.getParam (P::autoReleaseIndex)->setParamValue (1.0f);
        }
    }

    struct JuceCompressor
    {
        explicit JuceCompressor (int blockSize)
        {
            compressor.setThreshold (-15.0f);
            compressor.setRatio (2.0f);
            compressor.setAttack (1.0f);
            compressor.setRelease (10.0f);
            compressor.prepare ({ rate, (juce::uint32) blockSize, 2 });
        }

        void run (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        juce::dsp::Compressor<float> compressor;
    };

    struct JuceLimiter
    {
        explicit JuceLimiter (int blockSize)
        {
            limiter.setThreshold (-15.0f);
            limiter.setRelease (70.0f);
            limiter.prepare ({ rate, (juce::uint32) blockSize, 2 });
        }

        void run (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        juce::dsp::Limiter<float> limiter;
    };

    //==============================================================================
    void compressor (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0), setup = (int) state.range (1);
        Prepared<CompressorProcessor> ours (rate, blockSize, [setup] (CompressorProcessor& c) { setUp (c, setup); });
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void compressorRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<CompressorProcessor> ours (rate, blockSize);
        JuceCompressor theirs (blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }

    /** The kernel at the compressor's defaults, on the baseline instruction set or the widest
        this CPU has. */
    struct Kernel
    {
        Kernel (int blockSize, bool widest)
        {
            kernel.setLanes (widest ? CompressorKernel::widestLanes() : CompressorKernel::Lanes::baseline);
            kernel.setThreshold (-15.0f);
            kernel.setRatio (0.5f);
            kernel.setAttack (1.0f);
            kernel.setRelease (10.0f);
            kernel.setKnee (12.0f);
            kernel.setWindow (256.0f);
            kernel.prepare (rate, blockSize);
        }

        void run (juce::AudioBuffer<float>& b)  { kernel.process (b); }

        CompressorKernel kernel;
    };

    void compressorKernel (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Kernel ours (blockSize, state.range (1) != 0);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void compressorKernelRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Kernel ours (blockSize, state.range (1) != 0);
        JuceCompressor theirs (blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }

    void juceCompressor (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        JuceCompressor theirs (blockSize);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { theirs.run (b); });
    }

    void limiter (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<LimiterProcessor> ours (rate, blockSize);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void limiterRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<LimiterProcessor> ours (rate, blockSize);
        JuceLimiter theirs (blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }

    void juceLimiter (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        JuceLimiter theirs (blockSize);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { theirs.run (b); });
    }

    void multibandCompressor (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<MBandCompressorProcessor> ours (rate, blockSize);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void envelopeFollower (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<EnvFollowerProcessor> ours (rate, blockSize);
        measureFresh (state, blockSize, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }
} // namespace

BENCHMARK (compressor)->ArgNames ({ "block", "setup" })->ArgsProduct ({ { 64, 512 }, { defaults, lookahead, midSide, peakAutoRelease } });
BENCHMARK (compressorRatio)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (compressorKernel)->ArgNames ({ "block", "widest" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (compressorKernelRatio)->ArgNames ({ "block", "widest" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceCompressor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (limiter)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (limiterRatio)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceLimiter)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (multibandCompressor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (envelopeFollower)->ArgName ("block")->Arg (64)->Arg (512);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
