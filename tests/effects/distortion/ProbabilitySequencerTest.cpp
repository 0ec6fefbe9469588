/*
 * Checks a sequencer that keeps one chance for each of 16 steps and rolls a random draw against
 * it, and the view that edits and draws those chances. The sequencer tests seed its generator or
 * use chances of 0 and 1, so their results repeat exactly. The view tests send mouse events or
 * painting to the component and read the outcome back from the sequencer or from pixels. They
 * share a fixture, because the transport line follows the position set in the shared data.
 */
#include "effects/distortion/ChanceSequenceUI.h"
#include "effects/distortion/ProbabilitySequencer.h"

#include "support/EditorSnapshot.h"
#include "support/MouseEvents.h"
#include "support/ProcessorTestHost.h"
#include "support/TempUserRoot.h"
#include "core/MySharedData.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

TEST (ProbabilitySequencer, AQuarterChanceFiresAboutOneTimeInFour)
{
    ProbabilitySequencer s;
    s.setRandomSeed (29);

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        s.setProbability (i, 0.25f);

    int fired = 0;

    for (int call = 0; call < 10000; ++call)
        fired += s.rollStep (call) ? 1 : 0;

    // Binomial: 2500 expected, standard deviation 43.3; five of them either side.
    EXPECT_NEAR (fired, 2500, 217);
}

// A second generator with the same seed mirrors the sequencer draw for draw. One draw too many or
// too few, even on a step that cannot fire, would shift the two streams apart and make later calls
// disagree.
TEST (ProbabilitySequencer, TakesOneDrawPerCallAndFiresOnlyAboveIt)
{
    ProbabilitySequencer s;
    s.setRandomSeed (7);
    juce::Random reference (7);

    const float chances[] = { 0.0f, 1.0f, 0.5f, 0.1f, 0.9f };

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        s.setProbability (i, chances[i % 5]);

    int current = -1;

    for (int call = 0; call < 2000; ++call)
    {
        // Runs over -8 to 31; 7 and 40 share no factor, so 40 calls in a row visit each value
        // once. C++ keeps the sign in %, so -8 stays -8 and gets chance 0, while 17 becomes index
        // 1 with chance 1.
        const int step = (call * 7) % 40 - 8;                      // negative steps and steps past 15 too
        const int index = step % ProbabilitySequencer::numSteps;
        const float p = index < 0 ? 0.0f : chances[index % 5];
        // The comparison is strict and nextFloat stays below 1, so chance 0 cannot fire and chance
        // 1 must.
        const bool expected = p > reference.nextFloat();

        ASSERT_EQ (s.rollStep (step), expected) << call;

        if (expected)
            current = index;

        ASSERT_EQ (s.getCurrentStep(), current) << call;           // changes only when a step fires
    }
}

TEST (ProbabilitySequencer, CertainChancesAndNegativeSteps)
{
    ProbabilitySequencer s;

    for (int call = 0; call < 200; ++call)
        EXPECT_FALSE (s.rollStep (call)) << "a new sequencer never fires";

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        s.setProbability (i, 1.0f);

    for (int call = 0; call < 200; ++call)
        EXPECT_TRUE (s.rollStep (call));

    EXPECT_EQ (s.getCurrentStep(), 199 % 16);

    // The chances are all 1 here, so only the sign can hold these back: -17 % 16 is -1, not 15.
    for (const int negative : { -1, -4, -15, -17 })
        EXPECT_FALSE (s.rollStep (negative));

    s.resetCurrentStep();
    EXPECT_EQ (s.getCurrentStep(), -1);
}

