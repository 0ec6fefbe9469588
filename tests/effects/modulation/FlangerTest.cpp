/*
 * Tests the flanger and the vibrato together, as both are built on a delay line with a feedback
 * loop, an LFO and a similar panel. Processor tests create an effect in a nested host, adjust
 * parameters, run blocks and compare the output, scope counts or buffer lengths with values worked
 * out by hand. The shared play head supplies tempo and metre, and tests that depend on them set it
 * before the host is made. The panel test plays audio first, then checks layout, mouse control and
 * snapshots.
 */
#include "effects/modulation/Flanger.h"
#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/Vibrato.h"
#include "effects/modulation/VibratoUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using FlangerProcessorTest = gktest::DynamicsFixture;
    using VibratoProcessorTest = gktest::DynamicsFixture;
    using FlangerUITest = gktest::DynamicsFixture;
    using F = FlangerProcessor;
    using V = VibratoProcessor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;

    struct ParamRow { int index; const char* id; const char* name; float value; };

    // The count is checked first, so a parameter added without a row here fails the test. Values
    // are compared in real units such as 100 or 150, not as 0 to 1 positions. The ID and the name
    // are separate columns because they can differ, as "Amp" and "Depth" do.
    void expectParameters (InternalPlugin& p, std::initializer_list<ParamRow> rows)
    {
        ASSERT_EQ (p.getParameters().size(), (int) rows.size());

        for (const auto& row : rows)
        {
            auto* param = p.getControlParameter (row.index);
            EXPECT_EQ (param->getParameterID(), row.id) << row.index;
            EXPECT_EQ (param->getName(), row.name) << row.index;
            EXPECT_FLOAT_EQ (param->param->getValue(), row.value) << row.index;
        }
    }
} // namespace

//==============================================================================
TEST_F (FlangerProcessorTest, AFreshOneHasTheSixParameters)
{
    // No host and no block: these are the values straight from the constructor.
    F f;
    expectParameters (f, { { F::mixIndex, "Mix", "Mix", 100.0f }, { F::depthIndex, "Amp", "Depth", 8.0f },
                           { F::feedbackIndex, "Feedback", "Feedback", 5.0f }, { F::freqIndex, "Freq", "Freq", 1.0f },
                           { F::warpIndex, "Warp", "Warp", 0.0f }, { F::spreadIndex, "Spread", "Spread", 150.0f } });
    EXPECT_EQ (f.getControlParameter (F::freqIndex)->param->units, "meas");
    EXPECT_TRUE (f.lfo.waveGen.isStereo());
    EXPECT_EQ (f.lfo.waveGen.blepMode, 1);
    EXPECT_EQ (f.scopeLeft.getTotalSize(), 1000);
}

TEST_F (FlangerProcessorTest, WithoutATimeSignatureTheLoopIsASixteenthOf44100Samples)
{
    // An empty position has neither tempo nor time signature, so the bar falls back to 44100
    // samples and the loop to 44100 / 16, cut to 2756.
    shared->playHead.setPosition (juce::AudioPlayHead::PositionInfo());
    auto host = makeNested<F> (rate, block);
    run (*host, noise (2, 4 * block, 1, 0.3f), block);
    EXPECT_EQ (host->as<F>().getLine().getLoopLength(), 2756);
    EXPECT_EQ (host->as<F>().getLine().getRingLength(), 88200);
}

TEST_F (FlangerProcessorTest, EveryTenthWetSampleReachesTheScopeAcrossBlocks)
{
    auto host = makeNested<F> (rate, block);
    auto& f = host->as<F>();
    run (*host, noise (2, block, 2, 0.3f), block);
    // Samples 0, 10 up to 510 are taken, which makes 52. The next would be 520, which is sample 8
    // of the following block, and the phase carries that 8 over.
    EXPECT_EQ (f.scopeLeft.getNumReady(), 52);
    EXPECT_EQ (f.scopeRight.getNumReady(), 52);
    EXPECT_EQ (f.getScopePhase(), 8);

    run (*host, noise (2, block, 3, 0.3f), block);
    // Starting at 8, the second block gives 8, 18 up to 508, which makes 51, and leaves 518 - 512
    // = 6. The counts add up because nothing reads the scope between the runs.
    EXPECT_EQ (f.scopeLeft.getNumReady(), 52 + 51);
    EXPECT_EQ (f.getScopePhase(), 6);
}

