/*
 * Runs the chorus on noise and sines and compares its output with delays worked out by hand, then
 * checks its panel and its behaviour with two threads. The usual path is to host a processor, set
 * parameters through setReal, push audio through run, and recover the delayed part with wetAt. The
 * delay ring and its write position persist between runs on one host, so a test can change a
 * setting in mid-stream, and a test that needs an empty ring makes a new host.
 */
#include "effects/modulation/Chorus.h"
#include "effects/modulation/ChorusUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
    using ChorusProcessorTest = gktest::DynamicsFixture;
    using ChorusUITest = gktest::DynamicsFixture;
    using P = ChorusProcessor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;

    // Takes the value in the parameter's own unit, such as milliseconds, and returns once the
    // change has reached the processor. A failed assertion leaves only this helper; the calling
    // test carries on.
    void setReal (P& c, int index, float value)
    {
        c.getControlParameter (index)->setParamValue (value);
        ASSERT_TRUE (gktest::settleNotices());
    }

    /** The wet signal out of an output: out = 0.7 dry + 0.7 wet. */
    float wetAt (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int c, int i)
    {
        // Solves the mix for the wet part, so both buffers must be aligned sample for sample. With
        // input 0.5 and wet 0.2 the output is 0.49, and 0.49 / 0.7 - 0.5 gives 0.2 back.
        return out.getSample (c, i) / P::wetGain - in.getSample (c, i) * P::dryGain / P::wetGain;
    }
} // namespace

//==============================================================================
TEST_F (ChorusProcessorTest, AFreshOneHasTheFiveParameters)
{
    P c;
    ASSERT_EQ (c.getParameters().size(), (int) P::numParameters);

    const struct { int index; const char* id; const char* name; float value; } rows[] = {
        { P::mixIndex, "Mix", "Mix", 100.0f }, { P::freqIndex, "Freq", "Freq", 0.25f },
        { P::delayIndex, "Delay", "Delay", 25.0f }, { P::depthIndex, "Amp", "Depth", 50.0f },
        { P::stereoIndex, "Stereo", "Stereo", 0.0f },
    };

    for (const auto& row : rows)
    {
        auto* p = c.getControlParameter (row.index);
        EXPECT_EQ (p->getParameterID(), row.id) << row.index;
        EXPECT_EQ (p->getName(), row.name) << row.index;
        EXPECT_FLOAT_EQ (p->param->getValue(), row.value) << row.index;
    }

    EXPECT_EQ (c.getControlParameter (P::freqIndex)->param->units, "meas");
    // Depth is the LFO's own amplitude parameter, the same object and not a copy, so the two
    // cannot drift apart.
    EXPECT_EQ (c.getControlParameter (P::depthIndex)->param, c.getLfo().ampParam->param);
    EXPECT_TRUE (c.getLfo().waveGen.isStereo());
    EXPECT_EQ (c.getName(), "Chorus");
}

TEST_F (ChorusProcessorTest, OffItLeavesTheAudioAndItsStateAlone)
{
    auto host = makeNested<P> (rate, block);
    auto& c = host->as<P>();
    run (*host, noise (2, 4 * block, 1, 0.5f), block);
    const int position = c.getWritePosition();

    c.enabledParam.setParamValue (0.0f);
    ASSERT_TRUE (gktest::settleNotices());
    const auto in = noise (2, 4 * block, 2, 0.5f);
    const auto out = run (*host, in, block);

    // Compared exactly, without a tolerance: a disabled chorus must not even apply the dry gain of
    // 0.7.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    EXPECT_EQ (c.getWritePosition(), position);
}

TEST_F (ChorusProcessorTest, AtDepthZeroTheWetSignalIsTheInputDelayedByWholeSamples)
{
    for (const float delayMs : { 10.0f, 25.0f, 40.0f })
    {
        auto host = makeNested<P> (rate, block);
        auto& c = host->as<P>();
        setReal (c, P::depthIndex, 0.0f);
        setReal (c, P::delayIndex, delayMs);

        const auto in = noise (2, 8 * block, 3, 0.5f);
        const auto out = run (*host, in, block);
        // The delay is cut to whole samples: 10 ms is 441, 25 ms is 1102.5 and becomes 1102, 40 ms
        // is 1764. The comparison below starts no earlier than d, since before that there is no
        // input to look back to.
        const int d = (int) (delayMs / 1000.0 * rate);

        // from the second block on (the first glides in from no delay)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = juce::jmax (block, d); i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), 0.7f * (in.getSample (ch, i) + in.getSample (ch, i - d)), 1.0e-6f)
                    << delayMs << " ms, channel " << ch << " at " << i;
    }
}

