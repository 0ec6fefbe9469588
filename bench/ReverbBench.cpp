// Cost per sample of the reverb (filter, JUCE's reverb, pre-delay) and of the pitch shifter, run
// as owners run them (the common block frame, stereo, nested), on fresh noise in every block.
// Beside them JUCE's juce::Reverb on its own; the reverb (at its defaults) and it are timed in
// alternating rounds on the same fresh noise in "reverbRatio", whose "ours_over_juce" is the median
// of the rounds' ratios of our cost over JUCE's.

#include "BenchSharedData.h"
#include "effects/reverb/Reverb.h"
#include "effects/reverb/Vocoder.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    struct JuceReverb
    {
        JuceReverb()    { reverb.setSampleRate (rate); }

        void run (juce::AudioBuffer<float>& b)
        {
            reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
        }

        juce::Reverb reverb;
    };

    void juceReverb (benchmark::State& state)
    {
        JuceReverb theirs;
        auto block = makeNoiseBlock ((int) state.range (0));
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { theirs.run (b); });
    }

    void reverb (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const float preDelay = state.range (1) != 0 ? 120.0f : 0.0f;
        Prepared<ReverbProcessor> ours (rate, blockSize, [preDelay] (ReverbProcessor& r)
        {
            r.getControlParameter (ReverbProcessor::preDelayIndex)->setParamValue (preDelay);
        });

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    /** Our reverb at its defaults (its filter gliding with its LFO), or with the filter still
        (the LFO at depth 0), like juce::Reverb, which has none. */
    void reverbRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool still = state.range (1) != 0;
        Prepared<ReverbProcessor> ours (rate, blockSize, [still] (ReverbProcessor& r)
        {
            if (still)
                r.autoFilter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (0.0f);
        });

        JuceReverb theirs;
        reportRatio (state, blockSize, ours, theirs);
    }

    void pitchShifter (benchmark::State& state)
    {
        const auto semitones = (float) state.range (0);
        Prepared<Vocoder> ours (rate, 512, [semitones] (Vocoder& v) { v.getControlParameter (Vocoder::pitchIndex)->setParamValue (semitones); });
        auto block = makeNoiseBlock (512);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }
} // namespace

BENCHMARK (juceReverb)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (reverb)->ArgNames ({ "block", "preDelay" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (reverbRatio)->ArgNames ({ "block", "still" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (pitchShifter)->ArgNames ({ "semitones" })->Arg (0)->Arg (7);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
