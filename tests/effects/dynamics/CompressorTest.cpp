#include "effects/dynamics/Compressor.h"

#include "dsp/SoftClip.h"
#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Compressor = gktest::DynamicsFixture;
    using P = CompressorProcessor;

    constexpr double rate = 48000.0;

    /** A compressor that detects exactly what it gets: no detector filter. */
    std::unique_ptr<gktest::ProcessorTestHost> makePlain (double sampleRate = rate, int maxBlock = 512)
    {
        auto host = gktest::DynamicsFixture::makeNested<CompressorProcessor> (sampleRate, maxBlock);
        auto& c = host->as<CompressorProcessor>();
        c.getParam (P::filterEnabledIndex)->setParamValue (0.0f);
        return host;
    }

    void setPlaying (MySharedData& shared, bool playing)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, playing));
    }
} // namespace

//==============================================================================
TEST_F (Compressor, HoldsTheTwentyThreeParametersInTheirContractOrder)
{
    CompressorProcessor c;

    const char* names[] = { "PreGain", "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "Window",
                            "PostGain", "AutoMakeup", "Sidechain", "Mid Side Mode", "Stereo Link", "AutoRelease",
                            "Feedback Mode", "Use Peak", "Soft Clip", "Saturation", "TanH Saturation", "Enabled",
                            "Freq", "Res", "Mix" };
    const std::map<int, const char*> labels { { 0, "Pre" }, { 8, "Post" }, { 9, "Auto" }, { 13, "Auto" }, { 14, "Feedback" }, { 15, "Peak" } };

    ASSERT_EQ (c.getParameters().size(), P::numParameters);
    EXPECT_EQ (c.getName(), "Compressor");
    EXPECT_EQ (c.pluginType, compressorType);

    for (int i = 0; i < P::numParameters; ++i)
    {
        const auto* p = c.getParam ((P::ParameterIndex) i);
        const auto label = labels.find (i);
        EXPECT_EQ (p->getName(), label != labels.end() ? juce::String (label->second) : juce::String (names[i])) << i;
        EXPECT_EQ (p->getParameterIndex(), i);
    }

    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*c.getParam (P::thresholdIndex)), -15.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*c.getParam (P::windowIndex)), 256.0f);
    EXPECT_FLOAT_EQ (AudioNode::realValueOf (*c.getParam (P::filterFreqIndex)), 8000.1f);
    EXPECT_EQ (c.sideCompBy.load(), 2);

    for (int i = P::softClipIndex; i <= P::tanhSaturationIndex; ++i)
        EXPECT_FALSE (c.getParam ((P::ParameterIndex) i)->isEnabled()) << i;

    // linked copies share their source's value
    EXPECT_EQ (c.getParam (P::filterFreqIndex)->param.get(), c.detectorFilter.getFreqParameter()->param.get());
    EXPECT_EQ (c.getParam (P::mixIndex)->param.get(), c.mixParam.param.get());

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (c.levelQueues[(size_t) ch].getNumReady(), 500);
        EXPECT_EQ (c.reducedQueues[(size_t) ch].getNumReady(), 500);
        EXPECT_EQ (c.gainQueues[(size_t) ch].getNumReady(), 500);
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (c.isBusesLayoutSupported (layout));
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (c.isBusesLayoutSupported (layout));
}

