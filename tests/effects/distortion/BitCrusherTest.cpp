/*
 * Checks a bit-crushing effect from its arithmetic up to its editor. Plain tests feed value tables
 * to the quantiser, the mid/side spread and the scope queue. The fixture's tests then run blocks
 * through a hosted processor and compare the output with those same helpers, and the last group
 * drives the editor's controls and reads the parameters back. Parameter changes reach the filter
 * and the buttons through queued messages, so tests that depend on them settle the messages before
 * looking at the result.
 */
#include "dsp/MidSideSpread.h"
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/BitCrusherUI.h"

#include "support/ChangeCounter.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using P = BitCrusherProcessor;

    /** A nested BitCrusher at 48 kHz with blocks of 512, set to a transparent start: 24 bits, no
        hold, no noise, spread 100 %. */
    class BitCrusherFixture : public gktest::DynamicsFixture
    {
    protected:
        // As built, the effect has 2 bits, -60 dB of noise and a spread of 150 %, each of which
        // alters the signal. A test starts from these neutral values instead and turns on only the
        // stage it is about.
        std::unique_ptr<gktest::ProcessorTestHost> makeCrusher()
        {
            auto host = makeNested<BitCrusherProcessor> (48000.0, 512);
            set (host->as<P>(), { { P::bitsIndex, 24.0f }, { P::rateReductionIndex, 1.0f }, { P::noiseIndex, -100.0f },
                                  { P::spreadIndex, 100.0f } });
            return host;
        }

        // Takes real values (bits, dB, percent), not the host's 0..1, and applies them in the
        // order listed.
        static void set (P& p, std::initializer_list<std::pair<int, float>> values)
        {
            for (const auto& [index, value] : values)
                p.params[index]->setParamValue (value);
        }

        // A repeatable test signal from -scale/2 to just under +scale/2. As 37 and 1000 share no
        // factor, the values repeat only after 1000 samples, so a sample held from the wrong place
        // shows up. The 11 per channel keeps left and right apart: with scale 1.0 they start at
        // -0.5 and -0.489.
        static juce::AudioBuffer<float> ramp (int channels, int numSamples, float scale)
        {
            juce::AudioBuffer<float> b (channels, numSamples);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (c, i, scale * (float) ((i * 37 + c * 11) % 1000) / 1000.0f - 0.5f * scale);

            return b;
        }

        // Spread about the mean over the whole channel, dividing by n, so a constant offset does
        // not count as noise. The buffer must not be empty.
        static double standardDeviation (const juce::AudioBuffer<float>& b, int c)
        {
            double sum = 0.0, squares = 0.0;
            const int n = b.getNumSamples();

            for (int i = 0; i < n; ++i)
            {
                sum += b.getSample (c, i);
                // The cast comes before the product, so the square is formed and summed in double
                // precision.
                squares += (double) b.getSample (c, i) * b.getSample (c, i);
            }

            const double mean = sum / n;
            return std::sqrt (squares / n - mean * mean);
        }
    };

    using BitCrusherProcessorTest = BitCrusherFixture;
    using BitCrusherUITest = BitCrusherFixture;
} // namespace

