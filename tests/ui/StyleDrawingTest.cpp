/*
 * Renders widgets and painting helpers through a StyleSheet into off-screen images and judges the
 * result by its pixels. The fixture makes a new style sheet, installs it as JUCE's default
 * look-and-feel and attaches it to a panel; a test then fills that panel, or sets up a widget of
 * its own, and takes a snapshot, or it draws straight into a blank image. Checks either compare
 * two images exactly or count the pixels close to a palette colour within an area. The gallery
 * test also writes its picture to the artefact directory as a PNG.
 */
#include "support/Artefacts.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"
#include "ui/StyleTypefaces.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    /** A component that paints with a given function: for the look-and-feel calls that have
        no stock widget of their own here (menus, resizers, frames, the painting helpers). */
    struct Painter : public juce::Component
    {
        // The gallery's lambdas capture the fixture's this, so a Painter may be painted only while
        // the fixture is alive.
        explicit Painter (std::function<void (juce::Graphics&, juce::Component&)> f) : draw (std::move (f)) {}
        // Hands itself to the function too, so that a lambda can read the component's real size
        // and pass the component on to helpers such as paintShine.
        void paint (juce::Graphics& g) override { draw (g, *this); }
        std::function<void (juce::Graphics&, juce::Component&)> draw;
    };

    /** A panel of widgets drawn with the style sheet, which is also the default look-and-feel
        (so every font resolves to the embedded faces). */
    struct StyleDrawingFixture : public ::testing::Test
    {
        StyleDrawingFixture()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&style); // a DeletedAtShutdown: it outlives the test
            // The seed's brightness of 0.1 lies below one half, so the palette is a dark scheme
            // with light text. The two numbers after the seed are the saturation and the contrast.
            style.buildColors (juce::Colours::steelblue.withBrightness (0.1f), 0.1f, 0.0f);
            // Children without a look-and-feel of their own take their parent's, so this one call
            // styles whatever add() puts on the panel.
            panel.setLookAndFeel (&style);
        }

        ~StyleDrawingFixture() override
        {
            // Only the panel lets go of the style here; the process-wide default keeps pointing at
            // it until something else is installed.
            panel.setLookAndFeel (nullptr);
        }

        // Takes ownership of the widget but returns it under its concrete type, so that the caller
        // can go on setting it up. The reference is taken before release() empties the unique_ptr
        // and stays valid as long as the fixture. Later widgets lie in front of earlier ones, so a
        // background has to be added first.
        template <typename ComponentType>
        ComponentType& add (std::unique_ptr<ComponentType> c, juce::Rectangle<int> bounds)
        {
            auto& ref = *c;
            ref.setBounds (bounds);
            panel.addAndMakeVisible (ref);
            owned.add (c.release());
            return ref;
        }

        Painter& addPainter (juce::Rectangle<int> bounds, std::function<void (juce::Graphics&, juce::Component&)> f)
        {
            return add (std::make_unique<Painter> (std::move (f)), bounds);
        }

        juce::Image snapshot (juce::Component& c)
        {
            // At scale 1.0 one image pixel equals one component pixel, so the bounds of a child
            // can serve directly as the area to search in its parent's image. A component that is
            // not opaque leaves unpainted pixels transparent.
            return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        }

        // Draws without a snapshot: the image starts out cleared to transparent, so a pixel with
        // alpha 0 afterwards is one the function left unmarked.
        static juce::Image render (int w, int h, std::function<void (juce::Graphics&)> f)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);
            f (g);
            return image;
        }

        // Exact comparison with no tolerance: one channel off by one in a single pixel makes the
        // images differ. The bounds are compared first, so the loops cannot read outside the
        // second image.
        static bool sameImages (const juce::Image& a, const juce::Image& b)
        {
            if (a.getBounds() != b.getBounds())
                return false;

            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;

            return true;
        }

        /** Pixels of the area (in the image) within a small distance of the colour. */
        static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
        {
            return gktest::countNear (image, area, colour, tolerance);
        }

        StyleSheet& style = *new StyleSheet();
        juce::Component panel;
        // Declared after the panel and therefore destroyed before it, so each widget removes
        // itself from a parent that still exists.
        juce::OwnedArray<juce::Component> owned;
    };

    // Gives the path of a file in the artefact directory and creates that directory if it is
    // missing. The file itself is neither created nor cleared here, so a result of an earlier run
    // may still be there.
    juce::File artefact (const juce::String& name)
    {
        auto dir = juce::File (GK_TEST_ARTEFACT_DIR);
        dir.createDirectory();
        return dir.getChildFile (name);
    }
} // namespace

