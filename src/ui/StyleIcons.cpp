/*  The style sheet's vector icons. Units are free (every user fits an icon into its own area),
    so only proportions and relative stroke widths matter; most icons lie in a 20 x 20 box.
    Variants that share a geometry are built from one path. A lone move with nothing drawn
    after it widens the bounds, so that a fitted icon keeps a margin.
*/

#include "Style.h"

namespace
{
    using juce::Colour;
    namespace Colours = juce::Colours;
    using juce::FillType;
    using juce::Path;

    // As a stroke or fill this paints nothing, and copyIcon detects it with isInvisible to tell
    // outline icons from filled ones.
    const Colour transparent (Colours::transparentBlack);
    constexpr float pi = juce::MathConstants<float>::pi;

    /** Geometry, stroke and fills of one icon. A thickness of 0 draws no outline. */
    void setIcon (juce::DrawablePath& icon, const Path& path, float thickness, const FillType& stroke, const FillType& fill)
    {
        // All four properties are overwritten on each build, so any recolouring done in place on
        // the member is lost here.
        icon.setPath (path);
        icon.setStrokeThickness (thickness);
        icon.setStrokeFill (stroke);
        icon.setFill (fill);
    }

    /** An icon that keeps the member's own stroke and fill (users colour it). */
    void setShape (juce::DrawablePath& icon, const Path& path)
    {
        // A new DrawablePath has an opaque black fill and a stroke thickness of 0. Those stay
        // until a user sets others, and a rebuild replaces only the geometry.
        icon.setPath (path);
    }

    // The argument is a byte from 0 to 255, so 0x80 gives about half opacity and 0x4c about 30 %.
    // The cast selects withAlpha's byte overload; the float one takes 0 to 1.
    Colour alpha (Colour c, int alphaByte)
    {
        return c.withAlpha ((juce::uint8) alphaByte);
    }

    // Needs at least one point, because the first is read unconditionally. It always begins a new
    // sub-path, so it never joins what the path already holds; callers wanting a closed outline
    // call closeSubPath next.
    void addOpenLine (Path& p, std::initializer_list<juce::Point<float>> points)
    {
        auto it = points.begin();
        p.startNewSubPath (*it);

        for (++it; it != points.end(); ++it)
            p.lineTo (*it);
    }

    void addFolder (Path& p)
    {
        addOpenLine (p, { { 0, 3 }, { 3, 0 }, { 8, 0 }, { 11, 3 }, { 20, 3 }, { 20, 20 }, { 0, 20 }, { 0, 3 } });
        p.closeSubPath();
    }

    // The lens has its centre at (5, 5) and radius 5. The handle starts at (8, 8), about 4.2 from
    // the centre and so just inside the ring, which leaves no gap between them.
    void addMagnifier (Path& p)
    {
        p.addEllipse (0, 0, 10, 10);
        addOpenLine (p, { { 8, 8 }, { 15, 15 } });
    }

    // An open-topped U, 10 wide. The callers' arrows run along its middle, x = 5, between the rim
    // at y = 7 and y = 0.
    void addTray (Path& p)
    {
        addOpenLine (p, { { 0, 7 }, { 0, 10 }, { 10, 10 }, { 10, 7 } });
    }
} // namespace

