#include "core/InternalPlugin.h"
#include "effects/Compressor.h"
#include "support/DynamicsFixture.h"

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
            EXPECT_TRUE (host->waitUntilIdle());

            // FlexMorph is built switched off: on, so that its filter is what is heard.
            if (GetParam().type == flexMorphType)
                host->processor().enabledParam.setParamValue (1.0f);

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
    EXPECT_EQ (peakOf (out), 0.0f);
}

TEST_P (BuiltInEffects, LoudNoiseStaysFiniteAndBounded)
{
    auto host = make();
    const auto out = run (*host, noise (2, (int) GetParam().rate, 11, 1.0f));
    EXPECT_LE (peakOf (out), 4.0f);
}

TEST_P (BuiltInEffects, ResetAfterPrepareClearsTheTail)
{
    auto host = make();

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
    juce::Random random (GetParam().type);

    for (auto* param : p.getParameters())
        param->setValue (random.nextFloat());

    if (auto* c = dynamic_cast<CompressorProcessor*> (&p))
    {
        c->compressorMode = 3;
        c->useMidSideMode = true;
        c->midCompBy = 1;
        c->sideCompBy = 0;
    }

    gktest::pumpFor (20);
    const auto state = a->saveState();

    auto b = make();
    ASSERT_TRUE (b->restoreState (state));

    const auto& before = p.getParameters();
    const auto& after = b->processor().getParameters();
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

INSTANTIATE_TEST_SUITE_P (Dynamics, BuiltInEffects,
                          ::testing::Values (EffectCase { compressorType, 44100.0 }, EffectCase { compressorType, 96000.0 },
                                             EffectCase { limiterType, 44100.0 }, EffectCase { limiterType, 96000.0 },
                                             EffectCase { multibandCompressorType, 44100.0 }, EffectCase { multibandCompressorType, 96000.0 },
                                             EffectCase { envelopeFollowerType, 44100.0 }, EffectCase { envelopeFollowerType, 96000.0 },
                                             EffectCase { dynamicFilterType, 44100.0 }, EffectCase { dynamicFilterType, 96000.0 },
                                             EffectCase { parametricEQType, 44100.0 }, EffectCase { parametricEQType, 96000.0 }),
                          describe);

INSTANTIATE_TEST_SUITE_P (Modulation, BuiltInEffects,
                          ::testing::Values (EffectCase { tremoloType, 44100.0 }, EffectCase { tremoloType, 96000.0 },
                                             EffectCase { chorusType, 44100.0 }, EffectCase { chorusType, 96000.0 },
                                             EffectCase { flangerType, 44100.0 }, EffectCase { flangerType, 96000.0 },
                                             EffectCase { vibratoType, 44100.0 }, EffectCase { vibratoType, 96000.0 },
                                             EffectCase { delayType, 44100.0 }, EffectCase { delayType, 96000.0 }),
                          describe);

INSTANTIATE_TEST_SUITE_P (Filters, BuiltInEffects,
                          ::testing::Values (EffectCase { autoFilterType, 44100.0 }, EffectCase { autoFilterType, 96000.0 },
                                             EffectCase { flexMorphType, 44100.0 }, EffectCase { flexMorphType, 96000.0 },
                                             EffectCase { graphicEQType, 44100.0 }, EffectCase { graphicEQType, 96000.0 }),
                          describe);

INSTANTIATE_TEST_SUITE_P (Distortion, BuiltInEffects,
                          ::testing::Values (EffectCase { chanceGateType, 44100.0 }, EffectCase { chanceGateType, 96000.0 },
                                             EffectCase { bitCrusherType, 44100.0 }, EffectCase { bitCrusherType, 96000.0 }),
                          describe);

INSTANTIATE_TEST_SUITE_P (ConvolutionReverb, BuiltInEffects,
                          ::testing::Values (EffectCase { deroVezodType, 44100.0 }, EffectCase { deroVezodType, 96000.0 }),
                          describe);