//==============================================================================
// The gain computer's tables: every mode at silence (L = -200 dB), and the soft knee's edges.
TEST_F (Compressor, GainComputerGivesTheTabledValues)
{
    CompressorProcessor c;
    c.thresholdDb = -15.0f;
    c.ratio = 0.5f;
    c.knee = 0.0f;

    const float atSilence[] = { 0.0f, -92.5f, 92.5f, 0.0f };

    for (int mode = 0; mode < 4; ++mode)
    {
        c.compressorMode = mode;
        EXPECT_FLOAT_EQ (c.getGainTargetFor (0.0f), atSilence[mode]) << mode;
    }

    c.compressorMode = 7;
    EXPECT_EQ (c.getGainTargetFor (1.0f), 0.0f);

    c.compressorMode = 0;
    c.knee = 0.5f;
    const auto at = [] (float dB) { return std::pow (10.0f, dB / 20.0f); };
    EXPECT_NEAR (c.getGainTargetFor (at (-15.0f)), 1.5f, 1.0e-4f);
    EXPECT_NEAR (c.getGainTargetFor (at (-27.0f)), 0.0f, 1.0e-4f);
    EXPECT_NEAR (c.getGainTargetFor (at (-3.0f)), 6.0f, 1.0e-4f);

    // the quadratic knee throughout
    for (float L = -26.5f; L < -3.5f; L += 0.5f)
        EXPECT_NEAR (c.getGainTargetFor (at (L)), 0.5f * (L + 15.0f + 12.0f) * (L + 15.0f + 12.0f) / 48.0f, 1.0e-3f) << L;
}

// The knee is in force from the first prepare and follows "Knee", whether or not a curve is drawn.
TEST_F (Compressor, KneeIsRefreshedAtPrepareAndOnKneeChanges)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    EXPECT_FLOAT_EQ (c.knee.load(), 0.5f);

    c.getParam (P::kneeIndex)->setParamValue (0.25f);
    EXPECT_TRUE (gktest::pumpUntil ([&] { return std::abs (c.knee.load() - 0.25f) < 1.0e-6f; }));
    EXPECT_FLOAT_EQ (c.knee.load(), 0.25f);
}

TEST_F (Compressor, CurveHasAPointPerDecibelStepUntilItReachesZero)
{
    CompressorProcessor c;
    c.thresholdDb = -15.0f;
    c.ratio = 0.5f;
    c.rebuildGainCurve();
    EXPECT_FALSE (c.curveNeedsRebuild.load());
    EXPECT_EQ (c.gainCurve.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 60.0f));

    const auto countPoints = [] (const juce::Path& path)
    {
        int points = 0;

        for (juce::Path::Iterator it (path); it.next();)
            points += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;

        return points + 1; // the sub-path's start
    };

    EXPECT_EQ (countPoints (c.gainCurve), 100);

    c.ratio = 0.0f;
    c.curveNeedsRebuild = true;
    c.rebuildGainCurve();
    EXPECT_EQ (countPoints (c.gainCurve), 99);
}

//==============================================================================
// Steady sines from -60 to 0 dB come out at L - g, g by the formula of each mode, within 0.1 dB
// (mode 0 through its soft knee).
TEST_F (Compressor, StaticCurveOfEveryModeMatchesTheFormula)
{
    const float T = -30.0f, r = 0.5f;
    const int n = (int) rate;

    for (int mode = 0; mode < 4; ++mode)
    {
        const float kneeValue = mode == 0 ? 0.5f : 0.0f;
        const float k = 24.0f * kneeValue;

        for (float L = -60.0f; L <= 0.0f; L += 6.0f)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (L) + " dB");

            auto host = makePlain();
            auto& c = host->as<CompressorProcessor>();
            c.compressorMode = mode;
            set (c, P::thresholdIndex, T);
            set (c, P::ratioIndex, r);
            set (c, P::kneeIndex, kneeValue);
            set (c, P::attackIndex, 1.0f);
            set (c, P::releaseIndex, 1.0f);
            host->prepare (rate, 512);

            // 375 Hz: the 256-sample window holds two whole periods, so the RMS is exact.
            const float peak = std::sqrt (2.0f) * std::pow (10.0f, L / 20.0f);
            const auto out = run (*host, sine (2, n, 375.0, rate, peak));

            float g = 0.0f;

            if (mode == 0)
                g = L - T <= -k ? 0.0f : (L - T >= k ? r * (L - T) : r * (L - T + k) * (L - T + k) / (4.0f * k));
            else if (mode == 1)
                g = L < T ? -r * (T - L) : 0.0f;
            else if (mode == 2)
                g = L < T ? r * (T - L) : 0.0f;
            else
                g = L > T ? r * (T - L) : 0.0f;

            const float measured = dB (rmsOf (out, 0, n - 4800, 4800));
            EXPECT_NEAR (measured, L - g, 0.1f);
        }
    }
}