TEST_F (BitCrusherProcessorTest, ParametersAsTheEffectDefinesThem)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (bitCrusherType));
    auto& p = dynamic_cast<P&> (*made);
    ASSERT_EQ (p.params.size(), P::numParameters);

    // The start is the value a fresh effect holds and reset is the parameter's default. They
    // differ on purpose in the table: Bits starts at 2 but resets to 8.
    struct Row { int index; const char* name; float lo, hi, start, reset; };

    for (const auto& r : { Row { P::mixIndex, "Mix", 0.0f, 100.0f, 100.0f, 50.0f },
                           Row { P::noiseIndex, "Noise", -100.0f, 0.0f, -60.0f, -30.0f },
                           Row { P::bitsIndex, "Bits", 2.0f, 24.0f, 2.0f, 8.0f },
                           Row { P::rateReductionIndex, "Rate Redux", 1.0f, 200.0f, 1.0f, 1.0f },
                           Row { P::noiseModeIndex, "Noise Mode", 0.0f, 1.0f, 1.0f, 1.0f },
                           Row { P::spreadIndex, "Spread", 0.0f, 200.0f, 150.0f, 0.0f } })
    {
        auto* param = p.params[r.index];
        const auto& range = param->getNormalisableRange();
        // The qualified call picks the MidiLearner version of the name, whatever a derived class
        // returns from its own getName.
        EXPECT_EQ (param->MidiLearner::getName(), r.name) << r.index;
        EXPECT_FLOAT_EQ (range.start, r.lo) << r.name;
        EXPECT_FLOAT_EQ (range.end, r.hi) << r.name;
        EXPECT_FLOAT_EQ (AudioNode::realValueOf (*param), r.start) << r.name;
        EXPECT_NEAR (range.convertFrom0to1 (param->getDefaultValue()), r.reset, 1.0e-3f) << r.name;
    }

    // the skews put -30 dB, 8 bits and a rate of 10 at the middle
    EXPECT_NEAR (p.params[P::noiseIndex]->getNormalisableRange().convertFrom0to1 (0.5f), -30.0f, 1.0e-3f);
    EXPECT_NEAR (p.params[P::bitsIndex]->getNormalisableRange().convertFrom0to1 (0.5f), 8.0f, 1.0e-3f);
    EXPECT_NEAR (p.params[P::rateReductionIndex]->getNormalisableRange().convertFrom0to1 (0.5f), 10.0f, 1.0e-3f);
    EXPECT_EQ (p.params[P::noiseModeIndex]->getTriggerMode(), 1);

    const char* filterNames[] = { "Filter Enabled", "Filter Mix", "Filter Freq", "Filter Res" };

    // Relies on the four filter parameters having consecutive indices in this order, beginning at
    // filterEnabledIndex.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.params[P::filterEnabledIndex + i]->MidiLearner::getName(), filterNames[i]);

    // Written through the effect's own parameter and read back through the filter's, which works
    // only if both refer to one value.
    p.params[P::filterFreqIndex]->setParamValue (1234.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*p.noiseFilter.getFreqParameter()), 1234.0f) << "the proxies share the filter's values";

    ASSERT_EQ (p.groups.size(), 1);
    EXPECT_EQ (p.groups[0].first, 7);
    EXPECT_EQ (p.groups[0].last, 13);
    EXPECT_EQ (p.groups[0].name, "Filter");
    EXPECT_EQ (p.leftScopeQueue.getTotalSize(), 1000);
    EXPECT_TRUE (p.getDuplicateParamIds().isEmpty());
}

TEST (BitCrusherProcessor, QuantisesTowardsZeroAndSpreadsMidAndSide)
{
    struct Q { float x, bits, y; };

    // The step is 2 to the power of -bits and the fraction is cut off towards zero. At 2 bits 0.3
    // is 1.2 steps, which becomes 1 step or 0.25, and -0.3 gives -0.25, not -0.5. Nothing is
    // clipped: 1.3 is 5.2 steps and stays above full scale at 1.25.
    for (const auto& q : { Q { 0.3f, 2.0f, 0.25f }, { -0.3f, 2.0f, -0.25f }, { 0.99f, 2.0f, 0.75f }, { 1.3f, 2.0f, 1.25f },
                           { 0.2f, 3.0f, 0.125f }, { 0.0f, 8.0f, 0.0f } })
        EXPECT_FLOAT_EQ (P::quantise (q.x, q.bits), q.y) << q.x << " at " << q.bits;

    // A step at 24 bits is about 6e-8, so the cut stays within this tolerance.
    EXPECT_NEAR (P::quantise (0.1234567f, 24.0f), 0.1234567f, 1.0e-7f);

    struct S { float e, left, right; };

    // The pair 0.2 and 0.8 has its middle at 0.5 with each side 0.3 away, and the spread scales
    // that distance. At 1.5 it becomes 0.45, giving 0.05 and 0.95; at 0 both sides meet at 0.5; at
    // 2 they pass outside the original pair.
    for (const auto& s : { S { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.2f, 0.8f }, { 1.5f, 0.05f, 0.95f }, { 2.0f, -0.1f, 1.1f } })
    {
        float l = 0.2f, r = 0.8f;
        MidSideSpread::pair (l, r, s.e);
        EXPECT_NEAR (l, s.left, 1.0e-6f) << s.e;
        EXPECT_NEAR (r, s.right, 1.0e-6f) << s.e;
    }
}

