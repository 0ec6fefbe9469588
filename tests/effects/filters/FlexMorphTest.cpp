#include "effects/filters/ModFilter.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using F = FlexMorphProcessor;
    constexpr double rate = 48000.0;

    class FlexMorph : public gktest::DynamicsFixture
    {
    protected:
        FlexMorph()  { shared->deviceSetup.sampleRate = rate; }

        static void set (InternalPlugin& p, int index, float real)
        {
            p.params[index]->setParamValue (real);
            ASSERT_TRUE (gktest::settleNotices());
        }

        static float position (const MidiParam& p)    { return p.convertTo0to1 (AudioNode::realValueOf (p)); }
    };
} // namespace

TEST_F (FlexMorph, HasItsTwentyParametersAndStartsSwitchedOff)
{
    F f;
    EXPECT_EQ (f.getName(), "FlexMorph");
    EXPECT_EQ (f.pluginType, flexMorphType);
    ASSERT_EQ (f.getParameters().size(), F::numParameters);

    const char* ids[] = { "Mix", "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope",
                          "Mix Mod", "Freq Mod", "Res Mod", "LFO F Mod", "LFO Amp Mod", "Base", "Res", "Freq", "Amp", "Skew", "Phase" };

    for (int i = 0; i < F::numParameters; ++i)
        EXPECT_TRUE (i == F::modeIndex || f.params[i]->getName() == ids[i]) << i;

    EXPECT_EQ (AudioNode::realValueOf (f.enabledParam), 0.0f);
    EXPECT_EQ (AudioNode::realValueOf (f.follower.enabledParam), 1.0f);
    EXPECT_EQ (AudioNode::realValueOf (f.autoFilter.enabledParam), 1.0f);

    // One "Mix" for the effect, its copy and the filter, at 100 %.
    EXPECT_EQ (f.params[F::mixIndex]->param.get(), f.autoFilter.mixParam.param.get());
    EXPECT_EQ (f.mixParam.param.get(), f.autoFilter.mixParam.param.get());
    EXPECT_FLOAT_EQ (f.params[F::mixIndex]->getValue(), 1.0f);

    const float depths[] = { 50.0f, 50.0f, 0.0f, 0.0f, 0.0f };

    for (int i = 0; i < 5; ++i)
    {
        auto* d = f.params[F::mixModIndex + i];
        EXPECT_NEAR (AudioNode::realValueOf (*d), depths[i], 1.0e-3f) << i;
        EXPECT_FLOAT_EQ (d->getDefaultValue(), 0.5f) << i;
    }

    EXPECT_EQ (f.params[F::baseIndex]->param.get(), f.autoFilter.getFreqParameter()->param.get());
    EXPECT_EQ (f.params[F::lfoAmpIndex]->param.get(), f.autoFilter.lfo.ampParam->param.get());
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*f.params[F::thresholdIndex]), -40.0f);
}

// "Mode" 0 tracks: "Track Mode", no decay stage, "Decay" and "Sustain" disabled; 1 triggers.
TEST_F (FlexMorph, ModeRelabelsItselfAndSwitchesTheDecayStage)
{
    F f;

    for (const float mode : { 1.0f, 0.0f, 1.0f })
    {
        set (f, F::modeIndex, mode);
        const bool trigger = mode != 0.0f;
        EXPECT_EQ (f.params[F::modeIndex]->getName(), trigger ? "Trigger Mode" : "Track Mode");
        EXPECT_EQ (f.follower.adsr.decayEnabled.load(), trigger);
        EXPECT_EQ (f.params[F::decayIndex]->isEnabled(), trigger);
        EXPECT_EQ (f.params[F::sustainIndex]->isEnabled(), trigger);
    }
}

