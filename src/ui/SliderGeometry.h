#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The arithmetic behind ZS_Slider's look and gestures, as pure functions: which shape a slider
    takes, where a pointer puts the value, where the label goes, the knob's angles and lean, and
    how typed text and the double-click default become values.
*/
namespace SliderGeometry
{
    enum class Shape
    {
        knob,
        horizontalBar,
        verticalBar,
        horizontalFader,
        verticalFader
    };

    /** The automatic style. */
    constexpr int automaticStyle = 7;

    /** The vertical fader whose drag always follows the vertical position. */
    constexpr int verticalDragStyle = 1;

    /** Style 7: horizontal bar when w >= 1.5 h, vertical bar when h >= 1.5 w (unless keepKnob),
        otherwise a knob. Other styles: a horizontal fader when wider than high, else vertical. */
    Shape shapeFor (int style, int width, int height, bool keepKnob) noexcept;

    /** True when a drag follows the pointer's position rather than its movement. */
    bool dragsAbsolutely (int style, int width, int height, bool keepKnob) noexcept;

    /** The normalised value (as shown) for a pointer at pos, pressed at downPos, when the drag
        started from dragStart; fine divides the movement from dragStart by ten. 0..1. */
    float dragValue (int style, int width, int height, bool keepKnob,
                     juce::Point<float> pos, juce::Point<float> downPos,
                     float dragStart, bool fine) noexcept;

    /** The value label's bounds inside a slider of this size. */
    juce::Rectangle<int> labelBounds (int style, int width, int height, bool keepKnob) noexcept;

    /** The knob's angle for a normalised value, radians clockwise from twelve o'clock. */
    float knobAngle (float normalised) noexcept;

    /** How far a knob's cap leans, -1..1 per axis: the offset of the slider's screen centre from
        the monitor's centre over the monitor's half extents. */
    juce::Point<float> knobLean (juce::Point<int> centre, juce::Rectangle<int> monitor) noexcept;

    /** The normalised value a double-click resets to: the default raised to the range's skew
        when the skew is not 1, limited to 0..1 (NaN counts as 0). */
    float doubleClickValue (float defaultValue, float skew) noexcept;

    /** Reads typed text as a real value: only "0123456789.-" are allowed (false otherwise); an
        empty text reads as 0; a ratio (prefix ":1") x becomes 1 - 1 / x. */
    bool parseTypedValue (const juce::String& text, const juce::String& prefix, float& result);
} // namespace SliderGeometry
