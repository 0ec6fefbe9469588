/*
 * Covers how a StyleSheet turns a seed colour, a saturation and a contrast into a palette, which
 * it serves through findColour and its public colour fields. StylePalette::derive is checked on
 * its own by a table, and its results then serve as the expected values for the ids that
 * buildColors fills. Further tests cover the choice between the two embedded typefaces and the
 * icon set: shapes, boxes, colours, and what a second buildColors does to them. Nothing is painted
 * here.
 */
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
    // Each test gets a sheet of its own, since buildColors changes colours and icons in place. It
    // is not installed as the default look-and-feel, so the tests ask it directly.
    struct StyleSheetFixture : public ::testing::Test
    {
        // DeletedAtShutdown: JUCE deletes it at the end of the run
        StyleSheet& style = *new StyleSheet();
    };
} // namespace

//==============================================================================
TEST_F (StyleSheetFixture, DarkSeedGivesADarkSchemeWithLightText)
{
    style.buildColors (juce::Colour (0xff000000), 0.1f, 0.0f);

    EXPECT_EQ (style.findColour (seedColourId), juce::Colour (0xff000000));
    EXPECT_EQ (style.findColour (baseColourId).getBrightness(), 0.0f);
    EXPECT_EQ (style.findColour (oppositeColourId), juce::Colour (0xffffffff));
    // The panel lies a fifth of the way from the base to the opposite pole, here from black to
    // white. The text is not fully opaque: 0xf2 is 242 of 255, about 95 percent.
    EXPECT_EQ (style.findColour (panelColourId), juce::Colour (0xff000000).interpolatedWith (juce::Colours::white, 0.2f));
    EXPECT_EQ (style.findColour (textColourId).getAlpha(), 0xf2);
    EXPECT_GT (style.findColour (textColourId).getBrightness(), 0.9f);
    EXPECT_EQ (style.findColour (yellowColourId), juce::Colours::yellow);
    EXPECT_EQ (style.findColour (lightBlueColourId), juce::Colours::lightblue);
}

TEST_F (StyleSheetFixture, BrightnessOfOneHalfMakesTheSchemeLight)
{
    // The two seeds differ by one step of one channel, 127 against 128, and so fall on either side
    // of one half. The second call on the same sheet replaces the first scheme.
    style.buildColors (juce::Colour (0xff7f0000), 0.4f, 0.0f); // brightness 0.498: dark
    EXPECT_EQ (style.findColour (oppositeColourId).getBrightness(), 1.0f);

    style.buildColors (juce::Colour (0xff800000), 0.4f, 0.0f); // brightness 0.502: light
    EXPECT_EQ (style.findColour (oppositeColourId).getBrightness(), 0.0f);
    // On a light scheme the base brightness moves halfway to 1: (0.502 + 1) / 2 = 0.751.
    EXPECT_NEAR (style.findColour (baseColourId).getBrightness(), 0.751f, 0.005f);
    EXPECT_NEAR (style.findColour (baseColourId).getSaturation(), 0.2f, 0.01f) << "halved on a light scheme";
    EXPECT_EQ (style.currentSaturation, 0.4f) << "kept as given";
}

TEST_F (StyleSheetFixture, FrameworkIconsHaveTheirShapes)
{
    const auto plus = style.plusIcon.getPath().getBounds();
    EXPECT_EQ (plus, juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f)) << "bounds markers keep the margin";

    const auto noise = style.noiseIcon.getPath().getBounds();
    EXPECT_NEAR (noise.getWidth(), 200.0f, 0.01f);
    EXPECT_NEAR (noise.getHeight(), 100.0f, 0.01f);

    EXPECT_FALSE (style.powerIcon.getPath().isEmpty());
    EXPECT_FALSE (style.liveIcon.getPath().isEmpty());
    EXPECT_EQ (style.muteRedIcon.getPath().getBounds(), style.muteIcon.getPath().getBounds());
    EXPECT_EQ (style.liveIcon.getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 12.0f, 25.0f));
}

