/*
 * Checks an effect built from an equaliser and a compressor with a switchable limiter and
 * low-pass, and then its editor panel. The signal tests render one input through fresh instances
 * that differ in a single switch and compare the outputs, so what the other stages do cancels out.
 * The state tests read the nested stages directly, because some of the effect's parameters are the
 * equaliser's own. Work done on other threads or by timers is waited for by pumping messages
 * before it is checked.
 */
#include "effects/distortion/Sizzlet.h"
#include "effects/distortion/SizzletProcessorUI.h"

#include "dsp/SoftClip.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using P = SizzletProcessor;
    using C = CompressorProcessor;

    /** A nested Sizzlet at 48 kHz with blocks of 512, switched on. */
    class SizzletFixture : public gktest::DynamicsFixture
    {
    protected:
        std::unique_ptr<gktest::ProcessorTestHost> makeSizzlet()
        {
            auto host = makeNested<P> (48000.0, 512);
            // A new Sizzlet is bypassed and would return its input, so a render without this would
            // test nothing.
            host->as<P>().enabledParam.setParamValue (1.0f);
            return host;
        }

        /** The output of a fresh Sizzlet with the two switches as given. */
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& in, float limiter, float filter)
        {
            // A new host for each call starts every render from the same state. Reusing one would
            // carry filter and compressor history into the next comparison.
            auto host = makeSizzlet();
            auto& p = host->as<P>();
            p.params[P::useLimiterIndex]->setParamValue (limiter);
            p.params[P::filterMixIndex]->setParamValue (filter);
            return run (*host, in);
        }
    };

    using SizzletProcessorTest = SizzletFixture;
    using SizzletProcessorUITest = SizzletFixture;
} // namespace

TEST (SizzletProcessor, ParametersAndCompressorPresetAsTheEffectDefinesThem)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (sizzletType));
    // Casting to a reference throws if the factory made another type, so the test fails here
    // instead of going on with a null pointer.
    auto& p = dynamic_cast<P&> (*made);

    EXPECT_EQ (p.getName(), "Sizzlet");
    EXPECT_EQ (p.pluginType, 38);
    EXPECT_EQ (AudioNode::realValueOf (p.enabledParam), 0.0f) << "a new Sizzlet is bypassed";
    ASSERT_EQ (p.params.size(), 36);

    EXPECT_EQ (p.params[P::useLimiterIndex]->getName (30), "Limit");
    EXPECT_EQ (AudioNode::realValueOf (*p.params[P::useLimiterIndex]), 0.0f);
    EXPECT_EQ (p.params[P::filterMixIndex]->getName (30), "Filter");
    EXPECT_EQ (AudioNode::realValueOf (*p.params[P::filterMixIndex]), 1.0f);
    // Compares identity, not value: the effect's Q and the equaliser's Q are one object, so a
    // change through either reaches both. The bands below follow the same rule.
    EXPECT_EQ (p.params[P::qIndex]->param, p.equaliser.params[GraphicEQProcessor::qIndex]->param);
    EXPECT_FLOAT_EQ (p.params[P::mixIndex]->getDefaultValue(), 1.0f);

    for (int band = 0; band < GraphicEQProcessor::numBands; ++band)
        EXPECT_EQ (p.params[P::firstBandIndex + band]->param, p.equaliser.getBandParameter (band)->param) << band;

    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::autoReleaseIndex)), 1.0f);
    EXPECT_NEAR (AudioNode::realValueOf (*p.compressor.getParam (C::attackIndex)), 0.25f, 1.0e-4f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::windowIndex)), 128.0f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::softClipIndex)), 1.0f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::autoMakeupIndex)), 1.0f);
}

