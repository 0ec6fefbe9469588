#include "dsp/CompressorKernel.h"

#include "effects/dynamics/Compressor.h"
#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    using P = CompressorProcessor;
    using K = CompressorKernel;

    constexpr double rate = 48000.0;

    class CompressorKernelTest : public gktest::DynamicsFixture
    {
    public:
        /** Runs input through the kernel in the given block lengths. */
        static juce::AudioBuffer<float> runKernel (K& kernel, const juce::AudioBuffer<float>& input, const std::vector<int>& sizes)
        {
            auto out = input;
            int pos = 0;

            for (const int length : sizes)
            {
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), pos, length);
                kernel.process (block);
                pos += length;
            }

            return out;
        }

        /** The kernel at the compressor's defaults, with no detector filter. */
        static void setDefaults (K& k)
        {
            k.setThreshold (-15.0f);
            k.setRatio (0.5f);
            k.setAttack (1.0f);
            k.setRelease (10.0f);
            k.setKnee (12.0f);
            k.setWindow (256.0f);
        }

        /** Runs a stereo block through a fresh kernel set up by configure, prepared for blocks of
            maxBlock; the pre-gain's first ramp (from silence) is spent on a silent block. */
        static juce::AudioBuffer<float> settle (K& kernel, const juce::AudioBuffer<float>& input, int maxBlock = 512)
        {
            kernel.prepare (rate, maxBlock);
            auto silent = silence (input.getNumChannels(), 1);
            kernel.process (silent);
            return runKernel (kernel, input, gktest::makeBlockSizes ({ rate, maxBlock }, input.getNumSamples()));
        }
    };

} // namespace

