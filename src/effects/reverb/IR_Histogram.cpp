/*
 * Draws a one-pixel gradient frame whose two colours gradientColours derives from the raised
 * colour, the width and the hover and focus state. Each timer tick asks for a repaint.
 */
#include "effects/reverb/IR_Histogram.h"

#include "ui/Style.h"

IR_Histogram::IR_Histogram (ConvolutionProcessor* p) : processor (p) {}
IR_Histogram::~IR_Histogram() = default;

void IR_Histogram::timerCallback()
{
    repaint();
}

std::pair<juce::Colour, juce::Colour> IR_Histogram::gradientColours (juce::Colour raised, int width, bool hovered, bool focused)
{
    auto near = raised.withMultipliedBrightness (0.5f);
    // The hue turns with the width: 300 pixels give 300 / 15000 = 0.02 of a full turn.
    auto far = raised.withRotatedHue ((float) width / 15000.0f);

    if (hovered)
    {
        near = near.withMultipliedBrightness (1.2f);
        far = far.withMultipliedBrightness (1.25f);
    }

    if (focused)
    {
        far = far.withMultipliedBrightness (1.5f);
        near = near.withMultipliedBrightness (1.4f);
    }

    return { near, far };
}

void IR_Histogram::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 8 || h < 8)
        return;

    const auto [near, far] = gradientColours (findColour (raisedColourId), w,
                                              isMouseOverOrDragging (true), hasKeyboardFocus (true));

    // Radial: far is reached at the distance from the corner to (w, 2h / 3), about 316 pixels for
    // 300 x 150.
    g.setGradientFill (juce::ColourGradient (near, 0.0f, 0.0f, far, (float) w, 2.0f * (float) h / 3.0f, true));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
}
