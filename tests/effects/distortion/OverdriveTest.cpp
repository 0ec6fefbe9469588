/*
 * Measures a distortion effect by its levels, spectra and exact samples, then checks the panel and
 * scope that display it. The fixture switches the effect on and its compressor off, so that gain
 * changes come from the distortion; tests that need the compressor or the disabled state build
 * their own host. Signals are often run twice or measured only near their end, because the stages
 * fade in or settle first. Processing writes every tenth sample to a queue, and painting the scope
 * empties that queue into a ring of history, so in the window tests audio and painting have to
 * alternate.
 */
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/OverdriveUI.h"

#include "dsp/SoftClip.h"
#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/FindChild.h"
#include "support/MessagePump.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    using P = OverdriveProcessor;
    using C = CompressorProcessor;

    /** A nested Overdrive at 48 kHz, blocks of 512, switched on, with its compressor switched off
        (it then passes its blocks untouched), so that what is measured is the distortion alone. */
    class OverdriveFixture : public gktest::DynamicsFixture
    {
    protected:
        std::unique_ptr<gktest::ProcessorTestHost> makeOverdrive()
        {
            auto host = makeNested<P> (48000.0, 512);
            auto& p = host->as<P>();
            // A new Overdrive starts switched off and would pass its input unchanged, so without
            // this line the tests would measure nothing.
            p.enabledParam.setParamValue (1.0f);
            p.compressor.enabledParam.setParamValue (0.0f);
            return host;
        }

        /** Power in the bins around harmonic h of a fundamental at bin f0 (the window's main lobe). */
        static double harmonicPower (const std::vector<double>& power, int h, int f0)
        {
            // Nine bins are summed, the centre and four on each side. With the fundamental at bin
            // 32, harmonic 2 covers 60 to 68, so neighbouring harmonics never overlap. The range
            // must stay inside the spectrum; nothing here checks it.
            double sum = 0.0;

            for (int k = h * f0 - 4; k <= h * f0 + 4; ++k)
                sum += power[(size_t) k];

            return sum;
        }
    };

    using OverdriveProcessorTest = OverdriveFixture;
    using OverdriveUITest = OverdriveFixture;
} // namespace

TEST (OverdriveProcessor, ParametersAndPresetsAsTheEffectDefinesThem)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (overdriveType));
    // A cast to a reference throws if the factory built another type, so the test stops here and
    // does not go on with a bad pointer.
    auto& p = dynamic_cast<P&> (*made);

    EXPECT_EQ (p.getName(), "Overdrive 5");
    EXPECT_EQ (p.pluginType, 18);
    EXPECT_EQ (AudioNode::realValueOf (p.enabledParam), 0.0f) << "a new Overdrive is off";
    ASSERT_EQ (p.params.size(), P::numParameters);

    struct Row { int index; const char* name; float lo, hi; };

    // The threshold row takes its limits from the compressor's own parameter, so the copy has to
    // match its source whatever that range is.
    for (const auto& r : { Row { P::preGainIndex, "Pre Gain", -100.0f, 24.0f }, Row { P::fattenIndex, "Fatten", 0.0f, 100.0f },
                           Row { P::distBIndex, "Dist B", 0.0f, 100.0f }, Row { P::distEIndex, "Dist E", 0.0f, 100.0f },
                           Row { P::lowIndex, "Lo", -80.0f, 6.0f }, Row { P::midIndex, "Mid", -80.0f, 6.0f },
                           Row { P::midHiIndex, "Mid-Hi", -80.0f, 6.0f }, Row { P::hiIndex, "Hi", -80.0f, 6.0f },
                           Row { P::thresholdIndex, "Threshold", p.compressor.getParam (C::thresholdIndex)->getNormalisableRange().start,
                                 p.compressor.getParam (C::thresholdIndex)->getNormalisableRange().end },
                           Row { P::gainIndex, "Gain", 0.0f, 24.0f } })
    {
        const auto* param = p.params[r.index];
        EXPECT_EQ (param->getName (30), juce::String (r.name)) << r.index;
        EXPECT_EQ (param->getNormalisableRange().start, r.lo) << r.name;
        EXPECT_EQ (param->getNormalisableRange().end, r.hi) << r.name;
    }

    // The EQ and compressor copies move their sources.
    p.params[P::midHiIndex]->setParamValue (-12.0f);
    EXPECT_EQ (AudioNode::realValueOf (*p.equaliser.params[MultiBandEQProcessor::midHiIndex]), -12.0f);
    p.params[P::ratioIndex]->setParamValue (0.75f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::ratioIndex)), 0.75f);

    // 0 dB in the middle of "Pre Gain", 25 % in the middle of "Fatten"; resets give 0 dB and 0 %, "Mix" full.
    const auto& pre = *p.params[P::preGainIndex];
    // The skew that puts 0 dB at the middle is log (0.5) / log (100 / 124), as 0 lies 100 above
    // the bottom of a range 124 wide. For "Fatten", log (0.5) / log (0.25) gives 0.5.
    EXPECT_NEAR (pre.getNormalisableRange().skew, 3.2222711f, 1.0e-5f);
    EXPECT_NEAR (pre.getNormalisableRange().convertTo0to1 (0.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (pre.getNormalisableRange().convertFrom0to1 (pre.getDefaultValue()), 0.0f, 1.0e-3f);
    EXPECT_NEAR (p.params[P::fattenIndex]->getNormalisableRange().skew, 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (p.params[P::mixIndex]->getDefaultValue(), 1.0f);

    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::autoReleaseIndex)), 1.0f);
    EXPECT_NEAR (AudioNode::realValueOf (*p.compressor.getParam (C::attackIndex)), 0.25f, 1.0e-4f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::windowIndex)), 128.0f);
    EXPECT_EQ (AudioNode::realValueOf (*p.compressor.getParam (C::softClipIndex)), 1.0f);

    // Shaper k makes harmonic k + 2, in the same order as the "Dist" parameters from B on. The
    // harmonics test relies on this when it adds k to distBIndex.
    for (int k = 0; k < P::numShapers; ++k)
        EXPECT_EQ (p.getShaper (k).getOrder(), k + 2);
}

