#include "effects/filters/DynFilter.h"
#include "support/ChangeCounter.h"
#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"
#include "support/RealtimeGuard.h"

#include "dsp/filters/Dsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using gktest::DynamicsFixture;

    class DynFilter : public DynamicsFixture
    {
    public:
        static DynFilterProcessor& of (gktest::ProcessorTestHost& host)  { return host.as<DynFilterProcessor>(); }

        /** The running design's gain at hz: one continuous second of a sine, measured over its
            last sixth, after the design has settled. */
        static float measuredGain (gktest::ProcessorTestHost& host, double hz, double rate)
        {
            const int n = (int) rate;
            const auto out = run (host, sine (2, n, hz, rate, 0.25f));
            float peak = 0.0f;

            for (int i = n - n / 6; i < n; ++i)
                peak = juce::jmax (peak, std::abs (out.getSample (0, i)));

            return peak / 0.25f;
        }

        static void setKnob (DynFilterProcessor& p, int index, float value)
        {
            p.getKnob (index)->setParamValue (value);
            ASSERT_TRUE (gktest::settleNotices());
        }
    };
} // namespace

// A new processor: four parameters labelled as the band pass has them, "Freq" at 200 (which the
// skewed knob maps to 196.2 Hz on the design's logarithmic law), and the RBJ band pass 2 at 44.1 kHz.
TEST_F (DynFilter, StartsAsARbjBandPassAt196Hertz)
{
    DynFilterProcessor p;
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_EQ (p.getName(), "Dynamic Filter");
    EXPECT_EQ (p.pluginType, dynamicFilterType);
    ASSERT_EQ (p.params.size(), 4);
    EXPECT_EQ (p.getKnob (1)->getName (20), "Fc");
    EXPECT_EQ (p.getKnob (2)->getName (20), "none");
    EXPECT_EQ (p.getKnob (3)->getName (20), "BW");
    EXPECT_NEAR (AudioNode::realValueOf (*p.getKnob (1)), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p.getKnob (2)), 0.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p.getKnob (3)), 0.0f);

    const juce::ScopedLock sl (p.getFilterLock());
    const auto* design = p.getDisplayDesign();
    ASSERT_NE (design, nullptr);
    EXPECT_STREQ (design->getName(), "RBJ Band Pass 2");
    EXPECT_EQ (p.getDesignFamily(), 1);
    EXPECT_EQ (p.getDesignType(), 4);
    EXPECT_DOUBLE_EQ (design->getParam (Dsp::idSampleRate), 44100.0);
    EXPECT_NEAR (design->getParam (Dsp::idFrequency), 196.2, 0.1);
    EXPECT_NEAR (design->getParam (Dsp::idBandwidth), 1.0, 1.0e-6);
}

// "Freq" reaches the design through the design parameter's own law: 1000 on the knob is about
// 628 Hz, the ends 10 and 22040 Hz; the audio path follows the same value (measured on output).
TEST_F (DynFilter, FreqKnobMapsThroughTheDesignsLaw)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = of (*host);

    for (auto [knob, expected] : { std::pair { 1000.0f, 628.0 }, { 10.0f, 10.0 }, { 22000.0f, 22040.0 } })
    {
        setKnob (p, 1, knob);
        const juce::ScopedLock sl (p.getFilterLock());
        EXPECT_NEAR (p.getDisplayDesign()->getParam (Dsp::idFrequency), expected, expected * 0.002) << knob;
    }

    setKnob (p, 1, 1000.0f);
    EXPECT_NEAR (measuredGain (*host, 628.0, 48000.0), 1.0f, 0.02f) << "the band pass peaks at 0 dB on 628 Hz";
    EXPECT_LT (measuredGain (*host, 5000.0, 48000.0), 0.25f);
}

