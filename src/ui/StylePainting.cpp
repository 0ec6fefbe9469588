/*
 * Turns a component's place on its monitor into gradients, paths and brightness factors, and draws
 * them. ScreenGeometry::of measures the live component once; getShineGeometry, getBevelPath and
 * getBevelBrightnessFactor then work from that value, and paintShine and paintBevel fill what they
 * return. Buttons take a separate route: paintAsButton picks a base colour, getButtonFaceColour
 * adjusts it for the button's state and paintButtonBody draws it, while ZS_Button calls the last
 * two itself. Nothing is kept between calls, so a component that has moved gets its new light only
 * when it is painted again.
 */
#include "StylePainting.h"

#include "Style.h"

//==============================================================================
ScreenGeometry ScreenGeometry::of (const juce::Component& c)
{
    ScreenGeometry geometry;
    geometry.screenBounds = c.localAreaToGlobal (c.getLocalBounds().toFloat());
    geometry.monitorArea = c.getParentMonitorArea();
    geometry.scale = juce::Component::getApproximateScaleFactorForComponent (&c);
    return geometry;
}

juce::Point<int> ScreenGeometry::getMonitorCentre() const noexcept
{
    // Integer halves round down, so a monitor 1365 wide starting at 0 has its centre at 682.
    return { monitorArea.getX() + monitorArea.getWidth() / 2, monitorArea.getY() + monitorArea.getHeight() / 2 };
}

juce::Point<float> ScreenGeometry::getOffsetFromMonitorCentre() const noexcept
{
    const auto monitorCentre = getMonitorCentre().toFloat();
    const auto centre = screenBounds.getCentre();
    // Screen y grows downward, so the subtraction is reversed for y. With the monitor's centre at
    // (960, 540), a component centred at (1160, 340) gives (200, 200), up and to the right.
    return { centre.x - monitorCentre.x, monitorCentre.y - centre.y };
}

float ScreenGeometry::getAngle() const noexcept
{
    const auto offset = getOffsetFromMonitorCentre();
    // x goes first, which measures the angle clockwise from straight up: an offset of (200, 200)
    // gives pi/4. A component exactly at the centre gives 0, and its distance of 0 then cancels
    // the direction wherever the angle is used.
    return std::atan2 (offset.x, offset.y);
}

float ScreenGeometry::getDistance() const noexcept
{
    const auto offset = getOffsetFromMonitorCentre();
    return std::hypot (offset.x, offset.y);
}

//==============================================================================
juce::Colour getButtonFaceColour (juce::Colour base, bool highlighted, bool enabled, bool lit,
                                  juce::Point<int> positionInParent)
{
    // The limits come before the additions, so a bright base still has room to react. A base of
    // brightness 0.8 starts at 0.5 and reaches 0.9 when highlighted and enabled; lit it would be
    // 1.1 and is cut to 1.0, unlit it becomes 0.675.
    float b = juce::jlimit (0.0f, 0.5f, base.getBrightness());
    float s = juce::jlimit (0.0f, 0.3f, base.getSaturation());
    float a = juce::jmin (base.getFloatAlpha(), 0.6f);

    if (highlighted)
        b += 0.2f;

    if (enabled)
        b += 0.2f;

    if (lit)
    {
        s += 0.4f;
        b += 0.2f;
    }
    else
    {
        b *= 0.75f;
        a *= 0.5f;
    }

    return base.withBrightness (juce::jlimit (0.0f, 1.0f, b))
               .withSaturation (juce::jlimit (0.0f, 0.7f, s))
               .withAlpha (a)
               .withRotatedHue ((float) (positionInParent.x + positionInParent.y) / 15000.0f);
}

int getButtonCornerRadius (int height) noexcept
{
    // Integer division: a height of 30 gives 8 and a height of 10 gives 1. Heights under 6 give a
    // negative radius, which the 10 x 10 minimum of the callers keeps out.
    return height / 3 - 2;
}

void paintButtonBody (juce::Graphics& g, int w, int h, juce::Colour face, bool square)
{
    const auto radius = (float) getButtonCornerRadius (h);
    const juce::Rectangle<float> body (1.0f, 1.0f, (float) (w - 2), (float) (h - 2));

    // The last argument makes the gradient radial: it starts at the top left corner and its radius
    // reaches the bottom right one, where the face has 70 % of its brightness.
    juce::ColourGradient gradient (face, 0.0f, 0.0f, face.withMultipliedBrightness (0.7f), (float) w, (float) h, true);
    g.setGradientFill (gradient);

    if (square)
        g.fillRect (1, 1, w - 2, h - 2);
    else
        g.fillRoundedRectangle (body, radius);

    // The outline keeps the gradient's two points and replaces only its colours. The old stops
    // have to go first, or they would mix with the new ones.
    gradient.clearColours();
    gradient.addColour (0.0, face);
    gradient.addColour (1.0, face.withMultipliedBrightness (0.3f));
    g.setGradientFill (gradient);

    if (square)
        g.drawRect (body, 1.0f);
    else
        g.drawRoundedRectangle (body, radius, 1.0f);
}

