#include "effects/dynamics/Envelope_Follower.h"

#include "support/DynamicsFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using EnvFollower = gktest::DynamicsFixture;
    using E = EnvFollowerProcessor;

    float lastOf (LockFreeQueue& q)
    {
        float values[1024];
        const int n = q.readFrom (values, 1024);
        return n > 0 ? values[n - 1] : std::numeric_limits<float>::quiet_NaN();
    }
} // namespace

TEST_F (EnvFollower, StartsDisabledWithItsEightParameters)
{
    EnvFollowerProcessor f;
    EXPECT_EQ (f.getName(), "Envelope Follower");
    EXPECT_EQ (f.pluginType, envelopeFollowerType);
    EXPECT_EQ (AudioNode::realValueOf (f.enabledParam), 0.0f);

    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    ASSERT_EQ (f.getParameters().size(), E::numParameters);

    for (int i = 0; i < E::numParameters; ++i)
        EXPECT_EQ (f.params[i]->getName(), names[i]);

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*f.params[E::thresholdIndex]), -40.0f);
    EXPECT_EQ (f.params[E::sustainIndex]->param->units, "%");
    EXPECT_EQ (f.params[E::sustainIndex]->param.get(), f.adsr.sustain.param.get());
}

// A loud block starts the attack once; a quiet one releases from the level reached; one at the
// threshold changes nothing; the audio leaves as it came.
TEST_F (EnvFollower, LevelsAgainstTheThresholdTriggerTheEnvelope)
{
    auto host = makeNested<EnvFollowerProcessor> (48000.0, 480);
    auto& f = host->as<EnvFollowerProcessor>();
    f.params[E::attackIndex]->setParamValue (100.0f);
    f.params[E::sustainIndex]->setParamValue (50.0f);
    f.params[E::releaseIndex]->setParamValue (500.0f);
    ASSERT_TRUE (gktest::settleNotices());   // the envelope takes its new lengths from the change messages
    host->prepare (48000.0, 480);

    auto loud = gktest::constantBlock (480, 1.0f);
    const auto loudCopy = loud;
    host->process (loud);
    EXPECT_EQ (f.adsr.phase, (int) ADSR_Generator::Attack);
    EXPECT_FLOAT_EQ (lastOf (f.levelQueue), 0.0f);
    EXPECT_FLOAT_EQ (f.envelopeOut[0], lastOf (f.envelopeQueue));

    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (loud.getSample (0, i), loudCopy.getSample (0, i));

    const float reached = f.adsr.level.load();
    EXPECT_GT (reached, 0.0f);

    // a second loud block does not restart the attack from zero
    auto again = gktest::constantBlock (480, 1.0f);
    host->process (again);
    EXPECT_EQ (f.adsr.phase, (int) ADSR_Generator::Attack);
    EXPECT_GT (f.adsr.level.load(), reached);

    auto quiet = gktest::constantBlock (480, 0.0f);
    host->process (quiet);
    EXPECT_EQ (f.adsr.phase, (int) ADSR_Generator::Release);
    EXPECT_GT (f.adsr.level.load(), 0.0f);
    EXPECT_FLOAT_EQ (lastOf (f.levelQueue), -100.0f);

    // exactly at the threshold: nothing moves but the clock
    const int phaseBefore = f.adsr.phase;
    auto atThreshold = gktest::constantBlock (480, std::pow (10.0f, -40.0f / 20.0f));
    host->process (atThreshold);
    EXPECT_TRUE (f.adsr.phase == phaseBefore || f.adsr.phase == ADSR_Generator::Idle);
}

TEST_F (EnvFollower, MonoBlockAveragesWithTheKeptRightLevel)
{
    auto host = makeNested<EnvFollowerProcessor> (48000.0, 480);
    auto& f = host->as<EnvFollowerProcessor>();

    juce::AudioBuffer<float> mono (1, 480);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 480);
    host->process (mono);
    EXPECT_NEAR (lastOf (f.levelQueue), 20.0f * std::log10 (0.25f), 1.0e-3f);
}

// Under a held loud input the envelope holds at its sustain; at 0 % sustain it decays to silence,
// and the next loud block starts the attack again.
TEST_F (EnvFollower, HeldInputRestartsTheAttackOnlyAfterDecayingToSilence)
{
    for (const float sustain : { 0.0f, 50.0f })
    {
        auto host = makeNested<EnvFollowerProcessor> (48000.0, 480);
        auto& f = host->as<EnvFollowerProcessor>();
        f.params[E::attackIndex]->setParamValue (10.0f);
        f.params[E::decayIndex]->setParamValue (10.0f);
        f.params[E::sustainIndex]->setParamValue (sustain);

        // the envelope takes its new lengths from the change messages
        ASSERT_TRUE (gktest::pumpUntil ([&] { return f.adsr.attackMs == 10.0f && f.adsr.decayMs == 10.0f && f.adsr.sustainLevel == sustain / 100.0f; }));
        host->prepare (48000.0, 480);

        int attacks = 0;
        bool wasInAttack = false;

        for (int block = 0; block < 200; ++block)   // blocks of 1 ms
        {
            auto loud = gktest::constantBlock (48, 1.0f);
            host->process (loud);
            const bool inAttack = f.adsr.phase == ADSR_Generator::Attack;
            attacks += inAttack && ! wasInAttack ? 1 : 0;
            wasInAttack = inAttack;
        }

        if (sustain == 0.0f)
            EXPECT_GT (attacks, 1);
        else
            EXPECT_EQ (attacks, 1);
    }
}