TEST (OverdriveProcessor, FattenAndClipFollowTheContinuousCurve)
{
    // fatten: signed |x|^(1 / (1 + 2 sqrt (amount)))
    EXPECT_FLOAT_EQ (P::fattenExponentFor (0.0f), 1.0f);
    // The amount enters as a fraction: 25 % gives sqrt (0.25) = 0.5 and so 1 / (1 + 1); 100 %
    // gives 1 / 3.
    EXPECT_FLOAT_EQ (P::fattenExponentFor (25.0f), 0.5f);
    EXPECT_FLOAT_EQ (P::fattenExponentFor (100.0f), 1.0f / 3.0f);

    struct Row { float x, exponent, fattened, clipped; };

    // The clip follows 1.5x - 0.5x^3: for 0.5 that is 0.75 - 0.0625 = 0.6875. The values 0.665 and
    // 0.667 lie on either side of 2/3 and show one smooth curve there. Input beyond 1 is held at
    // 1, where the bare formula would turn 3 into -9.
    for (const auto& r : { Row { 0.125f, 1.0f / 3.0f, 0.5f, 0.6875f }, Row { -0.125f, 1.0f / 3.0f, -0.5f, -0.6875f },
                           Row { 0.25f, 0.5f, 0.5f, 0.6875f }, Row { 0.667f, 1.0f, 0.667f, 0.8521f },
                           Row { -0.667f, 1.0f, -0.667f, -0.8521f }, Row { 0.665f, 1.0f, 0.665f, 0.8505f },
                           Row { 1.0f, 1.0f, 1.0f, 1.0f }, Row { 3.0f, 1.0f, 3.0f, 1.0f }, Row { 0.0f, 0.5f, 0.0f, 0.0f } })
    {
        // The power is taken of the magnitude and the sign put back, since a negative number to a
        // fractional power would be NaN.
        const float f = P::fatten (r.x, r.exponent);
        EXPECT_NEAR (f, r.fattened, 1.0e-6f) << r.x;
        EXPECT_NEAR (SoftClip::cubic (f), r.clipped, 1.0e-4f) << r.x;
    }
}

TEST_F (OverdriveProcessorTest, SwitchedOffTheBlockPassesBitForBit)
{
    auto host = makeNested<P> (44100.0, 512);
    auto& p = host->as<P>();
    // Strong settings make any leak of the distortion visible while the effect is off.
    p.params[P::distCIndex]->setParamValue (80.0f);
    p.params[P::preGainIndex]->setParamValue (12.0f);

    const auto in = noise (2, 4000, 5, 0.9f);
    const auto out = run (*host, in, 512);

    // Compared from the very first sample, so a disabled effect may not fade in either. The run
    // ends with a short block of 416, which must pass just as exactly.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << c << " " << i;
}