// The factor 1.3130352 is 1 / tanh (1), so an input of 1 stays 1 after the first stage. The rows
// then fit 1.5 y - 0.5 y^3 with y held to -1..1: 0.5 becomes 0.6068, then 0.9102 - 0.1117 =
// 0.7985. The hold matters for loud input: 3 gives y = 1.3066, which the cubic alone would fold
// back to about 0.845 instead of 1.
TEST (SizzletProcessor, LimiterFollowsTanhAndTheContinuousClip)
{
    struct Row { float x, afterTanh, out; };

    for (const auto& r : { Row { 0.5f, 0.6068f, 0.7985f }, Row { 0.3f, 0.3825f, 0.5458f }, Row { 1.0f, 1.0f, 1.0f },
                           Row { -0.5f, -0.6068f, -0.7985f }, Row { 3.0f, 1.3066f, 1.0f }, Row { 0.0f, 0.0f, 0.0f } })
    {
        // Checks the table's middle column against the formula alone; only the next line calls the
        // processor.
        EXPECT_NEAR (std::tanh (r.x) * 1.3130352f, r.afterTanh, 1.0e-4f) << r.x;
        EXPECT_NEAR (P::limit (r.x), r.out, 1.0e-4f) << r.x;
    }
}

TEST_F (SizzletProcessorTest, SwitchedOffTheBlockPassesBitForBit)
{
    // Uses makeNested directly, because makeSizzlet would switch the effect on. The limiter is set
    // so that any processing that slipped through the bypass would change the samples.
    auto host = makeNested<P> (44100.0, 512);
    host->as<P>().params[P::useLimiterIndex]->setParamValue (1.0f);

    const auto in = noise (2, 3000, 3, 0.9f);
    const auto out = run (*host, in);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << c << " " << i;
}

// The limiter has no memory, so applying limit to each sample of the unlimited render must give
// the limited one. That holds only if nothing after the limiter changes the signal, which is why
// the filter is off in both. The sine peaks at 1.6 to drive the curve into its flat part.
TEST_F (SizzletProcessorTest, LimiterActsOnTheEqualisedSignal)
{
    const auto in = sine (2, 2048, 220.0, 48000.0, 1.6f);
    const auto plain = render (in, 0.0f, 0.0f);
    const auto limited = render (in, 1.0f, 0.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (limited.getSample (c, i), P::limit (plain.getSample (c, i)), 1.0e-6f) << c << " " << i;

    EXPECT_LE (limited.getMagnitude (0, limited.getNumSamples()), 1.0f);
}

TEST_F (SizzletProcessorTest, LowPassIsThreeDecibelsDownAtEightKilohertz)
{
    auto host = makeSizzlet();
    const auto& f = host->as<P>().getLowPass (0);
    // -3.0103 dB is 10 log10 (0.5), half the power.
    EXPECT_NEAR (f.magnitudeDb (8000.0, 48000.0), -3.0103, 1.0e-3);
    EXPECT_NEAR (f.magnitudeDb (100.0, 48000.0), 0.0, 1.0e-3);
    // Rules out too gentle a slope: a one-pole low-pass made with the bilinear transform would be
    // only about 16.3 dB down here.
    EXPECT_LT (f.magnitudeDb (20000.0, 48000.0), -20.0);

    // Measured: the same 8 kHz tone with the filter off and on (the EQ's part cancels). Any
    // "Filter Mix" above 0 applies the whole filter.
    const auto in = sine (2, 4800, 8000.0, 48000.0, 0.25f);
    const auto open = render (in, 0.0f, 0.0f);

    for (const float filter : { 1.0f, 0.3f })
    {
        const auto filtered = render (in, 0.0f, filter);

        // The first 2400 samples are left out so that the stages can settle. The other 2400 hold
        // 400 whole cycles of 6 samples, so no partial cycle disturbs the level.
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (dB (rmsOf (filtered, c, 2400, 2400) / rmsOf (open, c, 2400, 2400)), -3.0103f, 0.01f) << filter << " " << c;
    }
}

TEST_F (SizzletProcessorTest, SceneKeepsTheStagesInOrderAndRoundTrips)
{
    auto host = makeSizzlet();
    auto& p = host->as<P>();
    // One value in each stage is moved, so that the reload below can be seen to reach both.
    set (p.compressor, C::thresholdIndex, -30.0f);
    p.equaliser.getBandParameter (7)->setParamValue (-12.0f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    ASSERT_EQ (scene.getNumChildren(), 2);
    EXPECT_EQ (scene.getChild (0).getType(), p.equaliser.getPlugID());
    EXPECT_EQ (scene.getChild (1).getType().toString(), "Compressor");

    auto other = makeSizzlet();
    auto& q = other->as<P>();
    q.loadScene (scene);

    // The stages apply their states on their own workers.
    EXPECT_TRUE (gktest::pumpUntil ([&q] { return AudioNode::realValueOf (*q.compressor.getParam (C::thresholdIndex)) == -30.0f; }));
    // Waited for separately, since the first stage being done says nothing about the second.
    EXPECT_TRUE (gktest::pumpUntil ([&q] { return AudioNode::realValueOf (*q.equaliser.getBandParameter (7)) == -12.0f; }));
}

TEST_F (SizzletProcessorTest, NullPlayHeadLeavesTheStoredOnes)
{
    auto host = makeSizzlet();
    auto& p = host->as<P>();
    auto* before = p.equaliser.getPlayHead();
    // Without this the comparisons below could pass with null on both sides.
    ASSERT_NE (before, nullptr);

    p.setPlayHead (nullptr);
    EXPECT_EQ (p.getPlayHead(), before);
    EXPECT_EQ (p.equaliser.getPlayHead(), before);
    EXPECT_EQ (p.compressor.getPlayHead(), before);
}

//==============================================================================
TEST_F (SizzletProcessorUITest, LaysOutTheEqualiserButtonsAndKnobs)
{
    auto host = makeSizzlet();
    SizzletProcessorUI ui (&host->as<P>());
    // The constructor sets this size itself. Across, the right column starts at 616, is 50 wide
    // and leaves a margin of 4: 616 + 50 + 4 = 670. Down, the last knob ends at 166 + 110 = 276,
    // again 4 short of the edge.
    ASSERT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 670, 280));

    using R = juce::Rectangle<int>;
    const auto& s = ui.getSliders();

    EXPECT_EQ (ui.getEqualiserPanel().getBounds(), R (0, 4, 612, 276));
    EXPECT_EQ (ui.getLimiterButton().getBounds(), R (616, 4, 50, 22));
    EXPECT_EQ (ui.getFilterButton().getBounds(), R (616, 26, 50, 22));
    EXPECT_EQ (s[P::qIndex]->getBounds(), R (616, 52, 50, 110));
    EXPECT_EQ (s[P::mixIndex]->getBounds(), R (616, 166, 50, 110));

    for (int i = 0; i < s.size(); ++i)
    {
        EXPECT_TRUE (s[i]->keepKnob) << i;
        // There is a slider for every index checked here, but only Q and Mix are shown; the
        // limiter and filter have buttons instead.
        EXPECT_EQ (s[i]->isVisible(), i == P::qIndex || i == P::mixIndex) << i;
    }
}

