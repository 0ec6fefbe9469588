/*
 * Checks the arithmetic and the drawing of the audio and MIDI level meters. The first tests feed
 * tables of numbers to static functions; the later ones build a meter on a node, a pair of atomics
 * or a processor and draw it off screen. A level reaches the peak holds through a paint, so a test
 * renders before it reads a hold, and one render moves a hold by one step. The sources are
 * declared before the meters that are given their addresses, so they outlive them.
 */
#include "core/AudioNode.h"
#include "params/ParameterReferencer.h"
#include "support/ParamTestFixture.h"
#include "support/TestProcessor.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/MidiLevelIndicator.h"
#include "ui/ZS_Slider.h"

#include <atomic>
#include <thread>

namespace
{
    // Paints synchronously at scale 1, so a pixel in the image has the same coordinates as in the
    // component.
    juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    /** The largest alpha in a column of rows from y0 to y1 at x. */
    int maxAlpha (const juce::Image& image, int x, int y0, int y1)
    {
        int a = 0;

        for (int y = y0; y < y1; ++y)
            a = juce::jmax (a, (int) image.getPixelAt (x, y).getAlpha());

        return a;
    }

    using LevelMeters = gktest::ParamTestFixture;
} // namespace

//==============================================================================
TEST (LevelMeterArithmetic, BarPositionSpansTheDecibelRange)
{
    struct Case { float level; float lo, hi; float n; const char* what; };

    // The position is (dB - lo) / (hi - lo), held to 0 to 1. A level of 0.1 is -20 dB, so -80 to 0
    // gives 60 / 80 = 0.75; a level of 2 is about +6 dB and is cut to 1.
    for (const auto c : { Case { 0.0f, -80, 0, 0.0f, "silence is -100 dB, below the floor" },
                          Case { -0.5f, -80, 0, 0.0f, "no level below zero" },
                          Case { 1.0e-6f, -80, 0, 0.0f, "-120 dB" },
                          Case { 1.0f, -80, 0, 1.0f, "0 dB fills the bar" },
                          Case { 1.0f, -80, 6, 80.0f / 86.0f, "with a volume range, 0 dB fills 80/86" },
                          Case { 0.1f, -80, 0, 0.75f, "-20 dB" },
                          Case { 2.0f, -80, 0, 1.0f, "above the top is full" } })
        EXPECT_NEAR (AudioLevelIndicator::barPosition (c.level, { c.lo, c.hi }), c.n, 1.0e-5f) << c.what;
}

TEST (LevelMeterArithmetic, HoldsJumpUpAndDecayTowardTheBar)
{
    struct Case { float hold, n, next; };

    // A bar above the hold is taken at once; below it the hold covers a tenth of the gap per step:
    // 0.5 toward 0.3 gives 0.5 - 0.1 * 0.2 = 0.48.
    for (const auto c : { Case { 0.0f, 0.5f, 0.5f }, Case { 0.5f, 0.3f, 0.48f }, Case { 0.5f, 0.5f, 0.5f },
                          Case { 1.0f, 0.0f, 0.9f }, Case { 0.9f, 0.0f, 0.81f } })
        EXPECT_NEAR (AudioLevelIndicator::nextHold (c.hold, c.n), c.next, 1.0e-6f) << c.hold << " " << c.n;
}

TEST (LevelMeterArithmetic, RangesZeroMarkAndSliderSize)
{
    EXPECT_NEAR (AudioLevelIndicator::zeroMarkFor ({ -80.0f, 6.0f }), 80.0f / 86.0f, 1.0e-6f);
    EXPECT_NEAR (AudioLevelIndicator::zeroMarkFor ({ -60.0f, 0.0f }), 1.0f, 1.0e-6f);

    struct RangeCase { juce::Range<float> target, result; };

    for (const auto c : { RangeCase { { -80, 6 }, { -80, 6 } }, RangeCase { { 10, 20 }, { 10, 20 } },
                          RangeCase { { -100, -90 }, { -100, -90 } } })
        EXPECT_EQ (AudioLevelIndicator::followedRange ({ -80, 0 }, c.target), c.result);

    struct SizeCase { int w, h; bool shown; };

    // Both limits are exclusive: the width must exceed 10 and the height 30, so 11 x 31 just
    // passes.
    for (const auto c : { SizeCase { 10, 100, false }, SizeCase { 100, 30, false }, SizeCase { 11, 31, true },
                          SizeCase { 40, 200, true } })
        EXPECT_EQ (AudioLevelIndicator::showsSliderAt (c.w, c.h), c.shown) << c.w << " x " << c.h;
}

