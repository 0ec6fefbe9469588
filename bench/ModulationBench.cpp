// Cost per sample of the modulation and delay effects as owners run them (the common block frame,
// stereo, nested), with juce::dsp::Chorus beside the chorus and juce::dsp::DelayLine beside the
// delay, timed in alternating rounds on the same fresh noise: the counter "ours_over_juce" is the
// median of the rounds' ratios of our cost over JUCE's. The delay is timed at its defaults (its
// line filters gliding with their LFOs) and with the filters still, like JUCE's plain lines.

#include "BenchSharedData.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Delay.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vibrato.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;

    struct JuceChorus
    {
        explicit JuceChorus (int blockSize)
        {
            chorus.setRate (2.0f);
            chorus.setDepth (0.5f);
            chorus.setCentreDelay (25.0f);
            chorus.setMix (0.5f);
            chorus.prepare ({ rate, (juce::uint32) blockSize, 2 });
        }

        void run (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        juce::dsp::Chorus<float> chorus;
    };

    /** Two lines of juce::dsp::DelayLine with feedback, as the delay's two lines. */
    struct JuceDelay
    {
        explicit JuceDelay (int blockSize)
        {
            for (auto& line : lines)
            {
                line.setMaximumDelayInSamples ((int) (10.0 * rate));
                line.prepare ({ rate, (juce::uint32) blockSize, 2 });
            }

            lines[0].setDelay (24000.0f);
            lines[1].setDelay (12000.0f);
        }

        void run (juce::AudioBuffer<float>& b)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* x = b.getWritePointer (c);

                for (int i = 0; i < b.getNumSamples(); ++i)
                {
                    float out = x[i];

                    for (auto& line : lines)
                    {
                        const float echo = line.popSample (c);
                        line.pushSample (c, x[i] + 0.005f * echo);
                        out += 0.3f * echo;
                    }

                    x[i] = out;
                }
            }
        }

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> lines[2];
    };

    template <typename ProcessorType>
    void effect (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<ProcessorType> ours (rate, blockSize);
        auto block = makeNoiseBlock (blockSize);
        measurePerSample (state, block, [&] (juce::AudioBuffer<float>& b) { ours.run (b); });
    }

    template <typename ProcessorType, typename Theirs>
    void ratio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<ProcessorType> ours (rate, blockSize);
        Theirs theirs (blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }

    /** The delay against JUCE's lines with its line filters standing still (their LFOs at depth
        0), as JUCE's lines have no filter to glide; "ratio" runs it at its defaults, gliding. */
    void stillDelayRatio (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        Prepared<DelayProcessor> ours (rate, blockSize, [] (DelayProcessor& d)
        {
            for (int line = 0; line < 2; ++line)
                d.getControlParameter (DelayProcessor::lineBase + line * DelayProcessor::perLine + DelayProcessor::lfoAmountOffset)->setParamValue (0.0f);
        });

        JuceDelay theirs (blockSize);
        reportRatio (state, blockSize, ours, theirs);
    }
} // namespace

BENCHMARK_TEMPLATE (effect, ChorusProcessor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (ratio, ChorusProcessor, JuceChorus)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_TEMPLATE (effect, DelayProcessor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (ratio, DelayProcessor, JuceDelay)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (stillDelayRatio)->ArgName ("block")->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_TEMPLATE (effect, FlangerProcessor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (effect, VibratoProcessor)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (effect, TremoloProcessor)->ArgName ("block")->Arg (64)->Arg (512);

// Processors need the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
