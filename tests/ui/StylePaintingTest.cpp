/*
 * Checks the arithmetic behind the style's drawing, mostly without drawing: button face colours,
 * the light that falls on a component from the monitor's centre, icon tones, header titles and
 * password masking. The light tests feed hand-made ScreenGeometry values to the geometry
 * functions, so they need no window and no real display. Only the last test paints, into a small
 * image whose pixels it then reads.
 */
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <gtest/gtest.h>

namespace
{
    const juce::Rectangle<int> monitor (0, 0, 2000, 1200); // centre (1000, 600)

    /** A component of the given size whose centre lies at the given offset from the monitor's centre. */
    ScreenGeometry placedAt (float dx, float dy, float w = 100.0f, float h = 60.0f)
    {
        ScreenGeometry g;
        g.monitorArea = monitor;
        // For example dx = -500 and dy = 0 with the default size put the centre at (500, 600) and
        // the bounds at x 450 to 550 and y 570 to 630.
        g.screenBounds = juce::Rectangle<float> (w, h).withCentre ({ 1000.0f + dx, 600.0f + dy });
        return g;
    }

    void expectHsb (juce::Colour c, float hue, float saturation, float brightness, juce::uint8 alpha)
    {
        // Colours keep 8-bit channels, so hue, saturation and brightness do not survive a round
        // trip exactly and get 0.01 of slack. Alpha is one of those channels and must match
        // exactly.
        EXPECT_NEAR (c.getHue(), hue, 0.01f);
        EXPECT_NEAR (c.getSaturation(), saturation, 0.01f);
        EXPECT_NEAR (c.getBrightness(), brightness, 0.01f);
        EXPECT_EQ (c.getAlpha(), alpha);
    }
} // namespace

//==============================================================================
TEST (ButtonFace, LimitsBrightensAndLightsTheBaseColour)
{
    // brightness, saturation and alpha all above their limits (0.5, 0.3, 0.6)
    const auto base = juce::Colour::fromHSV (0.3f, 0.5f, 0.8f, 0.9f);

    struct Case { bool highlighted, enabled, lit; float saturation, brightness; juce::uint8 alpha; const char* name; };
    // The figures fit one pattern once the base is limited to saturation 0.3, brightness 0.5 and
    // alpha 0.6. Enabled and highlighted add 0.2 of brightness each; an unlit face then takes
    // three quarters of the sum, a lit one adds 0.2 more. Unlit: (0.5 + 0.2) x 0.75 = 0.525. Lit
    // and highlighted: 1.1, capped at 1.0. Alpha 0.6 is 0x99, and half of it 0x4c.
    const Case cases[] = {
        { false, true,  false, 0.3f, 0.525f, 0x4c, "unlit: darker at half the alpha" },
        { false, false, false, 0.3f, 0.375f, 0x4c, "disabled: 0.2 less before the unlit step" },
        { true,  true,  false, 0.3f, 0.675f, 0x4c, "highlighted" },
        { false, true,  true,  0.7f, 0.9f,   0x99, "lit: more saturated and brighter" },
        { true,  true,  true,  0.7f, 1.0f,   0x99, "lit and highlighted: brightness capped" },
    };

    for (const auto& c : cases)
    {
        // Names the table row in a failure message; the line reported is the one inside expectHsb,
        // which is the same for each row.
        SCOPED_TRACE (c.name);
        expectHsb (getButtonFaceColour (base, c.highlighted, c.enabled, c.lit, {}), 0.3f, c.saturation, c.brightness, c.alpha);
    }

    // position turns the hue by (x + y) / 15000
    expectHsb (getButtonFaceColour (base, false, true, true, { 100, 50 }), 0.31f, 0.7f, 0.9f, 0x99);

    EXPECT_EQ (getButtonCornerRadius (10), 1);
    EXPECT_EQ (getButtonCornerRadius (30), 8);
}

