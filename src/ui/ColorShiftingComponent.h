#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The base component of every panel and control: its palette is a slightly shifted copy of its
    parent's, the shift growing with the component's distance from the middle of its monitor, so
    neighbouring widgets differ a little and the hues drift as a window moves across the screen.

    Subclasses that want the shifted palette call refreshColors() first thing in paint(); the
    shifted values are the component's own colours (setColour), so findColour (id, false) on it
    finds them. A component that never calls it paints with its look-and-feel's colours.

    Message thread only.
*/
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    /** Recomputes hueShift from the component's place on its monitor and writes its own values
        of the shifted colour ids, each taken from the parent (inheritance off) or, without a
        parent, from the look-and-feel. */
    void refreshColors();

    /** The hue rotation for a component whose centre is at centre on monitor: the distance to the
        monitor's centre x 0.15 / monitor width, plus offset. Pure. */
    static float hueShiftFor (juce::Point<int> centre, juce::Rectangle<int> monitor, float offset) noexcept;

    /** c rotated in hue, then saturation and brightness multiplied, as refreshColors does. Pure. */
    static juce::Colour shiftColour (juce::Colour c, float hue, float saturation, float brightness) noexcept;

    /** The colour ids refreshColors writes, in the order it writes them. */
    static const juce::Array<int>& getShiftedColourIds();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void childrenChanged() override;

    float hueShift = 0.01f;          ///< the rotation the last refreshColors applied
    float saturationFactor = 1.01f;  ///< applied to the saturation of each inherited colour
    float brightnessFactor = 0.95f;  ///< applied to the brightness of each inherited colour
    float hueOffset = 0.02f;         ///< constant part of the rotation

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