// The envelope e moves each target by depth / 100 x e of its span (limited to 0..1) after its
// 50 ms glide; the cutoff through freqMod = 2 x "Freq Mod" / 100 x e.
TEST_F (FlexMorph, TheEnvelopeModulatesItsTargetsByTheirDepths)
{
    auto host = makeNested<F> (rate, 480);
    auto& f = host->as<F>();
    set (f, F::modeIndex, 0.0f);                 // tracking: a steady level holds the sustain
    set (f, F::sustainIndex, 60.0f);
    set (f, F::resModIndex, -100.0f);
    set (f, F::lfoAmpModIndex, 40.0f);
    set (f, F::freqModIndex, 30.0f);
    set (f, F::resIndex, 0.1f + 0.3f * 1.9f);    // position 0.3
    set (f, F::lfoAmpIndex, 20.0f);

    const float resBase = position (*f.params[F::resIndex]);
    const float ampBase = position (*f.params[F::lfoAmpIndex]);
    run (*host, noise (2, 48000, 3, 0.5f), 480);

    const float e = f.getLastEnvelope();
    ASSERT_GT (e, 0.1f);
    EXPECT_NEAR (position (*f.params[F::resIndex]), juce::jlimit (0.0f, 1.0f, resBase - e), 2.0e-3f);
    EXPECT_NEAR (position (*f.params[F::lfoAmpIndex]), juce::jlimit (0.0f, 1.0f, ampBase + 0.4f * e), 2.0e-3f);
    EXPECT_NEAR (f.autoFilter.getFreqMod(), 2.0f * 0.3f * e, 1.0e-6f);

    // Silence: the envelope falls away and the cutoff modulation with it.
    run (*host, silence (2, 96000), 480);
    EXPECT_LT (f.getLastEnvelope(), 0.0001f);
    EXPECT_EQ (f.autoFilter.getFreqMod(), 0.0f);
}

// With every depth at 0 the effect is its auto filter alone.
TEST_F (FlexMorph, WithoutDepthsItIsItsFilterAlone)
{
    auto host = makeNested<F> (rate, 512);
    auto& f = host->as<F>();

    for (int i = F::mixModIndex; i <= F::lfoAmpModIndex; ++i)
        set (f, i, 0.0f);

    // The same filter on its own. FlexMorph's copy of "Res" has told the filter of its value,
    // which puts Q on the position law (2^(8v - 4)); the lone filter hears of it too.
    auto alone = makeNested<AutoFilterProcessor> (rate, 512);
    auto* res = alone->as<AutoFilterProcessor>().getResParameter();
    res->updateValue (res->getValue(), true);
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (gktest::pumpUntil ([&] { return alone->as<AutoFilterProcessor>().getDisplayDesign()->getParam (2) == f.autoFilter.getDisplayDesign()->getParam (2); }));
    ASSERT_EQ (alone->as<AutoFilterProcessor>().getDisplayDesign()->getParam (2), f.autoFilter.getDisplayDesign()->getParam (2));

    const auto in = noise (2, 20000, 4, 0.5f);
    const auto a = run (*host, in), b = run (*alone, in);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); i += 7)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
}

// A restored state keeps its "Threshold"; the scene sets "Base"'s skew so that a double-click goes
// to about 12701 Hz; a change marks the processor dirty.
TEST_F (FlexMorph, KeepsARestoredThresholdAndMarksItselfDirty)
{
    auto a = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<F>());
    ASSERT_TRUE (a->waitUntilIdle());
    auto& f = a->as<F>();
    set (f, F::thresholdIndex, -22.0f);
    set (f, F::baseIndex, 3000.0f);
    const auto state = a->saveState();

    auto b = std::make_unique<gktest::ProcessorTestHost> (std::make_unique<F>());
    ASSERT_TRUE (b->waitUntilIdle());
    ASSERT_TRUE (b->restoreState (state));
    auto& g = b->as<F>();
    ASSERT_TRUE (gktest::settleNotices());

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*g.params[F::thresholdIndex]), -22.0f);
    EXPECT_NEAR (AudioNode::realValueOf (*g.params[F::baseIndex]), 3000.0f, 0.5f);

    auto* base = g.params[F::baseIndex];
    EXPECT_FLOAT_EQ (base->getNormalisableRange().skew, 0.2f);
    EXPECT_NEAR (base->convertFrom0to1 (std::pow (base->getDefaultValue(), 0.2f)), 12701.0f, 15.0f);

    g.setDirty (false);
    g.params[F::freqModIndex]->updateValue (0.9f, true);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return g.isDirty(); }));
    EXPECT_TRUE (g.isDirty());
}