void paintAsButton (juce::Graphics& g, juce::Component& c, bool highlighted, bool down, bool on)
{
    const int w = c.getWidth();
    const int h = c.getHeight();

    if (w < 10 || h < 10)
        return;

    const auto base = c.findColour (down ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    // The mere presence of "alwaysOn" counts, even with the value false, whereas "square" below is
    // read by its value.
    const bool lit = on || c.getProperties().contains ("alwaysOn");
    const auto face = getButtonFaceColour (base, highlighted, c.isEnabled(), lit, c.getPosition());

    const bool square = (bool) c.getProperties().getWithDefault ("square", false);
    paintButtonBody (g, w, h, face, square);
}

//==============================================================================
ShineGeometry getShineGeometry (const ScreenGeometry& screen, int width, int height)
{
    ShineGeometry shine;
    const auto w = (float) width;
    const auto h = (float) height;

    const float onScreenWidth = screen.screenBounds.getWidth();
    // The gradient's centre moves by the distance from the monitor's centre measured in component
    // widths, limited to one. A component 200 wide and 100 away has a reach of 0.5, so r is 50;
    // zero width gives 0 instead of a division by zero.
    const float reach = onScreenWidth > 0.0f ? juce::jlimit (0.0f, 1.0f, screen.getDistance() / onScreenWidth) : 0.0f;
    const float r = reach * w * 0.5f;
    const float angle = screen.getAngle();

    // The signs move the centre back toward the monitor's centre: a component up and to the right
    // of it gets its highlight down and to the left.
    shine.centre = { (float) (width / 2) - r * std::sin (angle), (float) (height / 2) + r * std::cos (angle) };
    // The outer point lies half a width beyond the side to which the centre has moved; a centre in
    // the middle takes the left side.
    shine.outer = { shine.centre.x > 0.5f * w ? 1.5f * w : -0.5f * w, 0.5f * h };

    // A centre in the middle is a full width from the outer point, so the strength falls to its
    // floor of 0.07. Moved sideways by half a width, it has a spread of 0.5 and a strength of 0.1.
    const float spread = width > 0 ? shine.centre.getDistanceFrom (shine.outer) / w : 0.0f;
    shine.strength = juce::jlimit (0.07f, 0.6f, 0.6f - spread);

    // The shine keeps 6 units clear of each side; a component narrower than 12 gets an area of
    // zero width, not a negative one.
    shine.area = { 6.0f, 6.0f, juce::jmax (0.0f, w - 12.0f), juce::jmax (0.0f, h - 12.0f) };
    shine.cornerSize = juce::jlimit (2.0f, 12.0f, h / 3.0f);
    return shine;
}

void paintShine (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr || c->getWidth() <= 0 || c->getHeight() <= 0)
        return;

    const auto colour = c->findColour (textColourId).interpolatedWith (juce::Colours::white, 0.5f);
    const auto shine = getShineGeometry (ScreenGeometry::of (*c), c->getWidth(), c->getHeight());

    g.setGradientFill (juce::ColourGradient (colour.withAlpha (shine.strength), shine.centre,
                                             colour.withAlpha (0.0f), shine.outer, true));
    g.fillRoundedRectangle (shine.area, shine.cornerSize);
}

void paintEdgeShadows (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;

    constexpr float depth = 6.0f;
    const float w = (float) c->getWidth(), h = (float) c->getHeight();
    const auto edge = c->findColour (panelColourId);
    const auto inside = juce::Colours::transparentBlack;
    // Only the filled area shrinks on a small component. The gradient still runs over the full
    // depth, so a component 4 wide shows the first 4 of its 6 units, and the gradient's two points
    // never coincide.
    const float dx = juce::jmin (depth, w), dy = juce::jmin (depth, h);

    const auto strip = [&g, edge, inside] (juce::Point<float> from, juce::Point<float> to, juce::Rectangle<float> area)
    {
        g.setGradientFill (juce::ColourGradient (edge, from, inside, to, false));
        g.fillRect (area);
    };

    strip ({ w, 0.0f }, { w - depth, 0.0f }, { w - dx, 0.0f, dx, h });
    strip ({ 0.0f, 0.0f }, { depth, 0.0f }, { 0.0f, 0.0f, dx, h });
    strip ({ 0.0f, 0.0f }, { 0.0f, depth }, { 0.0f, 0.0f, w, dy });
    strip ({ 0.0f, h }, { 0.0f, h - depth }, { 0.0f, h - dy, w, dy });
}

