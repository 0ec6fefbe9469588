#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The colour scheme's values, derived from a seed colour, a saturation and a contrast.

    A seed of brightness 0.5 or more gives a light scheme (dark text on light surfaces), any
    other seed a dark one. The derivation is plain colour arithmetic, kept apart from the
    look-and-feel so that it can be checked without a display; StyleSheet stores the result
    under its StyleColourIds.
*/
struct StylePalette
{
    /** Derives the whole scheme. saturation is 0..1 (halved on a light scheme), contrast -1..1
        is added to it for the accent's saturation, which is then limited to 0..1. */
    static StylePalette derive (juce::Colour seed, float saturation, float contrast);

    /** True for a seed that gives a light scheme: brightness 0.5 or more. */
    static bool isLightSeed (juce::Colour seed) noexcept { return seed.getBrightness() >= 0.5f; }

    juce::Colour seed;        ///< as given
    bool light = false;       ///< the scheme's mode (see isLightSeed)
    float accentSaturation = 0.0f;

    juce::Colour base;        ///< window background
    juce::Colour darkBase;    ///< shadows and list backgrounds
    juce::Colour panel;       ///< base 20 % toward opposite
    juce::Colour raised;      ///< base 40 % toward opposite
    juce::Colour opposite;    ///< white on a dark scheme, black on a light one
    juce::Colour accent;
    juce::Colour text;
    juce::Colour link;
    juce::Colour header;
    juce::Colour headerText;
};