// Refills the members in place, using one scratch path that is cleared before each new geometry.
// Where the clear is absent, the next icon deliberately extends or mirrors the previous one, so
// the order of those blocks matters. The tints are fixed named colours; no palette member is read.
void StyleSheet::buildIcons()
{
    Path p;

    //==============================================================================
    // power, live, record, transport

    p.addEllipse (0, 0, 20, 20);
    // addLineSegment adds a thin closed rectangle, not a bare line, so the icon's stroke runs
    // around it: a bar 1 wide with a stroke of 4 appears 5 wide.
    p.addLineSegment ({ 10, -1, 10, 8 }, 1);
    setIcon (powerIcon, p, 4, Colours::grey, transparent);
    setIcon (powerOnIcon, p, 4, Colours::gold, alpha (Colours::gold, 0x80));

    p.clear();
    addOpenLine (p, { { 5, 0 }, { 0, 11 }, { 6, 11 }, { 2, 25 }, { 12, 8 }, { 8, 8 }, { 10, 0 } });
    p.closeSubPath();
    setIcon (liveIcon, p, 2, Colours::lightblue, alpha (Colours::lightblue, 0x4c));

    p.clear();
    p.addEllipse (0, 0, 45, 45);
    setIcon (recordIcon, p, 6, Colours::darkred, alpha (Colours::darkred, 0x80));
    setIcon (recordOnIcon, p, 6, Colours::darkred, Colours::red);

    p.clear();
    // Only the top sheet is a closed rhombus. The two beneath show just their front edges, each 5
    // units lower.
    addOpenLine (p, { { 10, 0 }, { 0, 5 }, { 10, 10 }, { 20, 5 } });
    p.closeSubPath();
    addOpenLine (p, { { 0, 10 }, { 10, 15 }, { 20, 10 } });
    addOpenLine (p, { { 0, 15 }, { 10, 20 }, { 20, 15 } });
    setIcon (stackIcon, p, 2, Colours::darkred, alpha (Colours::red, 0x80));

    p.clear();
    p.addTriangle (0, 0, 0, 40, 35, 20);
    setIcon (playIcon, p, 3, Colours::green, Colours::darkgreen);
    setIcon (playOnIcon, p, 3, Colours::green, Colours::lightgreen);
    setIcon (playOutlineIcon, p, 3, Colours::lightgrey, transparent);

    p.clear();
    p.addRectangle (0, 0, 16, 16);
    setIcon (stopIcon, p, 3, Colours::blue, Colours::darkblue);
    setIcon (stopOnIcon, p, 3, Colours::skyblue, Colours::blue);

    //==============================================================================
    // trays, folders, close, loops

    p.clear();
    addTray (p);
    // The arrow points toward the line's second end, so running from y = 7 to y = 0 makes it point
    // up, y growing downward. The download icon swaps the ends.
    p.addArrow ({ 5, 7, 5, 0 }, 1, 2, 1.5f);
    setIcon (uploadTrayIcon, p, 1, Colours::white, transparent);

    p.clear();
    addTray (p);
    p.addArrow ({ 5, 0, 5, 7 }, 1, 2, 1.5f);
    setIcon (downloadTrayIcon, p, 1, Colours::white, transparent);

    p.clear();
    addFolder (p);
    p.addLineSegment ({ 5, 12, 15, 12 }, 1.5f);
    p.addLineSegment ({ 10, 7, 10, 17 }, 1.5f);
    setIcon (newFolderIcon, p, 1.5f, Colours::white, transparent);

    p.clear();
    addOpenLine (p, { { 0, 0 }, { 25, 25 } });
    p.closeSubPath();
    addOpenLine (p, { { 0, 25 }, { 25, 0 } });
    p.closeSubPath();
    // The fill is left alone because two lines that double back enclose no area. With a
    // transparent stroke nothing shows until a user colours it; copyIcon keeps the width of 6.
    closeIcon.setPath (p);
    closeIcon.setStrokeThickness (6);
    closeIcon.setStrokeFill (transparent);

    p.clear();
    p.addEllipse (0, 0, 20, 20);
    // The arrowheads sit where the circle crosses its horizontal axis: the right one points down
    // and the left one up, which reads as clockwise rotation.
    p.addTriangle (17, 10, 23, 10, 20, 14);
    p.addTriangle (-3, 10, 3, 10, 0, 6);
    setIcon (loopGreenIcon, p, 3, Colours::darkgreen, transparent);
    setIcon (loopIcon, p, 3, transparent, transparent);
    setIcon (loopYellowGreenIcon, p, 3, Colours::yellowgreen, transparent);

    //==============================================================================
    // mute, swap, window, lists, menu, copies

    p.clear();
    p.addEllipse (0, 0, 20, 20);
    p.addLineSegment ({ 5, 15, 15, 5 }, 1);
    setIcon (muteIcon, p, 4, transparent, transparent);
    setIcon (muteRedIcon, p, 3, Colours::red, transparent);

    p.clear();
    // Two opposed arrows with half heads: the upper line has its barb at the left end, the lower
    // one at the right.
    p.addLineSegment ({ 0, 5, 20, 5 }, 1);
    p.addLineSegment ({ 20, 0, 0, 0 }, 1);
    p.addLineSegment ({ 0, 0, 5, -3 }, 1);
    p.addLineSegment ({ 20, 5, 15, 8 }, 1);
    swapIcon.setPath (p);
    swapIcon.setStrokeThickness (1);
    // The fade runs from y = 0 to y = 20, but the lines and barbs end near y = 8, so only about
    // the first 40 % of it is visible.
    swapIcon.setStrokeFill (juce::ColourGradient (Colours::grey.withBrightness (0.8f), 0, 0,
                                                  Colours::grey.withBrightness (0.2f), 0, 20, false));

    p.clear();
    p.addRectangle (0, 0, 20, 20);
    p.addRectangle (5, 5, 10, 10);
    setIcon (windowIcon, p, 1, transparent, transparent);

    p.clear();
    for (float y : { 0.0f, 10.0f, 20.0f })
    {
        p.addLineSegment ({ 0, y, 1, y }, 2);
        p.addLineSegment ({ 10, y, 25, y }, 2);
    }
    setIcon (listIcon, p, 4, Colours::grey, transparent);
    setIcon (listOnIcon, p, 4, Colours::gold, transparent);

    p.clear();
    for (float y : { 0.0f, 10.0f, 20.0f })
        p.addLineSegment ({ 0, y, 25, y }, 4);
    setIcon (menuIcon, p, 1.5f, Colours::lightblue, transparent);

    p.clear();
    // The front sheet is a whole square. The two behind it are each shifted 5 right and 5 up, and
    // only their top and right edges are drawn, as the rest would be hidden.
    p.addRectangle (0, 10, 20, 20);
    p.addLineSegment ({ 5, 5, 25, 5 }, 1);
    p.addLineSegment ({ 25, 5, 25, 25 }, 1);
    p.addLineSegment ({ 10, 0, 30, 0 }, 1);
    p.addLineSegment ({ 30, 0, 30, 20 }, 1);
    setIcon (copiesIcon, p, 2, Colours::grey, alpha (Colours::grey, 0x54));

    //==============================================================================
    // home, keyboard, grid, plus, cross

    p.clear();
    addOpenLine (p, { { 10, 0 }, { 4, 6 }, { 5, 6 }, { 5, 15 }, { 15, 15 }, { 15, 6 }, { 16, 6 }, { 10, 0 } });
    setIcon (homeIcon, p, 2, Colours::lightblue, alpha (Colours::lightblue, 0x4c));

    p.clear();
    p.startNewSubPath (0, 0);
    p.addRectangle (0, 0, 8, 15);
    p.addRectangle (8, 0, 8, 15);
    p.addRectangle (16, 0, 8, 15);
    // The dark keys straddle the borders between the white ones, at x = 8 and x = 16.
    p.addLineSegment ({ 8, 0, 8, 6 }, 4);
    p.addLineSegment ({ 16, 0, 16, 6 }, 4);
    setIcon (keyboardIcon, p, 1, Colours::lightgreen, transparent);

    p.clear();
    p.addRoundedRectangle (0, 0, 15, 15, 2);
    p.addLineSegment ({ 5, 2, 5, 13 }, 0.5f);
    p.addLineSegment ({ 10, 2, 10, 13 }, 0.5f);
    p.addLineSegment ({ 2, 5, 13, 5 }, 0.5f);
    p.addLineSegment ({ 2, 10, 13, 10 }, 0.5f);
    setIcon (gridIcon, p, 1, Colours::lightgrey, transparent);

    p.clear();
    // The two corner moves hold the bounds at 20 x 20 while the sign spans only 5 to 15, so a
    // fitted plus fills half the width.
    p.startNewSubPath (0, 0);
    p.startNewSubPath (20, 20);
    p.addLineSegment ({ 10, 5, 10, 15 }, 2);
    p.addLineSegment ({ 5, 10, 15, 10 }, 2);
    setIcon (plusIcon, p, 0, transparent, transparent);

    p.clear();
    p.addLineSegment ({ 0, 0, 10, 10 }, 2);
    p.addLineSegment ({ 0, 10, 10, 0 }, 2);
    setIcon (crossIcon, p, 2, Colours::lightblue, transparent);

    //==============================================================================
    // folder, file, store pictures

    p.clear();
    addFolder (p);
    setIcon (folderIcon, p, 1.5f, Colours::white, transparent);

    p.clear();
    addOpenLine (p, { { 0, 0 }, { 6, 0 }, { 6, 4 }, { 10, 4 }, { 10, 12 }, { 0, 12 }, { 0, 0 } });
    // The fold of the page corner is almost without width, so that the stroke of 1 alone sets its
    // thickness and it matches the outline.
    p.addLineSegment ({ 6, 0, 10, 4 }, 0.0005f);
    setIcon (fileIcon, p, 1, Colours::white, transparent);

    p.clear();
    p.addRectangle (0, 12, 20, 20);
    // Arc angles are in radians, clockwise from twelve o'clock: -pi / 2 to pi / 2 runs from the
    // left over the top to the right, giving the shackle.
    p.addCentredArc (10, 8, 8, 8, 0, -pi / 2, pi / 2, true);
    setIcon (lockIcon, p, 2, Colours::gold, alpha (Colours::gold, 0x80));

    p.clear();
    {
        // The glyph of whichever face the default look-and-feel resolves a plain font to now.
        juce::GlyphArrangement glyphs;
        // The width limit is far beyond any glyph, so the text is never curtailed. The baseline is
        // y = 0, which puts the glyph mostly at negative y; that is harmless, since users fit the
        // icon.
        glyphs.addCurtailedLineOfText (juce::Font (25.0f, juce::Font::plain), "$", 0, 0, 1.0e10f, false);

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            glyphs.getGlyph (i).createPath (p);
    }
    setIcon (dollarIcon, p, 0, Colours::green, Colours::green);

    p.clear();
    p.addLineSegment ({ 0, 5, 5, 10 }, 2);
    p.addLineSegment ({ 5, 10, 10, 0 }, 2);
    setIcon (checkIcon, p, 0, Colours::green, Colours::green);

    p.clear();
    addMagnifier (p);
    setIcon (searchIcon, p, 1, Colours::white, transparent);

    // The path still holds the magnifier, so these lines add a plus centred in the lens at (5, 5).
    addOpenLine (p, { { 5, 2 }, { 5, 8 } });
    addOpenLine (p, { { 2, 5 }, { 8, 5 } });
    setIcon (zoomInIcon, p, 1, Colours::white, transparent);

    p.clear();
    addOpenLine (p, { { 0, 0 }, { 0, 30 }, { 50, 30 }, { 50, 0 }, { 40, 0 }, { 35, -10 }, { 15, -10 }, { 10, 0 }, { 0, 0 } });
    // The body's points run anticlockwise on screen and addEllipse runs clockwise, so under the
    // path's non-zero winding the lens is a hole. Reversing the body's points would fill it in.
    p.addEllipse (15, 5, 20, 20);
    cameraIcon.setPath (p);
    cameraIcon.setFill (Colours::deepskyblue.withSaturation (0.6f));

    p.clear();
    p.startNewSubPath (5, 20);
    // None of the three arcs starts a new sub-path, so straight lines join them into one outline.
    // The first starts and the last ends at y = 20, and closing the path gives the cloud its flat
    // base.
    p.addCentredArc (3.5f, 15.5f, 3.5f, 4.5f, 0, -pi, 0, false);
    p.addCentredArc (12, 9.5f, 5, 4.5f, 0, -0.6f * pi, pi / 2, false);
    p.addCentredArc (20.5f, 15, 3.5f, 5, 0, 2.06f * pi, 3 * pi, false);
    p.closeSubPath();
    setIcon (cloudIcon, p, 2, Colours::beige, alpha (Colours::beige, 0x99));

    //==============================================================================
    // account, mixer, generated waves, colour, settings, refresh, bars

    p.clear();
    p.addEllipse (3, 1, 6, 7);
    p.addCentredArc (5, 16, 5, 6, 0, -pi / 2, pi / 2, true);
    setIcon (userIcon, p, 1, Colours::lightgrey, alpha (Colours::grey, 0x80));

    p.clear();
    for (float x : { 5.0f, 12.0f, 19.0f, 26.0f })
        p.addLineSegment ({ x, 0, x, 15 }, 1);
    // Each fader knob is 4 long and 4 thick, hence a square centred on its track; the differing
    // heights suggest set levels.
    p.addLineSegment ({ 3, 5, 7, 5 }, 4);
    p.addLineSegment ({ 10, 13, 14, 13 }, 4);
    p.addLineSegment ({ 17, 8, 21, 8 }, 4);
    p.addLineSegment ({ 24, 10, 28, 10 }, 4);
    setIcon (mixerIcon, p, 2, Colours::lightgrey, transparent);

    p.clear();
    p.startNewSubPath (0, 0);
    auto& random = juce::Random::getSystemRandom();

    // Heights lie between -100 and 100 and are drawn from the shared system generator, so each
    // build gives another line and advances that generator.
    for (int i = 0; i < 40; ++i)
        p.lineTo ((float) i, 200.0f * random.nextFloat() - 100.0f);

    p.lineTo (41, 0);
    // Proportions are not kept, so whatever the random heights were, the lowest and highest points
    // land on the edges of the 200 x 100 box.
    p.scaleToFit (0, 0, 200, 100, false);
    setShape (noiseIcon, p);

    p.clear();
    p.startNewSubPath (0, 0);

    // A full period takes 2 / 0.11, about 18.2 steps, so the points 0 to 19 show slightly more
    // than one cycle.
    for (int i = 0; i < 20; ++i)
        p.lineTo ((float) i, 10.0f * std::sin (0.11f * pi * (float) i));

    setIcon (sineIcon, p, 1, Colours::white, transparent);

    p.clear();
    p.addRectangle (0, 0, 10, 10);
    {
        const juce::ColourGradient swatch (Colours::red, 0, 0, Colours::blue, 10, 10, false);
        setIcon (colourIcon, p, 2, swatch, swatch);
    }

    p.clear();
    // This is where the first arc begins: angle 0 at radius 10 around (10, 10).
    p.startNewSubPath (10, 0);

    // five teeth: the flanks come from the jumps between the two radii
    for (int k = 0; k < 10; ++k)
    {
        // Each arc covers 36 degrees, at radius 10 for even k and 7 for odd k. The last ends at
        // (10, 3), and closing the path back to (10, 0) draws the final flank.
        const float radius = (k % 2 == 0) ? 10.0f : 7.0f;
        p.addCentredArc (10, 10, radius, radius, 0, (float) k * pi / 5, (float) (k + 1) * pi / 5, false);
    }

    p.closeSubPath();
    p.addEllipse (7.5f, 7.5f, 5, 5);
    setIcon (settingsIcon, p, 1.2f, Colours::grey, alpha (Colours::grey, 0x99));

    p.clear();
    // The arc sweeps clockwise from 144 degrees round to 450, that is 90, leaving a gap of 54
    // degrees at the lower right. The arrowhead sits at its end, (20, 10), pointing down into the
    // gap.
    p.addCentredArc (10, 10, 10, 10, 0, 0.8f * pi, 2.5f * pi, true);
    p.addTriangle (17, 10, 20, 16, 23, 10);
    setIcon (refreshIcon, p, 4, Colours::lightgreen, transparent);

    p.clear();
    p.addLineSegment ({ 0, 10, 0, 5 }, 1);
    p.addLineSegment ({ 2, 10, 2, 2 }, 1);
    p.addLineSegment ({ 4, 10, 4, 3 }, 1);
    p.addLineSegment ({ 6, 10, 6, 6 }, 1);
    setShape (barsIcon, p);

    //==============================================================================
    // filter shapes: open curves that the filter-type chooser strokes itself

    p.clear();
    // Smaller y is higher on screen: the level at 7 rises to a resonance peak at 0, then drops to
    // 30.
    p.startNewSubPath (0, 7);
    p.cubicTo (7.5f, 7, 10, 0, 12.5f, 0);
    p.cubicTo (15, 0, 18, 30, 20, 30);
    p.lineTo (30, 30);
    setShape (lowPassShapeIcon, p);

    // The flip gives 20 - y and the scaling negates both axes, so the net effect is x to -x and y
    // to y - 20: a left-right mirror. The point (30, 30) becomes (-30, 10).
    p.applyTransform (juce::AffineTransform::verticalFlip (20).scaled (-1.0f));
    setShape (highPassShapeIcon, p);

    p.clear();
    p.startNewSubPath (0, 10);
    p.lineTo (5, 10);
    p.cubicTo (10, 10, 15, 0, 20, 0);
    p.cubicTo (25, 0, 30, 10, 35, 10);
    p.lineTo (40, 10);
    setShape (bandPassShapeIcon, p);

    // Here y becomes 30 - y: the flat ends move from 10 to 20 and the peak from 0 to 30, turning
    // the hump into a dip.
    p.applyTransform (juce::AffineTransform::verticalFlip (30));
    setShape (bandStopShapeIcon, p);

    p.clear();
    p.startNewSubPath (0, 0);
    p.lineTo (10, 0);
    p.cubicTo (11, 0, 11, 10, 12, 10);
    p.lineTo (22, 10);
    setShape (stepDownShapeIcon, p);

    // The left level goes from 0 to 20 and the right one stays at 10, so the curve now climbs from
    // left to right.
    p.applyTransform (juce::AffineTransform::verticalFlip (20));
    setShape (stepUpShapeIcon, p);

    p.clear();
    p.startNewSubPath (0, 10);
    p.lineTo (10, 10);
    p.cubicTo (11, 10, 11, 0, 12, 0);
    p.lineTo (15, 0);
    p.cubicTo (16, 0, 16, 10, 17, 10);
    p.lineTo (27, 10);
    setShape (narrowPeakShapeIcon, p);
}