//==============================================================================
// The palette's derivation, as a table over seeds, saturations and contrasts.

#include "ui/StylePalette.h"
#include "ui/StyleTypefaces.h"

namespace
{
    // One row of the derivation table. A transparent opposite, which is what juce::Colour ()
    // gives, means that the exact colour is not checked for this row, only its brightness.
    struct PaletteCase
    {
        const char* name;
        juce::Colour seed;
        float saturation, contrast;
        bool light;
        float baseBrightness, baseSaturation, accentSaturation;
        juce::Colour opposite;
    };

    // The base brightness is the seed's moved halfway to its own pole: 0x30 is 48 / 255 = 0.188
    // and gives 0.094 when dark, 0xe0 is 0.878 and gives 0.939 when light. A light scheme halves
    // the saturation. The accent adds the contrast to that and is limited to 0 to 1: 0.9 + 0.5
    // becomes 1.0, 0.45 + 0.5 stays 0.95, and 0.2 - 0.5 becomes 0.
    const PaletteCase paletteCases[] = {
        // name                seed                     S     C     light  base b  base s  accent s  opposite
        { "black",             juce::Colour (0xff000000), 0.1f, 0.0f,  false, 0.0f,   0.0f,   0.1f,     juce::Colour (0xffffffff) },
        { "white",             juce::Colour (0xffffffff), 0.1f, 0.0f,  true,  1.0f,   0.0f,   0.05f,    juce::Colour (0xff000000) },
        { "channel 127 dark",  juce::Colour (0xff7f0000), 0.4f, 0.0f,  false, 0.249f, 0.4f,   0.4f,     juce::Colour () },
        { "channel 128 light", juce::Colour (0xff800000), 0.4f, 0.0f,  true,  0.751f, 0.2f,   0.2f,     juce::Colour (0xff000000) },
        { "dark, clamped up",  juce::Colour (0xff102030), 0.9f, 0.5f,  false, 0.094f, 0.9f,   1.0f,     juce::Colour () },
        { "light, halved",     juce::Colour (0xffe0d0c0), 0.9f, 0.5f,  true,  0.939f, 0.45f,  0.95f,    juce::Colour () },
        { "clamped to zero",   juce::Colour (0xff102030), 0.2f, -0.5f, false, 0.094f, 0.2f,   0.0f,     juce::Colour () },
    };
} // namespace

TEST (StylePalette, DerivesTheSchemeFromSeedSaturationAndContrast)
{
    for (const auto& c : paletteCases)
    {
        SCOPED_TRACE (c.name);
        const auto p = StylePalette::derive (c.seed, c.saturation, c.contrast);

        EXPECT_EQ (p.light, c.light);
        EXPECT_NEAR (p.base.getBrightness(), c.baseBrightness, 0.005f);
        // A plain float that never passes through a colour's 8-bit channels, hence the much
        // tighter tolerance.
        EXPECT_NEAR (p.accentSaturation, c.accentSaturation, 1.0e-6f);

        // a grey seed has no hue to saturate: JUCE keeps it grey whatever the saturation
        if (c.seed.getSaturation() > 0.0f)
        {
            // At a brightness of 0.094 the largest channel is only 24, so one step of a smaller
            // channel shifts the saturation by about 0.04.
            EXPECT_NEAR (p.base.getSaturation(), c.baseSaturation, 0.05f); // 8-bit channels of a dark base
        }

        if (! c.opposite.isTransparent())
        {
            EXPECT_EQ (p.opposite, c.opposite);
        }

        EXPECT_EQ (p.opposite.getBrightness(), c.light ? 0.0f : 1.0f);
        // These expectations are computed from p's own base, opposite, text and accent. They pin
        // down how the colours are mixed from one another, not the values they start from.
        EXPECT_EQ (p.darkBase, p.base.withMultipliedBrightness (0.33f));
        EXPECT_EQ (p.panel, p.base.interpolatedWith (p.opposite, 0.2f));
        EXPECT_EQ (p.raised, p.base.interpolatedWith (p.opposite, 0.4f));
        EXPECT_EQ (p.text.getAlpha(), 0xf2);
        EXPECT_EQ (p.link, juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f));

        if (c.light)
        {
            // Both branches start from the accent. A light scheme brightens it for the header and
            // mixes the heading text toward black; a dark one darkens it and mixes the text toward
            // white.
            EXPECT_EQ (p.header, p.accent.withMultipliedBrightness (1.5f).withSaturation (0.2f));
            EXPECT_EQ (p.headerText, p.accent.interpolatedWith (juce::Colours::black, 0.55f));
        }
        else
        {
            EXPECT_EQ (p.header, p.accent.withMultipliedBrightness (0.33f).withSaturation (0.6f));
            EXPECT_EQ (p.headerText, p.accent.interpolatedWith (juce::Colours::white, 0.55f));
        }
    }
}

