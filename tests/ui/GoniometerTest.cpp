/*
 * Checks a stereo scope at two levels: first its static arithmetic for plot points, loudness,
 * drift and pad values, then live scopes that read two sample queues. The fixture parks the shared
 * play head on the second beat of a 4/4 bar, because the picture's motion changes on a bar's first
 * beat and would blur the comparisons. The trail test stops the scope's timer and ticks it by hand
 * after each feed, so the number of values waiting at a tick is known. The pad test sends mouse
 * events through a real desktop window.
 */
#include "core/LockFreeQueue.h"
#include "params/ParameterReferencer.h"
#include "support/ParamTestFixture.h"
#include "support/Artefacts.h"
#include "support/PeerMouse.h"
#include "ui/Goniometer.h"

using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    // An empty optional leaves that field unset, so the beat cases can tell a missing time
    // signature or position from a zero one.
    PositionInfo position (juce::Optional<int> numerator, juce::Optional<double> ppq)
    {
        PositionInfo p;
        p.setBpm (120.0);

        if (numerator.hasValue())
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });

        p.setPpqPosition (ppq);
        return p;
    }

    /** A scope over two queues, with the transport held on a beat that is not a bar's first so
        the motion stays put. */
    class Scope : public gktest::ParamTestFixture
    {
    protected:
        Scope()
        {
            shared->playHead.setPosition (position (4, 1.0));
        }

        ~Scope() override
        {
            // The play head is shared data, so it goes back to beat 0 for whatever runs next.
            shared->playHead.setPosition (position (4, 0.0));
        }

        // Writes one value to each queue in turn, which keeps both sides equally long. The index
        // starts at 0 again on each call.
        void feed (int n, std::function<float (int)> l, std::function<float (int)> r)
        {
            for (int i = 0; i < n; ++i)
            {
                const float a = l (i), b = r (i);
                left.write (&a, 1);
                right.write (&b, 1);
            }
        }

        LockFreeQueue left, right;
    };
} // namespace

//==============================================================================
TEST (ScopeArithmetic, SamplesPlotAroundTheCentreAtAQuarterOfTheSize)
{
    // A full-scale value moves the point by a quarter of the size: at 400 wide, 1 lands on 200 +
    // 100 = 300. Positive right values go down the picture. The 401 x 399 row pins how odd sizes
    // round to whole pixels.
    struct Case { float l, r; int w, h; juce::Point<int> p; };

    for (const auto c : { Case { 0, 0, 400, 400, { 200, 200 } }, Case { 1, 1, 400, 400, { 300, 300 } },
                          Case { -1, -1, 400, 400, { 100, 100 } }, Case { 1, -1, 400, 400, { 300, 100 } },
                          Case { 0.5f, -0.5f, 401, 399, { 250, 150 } } })
        EXPECT_EQ (Goniometer::plotPoint (c.l, c.r, c.w, c.h), c.p) << c.l << ", " << c.r;

    // The rows fit a decibel scale over the mean of the absolute levels: (0.1, 0.1) and (0.2, 0)
    // both average 0.1, which is -20 dB, and give 0.8. Opposite signs do not cancel, and the
    // result is held between 0 and 1.
    struct LoudCase { float l, r, q; };

    for (const auto c : { LoudCase { 0, 0, 0 }, LoudCase { 1, 1, 1 }, LoudCase { 1, -1, 1 }, LoudCase { 0.1f, 0.1f, 0.8f },
                          LoudCase { 0.2f, 0.0f, 0.8f }, LoudCase { 1.0e-6f, 0, 0 }, LoudCase { 4, 4, 1 } })
        EXPECT_NEAR (Goniometer::loudnessOf (c.l, c.r), c.q, 1.0e-5f) << c.l << ", " << c.r;
}

