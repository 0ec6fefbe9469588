#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The style sheet's own colour identifiers. Read them with findColour on a component or on
    the default look-and-feel; ids of the range that are not listed are never set.
*/
enum StyleColourIds : int
{
    baseColourId = 10000,       ///< window background
    panelColourId = 10001,      ///< panels: base 20 % toward the opposite pole
    oppositeColourId = 10002,   ///< the opposite pole: white on a dark scheme, black on a light one
    accentColourId = 10005,     ///< highlights
    textColourId = 10006,
    titleTextColourId = 10008,  ///< title text of panels
    raisedColourId = 10020,     ///< raised surfaces: base 40 % toward the opposite pole
    seedColourId = 10021,       ///< the scheme's seed; a brightness of 0.5 or more marks a light scheme
    linkColourId = 10023,
    yellowColourId = 10028,     ///< the "Mute" parameter's colour
    lightBlueColourId = 10029,  ///< the "Solo" parameter's colour
    headerColourId = 10031,
    headerTextColourId = 10032,
    darkBaseColourId = 10034    ///< shadows and list backgrounds
};

//==============================================================================
/**
    The system's look-and-feel: the colour palette (StyleColourIds) derived from a seed colour,
    its mapping onto JUCE's own colour ids, and the vector icons that parameters, buttons and
    menus copy.

    One is installed as the process's default look-and-feel by the shared object; it is deleted
    at JUCE's shut-down. This is the set-up part of the class: palette, colour mapping and the
    icons the framework core uses. The drawing overrides, the embedded typefaces and the rest of
    the icon set are added with the widget kit.

    Message thread only (construction may happen wherever the shared object is created).
*/
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    /** Builds the default sky-blue palette and the icons. */
    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    /** Derives the whole palette from a seed, a saturation (0..1) and a contrast (-1..1),
        rebuilds the icons and re-maps JUCE's colour ids. Sends no change message. */
    void buildColors (juce::Colour seed, float saturation, float contrast);

    /** Writes JUCE's colour ids of the stock widgets from the current palette. */
    void refreshComponentColors();

    /** Rebuilds the icon paths from the palette (the noise icon gets new random heights). */
    void buildIcons();

    //==============================================================================
    /** The values last given to buildColors, as given (0 before the first call). */
    float currentContrast = 0.0f;
    float currentSaturation = 0.0f;

    // Icons: owners copy the paths (parameters' value objects) or the drawables (buttons, menus).
    juce::DrawablePath powerIcon;    ///< power symbol in grey: the geometry of every "Enabled" parameter
    juce::DrawablePath powerOnIcon;  ///< the same in gold
    juce::DrawablePath liveIcon;     ///< lightning bolt: the geometry of every "Live" parameter
    juce::DrawablePath muteIcon;     ///< crossed circle, uncoloured
    juce::DrawablePath muteRedIcon;  ///< the same in red: the geometry of every "Mute" parameter
    juce::DrawablePath plusIcon;     ///< plus sign in a 20 x 20 box, uncoloured
    juce::DrawablePath noiseIcon;    ///< random line through 40 heights, 200 x 100 ("random" icon)

    // The palette as colours (the same values as the ids above).
    juce::Colour base, darkBase, panel, raised, opposite, accent, text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
