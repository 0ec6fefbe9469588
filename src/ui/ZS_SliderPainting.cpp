// ZS_Slider's drawing: the placeholder, the knob, the bars of the automatic style and the faders.

#include "ZS_Slider.h"

#include "Style.h"
#include "params/ParameterReferencer.h"

namespace
{
    using juce::Colour;
    using juce::Path;

    /** A pie segment (ring or wedge) on box from a0 to a1, inner radius as a proportion. */
    Path pie (juce::Rectangle<float> box, float a0, float a1, float inner)
    {
        Path p;
        // An inner proportion near 1 leaves a thin ring and a small one a broad wedge; JUCE
        // measures the angles clockwise from twelve o'clock, in radians.
        p.addPieSegment (box, a0, a1, inner);
        return p;
    }

    constexpr float fullTurn = juce::MathConstants<float>::twoPi;
} // namespace

// Sets the colour members that the knob and bar painters read, so hover and armed changes must be
// made before the switch. The horizontal fader looks its colours up itself, so those changes do
// not reach it.
void ZS_Slider::paint (juce::Graphics& g)
{
    if (param == nullptr)
    {
        g.fillAll (findColour (darkBaseColourId).withAlpha ((juce::uint8) 0xbf));
        return;
    }

    refreshColors();

    // From here on each side is at least 5 pixels, which keeps the 4 pixels taken off for the
    // unbound rectangle below from leaving nothing.
    if (getWidth() < 5 || getHeight() < 5)
        return;

    // Passing true counts the children too, so the slider stays lit while the mouse is over its
    // label or another child. A disabled slider never lights up.
    const bool hot = (isMouseOverOrDragging (true)) && isEnabled();
    baseColour = findColour (baseColourId);
    raisedColour = findColour (raisedColourId);
    panelColour = findColour (panelColourId);

    if (hot)
    {
        baseColour = baseColour.withMultipliedBrightness (1.3f);
        raisedColour = raisedColour.withMultipliedBrightness (1.3f);
        panelColour = panelColour.withMultipliedBrightness (1.3f);
    }

    // Must come before the switch: every painter dereferences param->param.
    if (param->param == nullptr)
    {
        g.setColour (findColour (darkBaseColourId).withAlpha ((juce::uint8) 0x80));
        g.fillRect (2, 2, getWidth() - 4, getHeight() - 4);
        return;
    }

    if (param->armed.load())
    {
        // The tint is mixed in after the hover brightening and so is not brightened itself. At 0.3
        // an opaque red channel of 100 goes to about 146 towards orange's 255.
        const auto tint = param->getNumMappings() > 0 ? juce::Colours::orange : juce::Colours::green;
        baseColour = baseColour.interpolatedWith (tint, 0.3f);
        raisedColour = raisedColour.interpolatedWith (tint, 0.3f);
        panelColour = panelColour.interpolatedWith (tint, 0.3f);
    }

    switch (getShape())
    {
        case SliderGeometry::Shape::horizontalBar:   paint_bar_horizontal (g); break;
        case SliderGeometry::Shape::verticalBar:     paint_bar_vertical (g); break;
        case SliderGeometry::Shape::horizontalFader: paintHorizontalFader (g); break;
        case SliderGeometry::Shape::verticalFader:   paintVerticalFader (g); break;
        case SliderGeometry::Shape::knob:
        default:                                     paintKnob (g); break;
    }
}