TEST (StylePalette, BlackAndWhiteSeedsGiveNeutralPoles)
{
    const auto dark = StylePalette::derive (juce::Colour (0xff000000), 0.1f, 0.0f);
    EXPECT_EQ (dark.base, juce::Colour (0xff000000));
    EXPECT_EQ (dark.darkBase, juce::Colour (0xff000000));
    EXPECT_EQ (dark.panel, juce::Colours::black.interpolatedWith (juce::Colours::white, 0.2f));
    EXPECT_EQ (dark.raised, juce::Colours::black.interpolatedWith (juce::Colours::white, 0.4f));
    EXPECT_EQ (dark.panel.getSaturation(), 0.0f);
    EXPECT_NEAR (dark.raised.getBrightness(), 0.4f, 0.01f);
    // Black has no hue of its own and JUCE reports 0 for it, which is red, so giving white a
    // saturation of 0.1 produces a pale red.
    EXPECT_EQ (dark.text.withAlpha (1.0f), juce::Colours::white.withSaturation (0.1f)) << "a pale red";

    const auto light = StylePalette::derive (juce::Colour (0xffffffff), 0.1f, 0.0f);
    EXPECT_EQ (light.base.getBrightness(), 1.0f);
    // At brightness 0 a saturation has no visible effect, so the text on a white seed is pure
    // black at the usual alpha.
    EXPECT_EQ (light.text, juce::Colour (0xf2000000));
}

