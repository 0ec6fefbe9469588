/*
 * Draws a menu item in layers: a half-transparent highlight, a tint when ticked, then the icon and
 * any text. Whether there is a text decides the layout in both iconArea and paint.
 */
#include "CustomMenuItem.h"

#include "Style.h"

CustomMenuItem::CustomMenuItem (juce::DrawablePath* source, juce::String itemText, int isTicked)
    : juce::PopupMenu::CustomComponent (true), text (std::move (itemText)), ticked (isTicked != 0)
{
    if (source != nullptr)
    {
        // Only path and fills are copied, so source isn't needed afterwards; a null source leaves
        // the path empty and paint skips the icon.
        icon.setPath (source->getPath());
        icon.setFill (source->getFill());
        icon.setStrokeFill (source->getStrokeFill());
    }

    icon.setStrokeThickness (1.0f);
}

CustomMenuItem::~CustomMenuItem() = default;

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

juce::Rectangle<float> CustomMenuItem::iconArea (int w, int h, bool withText) noexcept
{
    if (withText)
    {
        // With text, a 100 x 25 item gets a 13-pixel square; without, an 80 x 19 area at (10, 3).
        // jmax keeps tiny items from giving negative sizes.
        const float s = (float) juce::jmax (h - 12, 0);
        return { 6.0f, 6.0f, s, s };
    }

    return { 10.0f, 3.0f, (float) juce::jmax (w - 20, 0), (float) juce::jmax (h - 6, 0) };
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const juce::Rectangle<float> body (2.0f, 2.0f, (float) (w - 4), (float) (h - 4));
    const auto opposite = findColour (oppositeColourId);

    if (isMouseOverOrDragging (true) || isItemHighlighted())
    {
        g.setColour (opposite.withAlpha ((juce::uint8) 0x80));
        g.fillRect (body);
    }

    if (ticked)
    {
        g.setColour (opposite.withRotatedHue (0.15f).withAlpha ((juce::uint8) 0x80));
        g.fillRect (body);
    }

    const bool withText = text.isNotEmpty();
    const auto area = iconArea (w, h, withText);

    if (! icon.getPath().isEmpty())
        icon.drawWithin (g, area, withText ? juce::RectanglePlacement::xMid : juce::RectanglePlacement::stretchToFit, 1.0f);

    if (withText)
    {
        g.setColour (findColour (textColourId));
        // The text starts at x = h, just right of the icon square, which ends at h - 6.
        g.drawText (text, h, 0, w - h, h, juce::Justification::centredLeft, true);
    }
}