// Works with two values: gValue sets the pointer and the end of the value arc, while v, converted
// from param->param, sets the strength of the colours. Layers go from back to front, so the order
// of the fills matters.
void ZS_Slider::paintKnob (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const float gValue = param->getValue();

    // A NaN value would turn into NaN angles and spoil the paths built from them.
    if (getWidth() < 12 || getHeight() < 20 || std::isnan (gValue))
        return;

    const float v = param->convertTo0to1 (param->param->getValue());
    const float theta = SliderGeometry::knobAngle (gValue);
    const float start = SliderGeometry::knobAngle (0.0f);
    // A visible label takes its height from the top, so the centre moves down by half of it. At 60
    // x 80 with a 20 pixel label, X is 30, Y is 51 and R is 28, which puts the knob between y = 23
    // and 79, clear of the label.
    const int lh = label != nullptr && label->isVisible() ? label->getHeight() : 0;
    const float X = width / 2.0f;
    const float Y = height / 2.0f + (float) (lh / 2) + 1.0f;
    const float R = juce::jmin ((height - (float) lh) / 2.0f, width / 2.0f) - 2.0f;
    const juce::Rectangle<float> box (X - R, Y - R, 2.0f * R, 2.0f * R);

    const auto screen = getScreenBounds();
    // Depends on the slider's place on its monitor at the time of painting, so the same value can
    // be drawn with the cap shifted differently after the window has moved.
    const auto lean = SliderGeometry::knobLean (screen.getCentre(), getParentMonitorArea());
    const float dx = lean.x, dy = lean.y;

    // Too small for arcs: only the ring, the cap and the pointer are drawn. Without a label and
    // with enough height, a width of 26 gives R = 11 and lands here, while 28 gives 12 and gets
    // the full knob.
    if (R < 12.0f)
    {
        g.setGradientFill ({ panelColour.withBrightness (0.05f), width * 0.7f, height * 0.7f,
                             panelColour.withBrightness (0.05f).withAlpha (0.0f), width, height, true });
        g.fillPath (pie (box, 0.0f, fullTurn, 0.7f));

        const juce::Rectangle<float> cap (X - R / 2.0f, Y - R / 2.0f, R, R);
        g.setGradientFill ({ panelColour.withBrightness (0.35f), 0.0f, 0.0f,
                             panelColour.withBrightness (0.01f), width, height, true });
        g.fillEllipse (cap);

        // The first cap stays where it is and shows as an edge beneath the shifted one.
        const auto moved = cap.translated (4.0f * dx, 3.0f * dy);
        g.setColour (panelColour);
        g.fillEllipse (moved);
        g.setGradientFill ({ raisedColour.withMultipliedBrightness (1.33f), moved.getX(), moved.getY(),
                             raisedColour.withAlpha (0.0f), width * 0.6f + 4.0f * dx, height * 0.6f + 3.0f * dy, true });
        g.fillPath (pie (moved, 0.0f, fullTurn, 0.85f));
        g.setColour (baseColour);
        g.fillPath (pie (moved, theta - 0.05f, theta + 0.05f, 0.5f));
        return;
    }

    // Track, value arc and sub-range.
    const auto shadowBase = findColour (darkBaseColourId).withAlpha ((juce::uint8) 0x80);
    {
        juce::ColourGradient track (shadowBase, X, Y, shadowBase, X + 0.75f * R, Y + 0.75f * R, true);
        // The stop at 0.5 lies about 0.53 R from the centre, just inside the ring's inner edge at
        // 0.6 R, so the ring itself shows the fade back to the shadow colour. The share of
        // baseColour runs from 10% at v = 0 to 70% at v = 1.
        track.addColour (0.5, shadowBase.interpolatedWith (baseColour, 0.1f + 0.6f * v));
        track.addColour (0.0, shadowBase.interpolatedWith (baseColour, 0.1f + 0.6f * v));
        g.setGradientFill (track);
        g.fillPath (pie (box, start, SliderGeometry::knobAngle (1.0f), 0.6f));
    }

    const auto inset = box.reduced (R / 10.0f);
    g.setColour (baseColour.withBrightness (0.5f + 0.5f * v));
    // Spans 0.72 R to 0.9 R, so the track remains visible on both sides of it.
    g.fillPath (pie (inset, start, theta, 0.8f));

    const auto& props = param->param->getActiveProps();

    // Drawn only when the range has been narrowed, and translucent so that the value arc beneath
    // still shows. The limits are converted to 0..1 first, as knobAngle expects.
    if (props.currentRange.start != props.fullRange.start || props.currentRange.end != props.fullRange.end)
    {
        g.setColour (juce::Colours::yellow.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (pie (inset, SliderGeometry::knobAngle (param->convertTo0to1 (props.currentRange.start)),
                         SliderGeometry::knobAngle (param->convertTo0to1 (props.currentRange.end)), 0.8f));
    }

    if (param->isAutomating())
    {
        const float a = SliderGeometry::knobAngle (v);
        g.setColour (baseColour.withAlpha ((juce::uint8) 0xbf));
        // Fills the gap between the two values; either may be the larger, hence the ordering of
        // the angles.
        g.fillPath (pie (box, juce::jmin (theta, a), juce::jmax (theta, a), 0.6f));
    }

    // Exactly -1 means there is no base to show, so this comparison must not be loosened to a
    // range without checking what getModulationBase can return.
    if (const float b = param->getModulationBase(); b != -1.0f)
    {
        const float a = SliderGeometry::knobAngle (b);
        g.setColour (baseColour.withSaturation (0.5f).withBrightness (0.7f));
        g.fillPath (pie (box, juce::jmin (theta, a), juce::jmax (theta, a), 0.6f));
    }

    // Shadow and cap.
    const float m = juce::jmin (height - 7.5f - Y - R / 5.0f, width / 2.0f - R / 5.0f);
    const auto k = panelColour.withAlpha (1.0f).withRotatedHue (0.1f).withSaturation (1.0f).withMultipliedBrightness (0.5f);
    g.setGradientFill ({ juce::Colours::black, X + R / 5.0f, Y + R / 5.0f,
                         k.withAlpha (0.0f), X + juce::jmax (1.0f, m), Y + juce::jmax (1.0f, m), true });
    // Fills the whole component, which works only because the gradient ends at zero alpha: beyond
    // its radius nothing is darkened. It comes after the arcs, so it shades them, and before the
    // cap, which covers its dark middle.
    g.fillRect (getLocalBounds());

    const auto cap = box.reduced (R / 3.0f);
    {
        // The end point is kept at least 1 pixel along, so the gradient has a length even at v =
        // 0.
        juce::ColourGradient side (raisedColour, 0.0f, 0.0f, panelColour, juce::jmax (1.0f, v * width), 0.0f, false);
        side.addColour (juce::jlimit (0.0, 1.0, 0.2 + 0.79 * v), panelColour);
        g.setGradientFill (side);
        g.fillEllipse (cap);
    }

    g.setGradientFill ({ raisedColour.withMultipliedBrightness (0.7f + 0.4f * v), 0.0f, 0.0f,
                         raisedColour.withMultipliedBrightness (0.7f + 0.7f * v), width, 0.0f, false });
    g.fillPath (pie (cap, start, theta, 0.1f));

    // The face is as large as the cap, so the side and the wedge beneath show only where the lean
    // uncovers them; with no lean they are hidden.
    const auto face = cap.translated (1.5f * 3.0f * dx, 1.5f * 2.0f * dy);
    g.setColour (raisedColour);
    g.fillEllipse (face);
    g.setGradientFill ({ baseColour, face.getX(), face.getY(),
                         panelColour.withAlpha ((juce::uint8) 0x80), width * 0.6f + 3.0f * dx, height * 0.6f + 2.0f * dy, true });
    g.fillPath (pie (face, 0.0f, fullTurn, 0.85f));
    g.setColour (baseColour.withMultipliedSaturation (0.5f));
    g.fillPath (pie (face, theta - 0.09f, theta + 0.09f, 0.5f));
}

// Draws along L, the longer side, and across T, the shorter, instead of width and height, so that
// paint_bar_vertical can reuse it under a rotation. That relies on the rotated case being the one
// where the height exceeds the width.
void ZS_Slider::paint_bar_horizontal (juce::Graphics& g)
{
    const bool vertical = getHeight() > getWidth();
    const float L = (float) (vertical ? getHeight() : getWidth());
    const float T = (float) (vertical ? getWidth() : getHeight());
    const float gValue = param->getValue();
    const float v = param->convertTo0to1 (param->param->getValue());

    g.setColour (findColour (darkBaseColourId));
    g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, L - 1.0f), juce::jmax (0.0f, T - 1.0f)));

    // The lower limit keeps a sliver visible at zero: with L = 101 the fill is 2 pixels wide,
    // starting at -0.5.
    const float gc = juce::jlimit (0.01f, 1.0f, gValue);
    const float y1 = (float) (int) ((T - 4.0f) * (1.0f - gc));
    g.setGradientFill ({ raisedColour.withMultipliedBrightness (0.9f), L / 2.0f, y1, raisedColour, L / 2.0f, T, true });
    g.fillRect (juce::Rectangle<float> (-0.5f, -0.5f, gc * (L - 1.0f) + 1.0f, T + 1.0f));

    // Marks the stretch between the two values when they differ. The hue turns with the distance,
    // so a gap of 0.4 shifts it by a tenth of the colour circle.
    if (gValue != v && ! std::isnan (gValue))
    {
        const float lo = juce::jmin (gValue, v), hi = juce::jmax (gValue, v);
        const auto c = baseColour.withSaturation (0.75f).withMultipliedBrightness (0.75f)
                                 .withAlpha ((juce::uint8) 0x73).withRotatedHue (0.25f * (hi - lo));
        const juce::Rectangle<float> r (lo * (L - 6.0f) + 0.5f, 0.5f, (hi - lo) * (L - 1.0f), T - 1.0f);
        g.setColour (c);
        g.fillRect (r);
        g.setColour (c.withAlpha ((juce::uint8) 0xe6));
        g.drawRect (r, 1.0f);
    }
}