// The defaults (mode 0, -15 dB, 2:1, detector low-pass at 8 kHz): a 1 kHz sine of RMS 1 settles
// at 0 - 0.5 x 15 dB.
TEST_F (Compressor, DefaultsBringASineOfRmsOneNearMinusSevenAndAHalfDecibels)
{
    auto host = makeNested<CompressorProcessor>();
    const int n = (int) rate;
    const auto out = run (*host, sine (2, n, 1000.0, rate, std::sqrt (2.0f)));
    EXPECT_NEAR (dB (rmsOf (out, 0, n - 4800, 4800)), -7.5f, 0.25f);
    EXPECT_NEAR (dB (rmsOf (out, 1, n - 4800, 4800)), -7.5f, 0.25f);
}

// With a one-sample window the envelope is a one-pole follower of |x|: after the attack time it
// has covered 1 - 1/e of a step up, after the release time all but 1/e of a step down.
TEST_F (Compressor, EnvelopeFollowsALevelStepWithTheAttackAndReleaseTimes)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    set (c, P::windowIndex, 1.0f);
    set (c, P::attackIndex, 10.0f);
    set (c, P::releaseIndex, 50.0f);
    host->prepare (rate, 480);

    auto silence = gktest::constantBlock (480, 0.0f);
    host->process (silence);   // the pre-gain fades in over this block

    auto up = gktest::constantBlock (480, 0.5f);   // 10 ms
    host->process (up);
    EXPECT_NEAR (c.envelopes[0].load(), 0.5f * (1.0f - std::exp (-1.0f)), 1.0e-3f);

    for (int i = 0; i < 100; ++i)
    {
        auto settle = gktest::constantBlock (480, 0.5f);
        host->process (settle);
    }

    for (int i = 0; i < 5; ++i)   // 50 ms
    {
        auto down = gktest::constantBlock (480, 0.0f);
        host->process (down);
    }

    EXPECT_NEAR (c.envelopes[0].load(), 0.5f * std::exp (-1.0f), 1.0e-3f);
}

//==============================================================================
// 10 ms at 48 kHz: channels 0 and 1 come out 480 samples late, and the host is told 480.
TEST_F (Compressor, LookaheadDelaysTheMainChannelsByTheReportedLatency)
{
    for (const bool midSide : { false, true })
    {
        SCOPED_TRACE (midSide ? "mid/side" : "stereo");
        auto host = makePlain();
        auto& c = host->as<CompressorProcessor>();
        set (c, P::lookaheadIndex, 10.0f);
        set (c, P::thresholdIndex, 0.0f);
        c.useMidSideMode = midSide;
        c.midCompBy = 2;
        c.sideCompBy = 2;
        host->prepare (rate, 512);
        EXPECT_EQ (c.getLatencySamples(), 480);

        // after the fades: an impulse pair, different on the two sides
        const int n = 2 * (int) rate;
        juce::AudioBuffer<float> in (2, n);
        in.clear();
        in.setSample (0, n - 4000, 0.01f);
        in.setSample (1, n - 4000, -0.02f);
        const auto out = run (*host, in);

        EXPECT_NEAR (out.getSample (0, n - 4000 + 480), 0.01f, 1.0e-4f);
        EXPECT_NEAR (out.getSample (1, n - 4000 + 480), -0.02f, 1.0e-4f);
        EXPECT_NEAR (out.getSample (0, n - 4000), 0.0f, 1.0e-6f);
    }
}