//==============================================================================
TEST_F (StyleSheetFixture, StoresThePaletteAndMapsTheStockWidgetIds)
{
    const juce::Colour seed (0x80123456); // translucent: stored exactly as given
    style.buildColors (seed, 0.3f, 0.2f);
    // The expected values come from the function that the table tests, called with the same
    // arguments. This test is about where each colour is stored, not about how it is derived.
    const auto p = StylePalette::derive (seed, 0.3f, 0.2f);

    EXPECT_EQ (style.findColour (seedColourId), seed);
    EXPECT_EQ (style.currentSaturation, 0.3f);
    EXPECT_EQ (style.currentContrast, 0.2f);

    // Pairs of id and expected colour. Some stock widget ids share one palette colour and differ
    // only in alpha: a button has the raised colour at 0x54 when off and at twice that, 0xa8, when
    // on.
    const std::pair<int, juce::Colour> entries[] = {
        { baseColourId, p.base }, { panelColourId, p.panel }, { oppositeColourId, p.opposite },
        { accentColourId, p.accent }, { textColourId, p.text }, { titleTextColourId, p.text },
        { raisedColourId, p.raised }, { linkColourId, p.link }, { yellowColourId, juce::Colour (0xffffff00) },
        { lightBlueColourId, juce::Colour (0xffadd8e6) }, { headerColourId, p.header },
        { headerTextColourId, p.headerText }, { darkBaseColourId, p.darkBase },
        { juce::TextEditor::highlightColourId, p.text.withAlpha ((juce::uint8) 0x66) },
        { juce::PopupMenu::highlightedBackgroundColourId, p.opposite.withAlpha ((juce::uint8) 0x80) },
        { juce::TextButton::buttonColourId, p.raised.withAlpha ((juce::uint8) 0x54) },
        { juce::TextButton::buttonOnColourId, p.raised.withAlpha ((juce::uint8) 0xa8) },
        { juce::Label::outlineColourId, juce::Colour (0x00000000) },
        { juce::HyperlinkButton::textColourId, p.link },
        { juce::Slider::textBoxBackgroundColourId, p.base.darker (0.4f).withAlpha ((juce::uint8) 0xd9) },
        { juce::TreeView::oddItemsColourId, p.panel.withRotatedHue (0.02f) },
    };

    for (const auto& [id, colour] : entries)
        EXPECT_EQ (style.findColour (id), colour) << "id 0x" << juce::String::toHexString (id);

    // The public fields hold the same colours as the id table. Drawing code can read either, so
    // both must change together.
    EXPECT_EQ (style.base, p.base);
    EXPECT_EQ (style.text, p.text);
    EXPECT_EQ (style.accent, p.accent);

    // These ids get no colour from the palette, and asking for them must give opaque black. Giving
    // one of them a colour means taking it off this list.
    for (int id : { 10003, 10004, 10007, 10009, 10019, 10022, 10024, 10030, 10033 })
        EXPECT_EQ (style.findColour (id), juce::Colour (0xff000000)) << "unset id " << id;
}

TEST_F (StyleSheetFixture, ConstructorSetsTheSkyBlueDefault)
{
    // There is no buildColors call here: the constructor has to set up a scheme by itself. The
    // 0.25 below is the saturation of the seed colour; the 0.1 is the separate saturation the
    // scheme is built with.
    StyleSheet& fresh = *new StyleSheet();
    EXPECT_EQ (fresh.findColour (seedColourId), juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f));
    EXPECT_EQ (fresh.currentSaturation, 0.1f);
    EXPECT_EQ (fresh.currentContrast, 0.0f);
}

//==============================================================================
TEST_F (StyleSheetFixture, TypefacesComeFromTheEmbeddedPoppinsFaces)
{
    // ASSERT, because the lines below dereference both pointers.
    ASSERT_NE (style.typefaces->regular, nullptr);
    ASSERT_NE (style.typefaces->italic, nullptr);
    EXPECT_TRUE (style.typefaces->regular->getName().startsWith ("Poppins")) << style.typefaces->regular->getName();
    EXPECT_TRUE (style.typefaces->italic->getName().startsWith ("Poppins"));
    EXPECT_TRUE (style.typefaces->italic->getStyle().containsIgnoreCase ("Italic")) << style.typefaces->italic->getStyle();
    EXPECT_FALSE (style.typefaces->regular->getStyle().containsIgnoreCase ("Italic"));

    StyleSheet& second = *new StyleSheet();
    // Compares the addresses of the two pair objects, so an equal but separate copy would fail: a
    // second sheet has to share what the first one uses.
    EXPECT_EQ (&*second.typefaces, &*style.typefaces) << "one pair for every style sheet";
}

TEST_F (StyleSheetFixture, ItalicFaceServesOnlyTheWholeWordsItalicAndOblique)
{
    // The word must stand alone, in either case: "Bold Italic" counts, "SemiBoldItalic" does not.
    // Bold has no face of its own here and gets the regular one.
    const std::pair<const char*, bool> styles[] = {
        { "Italic", true }, { "Bold Italic", true }, { "italic", true }, { "Oblique", true },
        { "Regular", false }, { "Bold", false }, { "SemiBoldItalic", false },
    };

    for (const auto& [styleName, italic] : styles)
    {
        // The family name does not belong to the embedded faces, which shows that the style name
        // alone decides.
        juce::Font font ("Some Other Family", styleName, 14.0f);
        EXPECT_EQ (style.getTypefaceForFont (font), italic ? style.typefaces->italic : style.typefaces->regular) << styleName;
    }
}

