/*
 * Feeds a tremolo nested in a host with a constant 1.0, so that each output sample is the gain the
 * effect applied, and reads the LFO's angle directly to see how far it moved in a block. The
 * fixture's shared transport is repositioned before a block to stand for playing, jumping or
 * stopping. Where a test changes a parameter, it settles the pending notices before it runs blocks
 * or saves a scene. The remaining tests carry a scene from one instance to another and check the
 * panel's geometry and its links to the processor's parameters.
 */
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/TremoloUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using TremoloProcessorTest = gktest::DynamicsFixture;
    using TremoloUITest = gktest::DynamicsFixture;
    using P = TremoloProcessor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;

    juce::AudioBuffer<float> ones (int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, numSamples);

        return b;
    }

    // Brings an angle difference into one positive turn. std::fmod keeps the sign of its first
    // argument, so a negative difference stays negative until a full turn is added: -pi/2 becomes
    // 3 pi/2.
    double wrapped (double a)
    {
        a = std::fmod (a, juce::MathConstants<double>::twoPi);
        return a < 0.0 ? a + juce::MathConstants<double>::twoPi : a;
    }

    /** The shared transport playing at 120 BPM 4/4 at ppq. */
    void playAt (MySharedData& shared, double ppq)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, ppq, true));
    }

    // 120 BPM is 2 quarters a second, so a sample is 2 / 44100 of a quarter and a block of 512
    // samples moves the transport by about 0.0232.
    constexpr double quartersPerSample = 120.0 / 60.0 / rate;
} // namespace

//==============================================================================
TEST_F (TremoloProcessorTest, AFreshOneHasTheFourParametersAndASineLfo)
{
    P t;
    ASSERT_EQ (t.getParameters().size(), (int) P::numParameters);

    // The ID and the visible name differ for two of the rows ("Amp" shows as "Depth", "Warp" as
    // "Skew"), so both are pinned separately.
    const struct { int index; const char* id; const char* name; } rows[] = {
        { P::mixIndex, "Mix", "Mix" }, { P::depthIndex, "Amp", "Depth" },
        { P::freqIndex, "Freq", "Freq" }, { P::skewIndex, "Warp", "Skew" },
    };

    for (const auto& row : rows)
    {
        auto* p = t.getControlParameter (row.index);
        EXPECT_EQ (p->getParameterID(), row.id) << row.index;
        EXPECT_EQ (p->getName(), row.name) << row.index;
    }

    EXPECT_FLOAT_EQ (t.getControlParameter (P::mixIndex)->param->getValue(), 100.0f);
    EXPECT_FLOAT_EQ (t.getControlParameter (P::depthIndex)->param->getValue(), 8.0f);
    EXPECT_FLOAT_EQ (t.getControlParameter (P::skewIndex)->param->getValue(), 0.0f);

    const auto& freq = *t.getControlParameter (P::freqIndex)->param;
    EXPECT_EQ (freq.units, "meas");
    EXPECT_FLOAT_EQ (freq.getValue(), freq.quantizeValue (0.1f)); // an eighth on the common grid
    EXPECT_FLOAT_EQ (freq.getValue(), 0.125f);

    // the copies are the LFO's own parameters, so it follows them
    EXPECT_EQ (t.getControlParameter (P::depthIndex)->param, t.lfo.ampParam->param);
    EXPECT_EQ (t.lfo.waveGen.getWaveType(), (int) WaveGenerator::sine);
    EXPECT_EQ (t.pluginType, tremoloType);
    EXPECT_EQ (t.getName(), "Tremolo");
}

