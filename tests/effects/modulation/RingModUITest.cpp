/*
 * Checks the ring modulator's panel and its circle scope against a real processor: layout, stage
 * switches, mouse pad, random walks and drawing. Values reach the scope through the processor's
 * scope queue, filled either by running blocks through a host or by writing to it directly. A
 * snapshot then paints a frame, which drains the queue into a trace, and the tests read back the
 * point count and the scope's image. Clicks and change messages are delivered later, so those
 * tests pump the message queue before they read any state.
 */
#include "effects/modulation/CircleScope.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/RingModUI.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include "support/DynamicsFixture.h"
#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using RingModUITest = gktest::DynamicsFixture;
    using CircleScopeTest = gktest::DynamicsFixture;
    using P = RingModProcessor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;

    // Hands the caller a panel of the concrete type. The cast is checked before ownership is
    // released, so a component of another type is still deleted by its first pointer and the
    // caller gets null, which the tests assert against.
    std::unique_ptr<RingModUI> makePanel (P& p)
    {
        std::unique_ptr<juce::Component> panel (p.createNativeUI());
        auto* ui = dynamic_cast<RingModUI*> (panel.get());

        if (ui == nullptr)
            return {};

        panel.release();
        return std::unique_ptr<RingModUI> (ui);
    }

    // The position counts quarter notes: at 4/4 a bar is 4.0 long, so 4.9 lies in the first beat
    // of the second bar.
    void playAt (MySharedData& shared, double ppq, bool playing = true)
    {
        shared.playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 4, 4, ppq, playing));
    }

    // Counts a pixel as soon as its alpha is above zero, so a nearly faded trail weighs as much as
    // a fresh line.
    int countOpaquePixels (const juce::Image& image)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    }
} // namespace

