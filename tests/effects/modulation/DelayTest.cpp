/*
 * Tests the delay effect as a processor in a host, and then its panel. Each test builds its delay
 * through makeDelay, which fixes the transport at 120 BPM in 4/4, sets parameters where it needs
 * to, and pushes buffers through in blocks of 512 before checking the output, the state of a line
 * or the layout. The fake clock testNow is shared and not reset between tests, so its steps matter
 * and its value does not. The last test runs audio on a second thread while the message thread
 * moves parameters and paints.
 */
#include "effects/modulation/Delay.h"
#include "effects/modulation/DelayUI.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using DelayProcessorTest = gktest::DynamicsFixture;
    using DelayUITest = gktest::DynamicsFixture;
    using P = DelayProcessor;

    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // A clock the tests move: 10 ms a block unless a test jumps it.
    std::atomic<juce::int64> testNow { 0 };
    juce::int64 testClock() { return testNow += 10; }

    // The position goes into the shared play head before the host is built, so the first block
    // already sees a bar of 2 s. The clock is replaced before any block runs, which keeps the real
    // time a test takes out of the gap check.
    std::unique_ptr<gktest::ProcessorTestHost> makeDelay (MySharedData& shared)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, 0.0, true));
        auto host = gktest::DynamicsFixture::makeNested<P> (rate, block);
        host->as<P>().setClock (testClock);
        return host;
    }

    // Returns void because gtest's ASSERT macros need it; a failed one leaves only this helper and
    // the calling test carries on. Notices are settled here so that the next run does not start
    // with a change still pending.
    void setReal (P& d, int index, float value)
    {
        d.getControlParameter (index)->setParamValue (value);
        ASSERT_TRUE (gktest::settleNotices());
    }

    juce::AudioBuffer<float> impulse (int numSamples)
    {
        // The constructor leaves the samples uninitialised, so the clear must come before the two
        // ones are set.
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        return b;
    }
} // namespace

TEST_F (DelayProcessorTest, TimesFollowTheTempoAndTheMetre)
{
    // A "meas" value is a share of a bar of numerator x 60 / tempo seconds: the second row gives 3
    // x 60 / 90 = 2 s. "Hz" gives a period: 1000 / 4 = 250 ms.
    const struct { double v; const char* units; double tempo; int numerator; double ms; } rows[] = {
        { 0.5, "meas", 120.0, 4, 1000.0 },   // half a 4/4 bar at 120 BPM
        { 1.0, "meas", 90.0, 3, 2000.0 },    // a 3/4 bar at 90 BPM
        { 1.0, "meas", 120.0, 0, 2000.0 },   // no metre counts four beats
        { 1.0, "meas", 0.0, 4, 2000.0 },     // a tempo of 0 counts 120
        { 4.0, "Hz", 120.0, 4, 250.0 },
        { 0.0, "Hz", 120.0, 4, 0.0 },        // no period, not a division by zero
        { 0.3, "sec", 120.0, 4, 300.0 },
        { 42.0, "ms", 120.0, 4, 42.0 },
    };

    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ (P::millisecondsOf (row.v, row.units, row.tempo, row.numerator), row.ms) << row.v << " " << row.units;

    auto host = makeDelay (*shared);
    run (*host, impulse (block), block);
    // Half of the 2 s bar is 1 s, which is 48000 samples at this rate.
    EXPECT_DOUBLE_EQ (host->as<P>().getLine (0).delaySamples, 48000.0); // "Time 1" 0.5 at 48 kHz

    const struct { float p; float left, right; } pans[] = { { 0.0f, 0.0f, -24.0f }, { 0.5f, -3.0f, -3.0f }, { 1.0f, -24.0f, 0.0f } };

    for (const auto& row : pans)
    {
        const auto g = P::panGains (row.p);
        // A gain of zero would make log10 minus infinity, so the floor turns it into -180 dB and
        // the check fails with a readable number.
        EXPECT_NEAR (20.0f * std::log10 (juce::jmax (1.0e-9f, g.first)), row.left, 1.0e-3f) << row.p;
        EXPECT_NEAR (20.0f * std::log10 (juce::jmax (1.0e-9f, g.second)), row.right, 1.0e-3f) << row.p;
    }
}