TEST (BitCrusherProcessor, ScopeSendsEveryTenthSampleAndCarriesThePhase)
{
    LockFreeQueue q;
    q.setTotalSize (1000);
    std::vector<float> source (512);

    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (float) i;

    struct Case { int n, phase, count, next; };

    // The phase is the index of the first sample to send, and the return value is that index for
    // the next block. From phase 0, 512 samples send 0, 10 up to 510, which is 52 values, and the
    // next index, 520, lies 8 into the following block. A block shorter than its phase sends
    // nothing and only counts down: 8 - 5 = 3.
    for (const auto& c : { Case { 512, 0, 52, 8 }, { 512, 8, 51, 6 }, { 5, 8, 0, 3 }, { 3, 0, 1, 7 }, { 0, 4, 0, 4 }, { 10, 9, 1, 9 } })
    {
        // Sizing the queue again empties it, so each row counts its own values only.
        q.setTotalSize (1000);
        EXPECT_EQ (q.writeEvery (source.data(), c.n, 10, c.phase), c.next) << c.n << " " << c.phase;
        EXPECT_EQ (q.getNumReady(), c.count) << c.n << " " << c.phase;

        if (c.count > 0)
        {
            float first = -1.0f;
            q.readFrom (&first, 1);
            // The source holds its own indices, so the first value read tells which sample was
            // sent first.
            EXPECT_EQ (first, (float) c.phase);
        }
    }

    q.setTotalSize (1000);

    // Nothing reads here, so 30 blocks of 52 values offer 1560, more than fit. A queue of size
    // 1000 holds 999.
    for (int block = 0; block < 30; ++block)
        q.writeEvery (source.data(), 512, 10, 0);

    EXPECT_EQ (q.getNumReady(), 999) << "a full queue drops values";
}

TEST_F (BitCrusherProcessorTest, ReducesBitsAndHoldsGroupsThatRestartAtEveryBlock)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    const auto in = ramp (2, 2048, 1.6f);

    // At 24 bits, no hold, no noise and a spread of 100 % each stage should pass the signal on, so
    // any larger difference comes from the chain itself.
    auto out = run (*host, in, 512);
    EXPECT_EQ (p.leftScopeQueue.getNumReady(), 4 * 51 + 1);   // phases 0, 8, 6, 4: 52 + 51 + 51 + 51

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (out.getSample (c, i), in.getSample (c, i), 1.0e-6f) << "24 bits, no hold: unchanged";

    set (p, { { P::bitsIndex, 2.0f }, { P::rateReductionIndex, 200.0f } });
    out = run (*host, in, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
        {
            // Groups of 200 start anew at 0, 200 and 400 of each block, and the last one is cut to
            // 112 samples. Sample 1000 is at 488 in its block, 88 into its group, so it repeats
            // sample 912. Groups counted across blocks would have held sample 1000 itself.
            const int inBlock = i % 512, held = i - inBlock % 200;
            ASSERT_FLOAT_EQ (out.getSample (c, i), P::quantise (in.getSample (c, held), 2.0f)) << c << " " << i;
        }
}

