/*
 * Gives a component its own tinted copy of the palette, the tint growing with its distance from
 * the middle of its monitor. refreshColors() takes each listed colour from the parent, shifts it
 * and sets it on the component itself. Shifts therefore add up through nested components that
 * refresh, and a parent has to refresh before its children.
 */
#include "ColorShiftingComponent.h"

#include "Style.h"

ColorShiftingComponent::ColorShiftingComponent() = default;
ColorShiftingComponent::~ColorShiftingComponent() = default;

const juce::Array<int>& ColorShiftingComponent::getShiftedColourIds()
{
    static const juce::Array<int> ids { textColourId, panelColourId, raisedColourId, baseColourId,
                                        oppositeColourId, accentColourId, headerColourId, headerTextColourId,
                                        juce::ComboBox::outlineColourId, juce::ComboBox::textColourId,
                                        juce::ListBox::backgroundColourId, juce::ListBox::outlineColourId,
                                        juce::ListBox::textColourId };
    return ids;
}

float ColorShiftingComponent::hueShiftFor (juce::Point<int> centre, juce::Rectangle<int> monitor, float offset) noexcept
{
    // Avoids a division by zero when there is no monitor area; only the offset then counts.
    if (monitor.getWidth() <= 0)
        return offset;

    const int mx = monitor.getX() + monitor.getWidth() / 2;
    const int my = monitor.getY() + monitor.getHeight() / 2;
    const float d = std::hypot ((float) (centre.x - mx), (float) (centre.y - my));
    // On a monitor 1920 wide, a centre 640 pixels from the middle gives 640 x 0.15 / 1920 = 0.05
    // plus the offset, which is a twentieth of the hue circle.
    return (float) ((double) d * 0.15 / (double) monitor.getWidth() + (double) offset);
}

juce::Colour ColorShiftingComponent::shiftColour (juce::Colour c, float hue, float saturation, float brightness) noexcept
{
    return c.withRotatedHue (hue).withMultipliedSaturation (saturation).withMultipliedBrightness (brightness);
}

void ColorShiftingComponent::refreshColors()
{
    const auto screen = getScreenPosition();
    const juce::Point<int> centre (screen.x + getWidth() / 2, screen.y + getHeight() / 2);
    hueShift = hueShiftFor (centre, getParentMonitorArea(), hueOffset);

    // A parentless component starts from its look-and-feel (not from its own values, which would
    // compound with every paint).
    auto* source = getParentComponent();

    for (auto id : getShiftedColourIds())
    {
        // Passing false stops the search at the parent: its own colour if it has one, otherwise
        // its look-and-feel's, never a grandparent's.
        const auto inherited = source != nullptr ? source->findColour (id, false) : getLookAndFeel().findColour (id);
        setColour (id, shiftColour (inherited, hueShift, saturationFactor, brightnessFactor));
    }
}

void ColorShiftingComponent::mouseEnter (const juce::MouseEvent&)   { repaint(); }
void ColorShiftingComponent::mouseExit (const juce::MouseEvent&)    { repaint(); }
void ColorShiftingComponent::childrenChanged()                      {}