//==============================================================================
std::unique_ptr<juce::DrawablePath> StyleSheet::copyIcon (const juce::DrawablePath& icon, juce::Colour colour)
{
    // The copy shares nothing with the member, so a later buildIcons leaves it unchanged.
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());

    const bool filled = ! icon.getFill().isInvisible();
    // The fill's own opacity or gradient is not carried over: a half-transparent gold fill becomes
    // the plain colour passed in. The transparent case must be set explicitly, because a new
    // DrawablePath is filled black.
    copy->setFill (filled ? juce::FillType (colour) : juce::FillType (juce::Colours::transparentBlack));
    copy->setStrokeFill (colour);

    const float thickness = icon.getStrokeType().getStrokeThickness();
    // A positive thickness is kept, as powerIcon's 4. At 0, a filled icon such as checkIcon stays
    // without outline, while an unfilled one such as plusIcon gets 1.5, since it would otherwise
    // be invisible.
    copy->setStrokeThickness (thickness > 0.0f ? thickness : (filled ? 0.0f : 1.5f));
    return copy;
}

StyleSheet* StyleSheet::findFor (juce::Component& component) noexcept
{
    // getLookAndFeel also considers parents and then the default, so the component need not have
    // its own. The pointer cast yields null on a mismatch, and the caller does not own the result.
    return dynamic_cast<StyleSheet*> (&component.getLookAndFeel());
}