TEST (LevelMeterArithmetic, MidiDotsLightFromTheBottom)
{
    struct CountCase { int w, h, n; };

    // The rows fit height / width held to 4 to 12: 80 / 10 = 8, 200 / 10 = 20 is cut to 12, 40 /
    // 20 = 2 is raised to 4. A width of 0 gives 4 too.
    for (const auto c : { CountCase { 10, 200, 12 }, CountCase { 20, 40, 4 }, CountCase { 10, 80, 8 },
                          CountCase { 40, 20, 4 }, CountCase { 0, 50, 4 } })
        EXPECT_EQ (MidiLevelIndicator::dotCountFor (c.w, c.h), c.n) << c.w << " x " << c.h;

    struct DotCase { float v; int k, n; float brightness; };

    // Dot k, counted from 1 at the bottom, shows v * n - (k - 1) held to 0 to 1. For 0.3 of four
    // dots v * n is 1.2, so dot 1 is full and dot 2 gets the remaining 0.2.
    for (const auto c : { DotCase { 0.5f, 1, 4, 1.0f }, DotCase { 0.5f, 2, 4, 1.0f }, DotCase { 0.5f, 3, 4, 0.0f },
                          DotCase { 0.5f, 4, 4, 0.0f }, DotCase { 0.3f, 2, 4, 0.2f }, DotCase { 1.0f, 12, 12, 1.0f },
                          DotCase { 0.0f, 1, 4, 0.0f } })
        EXPECT_NEAR (MidiLevelIndicator::dotBrightness (c.v, c.k, c.n), c.brightness, 1.0e-5f) << c.v << " dot " << c.k;

    // Four dots share 40 pixels, 10 apiece; a 9 pixel dot leaves half a pixel above and below, and
    // (20 - 9) / 2 = 5.5 centres it.
    EXPECT_EQ (MidiLevelIndicator::dotBounds (1, 4, 20, 40), juce::Rectangle<float> (5.5f, 30.5f, 9.0f, 9.0f));
    EXPECT_EQ (MidiLevelIndicator::dotBounds (4, 4, 20, 40), juce::Rectangle<float> (5.5f, 0.5f, 9.0f, 9.0f));
}

//==============================================================================
TEST_F (LevelMeters, StripMeterFollowsTheVolumeRangeAndShowsItsSliderWhenLargeEnough)
{
    AudioNode node;
    AudioLevelIndicator meter (&node, "Out", true);

    // Nothing has been painted or resized yet, so the range and the zero mark must be in place
    // after construction.
    EXPECT_EQ (meter.getDbRange(), juce::Range<float> (-80.0f, 6.0f));
    EXPECT_NEAR (node.volume.param->getActiveProps().zeroMark, 80.0f / 86.0f, 1.0e-5f);
    ASSERT_NE (meter.getVolumeSlider(), nullptr);
    EXPECT_EQ (meter.getVolumeSlider()->getName(), "Out");
    EXPECT_EQ (meter.getVolumeSlider()->style, 1);

    meter.setBounds (0, 0, 20, 100);
    EXPECT_TRUE (meter.getVolumeSlider()->isVisible());
    meter.setSize (10, 100);
    EXPECT_FALSE (meter.getVolumeSlider()->isVisible());
    meter.setSize (20, 30);
    EXPECT_FALSE (meter.getVolumeSlider()->isVisible());
    meter.setSize (11, 31);
    EXPECT_TRUE (meter.getVolumeSlider()->isVisible());

    // The strip's output reaches the meter through its published levels: full scale is 0 dB.
    juce::AudioBuffer<float> block (2, 256);
    // A new AudioBuffer holds undefined samples; clearing it keeps the right channel silent, so
    // its hold stays 0.
    block.clear();
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 256);
    node.calculateOutputLevelsFrom (&block);
    meter.setSize (20, 100);
    render (meter);
    EXPECT_NEAR (meter.getHoldLeft(), 80.0f / 86.0f, 1.0e-5f);
    EXPECT_EQ (meter.getHoldRight(), 0.0f);
}

