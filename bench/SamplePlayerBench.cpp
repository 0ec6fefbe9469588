// Cost per sample of one sampler deck playing a one-bar loop locked to a host at 110 BPM (so the
// stretcher's tempo is not 1), at 48 kHz in blocks of 512: the whole block frame with the
// deck's triggers, entrance and exit, render, sync lock, strip and an empty chain.

#include "BenchSharedData.h"

#include "sampler/SamplePlayer.h"

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    void playLockedLoop (benchmark::State& state)
    {
        RunningPlayHead head (110.0, 4, rate);

        SamplePlayer deck;
        deck.isTopLevel = true;
        deck.setPlayHead (&head);
        deck.prepareToPlay (rate, blockSize);

        const int bar = (int) rate * 2; // one 4/4 bar at 120 BPM
        {
            const juce::ScopedLock sl (deck.getClip().getLock());
            auto& clip = deck.getClip().getBuffer();
            clip.setSize (2, bar);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < bar; ++i)
                    clip.setSample (c, i, 0.5f * std::sin ((float) i * 0.013f));
        }

        deck.getClip().sendChangeMessage();
        deck.getClip().dispatchPendingMessages();
        deck.getStretcher().looping->setParamValue (1.0f);
        deck.setPlayMode (SamplePlayer::loopMode);
        deck.getControlParameter (SamplePlayer::syncLockParam)->setParamValue (1.0f);
        deck.getControlParameter (SamplePlayer::launchParam)->setParamValue (1.0f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            block.clear();
            deck.processBlock (block, midi);
            head.advance (blockSize);
            benchmark::DoNotOptimize (deck.audioNode.audioBuffer.getReadPointer (0));
        }

        if (! deck.isPlaying())
            state.SkipWithError ("the loop did not play");

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
} // namespace

BENCHMARK (playLockedLoop);

// The deck needs the shared object.
int main (int argc, char** argv)
{
    return runBenchmarksWithSharedData (argc, argv);
}