TEST_F (FlangerProcessorTest, OutIsSeventyPercentOfTheInputAndOfTheWetSignal)
{
    // Depth at its least with the LFO flat: the wet signal is the input delayed by about a sample
    auto host = makeNested<F> (rate, block);
    auto& f = host->as<F>();
    // No feedback and a spread of 100, which leaves the image as it is, make the wet signal a
    // plain delayed input.
    f.getControlParameter (F::feedbackIndex)->setParamValue (0.0f);
    f.getControlParameter (F::spreadIndex)->setParamValue (100.0f);
    f.getControlParameter (F::depthIndex)->setParamValue (0.025f);
    ASSERT_TRUE (gktest::settleNotices());

    // The slow sine keeps a delay of one sample small: at 100 Hz that is a phase of about 0.014,
    // or an error near 0.005 once scaled by 0.5 and 0.7, within the 0.01 allowed.
    const auto in = sine (2, 8 * block, 100.0, rate, 0.5f);
    const auto out = run (*host, in, block);

    // 0.7 of the input plus 0.7 of a nearly equal wet signal is 1.4 times the input. The first
    // four blocks are left out so that the changed settings can settle.
    for (int i = 4 * block; i < 8 * block; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.4f * in.getSample (0, i), 0.01f) << i;
}

//==============================================================================
TEST_F (VibratoProcessorTest, AFreshOneHasTheSixParametersAndADepthInMilliseconds)
{
    V v;
    // The skew keeps the ID "Warp" under the name "Skew", so code that finds it by ID must use
    // "Warp".
    expectParameters (v, { { V::mixIndex, "Mix", "Mix", 100.0f }, { V::depthIndex, "Depth", "Depth", 0.25f },
                           { V::feedbackIndex, "Feedback", "Feedback", 5.0f }, { V::freqIndex, "Freq", "Freq", 0.25f },
                           { V::skewIndex, "Warp", "Skew", 0.0f }, { V::spreadIndex, "Spread", "Spread", 150.0f } });
    EXPECT_EQ (v.getControlParameter (V::depthIndex)->param->units, "ms");
    EXPECT_FALSE (v.lfo.waveGen.isStereo());
}

TEST_F (VibratoProcessorTest, TheOutputIsAllWetChannelByChannel)
{
    // With the LFO flat, no feedback and the image as it is, the output is the input delayed by Depth, with no dry
    // path; output channel k carries wet channel k mod 2, and a mono input is delayed as it is.
    for (const int channels : { 1, 2, 3 })
    {
        // A new host for each channel count, so no audio from the last pass is left in the ring.
        auto host = makeNested<V> (rate, block);
        auto& v = host->as<V>();
        v.getControlParameter (V::feedbackIndex)->setParamValue (0.0f);
        v.getControlParameter (V::spreadIndex)->setParamValue (100.0f);
        v.lfo.ampParam->setParamValue (0.0f);
        ASSERT_TRUE (gktest::settleNotices());

        // Takes its time as a double so that it can also be evaluated between samples. The second
        // channel has its own pitch and level, so a mix-up with the first would show.
        const auto input = [channels] (double t, int c) { return c == 1 && channels > 1 ? 0.5f * (float) std::sin (0.013 * t) : (float) std::sin (0.01 * t); };
        juce::AudioBuffer<float> in (channels, 4 * block);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (c, i, input (i, c));

        const auto out = run (*host, in, block);
        // 0.25 ms at 44100 Hz is 11.025 samples. The delay is fractional, so the line has to
        // interpolate and the comparison needs a small tolerance.
        const double delay = 0.25 / 1000.0 * rate;

        // The first two blocks are skipped: they hold the empty start of the ring and the settling
        // of the settings.
        for (int i = 2 * block; i < 4 * block; ++i)
            ASSERT_NEAR (out.getSample (0, i), input (i - delay, 0), 2.0e-4f) << channels << " channels, at " << i;

        if (channels == 3)
        {
            for (int i = 2 * block; i < 4 * block; ++i)
                ASSERT_EQ (out.getSample (2, i), out.getSample (0, i));
        }
    }
}

TEST_F (VibratoProcessorTest, AShorterBarShrinksTheRingAndTheLoop)
{
    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    auto host = makeNested<V> (rate, block);
    auto& v = host->as<V>();
    run (*host, noise (2, block, 4, 0.3f), block);
    // A 4/4 bar at 120 BPM lasts 2 s, or 88200 samples, and a sixteenth of it is 5512.5, cut to
    // 5512.
    EXPECT_EQ (v.getLine().getRingLength(), 88200);
    EXPECT_EQ (v.getLine().getLoopLength(), 5512);

    // Twice the tempo halves the bar to 44100 samples. The same host keeps running, so the lengths
    // must change between two blocks without a new prepare.
    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (240.0, 4, 4, 0.0, true));
    run (*host, noise (2, block, 5, 0.3f), block);
    EXPECT_EQ (v.getLine().getRingLength(), 44100);
    EXPECT_EQ (v.getLine().getLoopLength(), 2756);
}

