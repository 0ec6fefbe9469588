// The product processor's cost: the whole block at 48 kHz in blocks of 512 with its six decks given a
// clip and started, both EQs and two effect slots loaded, on its own output or on fresh noise,
// reported as a real-time ratio; and the analysis worker's cost per bar (every frame of a bar of
// 4/4 at 120 BPM analysed and matched, also over a held bass), and a prepare.

#include "BenchSharedData.h"
#include "fxhost/EffectHost.h"
#include "fxhost/PluginContainer.h"
#include "fxhost/PluginEffects.h"
#include "product/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    std::unique_ptr<GrooveKilnProc> makeProduct (RunningPlayHead& playHead)
    {
        // As the creation entry builds it, without its settings load (which needs a message loop).
        auto p = std::make_unique<GrooveKilnProc>();
        p->isTopLevel = true;
        p->setEffectsHost (std::make_unique<EffectsHost>());
        p->findEffectsHost()->addEffect();
        p->setPlayHead (&playHead);

        for (int slot = 0; slot < 2; ++slot)
            p->findEffectsHost()->getSlot (slot)->getEffect().setPlugin (InternalPlugin::CreatePluginInstance (multiBandEQType));

        p->prepareToPlay (rate, blockSize); // it builds the frames
        return p;
    }

    /** A click clip for the decks. */
    juce::File writeClickFile()
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("gk-click", ".wav");
        juce::AudioBuffer<float> clip (2, (int) rate / 4);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < clip.getNumSamples(); ++i)
                clip.setSample (c, i, 0.5f * std::exp (-i / 800.0f) * std::sin (0.05f * i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());

        return file;
    }

    void productBlock (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        auto product = makeProduct (playHead);
        const auto click = writeClickFile();

        for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
        {
            product->getPlayer (k)->loadAudio (click);
            product->getMidiClip().getBeatSequence (GrooveKilnProc::loNote + k)->addNoteOn (0.5f * (float) k, 0.25f, 0.9f);
        }

        // The decks decode the clip on their loaders.
        waitUntil ([&]
        {
            for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
                if (product->getPlayer (k)->isLoading())
                    return false;

            return ! product->isLoading();
        });

        for (int k = 0; k < GrooveKilnProc::numDecks; ++k)
            product->getPlayer (k)->play (0, 1.0f, 0);

        // The block runs in place: fed its own output back, the input dies away (the Thru layer's
        // gain is below 1) and the EQs on it idle; a fresh copy of the noise keeps it sounding.
        const bool freshInput = state.range (0) != 0;
        const auto noise = makeNoiseBlock (blockSize);
        auto block = noise;
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        if (product->isLoading())
            state.SkipWithError ("the product is still loading");

        for (auto _ : state)
        {
            if (freshInput)
                block.makeCopyOf (noise, true);

            midi.clear();
            product->processBlock (block, midi);
            playHead.advance (blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // Seconds of audio rendered per second of processing.
        state.counters["realtime_x"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
        click.deleteFile();
    }

    void analysisPerBar (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        auto product = makeProduct (playHead);
        product->allocator.stopThread (1000);

        // A bar of noise bursts played through the processor, so that the recording holds the whole
        // bar and every frame of it can be analysed; the worker is stopped, so none is analysed yet.
        // With a held bass under them, every frame's onset search meets the bass's rises.
        const int bar = 96000;
        const float bass = state.range (0) != 0 ? 0.3f : 0.0f;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);

        for (int done = 0; done < bar; done += blockSize)
        {
            const int n = juce::jmin (blockSize, bar - done);
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, ((done + i) % 6000 < 800 ? 0.5f : 0.002f) * (random.nextFloat() - 0.5f)
                                               + bass * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * (done + i) / rate));

            midi.clear();
            product->processBlock (block, midi);
            playHead.advance (n);
        }

        int count = 0;

        {
            const juce::ScopedLock sl (product->frames.getLock());
            count = product->frames.size();
        }

        int analysed = 0;

        // Every iteration analyses every frame of the bar again from the recording.
        for (auto _ : state)
        {
            analysed = 0;

            for (int i = 0; i < count; ++i)
            {
                const auto onset = product->refreshFrame (i);
                analysed += onset.has_value() ? 1 : 0;
                product->updateOnsetState (i, onset.value_or (false));
            }
        }

        // The few frames whose window runs past the newest sample into the oldest are not whole
        // in a ring of one bar; the worker takes them up as the next bar arrives.
        if (analysed == 0)
            state.SkipWithError ("the recording holds no frame of the bar");

        state.counters["frames"] = analysed;
        state.counters["frames_in_bar"] = count;
    }

    /** A prepare as a host makes it before it plays (and again on a re-activation): the frames of
        the analysis are built in it. */
    void productPrepare (benchmark::State& state)
    {
        RunningPlayHead playHead (120.0, 4, rate);
        auto product = makeProduct (playHead);

        for (auto _ : state)
            product->prepareToPlay (rate, blockSize);

        const juce::ScopedLock sl (product->frames.getLock());
        state.counters["frames"] = product->frames.size();
    }
} // namespace

BENCHMARK (productBlock)->ArgName ("fresh_input")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (analysisPerBar)->ArgName ("bass")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (productPrepare)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