TEST (ScopeArithmetic, MotionWandersWithinItsLimitsOnTheFirstBeatOfABar)
{
    using Motion = Goniometer::Motion;
    // A random value of 0.5 leaves the motion as it is, 0 adds a full step (0.01 zoom, 0.01
    // rotation, 0.05 fade) and 1 subtracts one. The last two rows start at the limits and stay
    // there: zoom 0.95 to 1.5, rotation within 0.05 either way, fade 0.5 to 0.99.
    struct Case { Motion m; float r; Motion after; };

    for (const auto c : { Case { {}, 0.5f, { 1.05f, 0.0f, 0.75f } }, Case { {}, 0.0f, { 1.06f, 0.01f, 0.8f } },
                          Case { {}, 1.0f, { 1.04f, -0.01f, 0.7f } }, Case { { 1.5f, 0.05f, 0.99f }, 0.0f, { 1.5f, 0.05f, 0.99f } },
                          Case { { 0.95f, -0.05f, 0.5f }, 1.0f, { 0.95f, -0.05f, 0.5f } } })
    {
        const auto m = Goniometer::drift (c.m, c.r, c.r, c.r);
        EXPECT_NEAR (m.zoom, c.after.zoom, 1.0e-6f);
        EXPECT_NEAR (m.rotation, c.after.rotation, 1.0e-6f);
        EXPECT_NEAR (m.fade, c.after.fade, 1.0e-6f);
    }

    // The whole beat number modulo the numerator decides: 6.2 in 3/4 is beat 6, 6 % 3 = 0, so it
    // drifts, while 7 % 3 = 1 does not. A numerator of 0 must not reach that division.
    struct BeatCase { PositionInfo p; bool drifts; const char* what; };

    for (const auto& c : { BeatCase { position ({}, 5.0), true, "no time signature: always" },
                           BeatCase { position (4, 4.5), true, "the first beat of the second bar" },
                           BeatCase { position (4, 5.0), false, "its second beat" },
                           BeatCase { position (4, {}), true, "no position counts as beat 0" },
                           BeatCase { position (0, 3.0), true, "numerator 0" },
                           BeatCase { position (3, 6.2), true, "3/4, beat 6" },
                           BeatCase { position (3, 7.0), false, "3/4, beat 7" } })
        EXPECT_EQ (Goniometer::driftsAt (c.p), c.drifts) << c.what;
}

TEST (ScopeArithmetic, PadValuesFollowThePointerUpward)
{
    // Horizontally the value is x / 200, vertically 1 - y / 100, so the top edge is 1: (50, 75)
    // gives 0.25 and 0.25. Unclamped values may leave 0 to 1, as 250 / 200 = 1.25 does.
    struct Case { juce::Point<float> pos; bool clamped; juce::Point<float> v; };

    for (const auto c : { Case { { 0, 0 }, false, { 0, 1 } }, Case { { 200, 100 }, false, { 1, 0 } },
                          Case { { 50, 75 }, true, { 0.25f, 0.25f } }, Case { { 250, 50 }, false, { 1.25f, 0.5f } },
                          Case { { 250, 50 }, true, { 1.0f, 0.5f } }, Case { { -10, 120 }, true, { 0, 0 } } })
    {
        const auto v = Goniometer::padValuesAt (c.pos, 200, 100, c.clamped);
        EXPECT_NEAR (v.x, c.v.x, 1.0e-6f);
        EXPECT_NEAR (v.y, c.v.y, 1.0e-6f);
    }

    // The way back from values to pixels: 0.25 * 200 = 50 and (1 - 0.75) * 100 = 25.
    EXPECT_EQ (Goniometer::ringCentreFor (0.25f, 0.75f, 200, 100), juce::Point<float> (50.0f, 25.0f));
}

