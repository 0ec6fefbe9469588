// The filters' hand-overs under load: type changes, knob and "Q" moves and chart repaints on the
// message thread while another thread runs the blocks. Meant for the ThreadSanitizer build, where
// a race on a design, a coefficient set or a gain ramp shows; elsewhere it checks that the sound
// stays finite and the last settings arrive.

#include "effects/filters/AutoFilter.h"
#include "effects/shared/BrickWallChart.h"
#include "effects/filters/GraphicEQ.h"
#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/ModFilter.h"

#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using FilterThreads = gktest::DynamicsFixture;
    constexpr double rate = 48000.0;
} // namespace

TEST_F (FilterThreads, TypeChangesKnobMovesAndRepaintsWhileBlocksRun)
{
    shared->deviceSetup.sampleRate = rate;

    auto filterHost = makeNested<AutoFilterProcessor> (rate, 256);
    auto eqHost = makeNested<GraphicEQProcessor> (rate, 256);
    auto morphHost = makeNested<FlexMorphProcessor> (rate, 256);
    auto& filter = filterHost->as<AutoFilterProcessor>();
    auto& eq = eqHost->as<GraphicEQProcessor>();
    auto& morph = morphHost->as<FlexMorphProcessor>();
    morph.params[FlexMorphProcessor::resModIndex]->setParamValue (60.0f);

    BrickWallChart chart (&filter), morphChart (&morph.autoFilter);
    GraphicEQUI eqPanel (&eq);
    chart.setSize (200, 120);
    morphChart.setSize (200, 120);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        auto in = noise (2, 256, 5, 0.5f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (auto* host : { filterHost.get(), eqHost.get(), morphHost.get() })
            {
                block.makeCopyOf (in, true);
                midi.clear();
                host->process (block, midi);

                if (! std::isfinite (block.getMagnitude (0, 256)))
                    finite = false;
            }

            ++blocks;
        }
    });

    juce::Random random (17);

    for (int i = 0; i < 300; ++i)
    {
        filter.createFilter (1 + i % 10, 0);
        morph.autoFilter.createFilter (1 + (i * 3) % 9, 0);
        filter.getResParameter()->updateValue (random.nextFloat(), true);
        filter.getFreqParameter()->updateValue (random.nextFloat(), true);
        eq.params[GraphicEQProcessor::qIndex]->updateValue (random.nextFloat(), true);
        eq.getBandParameter (i % GraphicEQProcessor::numBands)->updateValue (random.nextFloat(), true);

        chart.createComponentSnapshot (chart.getLocalBounds());
        morphChart.createComponentSnapshot (morphChart.getLocalBounds());
        eqPanel.createComponentSnapshot (eqPanel.getLocalBounds());
        gktest::pumpFor (1);   // notices and timers run between the moves; no check waits on it
    }

    // The last settings: a band-pass at a known "Freq", and a known "Q".
    filter.createFilter (4, 0);
    filter.getFreqParameter()->setParamValue (1000.0f);
    eq.params[GraphicEQProcessor::qIndex]->setParamValue (2.0f);
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    const int seen = blocks.load();
    ASSERT_TRUE (gktest::pumpUntil ([&] { return blocks.load() > seen + 3; }));
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_EQ (filter.getDesignType(), 4);
    EXPECT_GT (blocks.load(), 3);
}