//==============================================================================
TEST (ScreenLight, CentredComponentGetsACentredShineAndAnEvenUnshiftedBevel)
{
    const auto centred = placedAt (0.0f, 0.0f);

    const auto shine = getShineGeometry (centred, 100, 60);
    EXPECT_EQ (shine.centre, juce::Point<float> (50.0f, 30.0f));
    // The component's 100 x 60 reduced by 6 on each side.
    EXPECT_EQ (shine.area, juce::Rectangle<float> (6.0f, 6.0f, 88.0f, 48.0f));
    EXPECT_EQ (shine.cornerSize, 12.0f);

    for (auto edge : { Edge::top, Edge::right, Edge::bottom, Edge::left })
        EXPECT_FLOAT_EQ (getBevelBrightnessFactor (centred, edge), 1.0f);

    // A bevel strip straddles its edge, 2 units outside and 2 inside, and its box overhangs both
    // corners by 2, hence 104 long for a width of 100.
    EXPECT_EQ (getBevelPath (centred, Edge::top).getBounds(), juce::Rectangle<float> (-2.0f, -2.0f, 104.0f, 4.0f));
    EXPECT_EQ (getBevelPath (centred, Edge::left).getBounds(), juce::Rectangle<float> (-2.0f, -2.0f, 4.0f, 64.0f));

    const auto bottom = getBevelPath (centred, Edge::bottom).getBounds();
    EXPECT_NEAR (bottom.getY(), 58.0f, 1.0e-4f);
    EXPECT_NEAR (bottom.getBottom(), 62.0f, 1.0e-4f);

    const auto right = getBevelPath (centred, Edge::right).getBounds();
    EXPECT_NEAR (right.getX(), 98.0f, 1.0e-4f);
    EXPECT_NEAR (right.getRight(), 102.0f, 1.0e-4f);
}

TEST (ScreenLight, OffCentreComponentsAreLitFromTheMonitorCentre)
{
    // 500 px left of the centre and 100 px wide: the bevel leans 5 units to the right
    const auto leftOfCentre = placedAt (-500.0f, 0.0f);
    const auto top = getBevelPath (leftOfCentre, Edge::top).getBounds();
    EXPECT_NEAR (top.getX(), -2.0f + 5.0f, 1.0e-4f);
    EXPECT_NEAR (top.getY(), -2.0f, 1.0e-4f);

    // above the centre, 400 px away: the strength is capped at one half
    const auto above = placedAt (0.0f, -400.0f);
    // The edge turned away from the monitor's centre gets 1 + K, the one facing it 1 - K, and the
    // edges at the sides stay at 1. Here 400 / 200 x 0.5 = 1 is limited to 0.5, which gives 1.5
    // and 0.5.
    EXPECT_NEAR (getBevelBrightnessFactor (above, Edge::top), 1.5f, 1.0e-5f);
    EXPECT_NEAR (getBevelBrightnessFactor (above, Edge::bottom), 0.5f, 1.0e-5f);
    EXPECT_NEAR (getBevelBrightnessFactor (above, Edge::left), 1.0f, 1.0e-5f);

    // to the right, 100 px away: K = 100 / 200 x 0.5
    const auto right = placedAt (100.0f, 0.0f);
    EXPECT_NEAR (getBevelBrightnessFactor (right, Edge::right), 1.25f, 1.0e-5f);
    EXPECT_NEAR (getBevelBrightnessFactor (right, Edge::left), 0.75f, 1.0e-5f);

    // the shine moves toward the side that faces the monitor's centre, at most half the width
    const auto farRight = getShineGeometry (placedAt (1000.0f, 0.0f), 100, 60);
    EXPECT_NEAR (farRight.centre.x, 0.0f, 1.0e-3f);
    EXPECT_NEAR (farRight.centre.y, 30.0f, 1.0e-3f);
    EXPECT_EQ (farRight.outer, juce::Point<float> (-50.0f, 30.0f));
    EXPECT_NEAR (farRight.strength, 0.1f, 1.0e-5f);

    const auto below = getShineGeometry (placedAt (0.0f, 50.0f), 100, 60);
    EXPECT_LT (below.centre.y, 30.0f);
}

TEST (ScreenLight, ShineStrengthAndAreaStayInTheirLimits)
{
    // centred: the outer point lies a full width away, 0.6 - 1 is limited to 0.07
    EXPECT_FLOAT_EQ (getShineGeometry (placedAt (0.0f, 0.0f), 100, 60).strength, 0.07f);

    // Taking 6 from each side of 10 x 5 leaves neither width nor height, so the area has to count
    // as empty.
    const auto narrow = getShineGeometry (placedAt (0.0f, 0.0f, 10.0f, 5.0f), 10, 5);
    EXPECT_TRUE (narrow.area.isEmpty());
    EXPECT_EQ (narrow.cornerSize, 2.0f);

    // A component without a size gives nothing to divide by; the results must still be finite
    // numbers, as NaN or infinity would spread into the drawing coordinates.
    const auto empty = getShineGeometry (placedAt (0.0f, 0.0f, 0.0f, 0.0f), 0, 0);
    EXPECT_TRUE (std::isfinite (empty.strength));
    EXPECT_TRUE (std::isfinite (empty.centre.x));
}