void ZS_Slider::paint_bar_vertical (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state (g);
    // Maps a point (x, y) of the horizontal bar to (y, height - x), so the bar starts at the
    // bottom and grows upwards: at height 100, x = 25 lands on y = 75. The saved state undoes this
    // on return.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                        .translated (0.0f, (float) getHeight()));
    paint_bar_horizontal (g);
}

// The thumb follows param->param's own value; unlike the knob and the bars, this shape shows no
// difference from param->getValue().
void ZS_Slider::paintHorizontalFader (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const auto base = findColour (baseColourId), panel = findColour (panelColourId);
    const auto raised = findColour (raisedColourId), dark = findColour (darkBaseColourId);
    const float v = param->convertTo0to1 (param->param->getValue());

    const int r = height / 2 - 5;
    const juce::Rectangle<float> track (2.0f, (float) r, (float) (width - 4), 10.0f);
    g.setColour (dark.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (track, 5.0f);
    g.setGradientFill ({ base, 2.0f, (float) r, panel, 2.0f, (float) r + 10.0f, false });
    g.drawRoundedRectangle (track, 5.0f, 1.0f);

    const float t = param->isInverted() ? 1.0f - v : v;
    // Centres the 12 pixel thumb on the value but keeps it inside the component. At width 120, t =
    // 0.5 gives 54 to 66 and t = 1 gives 108 to 120.
    const float x = t * (float) width < 6.0f ? 0.0f : juce::jmin ((float) width - 6.0f, t * (float) width) - 6.0f;
    const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, (float) height - 2.0f);
    g.setColour (base);
    g.fillRoundedRectangle (thumb, 5.0f);
    g.setGradientFill ({ raised, 2.0f, (float) r, dark, 2.0f, (float) r + 10.0f, false });
    g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
    // The same gradient reversed, one pixel further in, gives the thumb a bevelled edge.
    g.setGradientFill ({ dark, 2.0f, (float) r, raised, 2.0f, (float) r + 10.0f, false });
    g.drawRoundedRectangle (thumb.reduced (1.0f), 4.0f, 1.0f);
}