// With the sidechain on, channels 2 and 3 drive the gain of channels 0 and 1; with it off the
// main channels do.
TEST_F (Compressor, SidechainOnFourChannelsKeysTheMainChannels)
{
    for (const bool keyed : { false, true })
    {
        auto host = makePlain();
        auto& c = host->as<CompressorProcessor>();
        set (c, P::sidechainIndex, keyed ? 1.0f : 0.0f);
        set (c, P::thresholdIndex, -40.0f);
        set (c, P::ratioIndex, 1.0f);
        set (c, P::kneeIndex, 0.0f);
        host->prepare (rate, 512);

        const int n = (int) rate;
        auto in = sine (4, n, 375.0, rate, 0.01f * std::sqrt (2.0f));   // main at -40 dB RMS
        const auto key = sine (1, n, 375.0, rate, std::sqrt (2.0f));     // key at 0 dB RMS
        in.copyFrom (2, 0, key, 0, 0, n);
        in.copyFrom (3, 0, key, 0, 0, n);

        const auto out = run (*host, in);
        const float mainDb = dB (rmsOf (out, 0, n - 4800, 4800));
        EXPECT_NEAR (mainDb, keyed ? -80.0f : -40.0f, 0.2f) << keyed;
    }
}

TEST_F (Compressor, FullLinkGivesBothChannelsTheSameGain)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    set (c, P::stereoLinkIndex, 100.0f);
    host->prepare (rate, 512);

    const int n = (int) rate;
    auto in = sine (2, n, 375.0, rate, 1.0f);
    in.applyGain (1, 0, n, 0.05f);
    const auto out = run (*host, in);

    const float gainL = rmsOf (out, 0, n - 4800, 4800) / rmsOf (in, 0, n - 4800, 4800);
    const float gainR = rmsOf (out, 1, n - 4800, 4800) / rmsOf (in, 1, n - 4800, 4800);
    EXPECT_LT (gainL, 0.9f);
    EXPECT_NEAR (gainL, gainR, 1.0e-4f);
}

// A steady sine's decaying peak never passes its crest, so the release it sets stays at or
// below 20 x 1.414 ms: a level drop is followed in tens of milliseconds though Release says 5 s.
TEST_F (Compressor, AutoReleaseKeepsTheReleaseOfASteadySineShort)
{
    for (const bool autoRelease : { false, true })
    {
        auto host = makePlain();
        auto& c = host->as<CompressorProcessor>();
        set (c, P::releaseIndex, 5000.0f);
        set (c, P::autoReleaseIndex, autoRelease ? 1.0f : 0.0f);
        host->prepare (rate, 512);

        const int n = (int) rate;
        auto in = sine (2, n, 375.0, rate, 1.0f);
        in.applyGain (n / 2, n / 2, 0.5f);
        run (*host, in);

        // 0.5 s after the drop the envelope sits on the new RMS (0.354) only with auto release
        if (autoRelease)
            EXPECT_NEAR (c.envelopes[0].load(), 0.3536f, 0.01f);
        else
            EXPECT_GT (c.envelopes[0].load(), 0.6f);
    }
}

TEST_F (Compressor, MeasureTimesFollowTempoAndSignature)
{
    EXPECT_FLOAT_EQ (P::timeToMilliseconds (0.25f, "meas", 120.0, 4), 500.0f);
    EXPECT_FLOAT_EQ (P::timeToMilliseconds (0.25f, "meas", 0.0, 0), 500.0f);
    EXPECT_FLOAT_EQ (P::timeToMilliseconds (0.25f, "meas", 120.0, 3), 375.0f);
    EXPECT_FLOAT_EQ (P::timeToMilliseconds (12.0f, "ms", 90.0, 3), 12.0f);
}