TEST_F (LevelMeters, BarsShowTheLevelsAndADisabledParentEmptiesThemKeepingTheHolds)
{
    std::atomic<float> left { 1.0f }, right { 0.0f };
    juce::Component parent;
    AudioLevelIndicator meter (&left, &right);
    parent.setSize (40, 200);
    parent.addAndMakeVisible (meter);
    meter.setBounds (parent.getLocalBounds());

    EXPECT_EQ (meter.getName(), "Volume");
    EXPECT_EQ (meter.getVolumeSlider(), nullptr);

    auto image = render (meter);
    EXPECT_GT (maxAlpha (image, 10, 0, 30), 200) << "a full left bar reaches the top";
    EXPECT_EQ (maxAlpha (image, 30, 20, 190), 0) << "an empty right bar";
    EXPECT_EQ (meter.getHoldLeft(), 1.0f);

    left = 0.1f; // -20 dB: a quarter down
    image = render (meter);
    // 0.1 fills 0.75 of 200 pixels, so the bar starts near row 50. The hold sits near row 5,
    // outside the rows tested.
    EXPECT_EQ (maxAlpha (image, 10, 10, 45), 0) << "above -20 dB the bar is empty";
    EXPECT_GT (maxAlpha (image, 10, 60, 150), 100);
    // One decay step: 1.0 + 0.1 * (0.75 - 1.0) = 0.975.
    EXPECT_NEAR (meter.getHoldLeft(), 0.975f, 1.0e-5f);

    // A component counts as disabled when its parent is, so the meter needs no call of its own;
    // the level stays 0.1 while the bars empty.
    parent.setEnabled (false);
    image = render (meter);
    EXPECT_EQ (maxAlpha (image, 10, 60, 150), 0) << "disabled: empty bars";
    EXPECT_NEAR (meter.getHoldLeft(), 0.975f, 1.0e-5f) << "the holds are kept";
}

TEST_F (LevelMeters, MeterReadsTheStripWhileTheAudioThreadMetersIt)
{
    AudioNode node;
    node.prepare (256, 2);
    AudioLevelIndicator meter (&node, "Out", false);
    meter.setSize (20, 100);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        float level = 0.0f;

        while (! stop.load())
        {
            level = level > 0.9f ? 0.1f : level + 0.01f;
            juce::FloatVectorOperations::fill (block.getWritePointer (0), level, 256);
            juce::FloatVectorOperations::fill (block.getWritePointer (1), -level, 256);
            node.calculateInputLevelsFrom (block);
        }
    });

    for (int i = 0; i < 200; ++i)
        render (meter);

    // The thread ends on this flag and uses locals by reference, so the flag comes before the join
    // and the join before the scope ends.
    stop = true;
    audio.join();
    EXPECT_GT (meter.getHoldLeft(), 0.0f);
}

TEST_F (LevelMeters, MidiMeterLightsTheBottomDotsOfItsProcessorsLevel)
{
    gktest::TestProcessor processor;
    MidiLevelIndicator meter;
    meter.source = &processor;
    meter.levelIndex = 1;
    meter.setSize (20, 40);

    processor.midiOutLevel = 0.5f;
    processor.midiInLevel = 0.0f;
    EXPECT_EQ (meter.getLevel(), 0.5f);

    const auto image = render (meter);
    const auto centreOf = [&] (int k) { return MidiLevelIndicator::dotBounds (k, 4, 20, 40).getCentre().toInt(); };

    for (int k = 1; k <= 4; ++k)
    {
        const auto c = image.getPixelAt (centreOf (k).x, centreOf (k).y);
        EXPECT_EQ (c.getAlpha(), 255) << k;
        // 0.5 of four dots lights dots 1 and 2; the unlit ones are opaque too, so brightness tells
        // them apart, not alpha.
        EXPECT_EQ (c.getRed() > 200 && c.getGreen() > 200, k <= 2) << "dot " << k;
    }

    meter.levelIndex = 0;
    EXPECT_EQ (meter.getLevel(), 0.0f) << "the input level";
}