TEST_F (TremoloProcessorTest, TheLevelStaysBetweenOneAndOneLessTheDepthWithBothChannelsInPhase)
{
    // g = 1 - d (1 - w) / 2: unity at depth 0, never a polarity flip at full depth
    for (const float depth : { 0.0f, 50.0f, 100.0f })
    {
        auto host = makeNested<P> (rate, block);
        auto& t = host->as<P>();
        t.getControlParameter (P::depthIndex)->setParamValue (depth);
        ASSERT_TRUE (gktest::settleNotices());
        run (*host, ones (block), block); // the LFO ramps to the new depth across one block

        const auto out = run (*host, ones ((int) rate), block);
        const float d = depth / 100.0f;
        // Both start outside the 0 to 1 range of the gain, so the first sample replaces them.
        float lowest = 2.0f, highest = -2.0f;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float g = out.getSample (0, i);
            // The comparison is exact, and as an ASSERT it ends the test at the first differing
            // sample instead of reporting thousands of them.
            ASSERT_EQ (g, out.getSample (1, i)) << depth << " at " << i;
            lowest = juce::jmin (lowest, g);
            highest = juce::jmax (highest, g);
        }

        // the wave swings through the LFO's own channel gain (its centre pan)
        const float swing = t.lfo.waveGen.lastGainLeft;
        ASSERT_EQ (swing, t.lfo.waveGen.lastGainRight);
        // The gain rises with the wave, so the lowest sample belongs to -swing and the highest to
        // +swing. At full depth with a swing s these are (1 - s) / 2 and (1 + s) / 2.
        EXPECT_NEAR (lowest, P::gainFor (d, -swing), 1.0e-3f) << depth;
        EXPECT_NEAR (highest, P::gainFor (d, swing), 1.0e-3f) << depth;
        EXPECT_GE (lowest, 0.0f) << depth;
        EXPECT_LE (highest, 1.0f + 1.0e-6f) << depth;

        if (depth == 0.0f)
        {
            // At depth 0 the wave's term is multiplied by zero, so the gain has to be exactly 1
            // and not merely close to it.
            EXPECT_EQ (lowest, 1.0f);
        }
    }

    // By the formula above: 1 - 0.5 * 2 / 2 = 0.5 at the trough, 1 - 0 = 1 at the crest, and 1 - 1
    // * 1 / 2 = 0.5 at the wave's zero crossing.
    EXPECT_FLOAT_EQ (P::gainFor (0.5f, -1.0f), 0.5f);
    EXPECT_FLOAT_EQ (P::gainFor (0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (P::gainFor (1.0f, 0.0f), 0.5f);
}

TEST_F (TremoloProcessorTest, WhilePlayingTheLfoIsPulledForwardOntoTheBarAtMostFifteenThousandSamplesABlock)
{
    // A half-measure cycle at 120 BPM is 44100 samples, longer than any pull.
    auto makeSlow = [] (double ppq, MySharedData& transport)
    {
        auto host = makeNested<P> (rate, block);
        host->as<P>().getControlParameter (P::freqIndex)->setParamValue (0.5f);
        EXPECT_TRUE (gktest::settleNotices());
        playAt (transport, ppq);
        run (*host, ones (block), block); // starts playing: the LFO sets its phase outright
        return host;
    };

    auto host = makeSlow (0.0, *shared);
    auto& lfo = host->as<P>().lfo.waveGen;
    // The pulls below are computed from angleDelta and a cycle of 44100 samples, so the cycle
    // length is confirmed first.
    ASSERT_NEAR (lfo.angleDelta * 44100.0, juce::MathConstants<double>::twoPi, 1.0e-3);
    // makeSlow has already played one block from 0, so the next block that is in time starts 512
    // samples later.
    double ppq = block * quartersPerSample;

    const auto runBlockAt = [&] (double at)
    {
        // The angle's advance divided by angleDelta is the number of samples the LFO moved; taking
        // off the 512 of the block itself leaves the pull. The angle is known only within one
        // turn, so an advance must stay below the 44100 samples of a cycle: the largest here is
        // 15000 + 512.
        const double before = lfo.angle;
        playAt (*shared, at);
        run (*host, ones (block), block);
        return wrapped ((double) lfo.angle - before) / lfo.angleDelta - block; // samples pulled
    };

    // in time: nothing pulled
    for (int k = 0; k < 4; ++k, ppq += block * quartersPerSample)
        EXPECT_NEAR (runBlockAt (ppq), 0.0, 0.5) << k;

    // the host jumps 1000 samples ahead: pulled at once
    ppq += 1000 * quartersPerSample;
    // ppq already stood at the next block in time before the jump was added, so the whole 1000
    // samples is the error to be made up.
    EXPECT_NEAR (runBlockAt (ppq), 1000.0, 1.0);
    ppq += block * quartersPerSample;

    // 40000 samples ahead: 15000 a block until in time
    ppq += 40000 * quartersPerSample;
    EXPECT_NEAR (runBlockAt (ppq), 15000.0, 1.0);
    ppq += block * quartersPerSample;
    EXPECT_NEAR (runBlockAt (ppq), 15000.0, 1.0);
    ppq += block * quartersPerSample;
    // Two blocks have made up 30000 of the 40000 samples, which leaves 10000 for the third.
    EXPECT_NEAR (runBlockAt (ppq), 10000.0, 2.0);
    ppq += block * quartersPerSample;

    // the host steps 300 samples back: the LFO never runs backwards, it catches up going forward
    ppq -= 300 * quartersPerSample;
    // Going forward from 300 samples too far means 44100 - 300 = 43800 samples to the same phase,
    // which the limit splits into 15000, 15000 and 13800. That is why three blocks are enough.
    double pulled = 0.0;

    for (int k = 0; k < 3; ++k, ppq += block * quartersPerSample)
    {
        const double step = runBlockAt (ppq);
        // An LFO that ran 300 samples backwards would advance 212 and give -300 here. A larger
        // step back would wrap round to a pull far above 15000, which the upper limit catches.
        EXPECT_GE (step, -0.5) << k;
        EXPECT_LE (step, 15000.5) << k;
        pulled += step;
    }

    EXPECT_NEAR (pulled, 44100.0 - 300.0, 2.0);

    // a fresh tremolo started at this point of the bar is in the same phase
    auto fresh = makeSlow (ppq - block * quartersPerSample, *shared);
    // The loop's last block and the fresh tremolo's single block both began one block before ppq,
    // so the two angles describe the same moment.
    EXPECT_NEAR (wrapped ((double) fresh->as<P>().lfo.waveGen.angle - lfo.angle), 0.0, 1.0e-3);
}

TEST_F (TremoloProcessorTest, StoppedOrInHertzTheLfoRunsFreely)
{
    auto host = makeNested<P> (rate, block);
    auto& t = host->as<P>();
    auto& lfo = t.lfo.waveGen;
    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, false));
    run (*host, ones (block), block);

    for (int k = 0; k < 3; ++k)
    {
        const double before = lfo.angle;
        // The position jumps by 7.3 quarters from block to block while the playing flag is false,
        // yet the LFO must advance by exactly the 512 samples of the block.
        shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 7.3 * k, false));
        run (*host, ones (block), block);
        EXPECT_NEAR (wrapped ((double) lfo.angle - before) / lfo.angleDelta, (double) block, 0.5) << k;
    }
}