void ZS_Slider::paintVerticalFader (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int lh = label != nullptr && label->isVisible() ? label->getHeight() : 0;
    const float y0 = (float) (lh + 2);
    const float L = (float) (height - 4 - lh);

    // A tall label can use up the space: height 30 with a 22 pixel label leaves L = 4, and nothing
    // is drawn.
    if (L < 6.0f)
        return;

    const auto dark = findColour (darkBaseColourId);
    const juce::Rectangle<float> track ((float) (width / 2 - 3), y0, 6.0f, L);
    g.setColour (dark.withAlpha ((juce::uint8) 0xa8));
    g.fillRoundedRectangle (track, 5.0f);

    // The largest channel is the colour's HSB brightness, so the outline is lighter than the track
    // by a fixed step whatever the theme: 51 gives 0.2, and the outline runs from 0.4 to 0.7.
    const float mx = (float) juce::jmax (dark.getRed(), dark.getGreen(), dark.getBlue()) / 255.0f;
    g.setGradientFill ({ dark.withBrightness (juce::jmin (mx + 0.2f, 1.0f)), track.getX(), y0,
                         dark.withBrightness (juce::jmin (mx + 0.5f, 1.0f)), track.getRight(), y0 + L, false });
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const float v = param->convertTo0to1 (param->param->getValue());
    // y grows downwards, so a normal parameter is flipped to have its maximum at the top.
    const float t = param->isInverted() ? v : 1.0f - v;
    const float H = (float) juce::jmax (10, height / 20);
    // The inner jmax keeps the upper limit from falling below the lower one, which jlimit
    // requires, when the slider is very short. At height 200, H is 10 and the centre stays within
    // 6 to 194.
    const float yc = juce::jlimit (1.0f + H / 2.0f, juce::jmax (1.0f + H / 2.0f, (float) height - H / 2.0f - 1.0f),
                                   t * (float) height);
    const juce::Rectangle<float> thumb (1.0f, yc - H / 2.0f, (float) width - 2.0f, H);
    g.setGradientFill ({ panelColour.withAlpha ((juce::uint8) 0xb2), 1.0f, yc,
                         findColour (baseColourId).withAlpha ((juce::uint8) 0xb2), 1.0f, yc + H, false });
    g.fillRoundedRectangle (thumb, juce::jmin (L / 3.0f, H / 2.0f));
    g.setColour (findColour (panelColourId));
    g.drawRoundedRectangle (thumb, juce::jmin (L / 3.0f, H / 2.0f), 0.5f);
}
