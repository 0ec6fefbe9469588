/*
 * Checks the arithmetic behind the widgets through static functions fed from tables of inputs and
 * expected results: hue shifts, slider shapes and drags, value texts, menu ticks and sizes. Most
 * cases need no visible component; only the colour inheritance test builds a small tree, because
 * there a component's result depends on its parent. The expected numbers are worked out by hand,
 * so a changed constant in a widget shows up here as a failing row.
 */
#include "ui/ColorShiftingComponent.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/NameAndValueLabel.h"
#include "ui/Q_Functions.h"
#include "ui/SliderGeometry.h"

#include <gtest/gtest.h>

using SliderGeometry::Shape;

//==============================================================================
TEST (ColorShifting, HueShiftGrowsWithDistanceFromTheMonitorCentre)
{
    // The shift is distance from the monitor's centre x 0.15 / monitor width + offset. The point
    // (1000, 400) lies 500 away, so 0.075 + 0.02 = 0.095. The result may go negative: the fourth
    // row gives 0.075 - 0.1 = -0.025.
    const juce::Rectangle<int> monitor (0, 0, 1000, 800);

    struct Case { juce::Point<int> centre; float offset; float expected; };
    const Case cases[] = {
        { { 500, 400 }, 0.02f, 0.02f },                       // centred: the offset alone
        { { 1000, 400 }, 0.02f, 500.0f * 0.15f / 1000.0f + 0.02f },
        { { 0, 400 }, 0.02f, 500.0f * 0.15f / 1000.0f + 0.02f }, // mirror position, same shift
        { { 800, 800 }, -0.1f, 500.0f * 0.15f / 1000.0f - 0.1f }, // 300-400-500 triangle
        { { 500, 0 }, 0.0f, 400.0f * 0.15f / 1000.0f },       // divided by the width, not the height
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ColorShiftingComponent::hueShiftFor (c.centre, monitor, c.offset), c.expected, 1.0e-6f)
            << c.centre.toString();
}