//==============================================================================
juce::Path getBevelPath (const ScreenGeometry& screen, Edge edge)
{
    const auto& s = screen.screenBounds;
    // Dividing by the scale brings the screen size back to the component's own units, in which the
    // path is drawn; a scale of zero or less counts as 1.
    const float k = screen.scale > 0.0f ? screen.scale : 1.0f;
    const float w = s.getWidth() / k;
    const float h = s.getHeight() / k;

    juce::Path strip;
    // Each strip is a trapezoid centred on the edge line, 2 units outside and 2 inside. Top and
    // left share the slanted end from (-2, -2) to (2, 2), so neighbouring strips meet in a mitre
    // without overlapping.
    strip.startNewSubPath (-2.0f, -2.0f);

    if (edge == Edge::top || edge == Edge::bottom)
    {
        strip.lineTo (w + 2.0f, -2.0f);
        strip.lineTo (w - 2.0f, 2.0f);
        strip.lineTo (2.0f, 2.0f);
    }
    else
    {
        strip.lineTo (-2.0f, h + 2.0f);
        strip.lineTo (2.0f, h - 2.0f);
        strip.lineTo (2.0f, 2.0f);
    }

    strip.closeSubPath();

    // Bottom and right reuse the top and left shapes: y becomes h - y for the bottom, and a half
    // turn about the centre carries the left strip to the right edge.
    if (edge == Edge::bottom)
        strip.applyTransform (juce::AffineTransform::verticalFlip (h));
    else if (edge == Edge::right)
        strip.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, w * 0.5f, h * 0.5f));

    // The frame leans a little away from the light: a few units for a component far off-centre.
    if (s.getWidth() > 0.0f)
    {
        // Both axes are divided by the width. At scale 1, a component 200 wide whose centre is 400
        // to the right of the monitor's moves its strips 2 units to the left.
        const auto monitorCentre = screen.getMonitorCentre().toFloat();
        strip.applyTransform (juce::AffineTransform::translation (-(s.getX() / k + w * 0.5f - monitorCentre.x) / s.getWidth(),
                                                                  -(s.getY() / k + h * 0.5f - monitorCentre.y) / s.getWidth()));
    }

    return strip;
}

juce::Path getBevelPath (juce::Component* c, Edge edge)
{
    return c != nullptr ? getBevelPath (ScreenGeometry::of (*c), edge) : juce::Path();
}

float getBevelBrightnessFactor (const ScreenGeometry& screen, Edge edge)
{
    static constexpr float pi = juce::MathConstants<float>::pi;
    // Indexed by the value of Edge, so the two orders must stay in step. Each phase turns the
    // angle so that the cosine is 1 when the component lies in that edge's direction.
    static constexpr float phases[] = { 0.0f, -pi * 0.5f, -pi, pi * 0.5f };

    // The effect is full from 200 screen units on. At 100 straight above the centre the strength
    // is 0.25: the top edge gets 1.25, the bottom 0.75 and the sides 1.
    const float strength = juce::jlimit (0.0f, 1.0f, screen.getDistance() / 200.0f) * 0.5f;
    return 1.0f + strength * std::cos (screen.getAngle() + phases[(int) edge]);
}

void paintBevel (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;

    const auto colour = c->findColour (panelColourId);
    // One measurement serves all four edges, so their shapes and brightness agree.
    const auto screen = ScreenGeometry::of (*c);

    for (auto edge : { Edge::top, Edge::right, Edge::bottom, Edge::left })
    {
        g.setColour (colour.withMultipliedBrightness (getBevelBrightnessFactor (screen, edge)));
        g.fillPath (getBevelPath (screen, edge));
    }
}

void paintRaisedFrame (juce::Graphics& g, const juce::Component& c, juce::Colour raised)
{
    const int w = c.getWidth(), h = c.getHeight();
    auto c1 = raised.withMultipliedBrightness (0.5f);
    auto c2 = raised.withRotatedHue ((float) w / 15000.0f);

    // Children count too, for the mouse and for the focus below. The two effects multiply: with
    // both, c1 goes from 0.5 to about 0.84 of the raised colour's brightness.
    if (c.isMouseOverOrDragging (true))
    {
        c1 = c1.withMultipliedBrightness (1.2f);
        c2 = c2.withMultipliedBrightness (1.25f);
    }

    if (c.hasKeyboardFocus (true))
    {
        c2 = c2.withMultipliedBrightness (1.5f);
        c1 = c1.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, (float) w, 2.0f * (float) h / 3.0f, true));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
}

//==============================================================================
void paintHeader (juce::Graphics& g, juce::Component* c, const juce::String& title, juce::Rectangle<float> area)
{
    if (c == nullptr)
        return;

    g.setColour (c->findColour (headerColourId));
    g.fillRoundedRectangle (area, 4.0f);

    g.setColour (c->findColour (headerTextColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (title.toUpperCase(), area, juce::Justification::centred, false);
}

void paintBorder (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr || c->getWidth() < 8 || c->getHeight() < 8)
        return;

    // The colour is looked up through the component, so one that sets its own raisedColourId, as
    // ZS_Button does, gets its own frame colour.
    paintRaisedFrame (g, *c, c->findColour (raisedColourId));
}