//==============================================================================
// The icon set.

namespace
{
    /** The path's own extent, without the stroke. */
    juce::Rectangle<float> box (const juce::DrawablePath& icon) { return icon.getPath().getBounds(); }

    // Compares the four numbers one by one with a little slack for float arithmetic. It prints the
    // icon's name because the line reported on failure is the one in here, the same for each icon.
    void expectBox (const juce::DrawablePath& icon, juce::Rectangle<float> expected, const char* name)
    {
        const auto b = box (icon);
        EXPECT_NEAR (b.getX(), expected.getX(), 0.01f) << name;
        EXPECT_NEAR (b.getY(), expected.getY(), 0.01f) << name;
        EXPECT_NEAR (b.getWidth(), expected.getWidth(), 0.01f) << name;
        EXPECT_NEAR (b.getHeight(), expected.getHeight(), 0.01f) << name;
    }
} // namespace

TEST_F (StyleSheetFixture, EveryIconHasAShape)
{
    const auto icons = style.getIcons();
    ASSERT_EQ (icons.size(), StyleSheet::numIcons);

    for (int i = 0; i < icons.size(); ++i)
    {
        EXPECT_FALSE (icons[i]->getPath().isEmpty()) << "icon " << i;
        // Catches more than the check above: a path made of one horizontal or vertical line is not
        // empty, but its box has no height or no width.
        EXPECT_FALSE (box (*icons[i]).isEmpty()) << "icon " << i;
    }
}

TEST_F (StyleSheetFixture, IconsSpanTheirBoxes)
{
    // Holds the icon by reference, so no drawable is copied; the icons belong to the style sheet
    // and outlive the table. Boxes are written as x, y, width and height and need not begin at 0:
    // the high pass one runs from (-30, -20) to (0, 10).
    struct BoxCase { const juce::DrawablePath& icon; juce::Rectangle<float> box; const char* name; };

    const BoxCase cases[] = {
        { style.powerIcon,         { 0, -1, 20, 21 }, "power" },
        { style.recordIcon,        { 0, 0, 45, 45 },  "record" },
        { style.stackIcon,         { 0, 0, 20, 20 },  "stack" },
        { style.playIcon,          { 0, 0, 35, 40 },  "play" },
        { style.stopIcon,          { 0, 0, 16, 16 },  "stop" },
        { style.uploadTrayIcon,    { 0, 0, 10, 10 },  "upload" },
        { style.newFolderIcon,     { 0, 0, 20, 20 },  "new folder" },
        { style.closeIcon,         { 0, 0, 25, 25 },  "close" },
        { style.loopGreenIcon,     { -3, 0, 26, 20 }, "loop" },
        { style.copiesIcon,        { 0, -0.5f, 30.5f, 30.5f }, "copies" },
        { style.homeIcon,          { 4, 0, 12, 15 },  "home" },
        { style.keyboardIcon,      { 0, 0, 24, 15 },  "keyboard" },
        { style.gridIcon,          { 0, 0, 15, 15 },  "grid" },
        { style.plusIcon,          { 0, 0, 20, 20 },  "plus: its markers keep a quarter as margin" },
        { style.folderIcon,        { 0, 0, 20, 20 },  "folder" },
        { style.fileIcon,          { 0, 0, 10, 12 },  "file" },
        { style.lockIcon,          { 0, 0, 20, 32 },  "lock" },
        { style.searchIcon,        { 0, 0, 15, 15 },  "search" },
        { style.zoomInIcon,        { 0, 0, 15, 15 },  "zoom in" },
        { style.cameraIcon,        { 0, -10, 50, 40 }, "camera" },
        { style.cloudIcon,         { 0, 5, 24, 15 },  "cloud" },
        { style.userIcon,          { 0, 1, 10, 15 },  "user" },
        { style.noiseIcon,         { 0, 0, 200, 100 }, "noise" },
        { style.lowPassShapeIcon,  { 0, 0, 30, 30 },  "low pass" },
        { style.highPassShapeIcon, { -30, -20, 30, 30 }, "high pass: the mirror image" },
        { style.bandPassShapeIcon, { 0, 0, 40, 10 },  "band pass" },
        { style.bandStopShapeIcon, { 0, 20, 40, 10 }, "band stop" },
        { style.stepDownShapeIcon, { 0, 0, 22, 10 },  "step down" },
        { style.stepUpShapeIcon,   { 0, 10, 22, 10 }, "step up" },
        { style.narrowPeakShapeIcon, { 0, 0, 27, 10 }, "narrow peak" },
    };

    for (const auto& c : cases)
        expectBox (c.icon, c.box, c.name);

    // the dollar sign is a glyph of height 25 standing on the baseline y = 0
    const auto dollar = box (style.dollarIcon);
    // Y grows downward, so a glyph standing on y = 0 reaches into negative values. The limits are
    // loose because the exact outline depends on the font.
    EXPECT_LT (dollar.getY(), -10.0f);
    EXPECT_GT (dollar.getHeight(), 12.0f);
    EXPECT_LT (dollar.getHeight(), 30.0f);
}