//==============================================================================
TEST_F (StyleDrawingFixture, GalleryDrawsEveryStockWidgetWithThePalette)
{
    using juce::Rectangle;
    panel.setSize (900, 640);
    // The background goes in first because it must lie behind the widgets. It covers the whole
    // panel, so no gallery pixel stays transparent.
    add (std::make_unique<Painter> ([this] (juce::Graphics& g, juce::Component&) { g.fillAll (style.base); }),
         { 0, 0, 900, 640 });

    // buttons
    auto& plain = add (std::make_unique<juce::TextButton> ("Record"), { 10, 10, 110, 34 });
    auto& on = add (std::make_unique<juce::TextButton> ("Lit"), { 130, 10, 110, 34 });
    on.setToggleState (true, juce::dontSendNotification);
    auto& square = add (std::make_unique<juce::TextButton> ("Square"), { 250, 10, 110, 34 });
    square.getProperties().set ("square", true);
    auto& alwaysOn = add (std::make_unique<juce::TextButton> ("Always on"), { 370, 10, 110, 34 });
    // The presence of this property lights the button even though its value is false, whereas
    // "square" is judged by its value; ButtonPropertiesChangeTheBody checks both.
    alwaysOn.getProperties().set ("alwaysOn", false);
    auto& disabled = add (std::make_unique<juce::TextButton> ("Disabled"), { 490, 10, 110, 34 });
    disabled.setEnabled (false);
    juce::ignoreUnused (plain);

    auto& toggleOff = add (std::make_unique<juce::ToggleButton> ("Snap off"), { 620, 10, 120, 30 });
    auto& toggleOn = add (std::make_unique<juce::ToggleButton> ("Snap on"), { 750, 10, 120, 30 });
    toggleOn.setToggleState (true, juce::dontSendNotification);
    juce::ignoreUnused (toggleOff);

    for (int i = 0; i < 2; ++i)
    {
        // The loop places two equal buttons at x = 10 and x = 60, 44 pixels wide with a gap of 6,
        // and switches on the second, so the picture shows both states side by side.
        auto& icon = add (std::make_unique<juce::DrawableButton> ("power", juce::DrawableButton::ImageFitted),
                          { 10 + i * 50, 56, 44, 44 });
        icon.setImages (&style.powerIcon);
        icon.setClickingTogglesState (true);
        icon.setToggleState (i == 1, juce::dontSendNotification);
    }

    // choosers, labels and text fields
    auto& combo = add (std::make_unique<juce::ComboBox>(), { 120, 60, 160, 28 });
    // Item ids count up from 1, as 0 means "nothing selected" in a ComboBox; id 1 below therefore
    // picks "Sixteenth".
    combo.addItemList ({ "Sixteenth", "Eighth", "Quarter" }, 1);
    combo.setSelectedId (1, juce::dontSendNotification);

    add (std::make_unique<juce::Label> ("name", "Crossfade 0.50"), { 300, 60, 160, 28 });
    // The word password in the component's name is what StyleSheet::getLabelDisplayText goes by
    // when it swaps text for asterisks; the label's text plays no part in that decision.
    add (std::make_unique<juce::Label> ("passwordLabel", "secret"), { 470, 60, 120, 28 });

    auto& editor = add (std::make_unique<juce::TextEditor>(), { 600, 60, 130, 28 });
    editor.setText ("user@example.com");
    auto& disabledEditor = add (std::make_unique<juce::TextEditor>(), { 740, 60, 140, 28 });
    disabledEditor.setText ("disabled");
    disabledEditor.setEnabled (false);

    // sliders
    auto& range = add (std::make_unique<juce::Slider> (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox),
                       { 10, 120, 260, 30 });
    range.setRange (0.0, 1.0);
    range.setMinAndMaxValues (0.25, 0.7, juce::dontSendNotification);
    auto& linear = add (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight),
                        { 290, 120, 260, 30 });
    // No range is set here, so JUCE's default of 0 to 10 applies and the value becomes 0.4 x 10 =
    // 4.
    linear.setValue (0.4 * linear.getMaximum());
    add (std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
         { 570, 110, 80, 60 });

    // Static because ProgressBar keeps a reference to this variable. The bar belongs to the
    // fixture and is destroyed after the test body has returned, when a local variable would
    // already be gone.
    static double progress = 0.6;
    add (std::make_unique<juce::ProgressBar> (progress), { 670, 120, 210, 26 });

    // scroll bars
    auto& vertical = add (std::make_unique<juce::ScrollBar> (true), { 10, 180, 12, 160 });
    vertical.setRangeLimits (0.0, 100.0);
    // The arguments are start and length, not start and end: the thumb covers 20 to 50 of 100
    // here, and 50 to 90 on the horizontal bar below.
    vertical.setCurrentRange (20.0, 30.0);
    auto& horizontal = add (std::make_unique<juce::ScrollBar> (false), { 40, 180, 230, 12 });
    horizontal.setRangeLimits (0.0, 100.0);
    horizontal.setCurrentRange (50.0, 40.0);

    // tabs and a table header
    auto& tabs = add (std::make_unique<juce::TabbedButtonBar> (juce::TabbedButtonBar::TabsAtTop), { 40, 210, 300, 30 });
    for (auto name : { "LEARN", "BUILD", "MIX" })
        tabs.addTab (name, style.findColour (panelColourId), -1);
    tabs.setCurrentTabIndex (1);

    auto& header = add (std::make_unique<juce::TableHeaderComponent>(), { 40, 260, 420, 26 });
    header.addColumn ("title", 1, 160);
    header.addColumn ("user_name", 2, 130);
    header.addColumn ("bpm", 3, 120);
    // Takes the column's id, not its index, and then the direction. This header sorts forwards by
    // "title", the next one backwards by "date", so both directions of the sort mark are drawn.
    header.setSortColumnId (1, true);

    auto& backwards = add (std::make_unique<juce::TableHeaderComponent>(), { 40, 296, 420, 26 });
    backwards.addColumn ("artist", 1, 200);
    backwards.addColumn ("date", 2, 200);
    backwards.setSortColumnId (2, false);

    // a popup menu, tree triangles, a resizer and a frame
    addPainter ({ 480, 180, 200, 180 }, [this] (juce::Graphics& g, juce::Component& c)
    {
        style.drawPopupMenuBackground (g, c.getWidth(), c.getHeight());
        style.drawPopupMenuSectionHeader (g, { 2, 4, 196, 24 }, "Quantization");
        const char* items[] = { "Sixteenth", "Eighth", "Quarter" };

        // One state per row: the first is ticked, the second highlighted, the third has a submenu.
        // The rows start at y = 30, 56 and 82 and end at 108, which leaves room for the separator
        // at 110 and the inactive item at 122.
        for (int i = 0; i < 3; ++i)
            style.drawPopupMenuItem (g, { 2, 30 + i * 26, 196, 26 }, false, true, i == 1, i == 0, i == 2,
                                     items[i], {}, nullptr, nullptr);

        style.drawPopupMenuItem (g, { 2, 110, 196, 10 }, true, false, false, false, false, {}, {}, nullptr, nullptr);
        style.drawPopupMenuItem (g, { 2, 122, 196, 26 }, false, false, false, false, false, "Inactive", {}, nullptr, nullptr);
    });

    addPainter ({ 700, 180, 180, 180 }, [this] (juce::Graphics& g, juce::Component& c)
    {
        g.fillAll (style.panel);
        // The two flags stand for open and mouse-over: first a closed node at rest, then an open
        // one under the mouse.
        style.drawTreeviewPlusMinusBox (g, { 8, 8, 24, 24 }, {}, false, false);
        style.drawTreeviewPlusMinusBox (g, { 38, 8, 24, 24 }, {}, true, true);
        style.drawResizableFrame (g, c.getWidth(), c.getHeight(), juce::BorderSize<int> (4));

        // Restores the origin when the lambda ends. The frame has to be drawn before the shift, as
        // it is measured from the component's own corner. The 20 pixel resizer then runs from 156
        // to 176 both ways and ends where the 4 pixel frame begins.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (c.getWidth() - 24, c.getHeight() - 24);
        style.drawCornerResizer (g, 20, 20, false, false);
    });

    // a framed view with its shine and bevel, and the icon set
    addPainter ({ 300, 330, 160, 90 }, [this] (juce::Graphics& g, juce::Component& c)
    {
        // The fill has to come first: painted after the shine and the bevel, it would cover them.
        g.fillAll (style.darkBase);
        paintShine (g, &c);
        paintBevel (g, &c);
    });

    addPainter ({ 10, 430, 880, 200 }, [this] (juce::Graphics& g, juce::Component&)
    {
        const auto icons = style.getIcons();

        for (int i = 0; i < icons.size(); ++i)
        {
            // Rows of 19 cells, with a step of 46 across and 64 down. Both i % 19 and i / 19 are
            // integer operations done before the cast: icon 42 lands in column 4 of row 2, at
            // (184, 128). The space below each 40 pixel cell holds its number.
            const Rectangle<float> cell ((float) (i % 19) * 46.0f, (float) (i / 19) * 64.0f, 40.0f, 40.0f);
            g.setColour (style.panel);
            g.fillRect (cell);
            // the filter shapes, bars and noise are open curves that their users stroke themselves
            if (i == 42 || i >= 47)
            {
                // This is a copy; transforming the path in place would rescale the icon that the
                // style sheet owns.
                auto shape = icons[i]->getPath();
                shape.applyTransform (shape.getTransformToScaleToFit (cell.reduced (6.0f), true));
                g.setColour (style.text);
                g.strokePath (shape, juce::PathStrokeType (1.5f));
            }
            else
            {
                icons[i]->drawWithin (g, cell.reduced (6.0f), juce::RectanglePlacement::centred, 1.0f);
            }

            g.setColour (style.text);
            g.setFont (10.0f);
            g.drawText (juce::String (i), cell.withY (cell.getBottom()).withHeight (14.0f), juce::Justification::centred);
        }
    });

    const auto image = snapshot (panel);
    const auto file = artefact ("style-gallery.png");
    // FileOutputStream opens an existing file at its end, so without the deletion a second run
    // would append its PNG to the old one.
    file.deleteFile();
    {
        // The inner block closes the stream before the size is read below; until then part of the
        // data may still sit in its buffer.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 10000);

    // what a person sees: gold on a toggled button, the palette's surfaces, drawn text
    EXPECT_GT (countNear (image, toggleOn.getBounds(), juce::Colours::gold), 20) << "a toggle that is on is gold";
    EXPECT_EQ (countNear (image, toggleOff.getBounds(), juce::Colours::gold), 0);
    // Leaves out the square at the right that holds the arrow: 160 - 28 gives an area of 132 x 28
    // = 3696 pixels, of which more than 1500 must match the base almost exactly.
    EXPECT_GT (countNear (image, combo.getBounds().withWidth (combo.getWidth() - combo.getHeight()), style.base, 1), 1500)
        << "the combo box is filled with the base colour";
    EXPECT_GT (countNear (image, disabledEditor.getBounds().reduced (2), style.panel, 2), 1500)
        << "a disabled text field shows the panel colour";
    // The text colour has an alpha of 0xf2 while the pixels on the filled panel are opaque, so the
    // alpha is removed before comparing. The tolerance of 12 leaves room for blending with the
    // ground.
    EXPECT_GT (countNear (image, range.getBounds(), style.text.withAlpha (1.0f), 12), 60) << "the range's end lines";
    EXPECT_GT (countNear (image, header.getBounds(), style.accent, 10), 10) << "the sort mark is in the accent colour";
}