TEST_F (OverdriveProcessorTest, QuietSignalsGainOneAndAHalfAndMinus100dBIsSilence)
{
    auto host = makeOverdrive();
    auto& p = host->as<P>();
    const auto in = sine (2, 9600, 440.0, 48000.0, 0.01f);

    run (*host, in);    // the EQ fades in on its first block
    const auto out = run (*host, in);
    // Near zero the cubic clip is a straight line of slope 1.5, and at 0.01 its cubic part is
    // about 30 parts per million. The window of 4800 samples holds 44 whole cycles of 440 Hz, so
    // its RMS does not depend on phase.
    EXPECT_NEAR (rmsOf (out, 0, 4800, 4800) / rmsOf (in, 0, 4800, 4800), 1.5f, 3.0e-4f);
    EXPECT_NEAR (rmsOf (out, 1, 4800, 4800) / rmsOf (in, 1, 4800, 4800), 1.5f, 3.0e-4f);

    // Taken as a plain gain, -100 dB would leave a signal of about 1e-7. The exact 0 expected
    // below means the bottom of the range has to mute, even with a shaper fully up.
    p.params[P::preGainIndex]->setParamValue (-100.0f);
    p.params[P::distBIndex]->setParamValue (100.0f);
    // This run lets the gain change and the filters' remains die away before silence is measured.
    run (*host, in);
    const auto silent = run (*host, in);
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);
}

// With its compressor on (the effect's own preset, far above a quiet sine) the sound is the
// distortion's alone once the compressor's make-up has faded in from 0: a new compressor ramps it
// linearly to 1 over its first half second, so 0.3 to 0.4 s in the output is still about 3 dB
// short (the ramp's RMS there, from 0.6 to 0.8), and after the ramp it gains 1.5 again.
TEST_F (OverdriveProcessorTest, WithItsCompressorOnAQuietSineIsShortOnlyWhileTheMakeupFadesIn)
{
    // Built without the fixture's helper, which would switch the compressor off.
    auto host = makeNested<P> (48000.0, 512);
    host->as<P>().enabledParam.setParamValue (1.0f);

    const auto in = sine (2, 28800, 440.0, 48000.0, 0.01f);
    const auto out = run (*host, in);
    // The RMS of a straight ramp from a to b is sqrt ((b^3 - a^3) / (3 (b - a))). From 0.6 to 0.8
    // that is sqrt (0.296 / 0.6) = 0.702, about 3.1 dB down.
    const float rampRms = std::sqrt ((0.8f * 0.8f * 0.8f - 0.6f * 0.6f * 0.6f) / (3.0f * 0.2f));

    for (int c = 0; c < 2; ++c)
    {
        // Sample 14400 is 0.3 s, where a ramp of half a second has reached 0.6; 4800 samples later
        // it is at 0.8.
        EXPECT_NEAR (rmsOf (out, c, 14400, 4800) / rmsOf (in, c, 14400, 4800), 1.5f * rampRms, 2.0e-3f) << c;
        // Sample 24000 is the half second itself, so this window lies wholly after the ramp and
        // can use the tighter tolerance.
        EXPECT_NEAR (rmsOf (out, c, 24000, 4800) / rmsOf (in, c, 24000, 4800), 1.5f, 3.0e-4f) << c;
    }
}