TEST_F (BitCrusherProcessorTest, NoiseIsStandardNormalAtZeroDecibelsAndRunsOn)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    // Mode 0 adds noise regardless of the input, so silence going in leaves the noise alone at the
    // output.
    set (p, { { P::noiseIndex, 0.0f }, { P::noiseModeIndex, 0.0f } });

    // the noise as generated: an all-pass filter, standing still, keeps white noise's level
    p.noiseFilter.createFilter (9, 0);
    p.noiseFilter.lfo.enabledParam.setParamValue (0.0f);

    // odd block lengths: the last value of each block has no partner
    const auto out = host->processInBlocks (silence (2, 48000), gktest::makeBlockSizes ({ 48000.0, 0 }, 48000, 5));

    // For 48000 independent normal values the estimate itself scatters by about 0.003, so 0.02
    // leaves room for chance but still catches a wrong level.
    EXPECT_NEAR (standardDeviation (out, 0), 1.0, 0.02);
    EXPECT_NEAR (standardDeviation (out, 1), 1.0, 0.02);

    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << "the same noise on both sides";

    // two blocks never repeat one sequence
    const auto a = run (*host, silence (2, 512), 512), b = run (*host, silence (2, 512), 512);
    int same = 0;

    for (int i = 0; i < 512; ++i)
        same += a.getSample (0, i) == b.getSample (0, i) ? 1 : 0;

    // A few equal samples may occur by chance; a generator restarted for each block would match in
    // all 512.
    EXPECT_LT (same, 5);
}

TEST_F (BitCrusherProcessorTest, NoiseFollowsTheSignalInModeOneAndIsAFloorInModeZero)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    set (p, { { P::noiseIndex, -20.0f }, { P::noiseModeIndex, 1.0f } });

    // Runs first, while no noise has yet passed through the filter, since the comparison is with
    // exactly zero and a ringing filter would spoil it.
    EXPECT_EQ (run (*host, silence (2, 9600), 512).getMagnitude (0, 9600), 0.0f) << "mode 1: silence stays silent";

    set (p, { { P::noiseModeIndex, 0.0f } });
    EXPECT_GT (rmsOf (run (*host, silence (2, 9600), 512), 0, 4800, 4800), 0.01f) << "mode 0: filtered noise floor";

    set (p, { { P::noiseIndex, -100.0f } });
    run (*host, silence (2, 9600), 512);          // the filter's tail dies away
    EXPECT_EQ (run (*host, silence (2, 4800), 512).getMagnitude (0, 4800), 0.0f) << "-100 dB adds nothing";
}

TEST_F (BitCrusherProcessorTest, TheFilterShapesTheNoiseWhateverFilterEnabledSays)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    // An ideal cut at 100 Hz keeps 1/240 of the band up to 24 kHz, so about 0.065 of the level
    // remains. The limit of 0.3 below leaves room for a real filter's slope.
    set (p, { { P::noiseIndex, 0.0f }, { P::noiseModeIndex, 0.0f }, { P::filterFreqIndex, 100.0f } });
    p.noiseFilter.lfo.enabledParam.setParamValue (0.0f);
    ASSERT_TRUE (gktest::settleNotices());          // the filter hears of its cutoff
    run (*host, silence (2, 9600), 512);            // and glides there

    // a low pass at 100 Hz leaves a small part of white noise's level, switched on or off
    for (const float enabled : { 1.0f, 0.0f })
    {
        set (p, { { P::filterEnabledIndex, enabled } });
        ASSERT_TRUE (gktest::settleNotices());
        const auto out = run (*host, silence (2, 9600), 512);
        EXPECT_LT (standardDeviation (out, 0), 0.3) << "Filter Enabled " << enabled;
    }
}

TEST_F (BitCrusherProcessorTest, AMonoBlockIsCrushedAsItselfWithNothingStale)
{
    auto host = makeCrusher();
    set (host->as<P>(), { { P::spreadIndex, 200.0f }, { P::bitsIndex, 4.0f } });

    // Fills the right side before the mono block arrives. Had the 200 % spread used that old 0.9
    // as the partner of a mono sample x, the result would be 1.5x - 0.45 instead of x, and the
    // comparison below would fail.
    auto loudRight = silence (2, 512);
    juce::FloatVectorOperations::fill (loudRight.getWritePointer (1), 0.9f, 512);
    run (*host, loudRight, 512);

    const auto mono = ramp (1, 512, 1.0f);
    // Processing works in place, so the untouched input is kept for the comparison.
    auto block = mono;
    host->process (block);

    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ (block.getSample (0, i), P::quantise (mono.getSample (0, i), 4.0f)) << i;
}