// Each design relabels and re-ranges "Gain" and "Res" (skew 1); a knob without a target says "none".
TEST_F (DynFilter, KnobsAreRelabelledForEachDesign)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = of (*host);

    struct Case { int family, type; const char* gain; float gainLo, gainHi; const char* res; float resLo, resHi; };

    for (const auto& c : { Case { 1, 6, "Gain", -24.0f, 24.0f, "Slope", -2.0f, 2.0f },
                           Case { 4, 1, "Stop", 3.0f, 60.0f, "none", -2.0f, 2.0f },
                           Case { 2, 4, "none", 3.0f, 60.0f, "BW", 10.0f, 22040.0f },
                           Case { 1, 3, "none", 3.0f, 60.0f, "BW", -4.0f, 4.0f },
                           Case { 3, 1, "Ripple", 0.001f, 12.0f, "none", -4.0f, 4.0f },
                           Case { 1, 1, "none", 0.001f, 12.0f, "Q", -4.0f, 4.0f } })
    {
        ASSERT_TRUE (p.installDesign (c.family, c.type));
        auto* gain = p.getKnob (2);
        auto* res = p.getKnob (3);
        EXPECT_EQ (gain->getName (20), c.gain) << c.family << " " << c.type;
        EXPECT_EQ (res->getName (20), c.res) << c.family << " " << c.type;
        EXPECT_FLOAT_EQ (gain->getCurrentRange().start, c.gainLo);
        EXPECT_FLOAT_EQ (gain->getCurrentRange().end, c.gainHi);
        EXPECT_FLOAT_EQ (res->getCurrentRange().start, c.resLo);
        EXPECT_FLOAT_EQ (res->getCurrentRange().end, c.resHi);
        EXPECT_FLOAT_EQ (res->getCurrentRange().skew, 1.0f);
    }

    EXPECT_FALSE (p.installDesign (8, 3)) << "Custom has no third type";
    EXPECT_EQ (p.getDesignFamily(), 1);
}

// Before the first preparation an installation relabels nothing and announces nothing; after it,
// both. A knob without a target (Freq on a custom design) changes nothing and announces nothing.
TEST_F (DynFilter, RelabelsOnlyOncePreparedAndKnobsWithoutTargetStaySilent)
{
    DynFilterProcessor p;
    ASSERT_TRUE (gktest::settleNotices());

    {
        gktest::ChangeCounter changes (p);
        ASSERT_TRUE (p.installDesign (1, 6));
        ASSERT_TRUE (gktest::settleNotices());   // an announcement would have come by now
        EXPECT_EQ (changes.get(), 0);
        EXPECT_EQ (p.getKnob (2)->getName (20), "none");
    }

    gktest::ProcessorTestHost::Options nested;
    nested.topLevel = false;
    gktest::ProcessorTestHost host (std::make_unique<DynFilterProcessor>(), nested);
    auto& q = of (host);
    host.prepare (48000.0, 256);
    ASSERT_TRUE (gktest::settleNotices());

    {
        gktest::ChangeCounter changes (q);
        ASSERT_TRUE (q.installDesign (1, 6));
        EXPECT_TRUE (gktest::pumpUntil ([&] { return changes.get() >= 1; }));
        EXPECT_EQ (q.getKnob (2)->getName (20), "Gain");
    }

    ASSERT_TRUE (q.installDesign (8, 1));
    ASSERT_TRUE (gktest::settleNotices());
    const auto input = noise (2, 4096, 3, 0.5f);
    q.reset();
    const auto before = run (host, input);

    gktest::ChangeCounter changes (q);
    setKnob (q, 1, 5000.0f);
    EXPECT_EQ (changes.get(), 0);

    q.reset();
    const auto after = run (host, input);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (after.getSample (0, i), before.getSample (0, i)) << i;
}

// "Enabled" at 0 passes the block and feeds no analyser; a non-finite block comes out silent
// and the next one is filtered from a clean state.
TEST_F (DynFilter, BypassesWhenDisabledAndSilencesANonFiniteBlock)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = of (*host);
    const auto input = noise (2, 2048, 4, 0.5f);

    p.enabledParam.updateValue (0.0f);
    const auto bypassed = run (*host, input);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (bypassed.getSample (0, i), input.getSample (0, i));

    p.enabledParam.updateValue (1.0f);
    auto broken = input;
    broken.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    const auto silenced = run (*host, broken, 512);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (silenced.getSample (0, i), 0.0f);

    // Later blocks are finite again: the state was reset.
    const auto after = run (*host, input);

    for (int i = 0; i < after.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (after.getSample (1, i)));
}

