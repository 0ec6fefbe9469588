/*
 * Runs one set of four tests over many effect types, each at two sample rates. The lists at the
 * end turn type numbers into cases, and every test calls make() to get a fresh effect, already
 * prepared in a host, for its own case. The tests then compare output peaks, or the parameters of
 * two separately built effects. Compressor settings that need separate handling are reached
 * through a dynamic_cast, which gives null and skips the block for other types.
 */
#include "core/InternalPlugin.h"
#include "effects/dynamics/Compressor.h"
#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

// Every built-in effect of the table, built by the factory: silence stays silence, loud noise
// stays finite and bounded, reset() after prepare clears the tail, the state and the scene round
// trip, at 44.1 and 96 kHz.
namespace
{
    struct EffectCase
    {
        int type;
        double rate;
    };

    /** Each type at 44.1 and at 96 kHz. */
    std::vector<EffectCase> atBothRates (std::initializer_list<int> types)
    {
        // The rate varies fastest: types { a, b } give a at 44100, a at 96000, b at 44100, b at
        // 96000.
        std::vector<EffectCase> cases;

        for (const int type : types)
            for (const double rate : { 44100.0, 96000.0 })
                cases.push_back ({ type, rate });

        return cases;
    }

    // GoogleTest allows only letters, digits and underscores in these names, so the rate is cast
    // to int to lose its decimal point. Type 7 at 96 kHz would become "type7_96000".
    std::string describe (const ::testing::TestParamInfo<EffectCase>& info)
    {
        return "type" + std::to_string (info.param.type) + "_" + std::to_string ((int) info.param.rate);
    }

    class BuiltInEffects : public gktest::DynamicsFixture,
                           public ::testing::WithParamInterface<EffectCase>
    {
    public:
        std::unique_ptr<gktest::ProcessorTestHost> make() const
        {
            auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (GetParam().type)));
            // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used
            // in a function that returns the host.
            EXPECT_TRUE (host->waitUntilIdle());

            // FlexMorph, the reverb, Overdrive and Sizzlet are built switched off: on, so that they are what is heard.
            if (GetParam().type == flexMorphType || GetParam().type == reverbType || GetParam().type == overdriveType
                || GetParam().type == sizzletType)
                host->processor().enabledParam.setParamValue (1.0f);

            // Prepared last, so the effect is already idle and has its enabled state when it gets
            // the rate and block size.
            host->prepare (GetParam().rate, 512);
            return host;
        }
    };

    float peakOf (const juce::AudioBuffer<float>& b)
    {
        float peak = 0.0f;

        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = b.getSample (c, i);

                // A NaN would slip through jmax, because every comparison with it is false and the
                // old peak would stay. Returning infinity makes one bad sample fail both the zero
                // check and the upper bound.
                if (! std::isfinite (v))
                    return std::numeric_limits<float>::infinity();

                peak = juce::jmax (peak, std::abs (v));
            }

        return peak;
    }
} // namespace

TEST_P (BuiltInEffects, SilenceInGivesSilenceOut)
{
    auto host = make();
    const auto out = run (*host, silence (2, (int) GetParam().rate));
    // Exact zero, with no tolerance: even a tiny residue or denormal over this second of silence
    // fails.
    EXPECT_EQ (peakOf (out), 0.0f);
}

TEST_P (BuiltInEffects, LoudNoiseStaysFiniteAndBounded)
{
    auto host = make();
    const auto out = run (*host, noise (2, (int) GetParam().rate, 11, 1.0f));
    // The bound is 4 times full scale, about 12 dB above it, which leaves room for resonance and
    // make-up gain but catches runaway feedback.
    EXPECT_LE (peakOf (out), 4.0f);
}

TEST_P (BuiltInEffects, ResetAfterPrepareClearsTheTail)
{
    auto host = make();

    // Gives the compressor a lookahead, so that it has delayed audio for reset() to clear. It is
    // set before the second prepare, which then sees the new value.
    if (auto* c = dynamic_cast<CompressorProcessor*> (&host->processor()))
        c->getParam (CompressorProcessor::lookaheadIndex)->setParamValue (10.0f);

    host->prepare (GetParam().rate, 512);
    run (*host, noise (2, 4096, 12, 0.8f));
    host->processor().reset();

    const auto out = run (*host, silence (2, 4096));
    EXPECT_EQ (peakOf (out), 0.0f);
}

TEST_P (BuiltInEffects, StateAndSceneRoundTrip)
{
    auto a = make();
    auto& p = a->processor();
    // Seeded by the type, so a failure repeats with the same values, and both rates of a type use
    // the same ones.
    juce::Random random (GetParam().type);

    for (auto* param : p.getParameters())
        param->setValue (random.nextFloat());

    // These four are set directly on the processor, not through getParameters(), so they need
    // their own check after the restore.
    if (auto* c = dynamic_cast<CompressorProcessor*> (&p))
    {
        c->compressorMode = 3;
        c->useMidSideMode = true;
        c->midCompBy = 1;
        c->sideCompBy = 0;
    }

    // Lets the notices from the changes above run out before the state is taken.
    ASSERT_TRUE (gktest::settleNotices());
    const auto state = a->saveState();

    // A second, newly built effect, so matching values must come from the saved state and not from
    // what the first one still holds.
    auto b = make();
    ASSERT_TRUE (b->restoreState (state));

    const auto& before = p.getParameters();
    const auto& after = b->processor().getParameters();
    // ASSERT, because the loop below indexes both lists by the size of the first.
    ASSERT_EQ (before.size(), after.size());

    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 1.0e-5f) << i << " " << before[i]->getName (30);

    if (auto* c = dynamic_cast<CompressorProcessor*> (&b->processor()))
    {
        EXPECT_EQ (c->compressorMode.load(), 3);
        EXPECT_TRUE (c->useMidSideMode.load());
        EXPECT_EQ (c->midCompBy.load(), 1);
        EXPECT_EQ (c->sideCompBy.load(), 0);
    }
}

// Each type listed gets all four tests at both rates, so these six make 6 x 2 x 4 = 48 tests. A
// new effect joins by being added to a list; one that is built switched off also has to be named
// in make(), or the tests would run it disabled.
INSTANTIATE_TEST_SUITE_P (Dynamics, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ compressorType, limiterType, multibandCompressorType,
                                                              envelopeFollowerType, dynamicFilterType, parametricEQType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (Modulation, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ tremoloType, chorusType, flangerType, vibratoType, delayType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (Filters, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ autoFilterType, flexMorphType, graphicEQType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (Distortion, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ chanceGateType, bitCrusherType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (ReverbAndPitch, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ reverbType, vocoderType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (Glitch, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ stutterType, glitchMachineType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (Saturation, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ overdriveType, sizzletType })),
                          describe);

// The first argument prefixes the test names and must differ between the lists of this suite.
INSTANTIATE_TEST_SUITE_P (RingModulator, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ ringModType })),
                          describe);

INSTANTIATE_TEST_SUITE_P (ConvolutionReverb, BuiltInEffects,
                          ::testing::ValuesIn (atBothRates ({ deroVezodType })),
                          describe);