TEST_F (BitCrusherProcessorTest, SceneHoldsTheFilterAndLoadingClampsTheRanges)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    p.params[P::filterResIndex]->setParamValue (1.7f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    ASSERT_TRUE (scene.getChildWithName ("filter").isValid());

    auto other = makeCrusher();
    auto& q = other->as<P>();
    // The range is widened first so that 40 is a legal value; the load then has to bring the
    // parameter back to 24, the normal top of the range.
    q.params[P::bitsIndex]->setRange (2.0f, 40.0f);
    q.params[P::bitsIndex]->setParamValue (40.0f);

    gktest::ChangeCounter changes (q);
    q.loadScene (scene);
    ASSERT_TRUE (gktest::waitUntilIdle (q.noiseFilter)); // the filter applies its values on its own worker
    ASSERT_TRUE (gktest::pumpQueuedMessages());

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*q.params[P::bitsIndex]), 24.0f);
    EXPECT_NEAR (AudioNode::realValueOf (*q.params[P::filterResIndex]), 1.7f, 1.0e-4f);
    EXPECT_GE (changes.get(), 1);

    // a damaged scene leaves the filter as it was
    juce::ValueTree damaged ("scene");
    // Both lines get the same "filter" child, so the load meets one node holding an entry with a
    // senseless property and another of unknown type.
    damaged.getOrCreateChildWithName ("filter", nullptr).appendChild (juce::ValueTree ("AutoFilter").setProperty ("x", "??", nullptr), nullptr);
    damaged.getOrCreateChildWithName ("filter", nullptr).appendChild (juce::ValueTree ("rubbish"), nullptr);
    q.loadScene (damaged);
    // This tree has no "filter" child at all, which must also leave the filter's values alone.
    q.loadScene (juce::ValueTree ("empty"));
    ASSERT_TRUE (gktest::waitUntilIdle (q.noiseFilter));
    EXPECT_NEAR (AudioNode::realValueOf (*q.params[P::filterResIndex]), 1.7f, 1.0e-4f);
}

//==============================================================================
TEST_F (BitCrusherUITest, LaysOutTheScopePadChartAndGraph)
{
    auto host = makeCrusher();
    BitCrusherUI ui (&host->as<P>());
    ASSERT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 450, 250));

    const auto& s = ui.getSliders();
    using R = juce::Rectangle<int>;

    // Sliders are looked up by parameter index. The areas join without gaps where they belong
    // together: the spread slider ends at 93, where the scope begins, and the noise slider begins
    // at 235, where the scope ends. The three small sliders under the graph are 22 wide, as 67
    // does not divide by 3.
    EXPECT_EQ (s[P::bitsIndex]->getBounds(), R (0, 20, 83, 83));
    EXPECT_EQ (s[P::rateReductionIndex]->getBounds(), R (0, 145, 83, 83));
    EXPECT_EQ (ui.getScope().getBounds(), R (93, 0, 235, 235));
    EXPECT_EQ (s[P::spreadIndex]->getBounds(), R (78, 0, 15, 235));
    EXPECT_EQ (s[P::noiseIndex]->getBounds(), R (93, 235, 235, 15));
    EXPECT_EQ (ui.getNoiseButton().getBounds(), R (380, 0, 40, 25));
    EXPECT_EQ (ui.getChart().getBounds(), R (353, 27, 67, 135));
    EXPECT_EQ (s[P::filterResIndex]->getBounds(), R (338, 27, 15, 135));
    EXPECT_EQ (s[P::filterFreqIndex]->getBounds(), R (353, 162, 67, 15));
    EXPECT_EQ (ui.getGraph().getBounds(), R (353, 181, 67, 54));
    EXPECT_EQ (s[P::filterLfoAmpIndex]->getBounds(), R (338, 181, 15, 54));
    EXPECT_EQ (s[P::filterLfoFreqIndex]->getBounds(), R (353, 235, 22, 15));
    EXPECT_EQ (s[P::filterWarpIndex]->getBounds(), R (375, 235, 22, 15));
    EXPECT_EQ (s[P::filterPhaseIndex]->getBounds(), R (397, 235, 22, 15));
    EXPECT_EQ (s[P::mixIndex]->getBounds(), R (430, 0, 20, 235));

    // These sliders exist, so indexing by parameter still works, but they are not shown.
    for (const int hidden : { P::enabledIndex, P::noiseModeIndex, P::filterEnabledIndex, P::filterMixIndex })
        EXPECT_FALSE (s[hidden]->isVisible()) << hidden;

    EXPECT_EQ (s[P::rateReductionIndex]->getName(), "Rate Redux");
    EXPECT_EQ (s[P::filterWarpIndex]->getName(), "Skew");
    EXPECT_EQ (ui.getNoiseModeLabelArea(), R (353, 0, 27, 25));

    // The chart shows its shape chooser, which fades while the curve is dragged.
    EXPECT_TRUE (ui.getChart().shapeSelector.isVisible());
    EXPECT_TRUE (ui.getChart().keepShapesShown);
}