TEST_F (DelayProcessorTest, AnImpulseComesBackFilteredAfterTimeAndOffsetAndThenEveryTime)
{
    auto host = makeDelay (*shared);
    auto& d = host->as<P>();
    const int line1 = P::lineBase, line2 = P::lineBase + P::perLine;
    // The bar is 2 s, so a sixteenth is 125 ms. The first echo is due at 6000 + 3000 = 9000
    // samples and the next 6000 later, because the offset counts once and not in each repeat.
    setReal (d, line1 + P::timeOffset, 1.0f / 16.0f);     // 125 ms: 6000 samples
    setReal (d, line1 + P::offsetOffset, 1.0f / 32.0f);   // 3000 samples
    setReal (d, line1 + P::feedbackOffset, 50.0f);
    setReal (d, line1 + P::gainOffset, 0.0f);
    setReal (d, line2 + P::gainOffset, -80.0f);
    setReal (d, P::dryIndex, -80.0f);
    setReal (d, line1 + P::lfoAmountOffset, 0.0f); // the filter holds still
    run (*host, silence (2, 4096), block); // settles the times, the ramps and the filter's glide

    // the line filter's own impulse response, from a twin with the same settings
    auto made = std::make_unique<AutoFilterProcessor>();
    // The reference stays good after made is moved into twinHost below: the move hands over the
    // pointer, not the object.
    auto& twin = *made;
    twin.loadsDefaultPreset = false;
    twin.enabledParam.setParamValue (1.0f);
    twin.createFilter (4, 0);
    twin.getControlParameter (AutoFilterProcessor::freqIndex)->setParamValue (3000.0f);
    // The resonance is read from the delay's own line filter, so the twin still matches if that
    // default changes.
    twin.getControlParameter (AutoFilterProcessor::resIndex)->setParamValue (
        AudioNode::realValueOf (*d.getLine (0).lineFilter.getControlParameter (AutoFilterProcessor::resIndex)));
    twin.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (0.0f);
    ASSERT_TRUE (gktest::settleNotices());
    gktest::ProcessorTestHost::Options nested;
    nested.topLevel = false;
    gktest::ProcessorTestHost twinHost (std::move (made), nested);
    twinHost.prepare (rate, block);
    // The twin gets the same 4096 silent samples as the delay, so its filter has settled too
    // before the impulse arrives.
    run (twinHost, silence (2, 4096), block);
    juce::AudioBuffer<float> h (2, 2048);
    h.clear();
    h.setSample (0, 0, 1.0f);
    h = run (twinHost, h, block);

    // 24000 samples leave room for the echoes at 9000 and 15000 with their 200 compared samples.
    const auto out = run (*host, impulse (24000), block);
    const float centre = P::panGains (0.5f).first;

    for (const int echo : { 0, 1 })
    {
        const int at = 9000 + 6000 * echo;
        // With a centre gain of about 0.708 the scale is about 1.416 for the first echo and half
        // that for the second. Both are compared with the same h, so a repeat is expected to be
        // quieter but not filtered a second time.
        const float scale = 2.0f * centre * (echo == 0 ? 1.0f : 0.5f);

        for (int k = 0; k < 200; ++k)
            ASSERT_NEAR (out.getSample (0, at + k), scale * h.getSample (0, k), 2.0e-3f) << "echo " << echo << " at " << k;

        // The sample just before an echo shows that it does not come early and, for the second,
        // that the first has died away.
        EXPECT_NEAR (out.getSample (0, at - 1), 0.0f, 1.0e-3f) << echo;
    }
}

TEST_F (DelayProcessorTest, ALongGapEmptiesTheLinesAndAQuietLineStandsStill)
{
    auto host = makeDelay (*shared);
    auto& d = host->as<P>();
    run (*host, impulse (block), block);

    // inaudible (g x w below 1e-5): nothing read, the write position stands
    setReal (d, P::lineBase + P::gainOffset, -80.0f);
    setReal (d, P::wetIndex, -80.0f);
    // Read after both gains are down, so any later movement comes from the four quiet blocks.
    const int standing = d.getLine (0).writePosition;
    run (*host, impulse (4 * block), block);
    EXPECT_EQ (d.getLine (0).writePosition, standing);

    // a pause of more than half a second: no stale echoes
    testNow += 600;
    run (*host, silence (2, block), block);
    EXPECT_EQ (d.getLine (0).delayBuffer.getMagnitude (0, d.getLine (0).delayBuffer.getNumSamples()), 0.0f);
}

TEST_F (DelayProcessorTest, ANonFiniteBlockIsSilencedAndTheLinesEmptied)
{
    auto host = makeDelay (*shared);
    run (*host, noise (2, 4 * block, 1, 0.5f), block);

    auto bad = noise (2, block, 2, 0.5f);
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    const auto out = run (*host, bad, block);
    // One NaN in one channel silences the whole block in both channels, including the ten good
    // samples before it.
    EXPECT_EQ (out.getMagnitude (0, block), 0.0f);
    EXPECT_EQ (host->as<P>().getLine (1).delayBuffer.getMagnitude (0, host->as<P>().getLine (1).delayBuffer.getNumSamples()), 0.0f);
}