//==============================================================================
TEST_F (StyleDrawingFixture, TextIsDrawnInTheEmbeddedFaces)
{
    const auto regularName = style.typefaces->regular->getName();
    std::cout << "embedded faces: \"" << regularName << "\" \"" << style.typefaces->regular->getStyle() << "\", \""
              << style.typefaces->italic->getName() << "\" \"" << style.typefaces->italic->getStyle() << "\"" << std::endl;

    // Compares typeface pointers, not names. It depends on the fixture having installed the style
    // sheet as the default look-and-feel, because JUCE asks that one for the typeface of a font.
    EXPECT_EQ (juce::Font (20.0f).getTypefacePtr(), style.typefaces->regular) << "any plain font resolves to it";
    EXPECT_EQ (juce::Font (20.0f, juce::Font::italic).getTypefacePtr(), style.typefaces->italic);

    // Draws the same text at the same place for whichever font it gets, so a difference between
    // two results comes from the font.
    const auto drawWith = [] (juce::Font font)
    {
        return render (200, 40, [font] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText ("Groove $", 0, 0, 200, 40, juce::Justification::centredLeft);
        });
    };

    const auto viaDefault = drawWith (juce::Font (24.0f));
    // The default font must match the regular face pixel for pixel. The italic comparison shows
    // that this check can tell two faces apart, and the count after it rules out that the pictures
    // are simply empty.
    EXPECT_TRUE (sameImages (viaDefault, drawWith (juce::Font (style.typefaces->regular).withHeight (24.0f))));
    EXPECT_FALSE (sameImages (viaDefault, drawWith (juce::Font (style.typefaces->italic).withHeight (24.0f))));
    EXPECT_GT (countNear (viaDefault, viaDefault.getBounds(), juce::Colours::white, 0), 50);
}