//==============================================================================
TEST_F (RingModUITest, LaysOutTheScopeTheCarrierColumnAndTheStagesAtItsDefaultSize)
{
    playAt (*shared, 0.0);
    auto host = makeNested<P> (rate, block);
    auto& r = host->as<P>();
    auto ui = makePanel (r);
    ASSERT_NE (ui, nullptr);
    // Nothing here has sized the panel yet, so this is the size it gives itself.
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 620, 400));

    // Empty bounds mark a parameter whose slider stays hidden. The rest tile the panel: 13 + 413 +
    // 194 = 620 across, and a stage's knobs go down from 172 in steps of 76 to end at 400.
    const struct { int index; juce::Rectangle<int> bounds; } sliders[] = {
        { P::enabledIndex, {} }, { P::mixIndex, { 0, 0, 13, 387 } }, { P::freqIndex, { 13, 387, 413, 13 } },
        { P::skewIndex, { 426, 100, 97, 20 } }, { P::phaseIndex, { 523, 100, 97, 20 } },
        { P::toneIndex, { 426, 124, 97, 20 } }, { P::toneDepthIndex, { 523, 124, 97, 20 } },
        { P::flangerEnableIndex, {} }, { P::flangerMixIndex, { 430, 172, 63, 76 } },
        { P::flangerFreqIndex, { 430, 248, 63, 76 } }, { P::flangerFeedbackIndex, { 430, 324, 63, 76 } },
        { P::chorusEnableIndex, {} }, { P::chorusMixIndex, { 493, 172, 63, 76 } },
        { P::chorusFreqIndex, { 493, 248, 63, 76 } }, { P::chorusDepthIndex, { 493, 324, 63, 76 } },
        { P::filterEnableIndex, {} }, { P::filterMixIndex, { 556, 172, 63, 76 } },
        { P::filterFreqIndex, { 556, 248, 63, 76 } }, { P::filterResIndex, { 556, 324, 63, 76 } },
    };

    for (const auto& row : sliders)
    {
        const bool isSwitch = row.bounds.isEmpty();
        EXPECT_EQ (ui->getSlider (row.index)->isVisible(), ! isSwitch) << row.index;

        if (! isSwitch)
        {
            EXPECT_EQ (ui->getSlider (row.index)->getBounds(), row.bounds) << row.index;
        }

        EXPECT_EQ (ui->getSlider (row.index)->getMidiParam(), r.getControlParameter (row.index)) << row.index;
        // This compares indices, so it depends on the order of the parameters: one inserted before
        // the flanger's mix is expected not to keep its knob.
        EXPECT_EQ (ui->getSlider (row.index)->keepKnob, row.index >= P::flangerMixIndex) << row.index;
    }

    EXPECT_EQ (ui->getScope().getBounds(), juce::Rectangle<int> (13, 0, 413, 387));
    EXPECT_EQ (ui->getGraph().getBounds(), juce::Rectangle<int> (426, 0, 194, 100));
    EXPECT_EQ (ui->getGraph().rateParam, r.getControlParameter (P::freqIndex));
    EXPECT_EQ (ui->getGraph().depthParam, r.getControlParameter (P::mixIndex));

    const struct { P::Stage stage; const char* text; juce::Colour colour; int x; const char* knobs[3]; } stages[] = {
        { P::flangerStage, "Flanger", juce::Colours::darkred, 430, { "Mix", "Freq", "Feedback" } },
        { P::chorusStage, "Chorus", juce::Colours::darkgreen, 493, { "Mix", "Freq", "Depth" } },
        { P::filterStage, "Filter", juce::Colours::darkblue, 556, { "Mix", "Freq", "Res" } },
    };

    for (const auto& row : stages)
    {
        auto& b = ui->getStageButton (row.stage);
        EXPECT_EQ (b.getButtonText(), row.text);
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (row.x, 152, 63, 20)) << row.text;
        EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId), row.colour) << row.text;
        EXPECT_EQ (b.findColour (raisedColourId), row.colour) << row.text;
        EXPECT_TRUE (b.getClickingTogglesState());

        // A stage's three knobs must follow its enable parameter directly, at +1, +2 and +3. The
        // sliders carry short names, without the stage's name that the parameters have.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (ui->getSlider (P::enableIndexOf (row.stage) + 1 + k)->getName(), row.knobs[k]) << row.text << k;
    }

    // shown and fed, with the carrier at a quarter measure so the trace turns
    r.getControlParameter (P::freqIndex)->setParamValue (0.25f);
    r.getControlParameter (P::filterEnableIndex)->setParamValue (1.0f);
    // A fixed seed makes the scope's random walks repeat from run to run.
    ui->getScope().getRandom().setSeed (28);
    ui->getScope().stopTimer(); // its frames are painted here, one per fed run
    gktest::EditorOnDesktop shown (*ui);
    juce::Image frame;

    // Each round runs 2048 samples, and every sixteenth reaches the scope: 128 values, well above
    // the ten a trace needs.
    for (int k = 0; k < 4; ++k)
    {
        run (*host, noise (2, 4 * block, k, 0.6f), block);
        frame = shown.snapshot();
    }

    // A lower limit only, read from the scope's own image rather than from the snapshot of the
    // whole panel.
    EXPECT_GT (countOpaquePixels (ui->getScope().getImage()), 500);
    EXPECT_TRUE (gktest::saveArtefact (frame, "RingModUI.png").existsAsFile());
}