TEST_F (TremoloProcessorTest, TheSceneKeepsTheLfo)
{
    auto a = makeNested<P> (rate, block);
    // Square and 40 both differ from a new instance's sine and 8, so the second instance can have
    // them only from the state.
    a->as<P>().lfo.waveGen.setWaveType (WaveGenerator::square);
    a->as<P>().getControlParameter (P::depthIndex)->setParamValue (40.0f);
    ASSERT_TRUE (gktest::settleNotices());
    const auto state = a->saveState();

    auto b = makeNested<P> (rate, block);
    ASSERT_TRUE (b->restoreState (state));

    // the LFO applies its part of the scene on its own worker
    auto& lfo = b->as<P>().lfo.waveGen;
    EXPECT_TRUE (gktest::pumpUntil ([&] { return lfo.getWaveType() == (int) WaveGenerator::square; }, 20000));
    // The depth is the LFO's own amplitude parameter, so it is read after the wait for the wave
    // type and not straight after restoreState.
    EXPECT_FLOAT_EQ (b->as<P>().getControlParameter (P::depthIndex)->param->getValue(), 40.0f);
}

//==============================================================================
TEST_F (TremoloUITest, LaysOutItsSlidersAroundTheLfoGraph)
{
    auto host = makeNested<P> (rate, block);
    auto& t = host->as<P>();
    playAt (*shared, 0.0);
    run (*host, ones ((int) rate / 2), block);

    // The caller owns the panel, and ui is just a typed view of it. The host is declared earlier
    // and the desktop window later, so the window goes first, then the panel, then the processor
    // it shows.
    std::unique_ptr<juce::Component> panel (t.createNativeUI());
    auto* ui = dynamic_cast<TremoloUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    EXPECT_TRUE (ui->getTooltip().startsWith ("Tremolo\n"));

    // In order of parameter index. The upright slider shares the graph's top and height (25 and
    // 105); the wide one shares its left edge and width (20 and 225) and starts where the graph
    // ends, at 25 + 105 = 130.
    const juce::Rectangle<int> expected[] = { { 150, 0, 100, 20 }, { 0, 25, 20, 105 }, { 20, 130, 225, 20 }, { 20, 0, 100, 20 } };

    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (ui->getSlider (i)->getBounds(), expected[i]) << i;

    EXPECT_EQ (ui->getGraph().getBounds(), juce::Rectangle<int> (20, 25, 225, 105));
    // These compare pointers: the graph must refer to the processor's own control parameters, not
    // to others with equal values.
    EXPECT_EQ (ui->getGraph().rateParam, t.getControlParameter (P::freqIndex));
    EXPECT_EQ (ui->getGraph().depthParam, t.getControlParameter (P::depthIndex));

    gktest::EditorOnDesktop shown (*ui);
    run (*host, ones ((int) rate / 2), block);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "TremoloUI.png").existsAsFile());
}