//==============================================================================
// The display queues fill only while the shared transport plays, at historyRate values a second
// (a rate of 0 is held at 100, never a zero interval).
TEST_F (Compressor, QueuesAreFedOnlyWhileTheTransportPlays)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();

    for (auto* queues : { &c.levelQueues, &c.reducedQueues, &c.gainQueues })
        for (auto& q : *queues)
        {
            std::vector<float> drain (1000);
            q.readFrom (drain.data(), 1000);
        }

    setPlaying (*shared, false);
    run (*host, sine (2, 4800, 375.0, rate, 0.5f));
    EXPECT_EQ (c.levelQueues[0].getNumReady(), 0);

    setPlaying (*shared, true);
    run (*host, sine (2, 4800, 375.0, rate, 0.5f));
    EXPECT_EQ (c.levelQueues[0].getNumReady(), 20);    // 200 a second for 0.1 s
    EXPECT_EQ (c.gainQueues[1].getNumReady(), 20);
    EXPECT_EQ (c.reducedQueues[1].getNumReady(), 20);

    c.historyRate = 0.0f;
    run (*host, sine (2, 4800, 375.0, rate, 0.5f));
    EXPECT_EQ (c.levelQueues[0].getNumReady(), 30);
    setPlaying (*shared, false);
}

TEST_F (Compressor, DisabledBlockPassesBitIdenticalAndTouchesNothing)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    c.enabledParam.setParamValue (0.0f);
    setPlaying (*shared, true);

    const auto in = noise (2, 4096, 3, 0.9f);
    const auto out = run (*host, in);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    EXPECT_EQ (c.levelQueues[0].getNumReady(), 500);
    EXPECT_EQ (c.envelopes[0].load(), 0.0f);
    setPlaying (*shared, false);
}

// Upward compression of a very quiet signal and the make-up stop at +24 dB.
TEST_F (Compressor, GainsAreCappedAtTwentyFourDecibels)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    c.compressorMode = 1;
    set (c, P::thresholdIndex, 0.0f);
    set (c, P::ratioIndex, 1.0f);
    set (c, P::kneeIndex, 0.0f);
    host->prepare (rate, 512);

    const int n = (int) rate;
    const auto out = run (*host, sine (2, n, 375.0, rate, 0.001f * std::sqrt (2.0f)));   // -60 dB
    EXPECT_NEAR (dB (rmsOf (out, 0, n - 4800, 4800)), -60.0f + P::maxGainDb, 0.1f);
}

//==============================================================================
TEST_F (Compressor, SoftClipIsTheCubicUpToOneAndFlatBeyond)
{
    const float cases[][2] = { { 0.0f, 0.0f }, { 0.5f, 1.5f * (0.5f - 0.125f / 3.0f) }, { 1.0f, 1.0f },
                               { -1.0f, -1.0f }, { 3.0f, 1.0f }, { -7.0f, -1.0f }, { 0.999f, 1.5f * (0.999f - 0.999f * 0.999f * 0.999f / 3.0f) } };

    for (const auto& [x, y] : cases)
        EXPECT_FLOAT_EQ (SoftClip::cubic (x), y) << x;
}

// A shaper does nothing while disabled; enabled at 100 % it replaces channels 0 and 1 with the
// shaped signal and silences any further channel.
TEST_F (Compressor, ShapersRunOnlyWhileEnabled)
{
    for (const bool enabled : { false, true })
    {
        auto host = makePlain();
        auto& c = host->as<CompressorProcessor>();
        set (c, P::thresholdIndex, 0.0f);
        c.compressorMode = 7;   // no gain change
        c.getParam (P::softClipIndex)->setEnabled (enabled);
        set (c, P::softClipIndex, 100.0f);
        host->prepare (rate, 512);

        const int n = (int) rate;
        const auto in = sine (3, n, 375.0, rate, 0.8f);
        const auto out = run (*host, in);
        const int i = n - 100;

        EXPECT_NEAR (out.getSample (0, i), enabled ? SoftClip::cubic (in.getSample (0, i)) : in.getSample (0, i), 1.0e-5f);
        EXPECT_NEAR (out.getSample (2, i), enabled ? 0.0f : in.getSample (2, i), 1.0e-5f);
    }
}