TEST_F (RingModUITest, AStageButtonSwitchesItsStageAndGreysItsKnobsAndFollowsTheHost)
{
    P r;
    auto ui = makePanel (r);
    ASSERT_NE (ui, nullptr);

    // Counting the knobs instead of testing one shows a stage that is only partly greyed: the
    // answer has to be 0 or 3.
    const auto knobsEnabled = [&ui] (P::Stage stage)
    {
        int enabled = 0;

        for (int k = 1; k <= 3; ++k)
            enabled += ui->getSlider (P::enableIndexOf (stage) + k)->isEnabled() ? 1 : 0;

        return enabled;
    };

    for (const auto stage : { P::flangerStage, P::chorusStage, P::filterStage })
    {
        SCOPED_TRACE (stage);
        auto& enabled = r.getStage (stage).enabledParam;
        auto& button = ui->getStageButton (stage);
        ASSERT_FALSE (button.getToggleState());
        ASSERT_EQ (knobsEnabled (stage), 0);

        // triggerClick only posts the click, so the button and the parameter still hold their old
        // state until the messages have been pumped.
        button.triggerClick();
        ASSERT_TRUE (gktest::settleNotices());
        EXPECT_TRUE (button.getToggleState());
        EXPECT_EQ (enabled.param->getValue(), 1.0f);
        EXPECT_EQ (knobsEnabled (stage), 3);

        // the host switches it off again: the panel follows at the next change message
        r.getControlParameter (P::enableIndexOf (stage))->setValue (0.0f);
        r.sendChangeMessage();
        // Change messages are asynchronous too; without this wait the button would still show the
        // stage as on.
        ASSERT_TRUE (gktest::settleNotices());
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (enabled.param->getValue(), 0.0f);
        EXPECT_EQ (knobsEnabled (stage), 0);
    }
}