TEST_F (StyleSheetFixture, WavesAndArrowsEndWhereTheirFormulasSay)
{
    juce::Path::Iterator sine (style.sineIcon.getPath());
    juce::Point<float> last;
    // Walks the whole path and keeps the point of the last element, so what is compared is the end
    // of the wave.
    while (sine.next())
        last = { sine.x1, sine.y1 };
    EXPECT_NEAR (last.x, 19.0f, 1.0e-4f);
    EXPECT_NEAR (last.y, 2.7899f, 1.0e-3f);

    // the arc of the refresh arrow ends at the right-hand middle point, where the head points down
    juce::Path::Iterator refresh (style.refreshIcon.getPath());
    juce::Point<float> arcEnd;
    int subPaths = 0;
    // The arc is the first sub-path. The count reaches 2 when the next one starts, and the loop
    // ends before taking a line from it, so arcEnd keeps the end of the arc's last line segment.
    while (refresh.next() && subPaths <= 1)
    {
        if (refresh.elementType == juce::Path::Iterator::startNewSubPath)
            ++subPaths;
        else if (subPaths == 1 && refresh.elementType == juce::Path::Iterator::lineTo)
            arcEnd = { refresh.x1, refresh.y1 };
    }
    EXPECT_NEAR (arcEnd.x, 20.0f, 1.0e-3f);
    EXPECT_NEAR (arcEnd.y, 10.0f, 1.0e-3f);

    // noise: points at x = 0 to 39 and then 41, stretched to 200 wide
    juce::Array<float> xs;
    for (juce::Path::Iterator it (style.noiseIcon.getPath()); it.next();)
        xs.add (it.x1);
    // There are 42 elements for 41 different x values, so at the end the index runs one ahead of
    // x: entries 39, 40 and 41 stand for x = 38, 39 and 41. The last gap is therefore twice the
    // one before it, whatever the stretch. The ASSERT also guards the indexing below.
    ASSERT_EQ (xs.size(), 42);
    EXPECT_NEAR (xs[41] - xs[40], 2.0f * (xs[40] - xs[39]), 1.0e-3f);
}