TEST_F (Compressor, NotANumberClearsTheBlockAndTheDetector)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    run (*host, sine (2, 4800, 375.0, rate, 0.5f));

    auto bad = sine (2, 512, 375.0, rate, 0.5f);
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    host->process (bad);
    EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);

    const auto after = run (*host, sine (2, 4800, 375.0, rate, 0.5f));
    EXPECT_TRUE (std::isfinite (c.envelopes[0].load()));
    EXPECT_GT (after.getMagnitude (0, 4800), 0.0f);
    EXPECT_TRUE (std::isfinite (after.getMagnitude (0, 4800)));
}

// Blocks longer than the prepared size, or than the half-second ring, run in chunks: once the
// fades of the first half second are over (they ramp per block) the output does not depend on
// the split.
TEST_F (Compressor, OutputDoesNotDependOnTheBlockSplit)
{
    const int n = 2 * (int) rate;
    const auto in = noise (2, n, 5, 0.8f);
    juce::AudioBuffer<float> reference;

    for (const int block : { 64, 512, n })
    {
        auto host = makePlain (rate, 512);
        set (host->as<CompressorProcessor>(), P::lookaheadIndex, 5.0f);
        host->prepare (rate, 512);
        const auto out = run (*host, in, block);

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = (int) rate / 2 + 1024; i < n; i += 7)
                ASSERT_NEAR (out.getSample (ch, i), reference.getSample (ch, i), 2.0e-4f) << block << " " << i;
    }
}

TEST_F (Compressor, SceneKeepsModesAndMissingKeysReadAsZero)
{
    CompressorProcessor a, b;
    a.compressorMode = 2;
    a.midCompBy = 1;
    a.sideCompBy = 0;
    a.useMidSideMode = true;

    juce::ValueTree scene ("scene");
    a.saveScene (scene);
    b.curveNeedsRebuild = false;
    b.loadScene (scene);
    EXPECT_EQ (b.compressorMode.load(), 2);
    EXPECT_EQ (b.midCompBy.load(), 1);
    EXPECT_EQ (b.sideCompBy.load(), 0);
    EXPECT_TRUE (b.useMidSideMode.load());
    EXPECT_TRUE (b.curveNeedsRebuild.load());

    b.loadScene (juce::ValueTree ("empty"));
    EXPECT_EQ (b.compressorMode.load(), 0);
    EXPECT_EQ (b.sideCompBy.load(), 0);
    EXPECT_FALSE (b.useMidSideMode.load());
}

TEST_F (Compressor, NullPlayHeadLeavesEveryPlayHeadAsItWas)
{
    CompressorProcessor c;
    gktest::TestPlayHead head;
    c.setPlayHead (&head);
    c.setPlayHead (nullptr);
    EXPECT_EQ (c.getPlayHead(), &head);
    EXPECT_EQ (c.detectorFilter.getPlayHead(), &head);
    EXPECT_EQ (c.detectorFilter.lfo.getPlayHead(), &head);
    EXPECT_EQ (c.detectorFilter.analyser.getPlayHead(), &head);
}

// With audition on, channels 0 and 1 carry the detector signal: here, with no filter and full
// link, the mean of the two channels, before any gain.
TEST_F (Compressor, AuditionOutputsTheDetectorSignal)
{
    auto host = makePlain();
    auto& c = host->as<CompressorProcessor>();
    set (c, P::stereoLinkIndex, 100.0f);
    host->prepare (rate, 512);
    c.audition = true;

    auto in = noise (2, 4096, 8, 0.9f);
    const auto out = run (*host, in);

    for (int i = 600; i < 4096; i += 13)
    {
        const float mean = 0.5f * (in.getSample (0, i) + in.getSample (1, i));
        ASSERT_NEAR (out.getSample (0, i), mean, 1.0e-6f) << i;
        ASSERT_NEAR (out.getSample (1, i), mean, 1.0e-6f) << i;
    }
}