//==============================================================================
TEST_F (CircleScopeTest, ThePadSetsFreqAcrossAndMixUpwardsClampedToItsEdges)
{
    P r;
    auto* freq = r.getControlParameter (P::freqIndex);
    auto* mix = r.getControlParameter (P::mixIndex);
    CircleScope scope (freq, mix, &r);
    // At 200 x 100 the expected values are easy to read off: freq is x / 200 and mix is 1 - y /
    // 100, so the point (150, 75) means 0.75 and 0.25.
    scope.setSize (200, 100);

    // The press alone already sets both values, and it opens a gesture on each parameter that
    // stays open through all the drags below.
    scope.mouseDown (gktest::mouseAt (scope, { 0.0f, 0.0f }));
    EXPECT_TRUE (freq->param->isGestureOpen());
    EXPECT_TRUE (mix->param->isGestureOpen());
    EXPECT_FLOAT_EQ (freq->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (mix->getValue(), 1.0f);

    scope.mouseDrag (gktest::mouseAt (scope, { 150.0f, 75.0f }, { 0.0f, 0.0f }));
    const float dragged = freq->getValue(); // 3/4 of the way, snapped to the measures' grid
    // Writing 0.75 straight to the parameter gives its own snapped value, so the drag can be
    // compared exactly without spelling out the grid here.
    freq->updateValue (0.75f, false);
    EXPECT_EQ (dragged, freq->getValue());
    EXPECT_NEAR (mix->getValue(), 0.25f, 1.0e-6f);

    // Unclamped, this point would give 1.3 across and 1.4 upwards.
    scope.mouseDrag (gktest::mouseAt (scope, { 260.0f, -40.0f }, { 0.0f, 0.0f }));
    EXPECT_FLOAT_EQ (freq->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (mix->getValue(), 1.0f);

    // The opposite corner: -0.15 across and -0.4 upwards, both held at 0.
    scope.mouseDrag (gktest::mouseAt (scope, { -30.0f, 140.0f }, { 0.0f, 0.0f }));
    EXPECT_FLOAT_EQ (freq->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (mix->getValue(), 0.0f);

    // Letting go outside the pad must still close both gestures.
    scope.mouseUp (gktest::mouseAt (scope, { -30.0f, 140.0f }, { 0.0f, 0.0f }));
    EXPECT_FALSE (freq->param->isGestureOpen());
    EXPECT_FALSE (mix->param->isGestureOpen());

    // without parameters it is no pad
    CircleScope display (nullptr, nullptr, &r);
    display.setSize (200, 100);
    // No value is checked here: the press and release only have to get through with null
    // parameters.
    display.mouseDown (gktest::mouseAt (display, { 10.0f, 10.0f }));
    display.mouseUp (gktest::mouseAt (display, { 10.0f, 10.0f }));
}

TEST_F (CircleScopeTest, TheSlowWalksRestBetweenBarStartsWhilePlayingAndEveryWalkStaysInItsBounds)
{
    using Info = juce::AudioPlayHead::PositionInfo;

    // While playing with a meter, the walks move only in a bar's first beat: 4.9 is 0.9 into its
    // bar, 7.99 is 3.99 into it. The last two rows use 2.5, in the third beat, which would rest if
    // the transport played with a meter.
    const struct { double ppq; bool playing; bool withSignature; bool moves; } cases[] = {
        { 0.5, true, true, true },      // in the first beat of a bar
        { 4.9, true, true, true },      // the next bar's first beat
        { 1.0, true, true, false },     // the second beat
        { 7.99, true, true, false },    // the fourth beat
        { 2.5, false, true, true },     // stopped
        { 2.5, true, false, true },     // no meter
    };

    for (const auto& row : cases)
    {
        Info info = gktest::TestPlayHead::makePosition (120.0, 4, 4, row.ppq, row.playing);

        // The position is built with a 4/4 meter, so the row without one has to clear it.
        if (! row.withSignature)
            info.setTimeSignature ({});

        EXPECT_EQ (CircleScope::slowWalksMoveAt (info), row.moves) << row.ppq << " " << row.playing;
    }

    CircleScope::Walks walks;
    juce::Random random (7);

    for (int frame = 0; frame < 2000; ++frame)
    {
        // The middle argument alternates between 1 and 0, so the bounds must hold under both. They
        // are checked after each step, since a walk could leave them and come back before the end.
        CircleScope::stepSlowWalks (walks, frame % 2 == 0 ? 1.0f : 0.0f, random);
        CircleScope::stepAngle (walks, random);

        ASSERT_TRUE (walks.fade >= 0.6f && walks.fade <= 0.9f) << frame;
        ASSERT_TRUE (walks.hueDrift >= -0.025f && walks.hueDrift <= 0.025f) << frame;
        ASSERT_TRUE (walks.saturation >= 0.0f && walks.saturation <= 1.0f) << frame;
        ASSERT_TRUE (walks.zoom >= -0.02f && walks.zoom <= 0.1f) << frame;
        ASSERT_TRUE (walks.spin >= -0.04f && walks.spin <= 0.04f) << frame;
        ASSERT_LE (std::abs (walks.angleStep), 0.005f) << frame;
    }

    // the first frame pulls the starting angle step into its bounds
    CircleScope::Walks fresh;
    CircleScope::stepAngle (fresh, random);
    EXPECT_FLOAT_EQ (fresh.angleStep, 0.005f);

    // a step that comes within 0.0001 of standing still turns round, ten times as large
    CircleScope::Walks still;
    still.angleStep = -0.0005f;
    juce::Random fixed (1);
    // A second generator with the same seed foretells the number stepAngle will draw. This holds
    // only while its first draw is a single nextFloat.
    const float r = juce::Random (1).nextFloat();
    CircleScope::stepAngle (still, fixed);
    // The start and the fixed part cancel out, leaving -0.001 * r. With r = 0.05 that is -0.00005,
    // close enough to zero to become +0.0005; with r = 0.5 it is -0.0005 and stays.
    const float plain = -0.0005f + 0.0005f - 0.001f * r;
    EXPECT_FLOAT_EQ (still.angleStep, std::abs (plain) <= 0.0001f ? -10.0f * plain : plain);
}

TEST_F (CircleScopeTest, AFrameTracesOnlyFromTenValuesWithAtMostAboutOneHundredFiftyPointsAndTheTrailsFade)
{
    P r;
    CircleScope scope (r.getControlParameter (P::freqIndex), r.getControlParameter (P::mixIndex), &r);
    scope.setSize (300, 300);
    scope.getRandom().setSeed (3);
    gktest::EditorOnDesktop shown (scope);
    // With the timer stopped, the snapshots paint the frames, so the point count read after one
    // belongs to the values just written.
    scope.stopTimer();

    const auto frameWith = [&] (int numValues)
    {
        for (int i = 0; i < numValues; ++i)
        {
            const float v = 0.8f * (float) std::sin (0.05 * i);
            r.scopeQueue.write (&v, 1);
        }

        shown.snapshot();
        return scope.getLastTracePoints();
    };

    EXPECT_EQ (frameWith (9), 0);
    EXPECT_EQ (r.scopeQueue.getNumReady(), 0); // read anyway
    // Were the nine values above still queued, this frame would trace 19 points.
    EXPECT_EQ (frameWith (10), 10);
    // 511 is the most the queue holds. The stride of about 3.41 is not whole, so the count may be
    // off by one; 300 values give a stride of exactly 2 and exactly 150 points.
    EXPECT_NEAR (frameWith (511), 150, 1);  // every 511 / 150-th value
    EXPECT_EQ (frameWith (300), 150);

    // Something must be visible before the fading is tested, as an empty image would give the same
    // alpha sum every time.
    const int drawn = countOpaquePixels (scope.getImage());
    EXPECT_GT (drawn, 100);

    // no new values: no new trace, while the trails go on fading and moving
    const auto alphaSum = [&scope]
    {
        // Every second pixel in both directions is enough, since the sums are only compared with
        // each other.
        double sum = 0.0;

        for (int y = 0; y < CircleScope::imageSize; y += 2)
            for (int x = 0; x < CircleScope::imageSize; x += 2)
                sum += scope.getImage().getPixelAt (x, y).getFloatAlpha();

        return sum;
    };

    double previous = alphaSum();

    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ (frameWith (0), 0);
        const double now = alphaSum();
        // Tested for a change, not for a fall: the trails also move, which can bring brighter
        // pixels onto the sampled grid.
        EXPECT_NE (now, previous) << frame;
        previous = now;
    }

}

TEST_F (CircleScopeTest, ASmallScopeDrawsOnlyItsFrameAndATinyComponentNone)
{
    P r;

    // A scope below 20 x 20: just the one-pixel frame, nothing inside it.
    CircleScope scope (r.getControlParameter (P::freqIndex), r.getControlParameter (P::mixIndex), &r);
    // 19 is the largest whole size below the limit.
    scope.setSize (19, 19);
    // A snapshot of an opaque component has no alpha channel, so the transparent centre checked
    // below could not be seen.
    scope.setOpaque (false);
    gktest::EditorOnDesktop shown (scope);
    const float v = 0.5f;

    // A hundred values would be plenty for a trace, so only the size can be what prevents it.
    for (int i = 0; i < 100; ++i)
        r.scopeQueue.write (&v, 1);

    const auto small = scope.createComponentSnapshot (scope.getLocalBounds(), false);
    EXPECT_EQ (scope.getLastTracePoints(), 0);
    // Unlike a frame with too few values, one that is too small leaves the queue unread.
    EXPECT_EQ (r.scopeQueue.getNumReady(), 100);
    EXPECT_GT (small.getPixelAt (0, 9).getAlpha(), 0);
    EXPECT_EQ (small.getPixelAt (9, 9).getAlpha(), 0);

    // paintBorder leaves a component under 8 x 8 alone
    for (const int size : { 7, 8 })
    {
        juce::Component c;
        c.setSize (size, size);
        c.setColour (raisedColourId, juce::Colours::grey);
        // The image starts out cleared, so any visible pixel comes from paintBorder.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        paintBorder (g, &c);
        // The two sizes sit on either side of the limit: 7 must stay blank and 8 must show a
        // border.
        EXPECT_EQ (countOpaquePixels (image) > 0, size == 8) << size;
    }
}
