// Cost per sample of the reverb (filter, JUCE's reverb, pre-delay) and of the pitch shifter, run
// as owners run them (the common block frame, stereo, nested), on fresh noise in every block.
// Beside them JUCE's juce::Reverb on its own; the reverb (at its defaults) and it are timed in
// alternating rounds on the same fresh noise in "reverbRatio", whose "ours_over_juce" is the median
// of the rounds' ratios of our cost over JUCE's. "glidingReverbRatio" times our reverb at its
// defaults against juce::Reverb behind JUCE's own moving filter, so that gliding meets gliding.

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

    /** juce::Reverb behind a low-pass whose cutoff a 1 Hz sine sweeps as our reverb's filter is
        swept at its defaults (8 kHz, Q 1, 30 % of the mel range at full depth): juce::IIRFilter,
        its coefficients set once a block, JUCE's way of moving a filter without allocating. */
    struct JuceGlidingReverb : JuceReverb
    {
        void run (juce::AudioBuffer<float>& b)
        {
            const auto mel = [] (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); };
            const double low = mel (20.0), high = mel (20000.0);
            const double place = juce::jlimit (0.0, 1.0, (mel (8000.0) - low) / (high - low)
                                                          + 0.3 * std::sin (juce::MathConstants<double>::twoPi * phase));
            const double cutoff = 700.0 * (std::pow (10.0, (low + place * (high - low)) / 2595.0) - 1.0);
            const auto coefficients = juce::IIRCoefficients::makeLowPass (rate, juce::jmin (cutoff, 0.49 * rate), 1.0);
            phase = std::fmod (phase + b.getNumSamples() / rate, 1.0);

            for (int c = 0; c < 2; ++c)
            {
                filters[c].setCoefficients (coefficients);
                filters[c].processSamples (b.getWritePointer (c), b.getNumSamples());
            }

            JuceReverb::run (b);
        }

        juce::IIRFilter filters[2];
        double phase = 0.0;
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

    /** Our reverb at its defaults against juce::Reverb behind JUCE's moving filter. */
    void glidingReverbRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<ReverbProcessor> ours (rate, blockSize);
        JuceGlidingReverb theirs;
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
BENCHMARK (glidingReverbRatio)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (pitchShifter)->ArgNames ({ "semitones" })->Arg (0)->Arg (7);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