// The suite carries the kernel's name; inside this namespace the name means the fixture.
namespace kernel_tests
{
using CompressorKernel = CompressorKernelTest;

//==============================================================================
// The processor is its kernel behind the parameters: for each setting the two give the same
// samples, block by block (random lengths, chunked beyond the prepared size).
TEST_F (CompressorKernel, EqualsTheProcessorOnRandomInput)
{
    struct Case
    {
        const char* name;
        int channels;
        std::function<void (P&)> processor;
        std::function<void (K&)> kernel;
    };

    const auto enable = [] (P& c, P::ParameterIndex index, float percent)
    {
        c.getParam (index)->setEnabled (true);
        set (c, index, percent);
    };

    const Case cases[] = {
        { "defaults", 2, [] (P&) {}, [] (K&) {} },
        { "lookahead and pre-gain", 2,
          [] (P& c) { set (c, P::lookaheadIndex, 10.0f); set (c, P::preGainIndex, 6.0f); },
          [] (K& k) { k.setLookahead (10.0f); k.setPreGain (6.0f); } },
        { "mid/side, swapped gains", 2,
          [] (P& c) { c.useMidSideMode = true; c.midCompBy = 1; c.sideCompBy = 0; },
          [] (K& k) { k.setMidSide (true, 1, 0); } },
        { "gate on peaks with auto release", 2,
          [] (P& c) { c.compressorMode = 2; set (c, P::thresholdIndex, -20.0f); set (c, P::kneeIndex, 0.0f);
                      set (c, P::usePeakIndex, 1.0f); set (c, P::autoReleaseIndex, 1.0f); },
          [] (K& k) { k.setMode (K::gate); k.setThreshold (-20.0f); k.setKnee (0.0f); k.setPeakDetection (true); k.setAutoRelease (true); } },
        { "upward expansion with feedback", 2,
          [] (P& c) { c.compressorMode = 3; set (c, P::ratioIndex, 0.3f); set (c, P::feedbackModeIndex, 1.0f); set (c, P::windowIndex, 100.0f); },
          [] (K& k) { k.setMode (K::upwardExpansion); k.setRatio (0.3f); k.setFeedback (true); k.setWindow (100.0f); } },
        { "auto make-up, 40 % link", 2,
          [] (P& c) { set (c, P::autoMakeupIndex, 1.0f); set (c, P::stereoLinkIndex, 40.0f); set (c, P::attackIndex, 5.0f); set (c, P::releaseIndex, 80.0f); },
          [] (K& k) { k.setAutoMakeup (true); k.setStereoLink (0.4f); k.setAttack (5.0f); k.setRelease (80.0f); } },
        { "shapers and post-gain", 2,
          [enable] (P& c) { enable (c, P::softClipIndex, 30.0f); enable (c, P::tanhSaturationIndex, 50.0f); set (c, P::postGainIndex, 6.0f); },
          [] (K& k) { k.setShaper (K::softClip, 0.3f); k.setShaper (K::tanhSaturation, 0.5f); k.setPostGain (6.0f); } },
        { "sidechain", 4,
          [] (P& c) { set (c, P::sidechainIndex, 1.0f); set (c, P::lookaheadIndex, 2.0f); },
          [] (K& k) { k.setSidechain (true); k.setLookahead (2.0f); } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);

        auto host = makeNested<P> (rate, 512);
        auto& c = host->as<P>();
        set (c, P::filterEnabledIndex, 0.0f);
        test.processor (c);
        host->prepare (rate, 512);

        K kernel;
        setDefaults (kernel);
        test.kernel (kernel);
        kernel.prepare (rate, 512);

        auto input = noise (test.channels, 12000, 5, 0.9f);

        for (int ch = 0; ch < test.channels; ++ch)
            input.applyGain (ch, 4000, 4000, 0.02f);   // a quiet stretch, for the release and the gate

        const auto sizes = gktest::makeBlockSizes ({ rate, 0 }, input.getNumSamples(), 3);
        const auto fromProcessor = host->processInBlocks (input, sizes);
        const auto fromKernel = runKernel (kernel, input, sizes);

        for (int ch = 0; ch < test.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (fromKernel.getSample (ch, i), fromProcessor.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

//==============================================================================
// The fast log and exp of the block loop against the exact curve, for every mode and knee,
// from -200 dB to +20 dB: within 0.001 dB, +24 dB at most, and 0 at 100 dB of attenuation.
TEST_F (CompressorKernel, BlockGainsMatchTheExactCurve)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        for (const float kneeDb : { 0.0f, 6.0f, 12.0f })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", knee " + std::to_string (kneeDb));
            const K::GainComputer computer (-30.0f, 0.7f, kneeDb, mode);

            std::vector<float> levels;

            for (float dBLevel = -200.0f; dBLevel <= 20.0f; dBLevel += 0.37f)
                levels.push_back (std::pow (10.0f, dBLevel / 20.0f));

            std::vector<float> gains (levels.size());
            computer.process (levels.data(), gains.data(), (int) levels.size());

            for (size_t i = 0; i < levels.size(); ++i)
            {
                const float g = computer (levels[i]);

                if (g >= 100.0f)
                {
                    EXPECT_EQ (gains[i], 0.0f);
                    continue;
                }

                const float expectedDb = juce::jmin (-g, K::maxGainDb);
                ASSERT_GT (gains[i], 0.0f);
                EXPECT_NEAR (20.0f * std::log10 (gains[i]), expectedDb, 1.0e-3f) << "at " << 20.0f * std::log10 (levels[i]) << " dB";
                EXPECT_LE (gains[i], std::pow (10.0f, K::maxGainDb / 20.0f));
            }
        }
    }
}

// A step of DC from silence fills the RMS window: after k samples the detector reads
// a sqrt (k / W), and a from W samples on.
TEST_F (CompressorKernel, RmsWindowFillsAsTheSquareRootOfItsShare)
{
    constexpr int W = 100;
    constexpr float a = 0.5f;

    K kernel;
    setDefaults (kernel);
    kernel.setWindow ((float) W);

    juce::AudioBuffer<float> dc (2, 200);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), a, 200);

    settle (kernel, dc, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 1; k <= 200; ++k)
            EXPECT_NEAR (kernel.getDetectorRms (ch)[k - 1], a * std::sqrt ((float) juce::jmin (k, W) / W), 2.0e-6f) << "after " << k;
}

