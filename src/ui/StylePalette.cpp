#include "StylePalette.h"

StylePalette StylePalette::derive (juce::Colour seed, float saturation, float contrast)
{
    StylePalette p;
    p.seed = seed;
    p.light = isLightSeed (seed);

    // A light scheme at full saturation looks garish: it gets half of what a dark one gets.
    const float h = seed.getBrightness();
    const float s = p.light ? saturation * 0.5f : saturation;

    // How far the seed lies from mid-grey decides how far the base goes toward its pole.
    const float t = std::abs (h - 0.5f) * 2.0f;
    const float targetBrightness = p.light ? 0.75f + 0.25f * t : 0.25f * (1.0f - t);

    p.base = seed.withSaturation (s).withBrightness (targetBrightness);
    p.opposite = p.base.withBrightness (p.light ? 0.0f : 1.0f);
    p.darkBase = p.base.withMultipliedBrightness (0.33f);
    p.panel = p.base.interpolatedWith (p.opposite, 0.2f);
    p.raised = p.base.interpolatedWith (p.opposite, 0.4f);
    p.text = p.opposite.withSaturation (0.1f).withAlpha ((juce::uint8) 0xf2);

    p.accentSaturation = juce::jlimit (0.0f, 1.0f, s + contrast);
    p.accent = p.raised.withRotatedHue (0.5f)
                       .withSaturation (p.accentSaturation)
                       .withBrightness (0.5f)
                       .interpolatedWith (juce::Colours::gold, 0.5f);

    p.link = juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f);

    if (p.light)
    {
        p.header = p.accent.withMultipliedBrightness (1.5f).withSaturation (0.2f);
        p.headerText = p.accent.interpolatedWith (juce::Colour (0xff000000), 0.55f);
    }
    else
    {
        p.header = p.accent.withMultipliedBrightness (0.33f).withSaturation (0.6f);
        p.headerText = p.accent.interpolatedWith (juce::Colour (0xffffffff), 0.55f);
    }

    return p;
}
