// Cost per sample of the Chance Gate, the BitCrusher, the Overdrive and the Sizzlet at 48 kHz, as
// owners run them (the common block frame, stereo, nested) with the transport playing: the gate
// with every step firing, the crusher at its defaults and with noise, hold and its filter busy,
// the Overdrive with all four shapers on, the Sizzlet with its limiter and low-pass. JUCE has no
// module like the gate, the crusher or the Sizzlet; one Chebyshev shaper stage (order 2: 4 x the
// rate, order 4: 8 x) runs beside juce::dsp::Oversampling of the same factor around the same
// polynomial, and "ours_over_juce" is our cost over JUCE's (goal: 1.5 or less).

#include "BenchSharedData.h"
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/Gater.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Sizzlet.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    void chanceGate (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<GaterProcessor> ours (rate, blockSize);

        for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
            ours.processor.sequencer.setProbability (i, 1.0f);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void bitCrusher (benchmark::State& state)
    {
        using P = BitCrusherProcessor;
        const int blockSize = (int) state.range (0);
        Prepared<P> ours (rate, blockSize);

        if (state.range (1) != 0)
        {
            ours.processor.params[P::noiseIndex]->setParamValue (-20.0f);
            ours.processor.params[P::bitsIndex]->setParamValue (6.0f);
            ours.processor.params[P::rateReductionIndex]->setParamValue (4.0f);
        }

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void overdrive (benchmark::State& state)
    {
        using P = OverdriveProcessor;
        const int blockSize = (int) state.range (0);
        Prepared<P> ours (rate, blockSize);
        ours.processor.enabledParam.setParamValue (1.0f);

        for (int k = 0; k < P::numShapers; ++k)
            ours.processor.params[P::distBIndex + k]->setParamValue (50.0f);

        ours.processor.params[P::fattenIndex]->setParamValue (30.0f);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void sizzlet (benchmark::State& state)
    {
        using P = SizzletProcessor;
        const int blockSize = (int) state.range (0);
        Prepared<P> ours (rate, blockSize);
        ours.processor.enabledParam.setParamValue (1.0f);
        ours.processor.params[P::useLimiterIndex]->setParamValue (1.0f);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    //==============================================================================
    /** One shaper stage as the Overdrive runs it. */
    struct OurStage
    {
        OurStage (int order, int blockSize)
        {
            shaper.setOrder (order);
            shaper.oversampledBuffer.setSize (2, 2 * order * blockSize);
        }

        void run (juce::AudioBuffer<float>& b)      { shaper.processStage (b, b.getNumSamples()); }

        ChebyshevWaveShaper shaper;
    };

    /** The same polynomial inside JUCE's oversampler (polyphase IIR half-band filters). */
    struct JuceStage
    {
        JuceStage (int order, int blockSize)
            : oversampling (2, (size_t) (order == 2 ? 2 : 3), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)
        {
            shaper.setOrder (order);
            oversampling.initProcessing ((size_t) blockSize);
        }

        void run (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            auto raised = oversampling.processSamplesUp (block);

            for (size_t c = 0; c < raised.getNumChannels(); ++c)
            {
                float* d = raised.getChannelPointer (c);

                for (size_t i = 0; i < raised.getNumSamples(); ++i)
                    d[i] = shaper.shapeSample (d[i]);
            }

            oversampling.processSamplesDown (block);
        }

        ChebyshevWaveShaper shaper;
        juce::dsp::Oversampling<float> oversampling;
    };

    void shaperStage (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0), order = (int) state.range (1);
        OurStage ours (order, blockSize);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    void shaperStageRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0), order = (int) state.range (1);
        OurStage ours (order, blockSize);
        JuceStage theirs (order, blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }

    void juceShaperStage (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0), order = (int) state.range (1);
        JuceStage theirs (order, blockSize);

        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { theirs.run (b); });
    }
} // namespace

BENCHMARK (chanceGate)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (bitCrusher)->ArgNames ({ "block", "busy" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (overdrive)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (sizzlet)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (shaperStage)->ArgNames ({ "block", "order" })->ArgsProduct ({ { 64, 512 }, { 2, 4 } });
BENCHMARK (shaperStageRatio)->ArgNames ({ "block", "order" })->ArgsProduct ({ { 64, 512 }, { 2, 4 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceShaperStage)->ArgNames ({ "block", "order" })->ArgsProduct ({ { 64, 512 }, { 2, 4 } });

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