// Proves absence by comparison: a widget whose part should be missing has to give the same image
// as one that never had it, or as a blank image.
TEST_F (StyleDrawingFixture, SmallWidgetsAndEmptyFramesDrawWhatTheyShould)
{
    // a text button 11 pixels high keeps its body but shows no text
    juce::TextButton withText ("Text"), withoutText;
    for (auto* b : { &withText, &withoutText })
    {
        b->setLookAndFeel (&style);
        b->setBounds (0, 0, 80, 11);
    }
    const auto low = snapshot (withText);
    EXPECT_TRUE (sameImages (low, snapshot (withoutText)));
    EXPECT_FALSE (sameImages (low, juce::Image (juce::Image::ARGB, 80, 11, true))) << "the body is there";
    // Counter-check at 30 pixels: the same two buttons now differ, so it was the low height that
    // dropped the text.
    withText.setSize (80, 30);
    withoutText.setSize (80, 30);
    EXPECT_FALSE (sameImages (snapshot (withText), snapshot (withoutText)));

    // a 9 pixel button has no body at all
    withoutText.setSize (80, 9);
    const auto none = render (80, 9, [&] (juce::Graphics& g) { paintAsButton (g, withoutText, true, false, true); });
    EXPECT_TRUE (sameImages (none, juce::Image (juce::Image::ARGB, 80, 9, true)));

    for (auto* b : { &withText, &withoutText })
        b->setLookAndFeel (nullptr);

    // a frame with an empty border draws nothing; a rotary stock slider has no knob
    const auto blank = juce::Image (juce::Image::ARGB, 60, 60, true);
    EXPECT_TRUE (sameImages (render (60, 60, [&] (juce::Graphics& g) { style.drawResizableFrame (g, 60, 60, {}); }), blank));

    // A Slider is not opaque, so its snapshot starts out transparent and can be compared with the
    // blank image; even one faint pixel of a knob would fail.
    juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&style);
    knob.setBounds (0, 0, 60, 60);
    EXPECT_TRUE (sameImages (snapshot (knob), blank));
    knob.setLookAndFeel (nullptr);
}