// In peak mode with instant ballistics the envelope is the peak follower: an impulse decays by
// 1 - 1 / W a sample.
TEST_F (CompressorKernel, PeakDecaysByOneOverTheWindowASample)
{
    constexpr float W = 10.0f;

    K kernel;
    setDefaults (kernel);
    kernel.setWindow (W);
    kernel.setPeakDetection (true);
    kernel.setAttack (1.0e-6f);     // coefficients of exactly 0: the envelope is the level
    kernel.setRelease (1.0e-6f);

    auto impulse = silence (2, 30);
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);

    kernel.prepare (rate, 1);
    auto first = silence (2, 1);
    kernel.process (first);

    for (int i = 0; i < impulse.getNumSamples(); ++i)
    {
        juce::AudioBuffer<float> sample (impulse.getArrayOfWritePointers(), 2, i, 1);
        kernel.process (sample);
        EXPECT_NEAR (kernel.getEnvelope (0), std::pow (1.0f - 1.0f / W, (float) i), 1.0e-6f) << "after " << i;
    }
}

// Mid and side each take the gain they are assigned. A pure side signal (left = -right) leaves
// the mid detector silent: the side passes untouched unless it takes the side detector's gain,
// then it sits on the static curve (hard knee, -20 dB, 2:1: -6 dB in, -13 dB out).
TEST_F (CompressorKernel, MidAndSideTakeTheGainsTheyAreAssigned)
{
    struct Case { int midTakes, sideTakes; float expectedDb; };
    const Case cases[] = { { 0, 2, -6.0f }, { 1, 0, -6.0f }, { 0, 1, -13.0f } };

    const int n = (int) rate;
    const float peak = std::sqrt (2.0f) * std::pow (10.0f, -6.0f / 20.0f);
    auto input = sine (2, n, 375.0, rate, peak);   // 375 Hz: whole periods fill the window
    juce::FloatVectorOperations::negate (input.getWritePointer (1), input.getReadPointer (1), n);

    for (const auto& test : cases)
    {
        SCOPED_TRACE ("mid takes " + std::to_string (test.midTakes) + ", side takes " + std::to_string (test.sideTakes));

        K kernel;
        setDefaults (kernel);
        kernel.setThreshold (-20.0f);
        kernel.setKnee (0.0f);
        kernel.setMidSide (true, test.midTakes, test.sideTakes);
        const auto out = settle (kernel, input);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dB (rmsOf (out, ch, n - 4800, 4800)), test.expectedDb, 0.1f);
    }
}

// Automatic make-up brings the compressed level back to the input's RMS (after its half-second
// glide), where manual make-up leaves it on the curve.
TEST_F (CompressorKernel, AutoMakeupRestoresTheInputLevel)
{
    const int n = (int) rate;
    const auto input = sine (2, n, 375.0, rate, std::sqrt (2.0f) * std::pow (10.0f, -6.0f / 20.0f));

    for (const bool automatic : { false, true })
    {
        K kernel;
        setDefaults (kernel);
        kernel.setThreshold (-20.0f);
        kernel.setKnee (0.0f);
        kernel.setAutoMakeup (automatic);
        const auto out = settle (kernel, input);

        EXPECT_NEAR (dB (rmsOf (out, 0, n - 4800, 4800)), automatic ? -6.0f : -13.0f, 0.1f);
    }
}

// The auto release against the rule worked out in double precision beside the kernel: a release
// of 20 x peak / rms milliseconds, within 0.005 .. 5000, for each sample, on the kernel's own
// RMS (its float window is not what is tested here) and a peak follower run alongside. Loud
// noise, a quiet stretch the envelope falls through, loud noise again: the envelopes agree to
// float rounding at every block end.
TEST_F (CompressorKernel, AutoReleaseFollowsPeakOverRms)
{
    constexpr int W = 256, blockSize = 16;

    auto input = noise (2, 4096, 3, 0.9f);
    input.applyGain (1200, 1600, 0.003f);
    const auto dry = input;

    K kernel;
    setDefaults (kernel);
    kernel.setAutoRelease (true);
    kernel.prepare (rate, 512);
    auto first = silence (2, 1);
    kernel.process (first);   // spends the pre-gain's first ramp on silence

    const double attack = std::exp (1000.0 / 1.0 * (-1.0 / rate));
    double peak[2] {}, env[2] {}, release[2] {};

    for (auto& r : release)
        r = std::exp (1000.0 / 10.0 * (-1.0 / rate));

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, blockSize);
        kernel.process (block);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const double m = std::abs ((double) dry.getSample (ch, start + i));
                peak[ch] = m > peak[ch] ? m : peak[ch] * (1.0 - 1.0 / W);
                const double rms = kernel.getDetectorRms (ch)[i];

                if (rms > 0.0)
                    release[ch] = std::exp (-1000.0 / (juce::jlimit (0.005, 5000.0, 20.0 * peak[ch] / rms) * rate));

                env[ch] = (env[ch] - rms) * (rms > env[ch] ? attack : release[ch]) + rms;
            }

            ASSERT_NEAR (kernel.getEnvelope (ch), env[ch], 2.0e-5 * env[ch] + 1.0e-9) << "channel " << ch << ", sample " << start;
        }
    }
}