TEST_F (DelayProcessorTest, AnOlderSceneKeepsItsWetShareAndItsFilters)
{
    auto host = makeDelay (*shared);
    auto& d = host->as<P>();
    juce::ValueTree scene ("scene");
    scene.getOrCreateChildWithName ("Mix", nullptr).setProperty ("value", 50.0, nullptr);
    // A ValueTree is a handle to shared data, so the "wet" child that loading adds shows up in
    // this same scene. getValue is the 0 to 1 position, while the scene stores the real value.
    d.loadScene (scene);
    EXPECT_FLOAT_EQ (d.getControlParameter (P::wetIndex)->getValue(), 0.5f);
    EXPECT_FLOAT_EQ ((float) scene.getChildWithName ("wet").getProperty ("value"), AudioNode::realValueOf (*d.getControlParameter (P::wetIndex)));

    scene.getChildWithName ("Mix").setProperty ("value", 250.0, nullptr); // out of range: clamped
    // The scene now holds both "Mix" and the "wet" written by the first load, and "Mix" still
    // decides the result.
    d.loadScene (scene);
    EXPECT_FLOAT_EQ (d.getControlParameter (P::wetIndex)->getValue(), 1.0f);
}

//==============================================================================
TEST_F (DelayUITest, LaysOutBothLinesAroundTheirChartsAndTheLevelsAtTheRight)
{
    auto host = makeDelay (*shared);
    auto& d = host->as<P>();
    // A quarter of a second of noise is played before the panel is made; the cast applies to rate
    // before the division, giving 12000 samples.
    run (*host, noise (2, (int) rate / 4, 3, 0.3f), block);

    std::unique_ptr<juce::Component> panel (d.createNativeUI());
    auto* ui = dynamic_cast<DelayUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 550, 250));
    EXPECT_EQ (ui->getChart (0)->getBounds(), juce::Rectangle<int> (0, 40, 250, 170));
    EXPECT_EQ (ui->getChart (1)->getBounds(), juce::Rectangle<int> (250, 40, 250, 170));
    EXPECT_EQ (ui->getSlider (P::dryIndex)->getBounds(), juce::Rectangle<int> (505, 31, 20, 187));
    EXPECT_EQ (ui->getSlider (P::wetIndex)->getBounds(), juce::Rectangle<int> (525, 31, 20, 187));
    EXPECT_EQ (ui->getSlider (P::lineBase + P::perLine + P::timeOffset)->getBounds(), juce::Rectangle<int> (375, 20, 125, 20));
    EXPECT_FALSE (ui->getSlider (P::enabledIndex)->isVisible());
    EXPECT_FALSE (ui->getSlider (P::lineBase + P::offsetOffset)->isVisible());

    // 120 / 8 = 15. At the full height of 250 an eighth would be 31, yet the Time row checked
    // above is 20 high.
    ui->setSize (550, 120); // rows shrink to an eighth of the height
    EXPECT_EQ (ui->getSlider (P::lineBase)->getHeight(), 15);
    ui->setSize (550, 250);

    gktest::EditorOnDesktop shown (*ui);
    // The picture is not compared with anything; the check is that the file was written.
    EXPECT_TRUE (gktest::saveArtefact (shown.snapshot(), "DelayUI.png").existsAsFile());
}

// "Time" and "Offset" moves and the panel's paints from the message thread while the audio
// thread runs the delay: under ThreadSanitizer this shows any state they share unguarded.
TEST_F (DelayUITest, TimeMovesAndPaintsMeetTheRunningAudioThread)
{
    auto host = makeDelay (*shared);
    auto& d = host->as<P>();
    // Declared after host and so destroyed before it, since the panel refers to the processor.
    DelayUI ui (d);
    juce::Image image (juce::Image::ARGB, 550, 250, true);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        const auto in = noise (2, block, 9, 0.4f);

        for (int k = 0; k < 300; ++k)
        {
            // A fresh copy for each pass keeps all 300 blocks starting from the same noise.
            auto b = in;
            host->process (b);
        }

        done = true;
    });

    for (int k = 0; ! done.load(); ++k)
    {
        // The cycles of 7 and 5 steps share no factor, so the pair of values repeats only after 35
        // passes.
        d.getControlParameter (P::lineBase + P::timeOffset)->updateValue ((float) (k % 7) / 7.0f);
        d.getControlParameter (P::lineBase + P::perLine + P::offsetOffset)->updateValue ((float) (k % 5) / 5.0f);
        juce::Graphics g (image);
        // Painting straight into the image makes a paint happen on each pass, without waiting for
        // a repaint message.
        ui.paintEntireComponent (g, false);
        gktest::pumpFor (1);   // notices and timers run between the moves; no check waits on it
    }

    // The join must come before delaySamples is read, so that the audio thread has finished with
    // it.
    audio.join();
    EXPECT_GT (d.getLine (0).delaySamples, 0.0);
}
