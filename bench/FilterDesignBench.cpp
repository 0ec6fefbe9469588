// Cost per sample of the filter layer's designs as the filter effects run them (two channels,
// smoothed, direct form I): the cookbook low-pass standing still and gliding (a knob being
// turned: every block starts a new 1024-sample transition, redesigning every sample),
// Butterworth low-passes of order 2 and 8, an order-8 elliptic low-pass gliding and an order-50
// Butterworth band pass. The cookbook and Butterworth ones are timed beside juce::dsp::IIR
// sections of the same response (gliding beside gliding: JUCE's redesigned every sample too), in
// alternating rounds on the same fresh noise at blocks of 64 and 512, and the median of the
// rounds' ratios is reported as "ours_over_juce" (goal: 1.5 or less).
// Last, the dynamic filter processor itself, still and with "Freq" moving, and the parametric EQ.

#include "BenchSharedData.h"
#include "dsp/filters/Dsp.h"
#include "effects/filters/DynFilter.h"
#include "effects/filters/ParaEQ.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>


namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** A design of the layer, set up and (optionally) moved every block. */
    struct Ours
    {
        std::unique_ptr<Dsp::Filter> filter;
        bool gliding = false;
        int blocks = 0;

        void run (juce::AudioBuffer<float>& b)
        {
            if (gliding)
                filter->setParam (Dsp::idFrequency, (++blocks & 1) != 0 ? 1000.0 : 1200.0);

            filter->process (b.getNumSamples(), b.getArrayOfWritePointers());
        }
    };

    /** The same response from juce::dsp::IIR sections, one cascade per channel; gliding (the
        cookbook low-pass only), the cutoff moves as ours does, over 1024 samples to each block's
        new value, and the sections are redesigned every sample. */
    struct Juce
    {
        std::vector<juce::dsp::IIR::Filter<float>> sections[2];
        bool gliding = false;
        int blocks = 0;
        juce::SmoothedValue<float> cutoff;

        void run (juce::AudioBuffer<float>& b)
        {
            if (gliding)
            {
                glide (b);
                return;
            }

            for (int c = 0; c < 2; ++c)
            {
                juce::dsp::AudioBlock<float> block (b.getArrayOfWritePointers() + c, 1, (size_t) b.getNumSamples());
                juce::dsp::ProcessContextReplacing<float> context (block);

                for (auto& s : sections[c])
                    s.process (context);
            }
        }

        void glide (juce::AudioBuffer<float>& b)
        {
            cutoff.setTargetValue ((++blocks & 1) != 0 ? 1000.0f : 1200.0f);
            float* left = b.getWritePointer (0);
            float* right = b.getWritePointer (1);

            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto design = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, cutoff.getNextValue(), 0.7071f);
                *sections[0][0].coefficients = design;
                *sections[1][0].coefficients = design;
                left[i] = sections[0][0].processSample (left[i]);
                right[i] = sections[1][0].processSample (right[i]);
            }
        }
    };

    Juce makeJuceRbj (bool gliding)
    {
        Juce j;

        for (auto& cascade : j.sections)
            cascade.emplace_back (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0f, 0.7071f));

        j.gliding = gliding;
        j.cutoff.reset (1024);
        j.cutoff.setCurrentAndTargetValue (1000.0f);
        return j;
    }

    Juce makeJuceButterworth (int order)
    {
        Juce j;
        auto coefficients = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (1000.0f, rate, order);

        for (auto& cascade : j.sections)
            for (auto& c : coefficients)
                cascade.emplace_back (c);

        return j;
    }

    template <class D>
    Ours makeOurs (int order, bool gliding)
    {
        Ours o;
        o.filter = std::make_unique<Dsp::SmoothedFilterDesign<D, 2, Dsp::DirectFormI>> (1024);
        o.filter->setParam (Dsp::idSampleRate, rate);
        o.filter->setParam (Dsp::idFrequency, 1000.0);
        o.filter->setParam (Dsp::idQ, 0.7071);
        o.filter->setParam (Dsp::idOrder, (double) order);
        o.filter->setParam (Dsp::idBandwidthHz, 500.0);
        o.gliding = gliding;
        return o;
    }

    template <typename Run>
    void measure (benchmark::State& state, Run&& run, int numSamples = blockSize)
    {
        auto block = makeNoiseBlock (numSamples);
        measurePerSample (state, block, run);
    }

    //==============================================================================
    void rbjLowPass (benchmark::State& state)
    {
        const int block = (int) state.range (0);
        const bool gliding = state.range (1) != 0;
        auto ours = makeOurs<Dsp::RBJ::Design::LowPass> (2, gliding);
        measure (state, [&] (auto& b) { ours.run (b); }, block);
    }

    void rbjLowPassRatio (benchmark::State& state)
    {
        const bool gliding = state.range (1) != 0;
        auto ours = makeOurs<Dsp::RBJ::Design::LowPass> (2, gliding);
        auto theirs = makeJuceRbj (gliding);
        reportRatio (state, (int) state.range (0), ours, theirs);
    }

    void butterworthLowPass (benchmark::State& state)
    {
        const int block = (int) state.range (0), order = (int) state.range (1);
        auto ours = makeOurs<Dsp::Butterworth::Design::LowPass<50>> (order, false);
        measure (state, [&] (auto& b) { ours.run (b); }, block);
    }

    void butterworthLowPassRatio (benchmark::State& state)
    {
        const int order = (int) state.range (1);
        auto ours = makeOurs<Dsp::Butterworth::Design::LowPass<50>> (order, false);
        auto theirs = makeJuceButterworth (order);
        reportRatio (state, (int) state.range (0), ours, theirs);
    }

    void juceRbjLowPass (benchmark::State& state)
    {
        auto theirs = makeJuceRbj (state.range (0) != 0);
        measure (state, [&] (auto& b) { theirs.run (b); });
    }

    void juceButterworthLowPass (benchmark::State& state)
    {
        auto theirs = makeJuceButterworth ((int) state.range (0));
        measure (state, [&] (auto& b) { theirs.run (b); });
    }

    void ellipticLowPassGliding (benchmark::State& state)
    {
        auto ours = makeOurs<Dsp::Elliptic::Design::LowPass<50>> (8, true);
        measure (state, [&] (auto& b) { ours.run (b); });
    }

    void butterworthBandPassOrder50 (benchmark::State& state)
    {
        auto ours = makeOurs<Dsp::Butterworth::Design::BandPass<50>> (50, false);
        measure (state, [&] (auto& b) { ours.run (b); });
    }
    /** The dynamic filter through the common block frame (nested, as owners run it), with its
        default band pass standing still or with "Freq" moved before every block. */
    void dynamicFilter (benchmark::State& state)
    {
        const bool moving = state.range (0) != 0;
        StillPlayHead playHead;
        DynFilterProcessor filter;
        filter.setPlayHead (&playHead);
        filter.prepareToPlay (rate, blockSize);
        juce::MidiBuffer midi;
        auto* freq = filter.getKnob (DynFilterProcessor::freqIndex);
        int blocks = 0;

        measure (state, [&] (auto& b)
        {
            // Moved as a host would between blocks; the notice the message thread would get
            // is given here directly (no message loop runs in the benchmark).
            if (moving)
            {
                freq->param->setStoredValue ((++blocks & 1) != 0 ? 1000.0f : 1100.0f);
                filter.parameterValueChanged (DynFilterProcessor::freqIndex, freq->getValue());
            }

            filter.processBlock (b, midi);
        });
    }

    /** The parametric EQ (four dynamic-filter bands) through the common block frame, with band 2
        boosted. */
    void parametricEQ (benchmark::State& state)
    {
        StillPlayHead playHead;
        ParametricEQProcessor eq;
        eq.setPlayHead (&playHead);
        eq.prepareToPlay (rate, blockSize);
        eq.getBand (1).getKnob (DynFilterProcessor::gainIndex)->setParamValue (9.0f);
        juce::MidiBuffer midi;
        measure (state, [&] (auto& b) { eq.processBlock (b, midi); });
    }
} // namespace

BENCHMARK (rbjLowPass)->ArgNames ({ "block", "gliding" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (rbjLowPassRatio)->ArgNames ({ "block", "gliding" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceRbjLowPass)->ArgName ("gliding")->Arg (0)->Arg (1);
BENCHMARK (butterworthLowPass)->ArgNames ({ "block", "order" })->ArgsProduct ({ { 64, 512 }, { 2, 8 } });
BENCHMARK (butterworthLowPassRatio)->ArgNames ({ "block", "order" })->ArgsProduct ({ { 64, 512 }, { 2, 8 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceButterworthLowPass)->ArgName ("order")->Arg (2)->Arg (8);
BENCHMARK (ellipticLowPassGliding);
BENCHMARK (butterworthBandPassOrder50);
BENCHMARK (dynamicFilter)->ArgName ("moving")->Arg (0)->Arg (1);
BENCHMARK (parametricEQ);

// The processor needs the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