TEST_F (OverdriveProcessorTest, EachShaperAddsItsHarmonic)
{
    // 375 Hz sits on bin 32 of a 4096-point transform at 48 kHz.
    constexpr int order = 12, f0 = 32, n = 1 << order;
    // Twelve transform lengths are played and the last one is analysed, which gives the filters
    // and the DC blocker about a second to settle.
    const auto in = sine (2, 12 * n, 375.0, 48000.0, 0.3f);

    // Returns the spectrum of the left channel with one shaper turned up, or with none for a
    // shaper of -1. Each call builds a new host, so no setting or filter state carries over from
    // the one before.
    const auto spectrumWith = [&] (int shaper, float amount, double* mean)
    {
        auto host = makeOverdrive();
        auto& p = host->as<P>();

        if (shaper >= 0)
            p.params[P::distBIndex + shaper]->setParamValue (amount);

        const auto out = run (*host, in);
        const float* tail = out.getReadPointer (0, out.getNumSamples() - n);

        // The analysed stretch holds exactly 32 cycles, over which a sine adds up to zero, so the
        // mean shows the offset alone.
        if (mean != nullptr)
            *mean = std::accumulate (tail, tail + n, 0.0) / n;

        return gktest::powerSpectrum (tail, order);
    };

    const auto dry = spectrumWith (-1, 0.0f, nullptr);

    // The main path is odd: no even harmonics without the shapers.
    EXPECT_LT (10.0 * std::log10 (harmonicPower (dry, 2, f0) / harmonicPower (dry, 1, f0)), -80.0);

    for (int k = 0; k < P::numShapers; ++k)
    {
        double mean = 0.0;
        const auto shaped = spectrumWith (k, 100.0f, &mean);
        const int harmonic = k + 2;
        // Measured against the dry run because the clip already makes odd harmonics by itself:
        // their mere presence would prove nothing for shapers 3 and 5.
        const double rise = 10.0 * std::log10 (harmonicPower (shaped, harmonic, f0) / harmonicPower (dry, harmonic, f0));

        EXPECT_GT (rise, 6.0) << "order " << harmonic;
        // The rise alone could be a step from almost nothing to very little, so the harmonic must
        // also be within 40 dB of the fundamental.
        EXPECT_GT (10.0 * std::log10 (harmonicPower (shaped, harmonic, f0) / harmonicPower (shaped, 1, f0)), -40.0) << "order " << harmonic;
        // 2y^2 carries an offset of about 0.19; what is left comes from the clip after the blocker.
        if (harmonic == 2)
        {
            EXPECT_LT (std::abs (mean), 3.0e-3) << "the DC blocker removes the offset";
        }
    }

    // 4x^3 = T3 (x) + 3x: "Dist C" also raises the fundamental.
    const auto third = spectrumWith (1, 100.0f, nullptr);
    EXPECT_GT (10.0 * std::log10 (harmonicPower (third, 1, f0) / harmonicPower (dry, 1, f0)), 1.0);
}

TEST_F (OverdriveProcessorTest, ScopeTakesEveryTenthSampleAndCarriesThePhase)
{
    auto host = makeOverdrive();
    auto& p = host->as<P>();
    p.params[P::distDIndex]->setParamValue (40.0f);

    struct Row { int n, values, nextPhase; };
    const auto in = noise (2, 512, 9, 0.5f);
    int offset = 0;

    // The phase is the index of the next sample to take. From 0, a block of 512 takes 0, 10, up to
    // 510, which is 52 values, and leaves 520 - 512 = 8. The block of 5 after it ends before index
    // 8, sends nothing and leaves 3.
    for (const auto& r : { Row { 512, 52, 8 }, Row { 5, 0, 3 }, Row { 5, 1, 8 }, Row { 13, 1, 5 }, Row { 1, 0, 4 }, Row { 25, 3, 9 } })
    {
        // Read before processing, since the block moves it on; it is the index of the first value
        // expected from this block.
        const int phase = p.getScopePhase();
        juce::AudioBuffer<float> block (2, r.n);
        block.copyFrom (0, 0, in, 0, offset, r.n);
        block.copyFrom (1, 0, in, 1, offset, r.n);
        // Wrapping at 256 keeps the short copies that follow inside the 512 samples of noise.
        offset = (offset + r.n) % 256;
        host->process (block);

        std::vector<float> sent (512);
        // More is asked for than a block can send, so the count shows exactly what arrived and the
        // queue is empty for the next row.
        ASSERT_EQ (p.scopeQueue.readFrom (sent.data(), 512), r.values) << r.n;
        EXPECT_EQ (p.getScopePhase(), r.nextPhase) << r.n;

        for (int k = 0; k < r.values; ++k)
            EXPECT_FLOAT_EQ (sent[(size_t) k], 0.5f * block.getSample (0, phase + 10 * k) + 0.5f * block.getSample (1, phase + 10 * k));
    }
}