// For 120 x 30 the side is 30: the left 90 pixels must hold nothing in the text colour and the
// right 30 must hold the arrow. For 30 x 60 the left area has no width, so its count is 0 by
// itself and the arrow check does the work. The box has no items, so no item text can add to the
// counts.
TEST_F (StyleDrawingFixture, ComboArrowsSitInTheRightmostSquare)
{
    for (auto size : { juce::Point<int> (120, 30), juce::Point<int> (30, 60) })
    {
        juce::ComboBox box;
        box.setLookAndFeel (&style);
        box.setSize (size.x, size.y);
        const auto image = snapshot (box);
        const int side = juce::jmin (size.x, size.y);

        EXPECT_EQ (countNear (image, { 0, 0, size.x - side, size.y }, box.findColour (textColourId), 20), 0);
        EXPECT_GT (countNear (image, { size.x - side, 0, side, size.y }, box.findColour (textColourId), 40), 10);
        box.setLookAndFeel (nullptr);
    }
}

TEST_F (StyleDrawingFixture, DrawableButtonsRecolourOnlyPathIcons)
{
    juce::DrawableButton pathButton ("path", juce::DrawableButton::ImageFitted);
    pathButton.setLookAndFeel (&style);
    pathButton.setImages (&style.powerOnIcon);
    pathButton.setSize (40, 40);
    // Taken for its side effect: painting recolours the button's icon, so the icon must be
    // inspected after this call. The image itself is dropped.
    snapshot (pathButton);

    // This is the button's own copy, as setImages duplicates the drawables it is given; the check
    // on style.powerOnIcon below relies on that.
    auto* icon = dynamic_cast<juce::DrawableShape*> (pathButton.getNormalImage());
    ASSERT_NE (icon, nullptr);
    const auto tones = StyleSheet::getIconTones (style.base.getBrightness(), false, false);
    // Only brightness is compared, with 0.01 of slack because a colour keeps 8-bit channels, in
    // steps of about 0.004.
    EXPECT_NEAR (icon->getStrokeFill().colour.getBrightness(), tones.stroke, 0.01f);
    EXPECT_NEAR (icon->getFill().colour.getBrightness(), tones.fill, 0.01f);
    EXPECT_EQ (icon->getStrokeType().getStrokeThickness(), 1.5f);
    EXPECT_EQ (style.powerOnIcon.getStrokeFill(), juce::FillType (juce::Colours::gold)) << "the style's own icon is untouched";

    juce::DrawableImage picture;
    juce::Image pixels (juce::Image::ARGB, 4, 4, true);
    pixels.clear (pixels.getBounds(), juce::Colours::red);
    picture.setImage (pixels);

    juce::DrawableButton imageButton ("image", juce::DrawableButton::ImageFitted);
    imageButton.setLookAndFeel (&style);
    imageButton.setImages (&picture);
    imageButton.setSize (40, 40);
    snapshot (imageButton);
    auto* shown = dynamic_cast<juce::DrawableImage*> (imageButton.getNormalImage());
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getImage().getPixelAt (1, 1), juce::Colours::red);

    pathButton.setLookAndFeel (nullptr);
    imageButton.setLookAndFeel (nullptr);
}