// The design is part of the scene: a restored processor rebuilds it and pushes the restored knob
// values in; ids outside the catalogue give the default design.
TEST_F (DynFilter, TheDesignAndTheKnobsSurviveAStateRoundTrip)
{
    auto a = makeNested<DynFilterProcessor> (48000.0, 512);
    auto& p = of (*a);
    ASSERT_TRUE (p.installDesign (3, 6));   // Chebyshev I low shelf
    ASSERT_TRUE (gktest::settleNotices());
    setKnob (p, 1, 3000.0f);
    setKnob (p, 2, 9.0f);
    const auto state = a->saveState();

    auto b = makeNested<DynFilterProcessor> (48000.0, 512);
    ASSERT_TRUE (b->restoreState (state));
    ASSERT_TRUE (gktest::settleNotices());
    auto& q = of (*b);
    EXPECT_EQ (q.getDesignFamily(), 3);
    EXPECT_EQ (q.getDesignType(), 6);
    EXPECT_EQ (q.getKnob (2)->getName (20), "Gain");

    {
        const juce::ScopedLock sl (q.getFilterLock());
        const auto* design = q.getDisplayDesign();
        EXPECT_STREQ (design->getName(), "Chebyshev I Low Shelf");
        EXPECT_NEAR (design->getParam (Dsp::idGain), 9.0, 1.0e-3);
        EXPECT_NEAR (design->getParam (Dsp::idFrequency), 10.0 * std::pow (2204.0, q.getKnob (1)->getValue()), 1.0);
    }

    // The running design says the same: 9 dB at low frequencies.
    EXPECT_NEAR (measuredGain (*b, 40.0, 48000.0), std::pow (10.0f, 9.0f / 20.0f), 0.1f);

    juce::ValueTree scene ("scene");
    scene.setProperty ("designFamily", 9, nullptr);
    scene.setProperty ("designType", 1, nullptr);
    q.loadScene (scene);
    EXPECT_EQ (q.getDesignFamily(), DynFilterProcessor::defaultFamily);
    EXPECT_EQ (q.getDesignType(), DynFilterProcessor::defaultType);
}

// With static settings the output does not depend on how the host cuts the blocks.
TEST_F (DynFilter, OutputDoesNotDependOnTheBlockSplit)
{
    const auto input = noise (2, 6000, 8, 0.5f);
    juce::AudioBuffer<float> reference;

    for (const auto& sizes : { std::vector<int> { 512 }, { 1, 64, 0, 500 }, { 333 } })
    {
        auto host = makeNested<DynFilterProcessor> (48000.0, 512);
        ASSERT_TRUE (of (*host).installDesign (5, 4));
        ASSERT_TRUE (gktest::settleNotices());
        const auto out = host->processInBlocks (input, gktest::cycleBlockSizes (sizes, input.getNumSamples()));

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
    }
}

// Design swaps and knob moves from the message thread while the audio thread runs: no
// allocation, lock or wait in processing, and (under the thread sanitizer) no race.
TEST_F (DynFilter, DesignSwapsAndKnobMovesDuringProcessingNeitherAllocateNorRace)
{
    auto host = makeNested<DynFilterProcessor> (48000.0, 256);
    auto& p = of (*host);
    auto block = noise (2, 256, 9, 0.5f);
    juce::MidiBuffer midi;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    gktest::RealtimeGuard::reset();

    std::thread audio ([&]
    {
        while (! stop)
        {
            auto b = block;
            host->process (b, midi);
            ++blocks;
        }
    });

    const auto entries = Dsp::Catalogue::getFamilyMenu();
    juce::Random random (4);

    for (int round = 0; round < 60; ++round)
    {
        const auto& family = entries[(size_t) random.nextInt ((int) entries.size())];
        const auto types = Dsp::Catalogue::getTypeMenu (family.id);
        p.installDesign (family.id, types[(size_t) random.nextInt ((int) types.size())].id);
        p.getKnob (1 + random.nextInt (3))->updateValue (random.nextFloat());

        {
            const juce::ScopedLock sl (p.getFilterLock());

            if (auto* d = p.getDisplayDesign())
                (void) std::abs (d->response (0.1));
        }

        const int target = blocks.load() + 2;
        gktest::pumpUntil ([&] { return blocks.load() >= target; });
    }

    stop = true;
    audio.join();

    const auto counts = gktest::RealtimeGuard::getCounts();

    if (gktest::RealtimeGuard::isActive())
    {
        EXPECT_TRUE (counts.isClean()) << gktest::describe (counts) << gktest::RealtimeGuard::describeOffenders();
    }
}