TEST (ProbabilitySequencer, SceneRoundTripsAndBadValuesAreBroughtIntoRange)
{
    ProbabilitySequencer a, b;

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        a.setProbability (i, (float) i / 15.0f);

    juce::ValueTree scene ("scene");
    a.saveScene (scene);
    EXPECT_TRUE (scene.getProperty ("prob0").isDouble());
    EXPECT_TRUE (scene.hasProperty ("prob15"));

    b.loadScene (scene);

    // A float widened to double and narrowed again is unchanged, so exact equality is fair.
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        EXPECT_EQ (b.getProbability (i), a.getProbability (i)) << i;

    // absent, out of range, not a number
    juce::ValueTree damaged ("scene");
    damaged.setProperty ("prob1", 1.7, nullptr);
    damaged.setProperty ("prob2", -0.5, nullptr);
    damaged.setProperty ("prob3", "garbage", nullptr);
    damaged.setProperty ("prob4", std::numeric_limits<double>::quiet_NaN(), nullptr);
    damaged.setProperty ("prob5", 0.25, nullptr);
    // b still holds the first scene, with 0.4 at step 6 and 1 at step 15. The zeros expected there
    // show that an absent property resets its step instead of leaving the old chance.
    b.loadScene (damaged);

    const float expected[] = { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (b.getProbability (i), expected[i]) << i;

    EXPECT_EQ (b.getProbability (15), 0.0f);
}

//==============================================================================
namespace
{
    class ChanceSequenceUITest : public ::testing::Test
    {
    protected:
        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
    };
} // namespace

using ChanceSequenceUI_ = ChanceSequenceUITest;

TEST_F (ChanceSequenceUI_, DrawsTheChanceUnderThePointer)
{
    ProbabilitySequencer s;
    ChanceSequenceUI view (&s);
    view.setSize (160, 100);

    struct Case { float x, y; int step; float chance; };

    // At 160 by 100 a step is 10 px wide and the chance is 1 - y / 100, so x 9, y 75 means step 0
    // at 0.25.
    const Case cases[] = {
        { 160.0f, 0.0f, 15, 1.0f },     // the right edge is still step 15
        { 0.0f, 100.0f, 0, 0.0f },
        { 80.0f, 50.0f, 8, 0.5f },
        { 9.0f, 75.0f, 0, 0.25f },
        { 10.0f, -20.0f, 1, 1.0f },     // above the view
        { 30.0f, 150.0f, 3, 0.0f },     // below it
    };

    for (const auto& c : cases)
    {
        // 0.7 is none of the expected chances, so a press that changed nothing would fail.
        s.setProbability (c.step, 0.7f);
        view.mouseDown (gktest::mouseAt (view, { c.x, c.y }));
        EXPECT_FLOAT_EQ (s.getProbability (c.step), c.chance) << c.x << ", " << c.y;
    }

    s.setProbability (15, 0.3f);
    s.setProbability (0, 0.3f);
    view.mouseDrag (gktest::mouseAt (view, { 161.0f, 10.0f }, { 80.0f, 50.0f }));
    view.mouseDrag (gktest::mouseAt (view, { -1.0f, 10.0f }, { 80.0f, 50.0f }));
    EXPECT_EQ (s.getProbability (15), 0.3f) << "right of the view changes nothing";
    EXPECT_EQ (s.getProbability (0), 0.3f) << "left of the view changes nothing";
}

TEST_F (ChanceSequenceUI_, PaintsBarsBandsAndTheTransportLine)
{
    ProbabilitySequencer s;

    // 5 and 16 share no factor, so each height from 0 to 15 fifteenths appears once, in scattered
    // order. Step 5 gets 9/15 and is raised to 1 below, which makes its roll certain whatever the
    // seed.
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        s.setProbability (i, (float) ((i * 5) % 16) / 15.0f);

    s.setProbability (5, 1.0f);
    s.setRandomSeed (1);
    ASSERT_TRUE (s.rollStep (5));           // step 5 current: the accent bar

    shared->playHead.setPosition (gktest::TestPlayHead::makePosition (120.0, 3, 4, 1.5, true));

    ChanceSequenceUI view (&s);
    view.setSize (400, 120);
    gktest::EditorOnDesktop shown (view);
    const auto image = shown.snapshot();
    EXPECT_TRUE (gktest::saveArtefact (image, "ChanceSequenceUI.png").existsAsFile());

    // the line sits at frac (1.5 / 3) = half the width, in the accent colour
    const auto accent = view.findColour (accentColourId);
    // A strip one pixel wide and 100 high. The accent bar of step 5 covers x 125 to 150, so it
    // cannot be counted as the line.
    EXPECT_GT (gktest::countNear (image, { 200, 10, 1, 100 }, accent, 24), 60);

    ChanceSequenceUI narrow (&s);
    narrow.setSize (79, 60);
    // Starts out transparent, so a pixel with any alpha was painted.
    juce::Image blank (juce::Image::ARGB, 79, 60, true);
    {
        juce::Graphics g (blank);
        narrow.paint (g);
    }
    const juce::Image::BitmapData pixels (blank, juce::Image::BitmapData::readOnly);
    int painted = 0;

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 79; ++x)
            painted += pixels.getPixelColour (x, y).getAlpha() != 0 ? 1 : 0;

    EXPECT_EQ (painted, 0) << "a view narrower than 80 px stays blank";
}