// Both limits grow with the bar's depth. The one-letter name falls below the lower one and gives 2
// x 30 + 20 = 80; the 380 characters of the repeated name exceed the upper one and give 8 x 30 +
// 20 = 260.
TEST_F (StyleDrawingFixture, TabWidthsStayWithinTheirLimits)
{
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&style);
    bar.addTab ("A", juce::Colours::grey, -1);
    bar.addTab (juce::String::repeatedString ("Very long tab name ", 20), juce::Colours::grey, -1);

    const int depth = 30;
    EXPECT_EQ (style.getTabButtonBestWidth (*bar.getTabButton (0), depth), 2 * depth + 20);
    EXPECT_EQ (style.getTabButtonBestWidth (*bar.getTabButton (1), depth), 8 * depth + 20);
    bar.setLookAndFeel (nullptr);
}

TEST_F (StyleDrawingFixture, ButtonPropertiesChangeTheBody)
{
    juce::TextButton plain, toggled, alwaysOn, notSquare, square;
    toggled.setToggleState (true, juce::dontSendNotification);
    alwaysOn.getProperties().set ("alwaysOn", false); // its presence alone lights the body
    notSquare.getProperties().set ("square", false);
    square.getProperties().set ("square", true);

    // Gives the button a fixed size and the style, and takes the style off again after the
    // snapshot. The buttons have no text, so the images differ through toggle state and
    // properties.
    const auto body = [this] (juce::TextButton& b)
    {
        b.setLookAndFeel (&style);
        b.setBounds (0, 0, 90, 30);
        auto image = snapshot (b);
        b.setLookAndFeel (nullptr);
        return image;
    };

    const auto plainBody = body (plain);
    EXPECT_TRUE (sameImages (body (alwaysOn), body (toggled)));
    EXPECT_FALSE (sameImages (plainBody, body (toggled)));
    // For "square" the value counts: false gives the same body as not setting it at all, unlike
    // "alwaysOn".
    EXPECT_TRUE (sameImages (body (notSquare), plainBody));

    const auto squareBody = body (square);
    EXPECT_FALSE (sameImages (squareBody, plainBody));
    EXPECT_NE (squareBody.getPixelAt (1, 1).getAlpha(), 0) << "square corners reach the outline's corner";
    EXPECT_EQ (plainBody.getPixelAt (1, 1).getAlpha(), 0);
}

// Draws one column straight into an image and looks at (59, 3), a pixel at its right edge. At
// height 6 it must stay transparent, at 7 it must be drawn; comparing two booleans covers both
// cases in one line.
TEST_F (StyleDrawingFixture, TableHeaderColumnsNeedRoomForTheirSeparator)
{
    juce::TableHeaderComponent header;

    for (int height : { 6, 7 })
    {
        const auto image = render (60, height, [&] (juce::Graphics& g)
        {
            style.drawTableHeaderColumn (g, header, "bpm", 1, 60, height, false, false, 0);
        });

        EXPECT_EQ (image.getPixelAt (59, 3).getAlpha() != 0, height > 6) << "height " << height;
    }
}