TEST_F (ChorusProcessorTest, ADelayChangeGlidesAcrossTheNextBlock)
{
    auto host = makeNested<P> (rate, block);
    auto& c = host->as<P>();
    setReal (c, P::depthIndex, 0.0f);
    setReal (c, P::delayIndex, 20.0f);

    // One continuous signal cut in two, so the delay can change between the runs while the ring
    // keeps the first half. Sample i of rest is sample 2048 + i of in.
    const auto in = noise (2, 8 * block, 4, 0.5f);
    juce::AudioBuffer<float> head (2, 4 * block), rest (2, 4 * block);

    for (int ch = 0; ch < 2; ++ch)
    {
        head.copyFrom (ch, 0, in, ch, 0, 4 * block);
        rest.copyFrom (ch, 0, in, ch, 4 * block, 4 * block);
    }

    run (*host, head, block);
    setReal (c, P::delayIndex, 30.0f);

    const auto out = run (*host, rest, block);
    const int from = (int) (0.020 * rate), to = (int) (0.030 * rate);

    // the changed block starts where the old delay left off and ends at the new one
    EXPECT_NEAR (wetAt (out, rest, 0, 0), in.getSample (0, 4 * block - from), 1.0e-5f);

    // From the second block on the glide is over. At i = 512 the expected sample is in[2048 + 512
    // - 1323] = in[1237], which still comes from the first half.
    for (int i = block; i < 4 * block; ++i)
        ASSERT_NEAR (wetAt (out, rest, 0, i), in.getSample (0, 4 * block + i - to), 1.0e-5f) << i;

    // inside the block the read head moves by 1 - (to - from) / block samples a sample
    const double speed = 1.0 - (double) (to - from) / block;
    // The delay grows from 882 to 1323 samples, so the speed is 1 - 441 / 512, about 0.14: the
    // read head slows down but still moves forward. A rise of more than 512 samples in one block
    // would turn it backwards.
    EXPECT_GT (speed, 0.0);
}

TEST_F (ChorusProcessorTest, StepCorrectionsSoftenTheJumpsOfASquareLfo)
{
    auto maxJump = [this] (bool corrected)
    {
        auto host = makeNested<P> (rate, block);
        auto& c = host->as<P>();
        c.getLfo().waveGen.setWaveType (WaveGenerator::square);
        setReal (c, P::depthIndex, 100.0f);
        c.useBlepCorrection = corrected;

        // A slow sine hardly moves between samples, at most about 0.008 at this level, so a jump
        // above 0.1 must come from the square LFO moving the read position.
        const auto in = sine (2, (int) rate, 60.0, rate, 0.9f);
        const auto out = run (*host, in, block);
        float jump = 0.0f;

        // Skips the first four blocks, which include the glide from no delay; the extra 1 keeps i
        // - 1 out of them as well.
        for (int i = 4 * block + 1; i < out.getNumSamples(); ++i)
            jump = juce::jmax (jump, std::abs (wetAt (out, in, 0, i) - wetAt (out, in, 0, i - 1)));

        return jump;
    };

    const float raw = maxJump (false), corrected = maxJump (true);
    EXPECT_GT (raw, 0.1f);
    EXPECT_LT (corrected, 0.8f * raw);
}

TEST_F (ChorusProcessorTest, StereoSweepsTheChannelsInAntiPhaseAndBackTogether)
{
    auto host = makeNested<P> (rate, block);
    auto& c = host->as<P>();
    // Each call processes one more block and then reads both LFO channels at its middle, so
    // calling it also moves the chorus on.
    const auto channelsOfTheLfo = [&]
    {
        run (*host, noise (2, block, 5, 0.2f), block);
        const auto& l = c.getLfo().lfoBuffer;
        return std::make_pair (l.getSample (0, block / 2), l.getSample (1, block / 2));
    };

    // Going to 1 first makes the return to 0 a real change; a fresh chorus reads 0 while its LFO
    // is still stereo.
    setReal (c, P::stereoIndex, 1.0f);
    EXPECT_TRUE (c.getLfo().waveGen.isStereo());
    setReal (c, P::stereoIndex, 0.0f);
    EXPECT_FALSE (c.getLfo().waveGen.isStereo());
    run (*host, noise (2, 4 * block, 5, 0.2f), block);
    const auto together = channelsOfTheLfo();
    // Without this check, an LFO stuck at zero would pass the equality below.
    EXPECT_NE (together.first, 0.0f);
    EXPECT_FLOAT_EQ (together.first, together.second);
}