TEST_F (OverdriveProcessorTest, MonoBlocksRunAsBothSidesOfOneSignal)
{
    auto stereoHost = makeOverdrive(), monoHost = makeOverdrive();
    stereoHost->as<P>().params[P::distBIndex]->setParamValue (50.0f);
    monoHost->as<P>().params[P::distBIndex]->setParamValue (50.0f);

    const auto in = sine (2, 2048, 300.0, 48000.0, 0.4f);
    juce::AudioBuffer<float> mono (1, 2048);
    mono.copyFrom (0, 0, in, 0, 0, 2048);

    const auto stereoOut = run (*stereoHost, in);
    const auto monoOut = run (*monoHost, mono);

    // The stereo input has the same sine on both sides, so the mono result has to match its left
    // channel sample by sample.
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ (monoOut.getSample (0, i), stereoOut.getSample (0, i)) << i;
}

TEST_F (OverdriveProcessorTest, SceneKeepsTheStagesInOrderAndRestoresPreGain)
{
    auto host = makeOverdrive();
    auto& p = host->as<P>();
    // 5 is well away from the 0.25 a new effect sets, so the value found after loading can only
    // come from the scene.
    set (p.compressor, C::attackIndex, 5.0f);
    p.params[P::preGainIndex]->setParamValue (6.0f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    // The children are told apart here by position as well as by type, so adding or reordering a
    // stage changes the saved form.
    ASSERT_EQ (scene.getNumChildren(), 2);
    EXPECT_EQ (scene.getChild (0).getType().toString(), "MultiBandEQ");
    EXPECT_EQ (scene.getChild (1).getType().toString(), "Compressor");

    auto other = makeNested<P>();
    auto& q = other->as<P>();
    // The range is narrowed on purpose: loading has to bring back the full -100 to 24 dB and its
    // skew, not only the value.
    q.params[P::preGainIndex]->setRange (-10.0f, 10.0f);
    q.loadScene (scene);

    // The stages apply their states on their own workers.
    EXPECT_TRUE (gktest::pumpUntil ([&q] { return std::abs (AudioNode::realValueOf (*q.compressor.getParam (C::attackIndex)) - 5.0f) < 1.0e-3f; }));
    const auto& range = q.params[P::preGainIndex]->getCurrentRange();
    EXPECT_EQ (range.start, -100.0f);
    EXPECT_EQ (range.end, 24.0f);
    EXPECT_NEAR (range.skew, 3.2222711f, 1.0e-5f);
}

//==============================================================================
TEST (AmpOscScope, FadeFactorFollowsPersistenceAndPeak)
{
    struct Row { float persistence, peak, factor; };

    // The rows fit 0.7 + 0.2 x persistence - 0.2 x peak, with a peak below 0 counted as 0 and the
    // result held at 0.3 or more. For persistence 1 and peak 2 that is 0.9 - 0.4 = 0.5.
    for (const auto& r : { Row { 0.8f, 0.0f, 0.86f }, Row { 1.0f, 2.0f, 0.5f }, Row { 0.0f, 5.0f, 0.3f }, Row { 0.5f, -1.0f, 0.8f } })
        EXPECT_NEAR (AmpOscScope::fadeFactor (r.persistence, r.peak), r.factor, 1.0e-6f) << r.persistence << " " << r.peak;
}

TEST_F (OverdriveUITest, LaysOutThePanelAtItsOwnSize)
{
    auto host = makeOverdrive();
    OverdriveUI ui (&host->as<P>());
    ASSERT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 700, 220));

    using R = juce::Rectangle<int>;
    const auto& s = ui.getSliders();

    EXPECT_EQ (s[P::preGainIndex]->getBounds(), R (0, 0, 20, 220));
    EXPECT_EQ (ui.getScope().getBounds(), R (24, 12, 280, 120));

    const int knobX[] = { 24, 88, 142, 196, 250 };

    for (int i = 0; i < 5; ++i)
    {
        // Counting on from fattenIndex works only while "Fatten" and the four "Dist" parameters
        // stay next to each other in the list.
        EXPECT_EQ (s[P::fattenIndex + i]->getBounds(), R (knobX[i], 136, 53, 84)) << i;
        EXPECT_TRUE (s[P::fattenIndex + i]->keepKnob) << i;
    }

    EXPECT_EQ (ui.getEqualiserPanel().getBounds(), R (308, 12, 140, 203));
    EXPECT_EQ (ui.getCompressorGraph().getBounds(), R (472, 12, 188, 188));
    EXPECT_EQ (s[P::thresholdIndex]->getBounds(), R (455, 12, 15, 188));
    EXPECT_EQ (s[P::ratioIndex]->getBounds(), R (472, 200, 188, 15));
    EXPECT_EQ (s[P::gainIndex]->getBounds(), R (665, 12, 15, 188));
    EXPECT_EQ (s[P::mixIndex]->getBounds(), R (682, 12, 15, 188));

    // The equaliser's bands are set in its own panel, so their plain sliders stay in the list,
    // which is indexed by parameter, but are not shown.
    for (const int hidden : { (int) P::enabledIndex, (int) P::lowIndex, (int) P::midIndex, (int) P::midHiIndex, (int) P::hiIndex })
        EXPECT_FALSE (s[hidden]->isVisible()) << hidden;
}

