/*
 * Exercises LimiterProcessor as a wrapper around three CompressorProcessor stages that differ in
 * their compressorMode. Its parameters are checked against the stages' own, and values are written
 * on one side and read on the other. Its sound is compared, sample for sample, with three
 * separately hosted compressors that take over the stages' settings and run in series. The last
 * test follows a play head from the limiter down to the processors inside each stage.
 */
#include "effects/dynamics/Limiter.h"

#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

namespace
{
    using Limiter = gktest::DynamicsFixture;
    using P = CompressorProcessor;
} // namespace

TEST_F (Limiter, ReExportsTheStagesUnderTheirOwnIds)
{
    LimiterProcessor l;
    EXPECT_EQ (l.getName(), "Limiter");
    EXPECT_EQ (l.pluginType, limiterType);
    ASSERT_EQ (l.getParameters().size(), LimiterProcessor::numParameters);

    // Both tables need one entry per parameter, in the order of params, because the loop runs to
    // numParameters and not to their length. The shown names repeat across the stages, so only the
    // ids tell, say, the three "Threshold" entries apart.
    const char* ids[] = { "PreGain", "Comp Threshold", "Comp Ratio", "Comp Attack", "Comp Release", "Exp Threshold",
                          "Exp Ratio", "Exp Attack", "Exp Release", "Gate Threshold", "Gate Ratio", "Gate Attack",
                          "Gate Release", "PostGain" };
    const char* shown[] = { "Pregain", "Threshold", "Ratio", "Attack", "Release", "Threshold", "Ratio", "Attack",
                            "Release", "Threshold", "Ratio", "Attack", "Release", "Post Gain" };

    for (int i = 0; i < LimiterProcessor::numParameters; ++i)
    {
        EXPECT_EQ (l.params[i]->getParameterID(), ids[i]) << i;
        EXPECT_EQ (l.params[i]->getName(), shown[i]) << i;
    }

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.compStage.getParam (P::thresholdIndex)), -15.0f);
    EXPECT_NEAR (AudioNode::realValueOf (*l.compStage.getParam (P::ratioIndex)), 0.6f, 1.0e-6f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.compStage.getParam (P::attackIndex)), 1.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.compStage.getParam (P::releaseIndex)), 70.0f);
    // Knee and auto release have no parameter on the limiter, so their values can only be read
    // from the stage.
    EXPECT_NEAR (AudioNode::realValueOf (*l.compStage.getParam (P::kneeIndex)), 0.7f, 1.0e-6f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.compStage.getParam (P::autoReleaseIndex)), 1.0f);
    EXPECT_EQ (l.compStage.compressorMode.load(), 0);
    EXPECT_EQ (l.expStage.compressorMode.load(), 1);
    EXPECT_EQ (l.gateStage.compressorMode.load(), 2);

    // shared values, both ways
    l.params[1]->setParamValue (-20.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.compStage.getParam (P::thresholdIndex)), -20.0f);
    l.gateStage.getParam (P::ratioIndex)->setParamValue (0.25f);
    // Index 10 is "Gate Ratio": PreGain, then four compressor, four expander and two gate entries,
    // counted from 0.
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*l.params[10]), 0.25f);
}

// The limiter is its three stages run by hand in the order compressor, gate, Exp; disabled it
// passes the audio untouched.
TEST_F (Limiter, IsTheCompressorThenTheGateThenTheExpStage)
{
    const double rate = 48000.0;
    auto limiter = makeNested<LimiterProcessor> (rate, 512);
    auto& l = limiter->as<LimiterProcessor>();

    std::array<std::unique_ptr<gktest::ProcessorTestHost>, 3> stages;
    // Processing order, which must match the choice of source below: s = 1 gets mode 2 and
    // gateStage's values, s = 2 gets mode 1 and expStage's.
    const int modes[] = { 0, 2, 1 };

    for (int s = 0; s < 3; ++s)
    {
        stages[(size_t) s] = makeNested<CompressorProcessor> (rate, 512);
        auto& c = stages[(size_t) s]->as<CompressorProcessor>();
        c.compressorMode = modes[s];
        const auto& source = s == 0 ? l.compStage : (s == 1 ? l.gateStage : l.expStage);

        // A parameter that already shares its value object with the source needs no copy.
        for (int i = 0; i < P::numParameters; ++i)
            if (auto* p = c.getParam ((P::ParameterIndex) i); p->param != source.getParam ((P::ParameterIndex) i)->param)
                p->setParamValue (AudioNode::realValueOf (*source.getParam ((P::ParameterIndex) i)));

        // Mode and values were set after makeNested, so the stage is prepared again before audio
        // reaches it.
        stages[(size_t) s]->prepare (rate, 512);
    }

    const auto in = noise (2, (int) rate, 9, 0.7f);
    auto expected = in;

    for (auto& s : stages)
        expected = run (*s, expected);

    const auto out = run (*limiter, in);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;

    // The limiter has just been running, so equality from sample 0 also rules out a fade into
    // bypass.
    l.enabledParam.setParamValue (0.0f);
    const auto passed = run (*limiter, in);

    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (passed.getSample (0, i), in.getSample (0, i));
}

TEST_F (Limiter, PlayHeadReachesEveryNestedProcessor)
{
    LimiterProcessor l;
    gktest::TestPlayHead head;
    l.setPlayHead (&head);
    // The null call must leave the earlier head in place, as the count below still expects &head
    // everywhere.
    l.setPlayHead (nullptr);
    int reached = l.getPlayHead() == &head ? 1 : 0;

    for (auto* stage : { &l.compStage, &l.expStage, &l.gateStage })
        for (juce::AudioProcessor* p : std::initializer_list<juce::AudioProcessor*> { stage, &stage->detectorFilter,
                                                                                     &stage->detectorFilter.lfo, &stage->detectorFilter.analyser })
            reached += p->getPlayHead() == &head ? 1 : 0;

    // The limiter itself plus 3 stages x 4 processors (stage, detector filter, its LFO, its
    // analyser) = 13.
    EXPECT_EQ (reached, 13);
}