TEST_F (BitCrusherUITest, NoiseButtonAndSceneLoadsKeepNoiseModeInStep)
{
    auto host = makeCrusher();
    auto& p = host->as<P>();
    BitCrusherUI ui (&p);
    auto& button = ui.getNoiseButton();
    auto* mode = p.params[P::noiseModeIndex];

    EXPECT_TRUE (button.getToggleState());

    // Messages left from building the editor are delivered before the records are cleared, or they
    // would be counted as sent by the click below.
    ASSERT_TRUE (gktest::settleNotices());
    host->clearRecords();
    button.setToggleState (true, juce::dontSendNotification);
    ui.buttonClicked (&button);
    ASSERT_TRUE (gktest::settleNotices());   // a send would have reached the host by now
    EXPECT_TRUE (host->getParameterEvents().empty()) << "the same state sends nothing";

    // The click is delivered as a message, so the state changes only once messages have run.
    button.triggerClick();
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (AudioNode::realValueOf (*mode), 0.0f);

    // a scene load that changes the mode: the button follows without sending it back
    mode->setParamValue (1.0f);
    p.loadScene (juce::ValueTree ("scene"));
    ASSERT_TRUE (gktest::settleNotices());
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (BitCrusherUITest, ShowsTheCrushedNoiseInTheEditorWindow)
{
    auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (bitCrusherType)));
    ASSERT_TRUE (host->waitUntilIdle());
    host->prepare (48000.0, 512);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    auto& p = host->as<P>();
    set (p, { { P::bitsIndex, 5.0f }, { P::rateReductionIndex, 6.0f }, { P::noiseIndex, -24.0f } });

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = gktest::findChildOfType<BitCrusherUI> (*editor);
    ASSERT_NE (ui, nullptr);
    gktest::EditorOnDesktop shown (*editor);

    // the scope pad sets "Noise" across and "Spread" up
    auto& scope = ui->getScope();
    // The pad's vertical axis points up while the mouse's points down: a quarter of the way from
    // the top gives 0.75. The values compared are normalised, and the press replaces the -24 dB
    // set above.
    scope.mouseDown (gktest::mouseAt (scope, { 235.0f * 0.75f, 235.0f * 0.25f }));
    scope.mouseUp (gktest::mouseAt (scope, { 235.0f * 0.75f, 235.0f * 0.25f }));
    EXPECT_NEAR (p.params[P::noiseIndex]->getValue(), 0.75f, 0.01f);
    EXPECT_NEAR (p.params[P::spreadIndex]->getValue(), 0.75f, 0.01f);

    for (int round = 0; round < 8; ++round)
    {
        auto in = sine (2, 4800, 220.0, 48000.0, 0.8f);
        // The right channel is made quieter so that the two sides differ on the scope.
        in.applyGain (1, 0, 4800, 0.4f);
        run (*host, in, 512);
        // A round queues 480 values, every tenth of 4800. Without a drain in between, the queue of
        // 1000 would be full in the third round and later values would be lost.
        ASSERT_TRUE (gktest::pumpTimerTicks (50, 2));   // the scope takes what the round left
    }

    const auto image = shown.snapshot();
    EXPECT_TRUE (gktest::saveArtefact (image, "BitCrusherUI.png").existsAsFile());
    EXPECT_GT (gktest::countColouredPixels (image), 500);
}