//==============================================================================
TEST_F (FlangerUITest, BothPanelsLayOutTheirPadsAndTheGoniometerSetsFeedbackAndSpread)
{
    auto host = makeNested<F> (rate, block);
    auto& f = host->as<F>();
    run (*host, sine (2, (int) rate / 2, 220.0, rate, 0.5f), block);

    // The caller owns the panel. It is declared after the host and so destroyed before the
    // processor it shows.
    std::unique_ptr<juce::Component> panel (f.createNativeUI());
    auto* ui = dynamic_cast<FlangerUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 250));
    EXPECT_TRUE (ui->getTooltip().startsWith ("Flanger\nA flanger creates a subtle audio doubling effect.  We use"));

    // Listed by slider index, 0 to 5. Four lie along the top and bottom edges and two stand
    // upright, at the left of the graph and of the goniometer.
    const juce::Rectangle<int> sliders[] = { { 225, 0, 175, 20 }, { 0, 25, 20, 205 }, { 225, 230, 175, 20 },
                                             { 20, 230, 175, 20 }, { 20, 0, 175, 20 }, { 205, 25, 20, 205 } };

    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ui->getSlider (k)->getBounds(), sliders[k]) << k;

    EXPECT_EQ (ui->getGraph().getBounds(), juce::Rectangle<int> (20, 25, 175, 205));
    EXPECT_EQ (ui->getGoniometer().getBounds(), juce::Rectangle<int> (225, 25, 175, 205));

    // the goniometer's right edge is the most feedback, its top the most spread
    auto& scope = ui->getGoniometer();
    // The position is in the goniometer's own coordinates: it is 175 wide, so x = 175 is its right
    // edge and y = 0 its top. The press alone sets both values, with no drag; the release ends the
    // gesture.
    scope.mouseDown (gktest::mouseAt (scope, { 175.0f, 0.0f }));
    scope.mouseUp (gktest::mouseAt (scope, { 175.0f, 0.0f }));
    EXPECT_FLOAT_EQ (f.getControlParameter (F::feedbackIndex)->param->getValue(), 50.0f);
    EXPECT_FLOAT_EQ (f.getControlParameter (F::spreadIndex)->param->getValue(), 200.0f);

    {
        // The inner scope takes this panel off the desktop before the vibrato's is shown, and lets
        // the name be used again below.
        gktest::EditorOnDesktop shown (*ui);
        // More sound is played with the panel showing, then timers are pumped, and only then is
        // the picture taken; another order could catch the goniometer before it has updated.
        run (*host, sine (2, (int) rate / 2, 220.0, rate, 0.5f), block);
        ASSERT_TRUE (gktest::pumpTimerTicks (50, 4));   // the goniometer takes what was played
        EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "FlangerUI.png").existsAsFile());
    }

    auto vibratoHost = makeNested<V> (rate, block);
    auto& v = vibratoHost->as<V>();
    run (*vibratoHost, sine (2, (int) rate / 2, 220.0, rate, 0.5f), block);
    std::unique_ptr<juce::Component> vibratoPanel (v.createNativeUI());
    auto* vui = dynamic_cast<VibratoUI*> (vibratoPanel.get());
    ASSERT_NE (vui, nullptr);
    EXPECT_EQ (vui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    EXPECT_EQ (vui->getGraph().getBounds(), juce::Rectangle<int> (20, 25, 100, 105));
    EXPECT_EQ (vui->getGoniometer().getBounds(), juce::Rectangle<int> (150, 25, 100, 105));
    // Compares pointers: the graph's depth has to be the LFO's own amplitude parameter, not the
    // "Depth" in milliseconds that sets the delay.
    EXPECT_EQ (vui->getGraph().depthParam, v.lfo.ampParam);

    gktest::EditorOnDesktop shown (*vui);
    run (*vibratoHost, sine (2, (int) rate / 2, 220.0, rate, 0.5f), block);
    ASSERT_TRUE (gktest::pumpTimerTicks (50, 4));
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "VibratoUI.png").existsAsFile());
}