TEST_F (OverdriveUITest, ScopeDrainsTheQueueIntoItsHistoryAndKeepsItsImageWhenTiny)
{
    auto host = makeOverdrive();
    auto& p = host->as<P>();
    AmpOscScope scope (&p);
    scope.setBounds (0, 0, 200, 80);
    EXPECT_EQ (scope.getTraceImage().getWidth(), 200);

    const float values[] = { 0.25f, -0.5f, 0.75f };

    for (int round = 1; round <= 110; ++round)      // 330 values: the write position wraps at 300
    {
        p.scopeQueue.write (values, 3);
        juce::Image canvas (juce::Image::ARGB, 200, 80, true);
        juce::Graphics g (canvas);
        // Painting is what reads the queue, so a scope that is never painted leaves the values
        // waiting there.
        scope.paint (g);
        ASSERT_EQ (scope.getWritePosition(), (3 * round) % AmpOscScope::historySize);
    }

    EXPECT_EQ (p.scopeQueue.getNumReady(), 0);
    // The history length of 300 is a multiple of the 3 values written per round, so after the wrap
    // index 0 again gets the first value and index 299 still holds the third.
    EXPECT_EQ (scope.getHistory()[0], 0.25f);
    EXPECT_EQ (scope.getHistory()[299], 0.75f);

    // The trace spans the history and at least -1.1..1.1.
    const auto bounds = scope.buildTracePath().getBounds();
    // 300 points one unit apart span 299. The values only reach from -0.5 to 0.75, so the height
    // of -1.1 to 1.1 comes from the minimum extent and not from the signal.
    EXPECT_FLOAT_EQ (bounds.getWidth(), 299.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), -1.1f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 1.1f);

    scope.setBounds (0, 0, 40, 80);
    EXPECT_EQ (scope.getTraceImage().getWidth(), 200) << "a scope under 50 px keeps its image";

    for (int i = 0; i < 200; ++i)
    {
        // The walk changes the persistence step by step; 200 steps give it time to run into its
        // limits, which it may touch but not pass.
        scope.walk();
        ASSERT_GE (scope.getPersistence(), 0.0f);
        ASSERT_LE (scope.getPersistence(), 1.0f);
    }
}

TEST_F (OverdriveUITest, ShowsTheDistortedSignalInTheEditorWindow)
{
    auto host = std::make_unique<gktest::ProcessorTestHost> (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (overdriveType)));
    ASSERT_TRUE (host->waitUntilIdle());
    host->prepare (48000.0, 512);
    host->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
    auto& p = host->as<P>();
    p.enabledParam.setParamValue (1.0f);
    p.params[P::preGainIndex]->setParamValue (6.0f);
    p.params[P::fattenIndex]->setParamValue (30.0f);
    p.params[P::distCIndex]->setParamValue (60.0f);
    p.params[P::distEIndex]->setParamValue (25.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = gktest::findChildOfType<OverdriveUI> (*editor);
    ASSERT_NE (ui, nullptr);
    gktest::EditorOnDesktop shown (*editor);

    for (int round = 0; round < 5; ++round)
    {
        // 3000 samples give 300 scope values, one full history, so each round replaces the whole
        // trace before the timer lets it paint.
        run (*host, sine (2, 3000, 110.0, 48000.0, 0.7f), 500);
        ASSERT_TRUE (gktest::pumpTimerTicks (50, 2));   // the scope moves on and paints what the round left
    }

    const auto scope = ui->getScope().createComponentSnapshot (ui->getScope().getLocalBounds());
    // The scope is 280 pixels wide, so 300 coloured pixels are more than one per column on
    // average.
    EXPECT_GT (gktest::countColouredPixels (scope), 300) << "the trace shows";

    const auto image = shown.snapshot();
    EXPECT_TRUE (gktest::saveArtefact (image, "OverdriveUI.png").existsAsFile());
}