TEST_F (SizzletProcessorUITest, ShowsTheEqualiserInTheEditorWindow)
{
    auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (sizzletType)));
    ASSERT_TRUE (host->waitUntilIdle());
    host->prepare (48000.0, 512);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    auto& p = host->as<P>();
    p.enabledParam.setParamValue (1.0f);
    p.params[P::useLimiterIndex]->setParamValue (1.0f);

    for (int band = 0; band < GraphicEQProcessor::numBands; ++band)
        p.equaliser.getBandParameter (band)->setParamValue (-6.0f + 8.0f * std::sin (0.3f * (float) band));

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = gktest::findChildOfType<SizzletProcessorUI> (*editor);
    ASSERT_NE (ui, nullptr);
    gktest::EditorOnDesktop shown (*editor);

    // Audio runs first and the timer after it in each round, 100 ms of noise at a time, so the
    // graph has new data to take at its ticks.
    for (int round = 0; round < 6; ++round)
    {
        run (*host, noise (2, 4800, round, 0.5f), 512);
        ASSERT_TRUE (gktest::pumpTimerTicks (40, 2));   // the graph's timer takes the curve and trail
    }

    const auto image = shown.snapshot();
    EXPECT_TRUE (gktest::saveArtefact (image, "SizzletProcessorUI.png").existsAsFile());
    // A floor that catches an empty picture; it does not judge what was drawn.
    EXPECT_GT (gktest::countColouredPixels (image), 500);
}
