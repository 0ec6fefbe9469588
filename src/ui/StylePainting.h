#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Painting helpers that give the interface its physical look: the glassy button body, and a
    shine and bevel whose light follows where the component sits on its monitor. Frames call
    paintShine and then paintBevel at the end of their paint, so both lie over the content.

    The arithmetic behind them takes the screen geometry as a value (ScreenGeometry), so it can
    be checked for any position without a display; the painting functions measure the real
    component and then use the same arithmetic. Message thread only. They change the Graphics
    context's fill and leave it changed.
*/

/** The four sides of a component, in painting order. */
enum class Edge
{
    top = 0,
    right = 1,
    bottom = 2,
    left = 3
};

//==============================================================================
/** Where a component sits on its monitor: the light of the shine and the bevel comes from the
    monitor's centre. */
struct ScreenGeometry
{
    juce::Rectangle<float> screenBounds; ///< the component's bounds on the screen
    juce::Rectangle<int> monitorArea;    ///< the monitor that holds it
    float scale = 1.0f;                  ///< screen pixels per component unit

    /** Measures a component (its bounds on the screen and its parent monitor area). */
    static ScreenGeometry of (const juce::Component& c);

    juce::Point<int> getMonitorCentre() const noexcept;

    /** The component's centre relative to the monitor's: x to the right, y upward. */
    juce::Point<float> getOffsetFromMonitorCentre() const noexcept;

    /** The direction of that offset, atan2 (x, y): 0 straight above, pi/2 to the right. */
    float getAngle() const noexcept;
    float getDistance() const noexcept;
};

//==============================================================================
/** The colour of a button face before its gradient: the base colour's brightness limited to
    0.5, its saturation to 0.3 and its alpha to 0.6, brightened when highlighted and enabled,
    and lit (more saturated and brighter) or unlit (darker at half the alpha); the hue turns by
    (x + y) / 15000 of the button's position in its parent. */
juce::Colour getButtonFaceColour (juce::Colour base, bool highlighted, bool enabled, bool lit,
                                  juce::Point<int> positionInParent);

/** Corner radius of a rounded button body of the given height. */
int getButtonCornerRadius (int height) noexcept;

/** Paints a button body over the whole component (nothing under 10 x 10). The component
    properties "square" (true: square corners) and "alwaysOn" (present: looks lit) change it. */
void paintAsButton (juce::Graphics& g, juce::Component& c, bool highlighted, bool down, bool on);

/** The body of a button w x h in face: a diagonal gradient fill and a darkening outline, square
    or with the style's corner radius. Callers leave out buttons smaller than 10 x 10. */
void paintButtonBody (juce::Graphics& g, int w, int h, juce::Colour face, bool square);

//==============================================================================
/** Where the shine of a w x h component lies and how strong it is. */
struct ShineGeometry
{
    juce::Point<float> centre;  ///< inner point of the radial gradient
    juce::Point<float> outer;   ///< its outer point
    float strength = 0.0f;      ///< alpha at the centre, 0.07..0.6
    juce::Rectangle<float> area;
    float cornerSize = 2.0f;
};

ShineGeometry getShineGeometry (const ScreenGeometry& screen, int width, int height);

/** Paints the soft highlight inside the component, in its text colour lightened halfway to white. */
void paintShine (juce::Graphics& g, juce::Component* c);

/** Shades the four inner edges of a list or graph (right, left, top, bottom): strips min (6, size)
    deep, each a gradient from the panel colour at the edge to transparent black 6 units inside. */
void paintEdgeShadows (juce::Graphics& g, juce::Component* c);

/** The one-pixel frame of a raised panel: a gradient from the raised colour darkened to it turned
    by the width, both brighter while the mouse is over the component or it has the focus. */
void paintRaisedFrame (juce::Graphics& g, const juce::Component& c, juce::Colour raised);

//==============================================================================
/** The bevel strip of one edge, 4 units thick along the edge line and tapered at the ends, in
    the component's own units and shifted slightly away from the monitor's centre. */
juce::Path getBevelPath (const ScreenGeometry& screen, Edge edge);
juce::Path getBevelPath (juce::Component* c, Edge edge);

/** The factor on the panel colour's brightness for one edge's strip: edges facing away from
    the monitor's centre are lighter, the opposite ones darker, by up to half. */
float getBevelBrightnessFactor (const ScreenGeometry& screen, Edge edge);

/** Paints the four bevel strips along the component's edges in its panel colour. */
void paintBevel (juce::Graphics& g, juce::Component* c);

//==============================================================================
/** The small header of an editor section: area filled as a rounded rectangle (corner 4) in
    the header colour c finds, and title in capitals, italic at height 10, centred in the header
    text colour, never shortened. */
void paintHeader (juce::Graphics& g, juce::Component* c, const juce::String& title, juce::Rectangle<float> area);

/** The one-pixel frame of a display: paintRaisedFrame in the component's raised colour. Nothing
    for a component smaller than 8 x 8. */
void paintBorder (juce::Graphics& g, juce::Component* c);
