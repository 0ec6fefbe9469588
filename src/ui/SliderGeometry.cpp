/*
 * Turns a slider's style, size and pointer positions into a shape, a value, a label box and
 * drawing angles, and keeps no state between calls. shapeFor makes the basic choice and the drag
 * and label functions build on it. The two drag functions ask it with the automatic style whatever
 * the slider's own style is, so a fader drags by its proportions, except for verticalDragStyle.
 */
#include "SliderGeometry.h"

namespace SliderGeometry
{
    Shape shapeFor (int style, int width, int height, bool keepKnob) noexcept
    {
        if (style != automaticStyle)
            return width > height ? Shape::horizontalFader : Shape::verticalFader;

        // The limit counts as a bar: 90 x 60 gives 90 >= 90 and becomes a bar, while 89 x 60 falls
        // through to the knob.
        if (! keepKnob && (float) width >= 1.5f * (float) height)
            return Shape::horizontalBar;

        if (! keepKnob && (float) height >= 1.5f * (float) width)
            return Shape::verticalBar;

        return Shape::knob;
    }

    bool dragsAbsolutely (int style, int width, int height, bool keepKnob) noexcept
    {
        if (style == verticalDragStyle)
            return true;

        // Faders of other styles drag by the automatic rule, as the crossfade slider does.
        const auto shape = shapeFor (automaticStyle, width, height, keepKnob);
        return shape == Shape::horizontalBar || shape == Shape::verticalBar;
    }

    float dragValue (int style, int width, int height, bool keepKnob,
                     juce::Point<float> pos, juce::Point<float> downPos,
                     float dragStart, bool fine) noexcept
    {
        // At least 1, so that a slider without a size doesn't divide by zero.
        const float w = (float) juce::jmax (1, width);
        const float h = (float) juce::jmax (1, height);
        float v;

        if (style == verticalDragStyle)
        {
            v = (h - pos.y) / h;
        }
        else
        {
            switch (shapeFor (automaticStyle, width, height, keepKnob))
            {
                case Shape::horizontalBar:  v = pos.x / w; break;
                case Shape::verticalBar:    v = (h - pos.y) / h; break;
                case Shape::knob:
                case Shape::horizontalFader:
                case Shape::verticalFader:
                default:
                {
                    // Right and up raise the value, 300 pixels for the full range: from 0.5,
                    // moving 30 right and 30 up gives 0.5 + 60 / 300 = 0.7.
                    const float dx = (float) juce::roundToInt (pos.x - downPos.x);
                    const float dy = (float) juce::roundToInt (pos.y - downPos.y);
                    v = dragStart + (dx - dy) / 300.0f;
                    break;
                }
            }
        }

        v = juce::jlimit (0.0f, 1.0f, v);

        // Applied after the limit, so a start within 0..1 can't leave that range: from 0.5 towards
        // 1.0 gives 0.55.
        if (fine)
            v = dragStart + (v - dragStart) / 10.0f;

        return v;
    }

    juce::Rectangle<int> labelBounds (int style, int width, int height, bool keepKnob) noexcept
    {
        if (style != automaticStyle)
            return { 0, 0, width, 12 };

        const auto shape = shapeFor (style, width, height, keepKnob);

        if (shape != Shape::knob)
            return { 0, 0, width, height };

        // For 60 x 75, r is 30 and y is 37.5 + 7.5 - 28 - 12 = 5.
        const int r = juce::jmin ((height - 15) / 2, width / 2);
        const int y = (int) ((float) height * 0.5f + 7.5f - (float) (r - 2) - 12.0f);
        return { 0, y, width, 12 };
    }

    float knobAngle (float normalised) noexcept
    {
        // 0 gives 225 degrees, 0.5 gives 360 (straight up) and 1 gives 495, a sweep of 270
        // degrees.
        return juce::MathConstants<float>::pi * 1.25f + juce::MathConstants<float>::pi * 1.5f * normalised;
    }

    juce::Point<float> knobLean (juce::Point<int> centre, juce::Rectangle<int> monitor) noexcept
    {
        const int mw = juce::jmax (1, monitor.getWidth() / 2);
        const int mh = juce::jmax (1, monitor.getHeight() / 2);
        const auto mc = monitor.getCentre();
        return { (float) (centre.x - mc.x) / (float) mw, (float) (centre.y - mc.y) / (float) mh };
    }

    float doubleClickValue (float defaultValue, float skew) noexcept
    {
        float d = juce::jlimit (0.0f, 1.0f, defaultValue);

        // Zero skips the power, which would be infinite for a negative skew. A default of 0.25
        // with skew 0.5 becomes 0.5.
        if (skew != 1.0f && d != 0.0f)
        {
            d = std::pow (d, skew);
            d = std::isnan (d) ? 0.0f : juce::jlimit (0.0f, 1.0f, d);
        }

        return d;
    }

    bool parseTypedValue (const juce::String& text, const juce::String& prefix, float& result)
    {
        if (! text.containsOnly ("0123456789.-"))
            return false;

        const float x = text.getFloatValue();
        // A ratio of 4 becomes 0.75. A ratio of 0, or an empty text with this prefix, gives an
        // infinity, which is rejected below with result left untouched.
        const float value = prefix == ":1" ? 1.0f - 1.0f / x : x;

        if (! std::isfinite (value))
            return false;

        result = value;
        return true;
    }
} // namespace SliderGeometry