//==============================================================================
TEST (StyleSheetArithmetic, DrawableButtonIconTones)
{
    struct Case { float base; bool light, on; float stroke, fill; };
    // In each row the fill is 0.8 x stroke - 0.2, for example 0.8 x 0.624 - 0.2 = 0.2992.
    // Switching on moves the stroke a quarter of the way to 1 on a dark scheme (0.624 to 0.718)
    // and to 0 on a light one (0.696 to 0.522).
    const Case cases[] = {
        { 0.2f, false, false, 0.624f, 0.2992f },
        { 0.2f, false, true,  0.718f, 0.3744f },
        { 0.8f, true,  false, 0.696f, 0.3568f },
        { 0.8f, true,  true,  0.522f, 0.2176f },
    };

    for (const auto& c : cases)
    {
        const auto tones = StyleSheet::getIconTones (c.base, c.light, c.on);
        EXPECT_NEAR (tones.stroke, c.stroke, 1.0e-5f) << c.base << (c.on ? " on" : " off");
        EXPECT_NEAR (tones.fill, c.fill, 1.0e-5f) << c.base << (c.on ? " on" : " off");
    }
}

TEST (StyleSheetArithmetic, TableHeaderTitles)
{
    // The first letter is raised and the rest left alone, and an empty name stays empty.
    // "user_name" in either case becomes "User", but the whole name has to match: with one more
    // letter the plain rule applies again.
    const std::pair<const char*, const char*> cases[] = {
        { "title", "Title" }, { "Artist", "Artist" }, { "x", "X" }, { "", "" },
        { "user_name", "User" }, { "USER_NAME", "User" }, { "user_names", "User_names" },
    };

    for (const auto& [name, title] : cases)
        EXPECT_EQ (StyleSheet::getTableHeaderTitle (name), juce::String (title)) << name;
}

TEST (StyleSheetArithmetic, PasswordLabelsAreMaskedWhateverTheyHold)
{
    // The component's name decides, in either case and also with more letters after the word; the
    // text does not. The mask is as long as the text, so 3 letters give 3 asterisks and an empty
    // text gives none. A true third argument lifts the mask.
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("passwordField", "abc"), "***");
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("Password", "mypassword1"), "***********")
        << "a password that contains the word is still a password";
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("userName", "password"), "password");
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("password", ""), "");
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("password", "password", true), "password")
        << "the placeholder word, flagged by its form, is drawn as it stands";
    EXPECT_EQ (StyleSheet::getLabelDisplayText ("password2", "password (confirm)", false), "******************");
}

TEST (StyleSheetArithmetic, OnlyTheExplicitFlagUnmasksAPasswordLabel)
{
    // The text equals the placeholder word, yet must not be taken for a placeholder: otherwise
    // someone who types this very word would see it unmasked.
    juce::Label field ("password", "password");
    EXPECT_FALSE (StyleSheet::showsPlaceholder (field)) << "a label is typed text until its form says otherwise";
    StyleSheet::setShowsPlaceholder (field, true);
    EXPECT_TRUE (StyleSheet::showsPlaceholder (field));
    StyleSheet::setShowsPlaceholder (field, false);
    EXPECT_FALSE (StyleSheet::showsPlaceholder (field));
}

//==============================================================================
TEST (PanelHeader, FillsTheRoundedAreaAndWritesTheTitleInCapitals)
{
    // Serves as the source of the two colours; it is never shown and has no size.
    juce::Component panel;
    panel.setColour (headerColourId, juce::Colours::darkblue);
    panel.setColour (headerTextColourId, juce::Colours::yellow);

    const auto render = [&panel] (const juce::String& title)
    {
        juce::Image image (juce::Image::ARGB, 80, 14, true);
        juce::Graphics g (image);
        paintHeader (g, &panel, title, { 2.0f, 2.0f, 76.0f, 10.0f });
        return image;
    };

    const auto header = render ("Grain");
    const auto capitals = render ("GRAIN");
    int textPixels = 0;

    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 80; ++x)
        {
            // ASSERT ends the test at the first differing pixel instead of reporting up to 80 x 14
            // = 1120 of them.
            ASSERT_EQ (header.getPixelAt (x, y), capitals.getPixelAt (x, y)) << x << " " << y;
            // Red tells text from ground: yellow has 255 of it, the dark blue fill none.
            textPixels += header.getPixelAt (x, y).getRed() > 128 ? 1 : 0;
        }

    EXPECT_GT (textPixels, 10);
    EXPECT_EQ (header.getPixelAt (6, 7), juce::Colours::darkblue) << "the area is filled";
    EXPECT_EQ (header.getPixelAt (2, 2).getAlpha(), 0) << "its corners are rounded";
    // The area ends at y = 2 + 10 = 12, so row 13 lies outside it.
    EXPECT_EQ (header.getPixelAt (40, 13).getAlpha(), 0) << "nothing below the area";
}