TEST_F (StyleSheetFixture, IconColoursFollowTheirTable)
{
    namespace Colours = juce::Colours;
    const auto fill = [] (const juce::DrawablePath& icon) { return icon.getFill().colour; };
    const auto stroke = [] (const juce::DrawablePath& icon) { return icon.getStrokeFill().colour; };
    const auto thickness = [] (const juce::DrawablePath& icon) { return icon.getStrokeType().getStrokeThickness(); };

    EXPECT_EQ (thickness (style.powerIcon), 4.0f);
    EXPECT_EQ (stroke (style.powerIcon), Colours::grey);
    EXPECT_TRUE (fill (style.powerIcon).isTransparent());
    EXPECT_EQ (stroke (style.powerOnIcon), Colours::gold);
    EXPECT_EQ (fill (style.powerOnIcon), Colours::gold.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (fill (style.recordOnIcon), Colours::red);
    EXPECT_EQ (thickness (style.closeIcon), 6.0f);
    EXPECT_TRUE (stroke (style.closeIcon).isTransparent());
    EXPECT_EQ (fill (style.cameraIcon), Colours::deepskyblue.withSaturation (0.6f));
    EXPECT_EQ (thickness (style.cameraIcon), 0.0f);
    EXPECT_EQ (fill (style.dollarIcon), Colours::green);

    const auto& swap = style.swapIcon.getStrokeFill();
    // FillType::gradient is a null pointer for a plain colour, so the test must stop here if the
    // stroke is not a gradient.
    ASSERT_TRUE (swap.isGradient());
    EXPECT_EQ (swap.gradient->getColour (0), Colours::grey.withBrightness (0.8f));
    EXPECT_EQ (swap.gradient->getColour (1), Colours::grey.withBrightness (0.2f));
    EXPECT_EQ (swap.gradient->point2, juce::Point<float> (0.0f, 20.0f));

    // These icons keep a black fill and a stroke of thickness 0, so drawing them as they stand
    // gives no outline; the gallery test strokes such paths itself.
    for (auto* shape : { &style.lowPassShapeIcon, &style.narrowPeakShapeIcon, &style.barsIcon, &style.noiseIcon })
    {
        EXPECT_EQ (fill (*shape), Colours::black) << "users stroke these themselves";
        EXPECT_EQ (thickness (*shape), 0.0f);
    }
}

TEST_F (StyleSheetFixture, RebuildingGivesTheSameIconsAndUndoesInPlaceChanges)
{
    // The array holds pointers into the style sheet, and a rebuild changes the icons behind them.
    // The loop below therefore copies paths and fills before anything is altered.
    const auto icons = style.getIcons();
    juce::Array<juce::Path> paths;
    juce::Array<juce::FillType> fills, strokes;

    for (auto* icon : icons)
    {
        paths.add (icon->getPath());
        fills.add (icon->getFill());
        strokes.add (icon->getStrokeFill());
    }

    style.loopYellowGreenIcon.setStrokeFill (juce::Colours::darkred); // what the deck launch button does
    // Rebuilds with the very values the sheet already holds, so a difference afterwards cannot
    // come from new palette inputs.
    style.buildColors (style.findColour (seedColourId), style.currentSaturation, style.currentContrast);

    EXPECT_EQ (style.loopYellowGreenIcon.getStrokeFill(), juce::FillType (juce::Colours::yellowgreen));

    // Covers the altered icon as well, since its stroke was recorded before the change.
    for (int i = 0; i < icons.size(); ++i)
    {
        if (icons[i] == &style.noiseIcon)
            continue; // new random heights on every build

        EXPECT_TRUE (icons[i]->getPath() == paths[i]) << "icon " << i;
        EXPECT_TRUE (icons[i]->getFill() == fills[i]) << "icon " << i;
        EXPECT_TRUE (icons[i]->getStrokeFill() == strokes[i]) << "icon " << i;
    }

    // The noise does differ after a rebuild, which is why the loop has to skip it. Its old path is
    // found by the icon's place in the array, as paths was filled in the same order.
    EXPECT_FALSE (style.noiseIcon.getPath() == paths[icons.indexOf (&style.noiseIcon)]);
}