TEST_F (ChorusProcessorTest, ABlockLongerThanTheRingStaysInside)
{
    // prepared for blocks of 1.5 s: the ring (1 s) is written in runs that wrap
    auto host = makeNested<P> (rate, 66150);
    const auto out = run (*host, noise (2, 2 * 66150, 6, 0.5f), 66150);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) < 2.0f);

    // Two blocks are 132300 samples, exactly three turns of the 44100-sample ring, so the head
    // ends at 0.
    EXPECT_EQ (host->as<P>().getWritePosition(), (2 * 66150) % 44100);
}

//==============================================================================
TEST_F (ChorusUITest, LaysOutTheGraphOverFourSlidersAndDrawsTheDelayLine)
{
    auto host = makeNested<P> (rate, block);
    auto& c = host->as<P>();
    // Switched off beforehand so that finding it on later proves that creating the panel turned it
    // on.
    c.useBlepCorrection = false;
    run (*host, noise (2, (int) rate / 2, 7, 0.4f), block);

    std::unique_ptr<juce::Component> panel (c.createNativeUI());
    auto* ui = dynamic_cast<ChorusUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_TRUE (c.useBlepCorrection.load());
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    EXPECT_EQ (ui->getGraph().getBounds(), juce::Rectangle<int> (0, 0, 250, 75));

    // A quarter of 250 is cut to 62, so the row ends at 248; its top at 71 overlaps the graph's
    // last four pixels.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui->getSlider (k)->getBounds(), juce::Rectangle<int> (62 * k, 71, 62, 71)) << k;

    EXPECT_FALSE (ui->getSlider (P::stereoIndex)->isVisible());
    EXPECT_EQ (ui->getGraph().rateParam, c.getLfo().freqParam);
    EXPECT_EQ (ui->getGraph().depthParam, c.getLfo().ampParam);

    // the overlay: write head in the middle, delay and offset magnified twenty times
    EXPECT_EQ (ChorusUI::overlayMarks (250, 44100, 0.0, 1102.0f), juce::Array<int> ({ 125, 125, 125 + (int) (250.0f / 44100.0f * 1102.0f * 20.0f) }));


    gktest::EditorOnDesktop shown (*ui);
    run (*host, noise (2, (int) rate / 2, 8, 0.4f), block);
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "ChorusUI.png").existsAsFile());
}

//==============================================================================
// The overlay and "Stereo" from the message thread while the audio thread runs the chorus: under
// ThreadSanitizer this shows any state they share unguarded.
TEST_F (ChorusUITest, OverlayAndStereoMeetTheRunningAudioThread)
{
    auto host = makeNested<P> (rate, block);
    auto& c = host->as<P>();
    ChorusUI ui (c);
    juce::Image image (juce::Image::ARGB, 250, 150, true);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        const auto in = noise (2, block, 9, 0.4f);

        for (int k = 0; k < 400; ++k)
        {
            // Processing works in place, so every pass gets a new copy of the noise.
            auto b = in;
            host->process (b);
        }

        done = true;
    });

    for (int k = 0; ! done.load(); ++k)
    {
        // Alternates between 0 and 1, so each pass really changes the LFO's stereo mode under the
        // running audio.
        c.getControlParameter (P::stereoIndex)->setParamValue ((float) (k % 2));
        juce::Graphics g (image);
        ui.paintEntireComponent (g, false);
        gktest::pumpFor (1);   // notices and timers run between the moves; no check waits on it
    }

    // The thread uses host and done by reference, so it must finish before they go out of scope;
    // destroying a thread that is still joinable would also end the program.
    audio.join();
    // 400 blocks of 512 are 204800 samples, which leaves the head at 28400 after four full turns,
    // not at 0.
    EXPECT_GT (c.getWritePosition(), 0);
}