//==============================================================================
TEST_F (Scope, TooFewValuesOnlyRepaintAndAMonoSignalPlotsTheDiagonal)
{
    Goniometer scope (&left, &right);
    scope.stopTimer(); // ticked by hand
    const auto sine = [] (int i) { return 0.9f * std::sin ((float) i * 0.05f); };

    feed (200, sine, sine);
    scope.timerCallback();
    EXPECT_EQ (left.getNumReady(), 0) << "drained";

    const auto& image = scope.getTrailImage();
    int onDiagonal = 0;

    // A sine of 0.9 reaches 90 pixels either side of the centre at 200, so about 180 of these 200
    // diagonal pixels can be hit; 150 leaves room for gaps.
    for (int i = 100; i < 300; ++i)
        onDiagonal += image.getPixelAt (i, i).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (onDiagonal, 150) << "left = right lies on the top-left to bottom-right diagonal";
    EXPECT_EQ (image.getPixelAt (300, 100).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 300).getAlpha(), 0);
    EXPECT_GT (scope.getAverageLevel(), 0.0f);

    // A juce::Image shares its pixels when copied plainly, so without createCopy this picture
    // would change along with the scope's own.
    const auto before = image.createCopy();
    feed (19, sine, sine);
    scope.timerCallback();
    EXPECT_TRUE (gktest::sameImage (before, scope.getTrailImage())) << "19 values: no fade, no plot";
    EXPECT_EQ (left.getNumReady(), 19) << "they wait for the next tick";

    const auto motion = scope.getMotion();
    EXPECT_EQ (motion.zoom, 1.05f) << "no drift off the first beat";

    // One more value joins the 19 still waiting and reaches the minimum of 20.
    feed (1, sine, sine);
    scope.timerCallback();
    EXPECT_FALSE (gktest::sameImage (before, scope.getTrailImage())) << "20 values fade and plot";
}

TEST_F (Scope, PictureFollowsTheSizeFromOneHundredSquare)
{
    Goniometer scope (&left, &right);
    // A width of 99 is below the minimum, so the picture keeps its initial 400 x 400.
    scope.setSize (99, 300);
    EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    scope.setSize (100, 100);
    EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    scope.setSize (250, 180);
    EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 250, 180));
}

TEST_F (Scope, PadSetsItsParametersThroughTheWindowInsideOneGesture)
{
    // Declared before the scope, which holds their addresses, so they are destroyed after it.
    MidiParam x ("X", juce::NormalisableRange<float> (0.0f, 100.0f));
    MidiParam y ("Y", juce::NormalisableRange<float> (0.0f, 100.0f));
    // Starting in the middle makes a move to either edge show as a change.
    x.updateValue (0.5f, false);
    y.updateValue (0.5f, false);

    juce::Component window;
    window.setBounds (100, 100, 300, 300);
    Goniometer scope (&left, &right);
    window.addAndMakeVisible (scope);
    scope.setBounds (50, 50, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    gktest::PeerMouse mouse (window);

    // Without parameters the pad does nothing.
    mouse.press (scope, { 10, 10 });
    mouse.release (scope, { 10, 10 });

    scope.xParam = &x;
    scope.yParam = &y;
    mouse.press (scope, { 0, 0 });
    EXPECT_FLOAT_EQ (x.getValue(), 0.0f) << "the left edge";
    EXPECT_FLOAT_EQ (y.getValue(), 1.0f) << "the top edge";
    EXPECT_TRUE (x.param->isGestureOpen());
    EXPECT_TRUE (y.param->isGestureOpen());

    mouse.dragTo (scope, { 260, 75 }); // beyond the right edge
    EXPECT_FLOAT_EQ (x.getValue(), 1.0f) << "held at the right edge";
    EXPECT_FLOAT_EQ (y.getValue(), 0.25f);

    // 50 / 200 gives 0.25, and a pointer below the pad holds the vertical value at 0.
    mouse.dragTo (scope, { 50, 150 }); // below the bottom
    EXPECT_FLOAT_EQ (x.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.0f);

    mouse.release (scope, { 50, 150 });
    EXPECT_FALSE (x.param->isGestureOpen());
    EXPECT_FALSE (y.param->isGestureOpen());

    window.removeFromDesktop();
}