//==============================================================================
// The AVX2 build of the block loops gives the baseline's samples to the bit: the gain curve on
// levels from silence to far above 0 dB (NaN, infinities and denormals too), and whole kernels
// (samples and measured levels) in every detector and mode on noise in block lengths that leave
// vector tails.
TEST_F (CompressorKernel, BothInstructionSetsGiveTheSameSamples)
{
    if (K::widestLanes() != K::Lanes::avx2)
        GTEST_SKIP() << "this CPU has no AVX2";

    std::vector<float> levels { 0.0f, -1.0f, 1.0e-45f, 1.0e-38f, 1.0e-10f, 1.0e30f,
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (float dBLevel = -210.0f; dBLevel <= 40.0f; dBLevel += 0.13f)
        levels.push_back (std::pow (10.0f, dBLevel / 20.0f));

    for (int mode = 0; mode < 4; ++mode)
    {
        for (const float kneeDb : { 0.0f, 12.0f })
        {
            const K::GainComputer computer (-30.0f, 0.7f, kneeDb, mode);
            std::vector<float> narrow (levels.size()), wide (levels.size());
            computer.process (levels.data(), narrow.data(), (int) levels.size(), K::Lanes::baseline);
            computer.process (levels.data(), wide.data(), (int) levels.size(), K::Lanes::avx2);

            for (size_t i = 0; i < levels.size(); ++i)
                ASSERT_EQ (std::memcmp (&narrow[i], &wide[i], sizeof (float)), 0)
                    << "mode " << mode << ", knee " << kneeDb << ", level " << levels[i] << ": " << narrow[i] << " against " << wide[i];
        }
    }

    const std::pair<const char*, std::function<void (K&)>> setups[] = {
        { "defaults", [] (K&) {} },
        { "peak with auto release", [] (K& k) { k.setPeakDetection (true); k.setAutoRelease (true); } },
        { "RMS with auto release, gate", [] (K& k) { k.setAutoRelease (true); k.setMode (K::gate); k.setThreshold (-30.0f); } },
        { "feedback, upward", [] (K& k) { k.setFeedback (true); k.setMode (K::upward); k.setWindow (37.0f); } },
        { "mid/side, auto make-up", [] (K& k) { k.setMidSide (true, 1, 0); k.setAutoMakeup (true); } },
        { "soft clip", [] (K& k) { k.setShaper (K::softClip, 0.4f); k.setPostGain (12.0f); } },
    };

    auto input = noise (2, 3000, 11, 0.9f);
    input.applyGain (1000, 1000, 0.01f);
    const std::vector<int> sizes { 1, 7, 64, 250, 13, 512, 3, 1150 };

    for (const auto& [name, configure] : setups)
    {
        SCOPED_TRACE (name);
        K narrowKernel, wideKernel;

        for (auto* k : { &narrowKernel, &wideKernel })
        {
            setDefaults (*k);
            configure (*k);
            k->prepare (rate, 512);
        }

        narrowKernel.setLanes (K::Lanes::baseline);
        wideKernel.setLanes (K::Lanes::avx2);
        const auto narrow = runKernel (narrowKernel, input, sizes);
        const auto wide = runKernel (wideKernel, input, sizes);

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (std::memcmp (narrow.getReadPointer (ch), wide.getReadPointer (ch), sizeof (float) * (size_t) input.getNumSamples()), 0)
                << "channel " << ch;
            EXPECT_EQ (narrowKernel.getInputRms (ch), wideKernel.getInputRms (ch));
            EXPECT_EQ (narrowKernel.getOutputRms (ch), wideKernel.getOutputRms (ch));
        }

        EXPECT_EQ (narrowKernel.getReducedRms(), wideKernel.getReducedRms());
        EXPECT_EQ (narrowKernel.getShaperActivity(), wideKernel.getShaperActivity());
    }
}
} // namespace kernel_tests