TEST (ColorShifting, ChildOfARefreshingParentIsShiftedTwice)
{
    juce::LookAndFeel_V4 lf;
    lf.setColour (10006, juce::Colour::fromHSV (0.3f, 0.5f, 0.8f, 1.0f));
    lf.setColour (10007, juce::Colours::red);

    juce::Component top;
    top.setLookAndFeel (&lf);
    ColorShiftingComponent parent, child, underPlain;
    juce::Component plain;
    top.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    top.addAndMakeVisible (plain);
    plain.addAndMakeVisible (underPlain);

    // The parent goes first, because the child's expected colour starts from the one the parent
    // has already shifted.
    parent.refreshColors();
    child.refreshColors();
    underPlain.refreshColors();

    const auto base = lf.findColour (10006);
    const auto once = ColorShiftingComponent::shiftColour (base, parent.hueShift, 1.01f, 0.95f);
    const auto twice = ColorShiftingComponent::shiftColour (once, child.hueShift, 1.01f, 0.95f);

    // Passing false stops findColour from asking the parent, so a match shows the component holds
    // the value itself.
    EXPECT_EQ (parent.findColour (10006, false), once);
    EXPECT_EQ (child.findColour (10006, false), twice);
    // Brightness 0.8 falls to about 0.722 after two steps of 0.95; the tolerance absorbs rounding
    // to 8-bit channels.
    EXPECT_NEAR (twice.getBrightness(), base.getBrightness() * 0.95f * 0.95f, 0.01f);
    EXPECT_EQ (underPlain.findColour (10006, false), ColorShiftingComponent::shiftColour (base, underPlain.hueShift, 1.01f, 0.95f))
        << "a plain parent holds no values: the look-and-feel's colour is the start";
    EXPECT_EQ (child.findColour (10007, false), juce::Colours::red) << "ids outside the list are left alone";

    // Drops the pointer to the local look-and-feel while both objects are still alive.
    top.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (SliderGeometry, ShapeFollowsStyleAndProportions)
{
    // For style 7 the ratio of width to height decides: 1.5 already counts as a bar, 40:60 is a
    // vertical bar, and 50:60 stays a knob. keepKnob overrides the ratio, even at 200 x 40.
    struct Case { int style, w, h; bool keepKnob; Shape shape; };
    const Case cases[] = {
        { 7, 90, 60, false, Shape::horizontalBar },   // exactly 1.5 : 1
        { 7, 40, 60, false, Shape::verticalBar },
        { 7, 50, 60, false, Shape::knob },
        { 7, 200, 40, true, Shape::knob },
        { 0, 200, 30, false, Shape::horizontalFader },
        { 0, 40, 50, false, Shape::verticalFader },
        { 1, 30, 200, false, Shape::verticalFader },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SliderGeometry::shapeFor (c.style, c.w, c.h, c.keepKnob), c.shape)
            << c.style << " " << c.w << "x" << c.h;
}

TEST (SliderGeometry, DragValuesForEachShape)
{
    using P = juce::Point<float>;

    // down is where the drag began and start the value at that moment. Knobs add travel to start;
    // bars and faders mostly take the value straight from pos.
    struct Case { const char* what; int style, w, h; P pos, down; float start; bool fine; float expected; };
    // Knobs need 300 pixels for the full range, right and up counting as positive: 0.2 + 150 / 300
    // = 0.7, and 150 down cancels 150 right. Fine mode keeps a tenth, 0.2 + 0.05 = 0.25. A bar
    // reads 50 / 200 = 0.25 and ignores start, but in fine mode moves a tenth of the way there:
    // 0.8 + (0.25 - 0.8) x 0.1 = 0.745. Vertical ones count from the bottom: 1 - 150 / 200 = 0.25.
    const Case cases[] = {
        { "knob right 150", 7, 50, 60, { 175, 30 }, { 25, 30 }, 0.2f, false, 0.7f },
        { "knob right and down", 7, 50, 60, { 175, 180 }, { 25, 30 }, 0.2f, false, 0.2f },
        { "knob fine", 7, 50, 60, { 175, 30 }, { 25, 30 }, 0.2f, true, 0.25f },
        { "knob beyond the top", 7, 50, 60, { 500, 30 }, { 25, 30 }, 0.2f, false, 1.0f },
        { "bar quarter", 7, 200, 40, { 50, 20 }, { 50, 20 }, 0.8f, false, 0.25f },
        { "bar quarter fine", 7, 200, 40, { 50, 20 }, { 50, 20 }, 0.8f, true, 0.745f },
        { "vertical bar", 7, 40, 200, { 20, 150 }, { 20, 150 }, 0.0f, false, 0.25f },
        { "style 1 any width", 1, 300, 100, { 10, 75 }, { 10, 75 }, 0.0f, false, 0.25f },
        { "style 0 wide fader", 0, 200, 30, { 50, 15 }, { 50, 15 }, 0.0f, false, 0.25f },
        { "style 0 tall fader drags like a knob", 0, 40, 50, { 170, 25 }, { 20, 25 }, 0.1f, false, 0.6f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (SliderGeometry::dragValue (c.style, c.w, c.h, false, c.pos, c.down, c.start, c.fine), c.expected, 1.0e-5f)
            << c.what;
}

TEST (SliderGeometry, LabelSitsOverBarsAndAboveKnobs)
{
    EXPECT_EQ (SliderGeometry::labelBounds (7, 90, 60, false), juce::Rectangle<int> (0, 0, 90, 60));
    EXPECT_EQ (SliderGeometry::labelBounds (7, 40, 60, false), juce::Rectangle<int> (0, 0, 40, 60));
    // knob 50 x 60: r = min (22, 25) = 22, y = int (30 + 7.5 - 20 - 12) = 5
    EXPECT_EQ (SliderGeometry::labelBounds (7, 50, 60, false), juce::Rectangle<int> (0, 5, 50, 12));
    // A fader keeps its label in a strip 12 high at the top instead of across the whole control.
    EXPECT_EQ (SliderGeometry::labelBounds (0, 200, 30, false), juce::Rectangle<int> (0, 0, 200, 12));
}

TEST (SliderGeometry, KnobAnglesLeanAndResets)
{
    // The sweep runs from 1.25 pi to 2.75 pi, which is 270 degrees.
    EXPECT_NEAR (SliderGeometry::knobAngle (0.0f), 3.9269908f, 1.0e-5f);
    EXPECT_NEAR (SliderGeometry::knobAngle (1.0f), 8.639380f, 1.0e-5f);

    const juce::Rectangle<int> monitor (0, 0, 1000, 800);
    EXPECT_EQ (SliderGeometry::knobLean ({ 500, 400 }, monitor), juce::Point<float> (0.0f, 0.0f));
    // The lean is the offset from the centre divided by half the monitor's size on each axis: 500
    // / 500 and 400 / 400.
    EXPECT_EQ (SliderGeometry::knobLean ({ 1000, 800 }, monitor), juce::Point<float> (1.0f, 1.0f));

    // 0.5 to the power 0.5 is 0.7071; a result above 1 is cut to 1.
    EXPECT_NEAR (SliderGeometry::doubleClickValue (0.5f, 0.5f), 0.70710678f, 1.0e-5f);
    EXPECT_EQ (SliderGeometry::doubleClickValue (0.0f, 0.5f), 0.0f);
    EXPECT_EQ (SliderGeometry::doubleClickValue (1.5f, 1.0f), 1.0f);
}

TEST (SliderGeometry, TypedTextAllowsOnlyNumbers)
{
    float v = -1.0f;
    // With the ":1" prefix a ratio r is stored as 1 - 1 / r, so 4 becomes 0.75. Empty text is
    // accepted as zero.
    EXPECT_TRUE (SliderGeometry::parseTypedValue ("4", ":1", v));
    EXPECT_FLOAT_EQ (v, 0.75f);
    EXPECT_TRUE (SliderGeometry::parseTypedValue ("-12.5", "", v));
    EXPECT_FLOAT_EQ (v, -12.5f);
    EXPECT_TRUE (SliderGeometry::parseTypedValue ("", "", v));
    EXPECT_FLOAT_EQ (v, 0.0f);

    // A rejected text must leave the output as it was, so 7 has to survive both failures.
    v = 7.0f;
    EXPECT_FALSE (SliderGeometry::parseTypedValue ("2k", "", v));
    EXPECT_FALSE (SliderGeometry::parseTypedValue ("0", ":1", v)) << "an infinite ratio cannot be typed";
    EXPECT_FLOAT_EQ (v, 7.0f);
}

//==============================================================================
TEST (ValueLabel, FormatsMusicalAndEngineeringValues)
{
    const juce::Range<float> unit (0.0f, 1.0f);

    struct Case { float v; const char* prefix; const char* units; int beat; juce::Range<float> full; const char* text; };
    // A nonzero beat turns "meas" values into note lengths: a triplet is two thirds of its note
    // (1/8 x 2/3 = 1/12), a dotted one 1.5 times (1/4 x 1.5 = 0.375). "1/" shows the reciprocal
    // with the sign in front, and ":1" shows 1 / (1 - v), which is infinite at 1. "semis" gives
    // note names for a 0 to 127 range but a plain count for -24 to 24; 200 has no note name and
    // yields empty text.
    const Case cases[] = {
        { 0.25f, "", "meas", 3, unit, "1/4 " },
        { 0.125f, "", "meas", 3, unit, "1/8 " },
        { 1.0f / 12.0f, "", "meas", 3, unit, "1/8 trip" },
        { 1.0f / 6.0f, "", "meas", 3, unit, "1/4 trip" },
        { 1.0f / 24.0f, "", "meas", 3, unit, "1/16 trip" },
        { 0.375f, "", "meas", 3, unit, "1/4 dot" },
        { 0.1875f, "", "meas", 2, unit, "1/8 dot" },         // not a triplet
        { 0.09375f, "", "meas", 2, unit, "1/16 dot" },
        { 1.0f, "", "meas", 3, unit, "1 meas" },
        { 2.0f, "", "meas", 3, unit, "2 meas" },
        { 0.25f, "", "meas", 0, unit, "0.25 meas" },
        { -0.25f, "1/", "", 0, unit, "-1/4 " },
        { 0.5f, ":1", "", 0, unit, "2.0:1 " },
        { 1.0f, ":1", "", 0, unit, "\xe2\x88\x9e:1 " },
        { 2500.0f, "", "Hz", 0, unit, "2.5 kHz" },
        { 1500.0f, "", "ms", 0, unit, "1.5 s" },
        { 1000.0f, "", "ms", 0, unit, "1 s" },
        { 12.7f, "", "%", 0, unit, "13 %" },
        { -12.7f, "", "%", 0, unit, "-13 %" },
        { 69.999985f, "", "ms", 0, unit, "70 ms" },          // 70 as a stored value reads back
        { 9.96f, "", "", 0, unit, "10 " },
        { 0.999f, "", "", 0, unit, "1 " },
        { -0.5f, "", "dB", 0, unit, "-0.50 dB" },
        { -3.0f, "", "dB", 0, unit, "-3 dB" },
        { 2.25f, "", "", 0, unit, "2.3 " },
        { 60.0f, "", "semis", 0, { 0.0f, 127.0f }, "C4" },
        { 61.0f, "", "semis", 0, { 0.0f, 127.0f }, "Db4" },
        { 7.0f, "", "semis", 0, { -24.0f, 24.0f }, "7 semis" },
        { 200.0f, "", "semis", 0, { 0.0f, 255.0f }, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NameAndValueLabel::formatValue (c.v, c.prefix, c.units, c.beat, c.full),
                   juce::String::fromUTF8 (c.text))
            << c.v << " " << c.units;
}

//==============================================================================
TEST (QuantisationMenu, TicksExactlyTheCurrentChoice)
{
    const auto tickedIds = [] (const juce::PopupMenu& menu)
    {
        juce::Array<int> ids;

        // Collects each ticked id rather than stopping at the first, so a second tick would fail
        // the comparison. Submenus are not searched.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                ids.add (it.getItem().itemID);

        return ids;
    };

    // Ids are the value plus 40000 when the flag is true and plus 50000 when it is false; -3 is
    // treated as 0.
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (2741, true)), juce::Array<int> (42741));
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (1, true)), juce::Array<int> (40001));
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (-3, false)), juce::Array<int> (50000));
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (4, false)), juce::Array<int> (50004));
    EXPECT_EQ (juce::String (Q_Functions::keyNames[10]), "Bb");
}

TEST (WidgetSizes, MenuItemIconAreaAndToastSize)
{
    // The first form is a square inset by 6: 25 - 12 = 13. The second leaves 10 at the sides and 3
    // above and below, and stops at zero when the item is smaller than its margins.
    EXPECT_EQ (CustomMenuItem::iconArea (100, 25, true), juce::Rectangle<float> (6.0f, 6.0f, 13.0f, 13.0f));
    EXPECT_EQ (CustomMenuItem::iconArea (100, 25, false), juce::Rectangle<float> (10.0f, 3.0f, 80.0f, 19.0f));
    EXPECT_EQ (CustomMenuItem::iconArea (15, 4, false), juce::Rectangle<float> (10.0f, 3.0f, 0.0f, 0.0f));

    // Ten characters give 80 + 10 x 15 = 230.
    EXPECT_EQ (DisplayWindow::sizeFor ("0123456789"), juce::Rectangle<int> (0, 0, 230, 60));
    EXPECT_EQ (DisplayWindow::sizeFor (""), juce::Rectangle<int> (0, 0, 80, 60));
}
