#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
    struct StyleSheetFixture : public ::testing::Test
    {
        // DeletedAtShutdown: JUCE deletes it at the end of the run
        StyleSheet& style = *new StyleSheet();
    };
} // namespace

//==============================================================================
TEST_F (StyleSheetFixture, DarkSeedGivesADarkSchemeWithLightText)
{
    style.buildColors (juce::Colour (0xff000000), 0.1f, 0.0f);

    EXPECT_EQ (style.findColour (seedColourId), juce::Colour (0xff000000));
    EXPECT_EQ (style.findColour (baseColourId).getBrightness(), 0.0f);
    EXPECT_EQ (style.findColour (oppositeColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (style.findColour (panelColourId), juce::Colour (0xff000000).interpolatedWith (juce::Colours::white, 0.2f));
    EXPECT_EQ (style.findColour (textColourId).getAlpha(), 0xf2);
    EXPECT_GT (style.findColour (textColourId).getBrightness(), 0.9f);
    EXPECT_EQ (style.findColour (yellowColourId), juce::Colours::yellow);
    EXPECT_EQ (style.findColour (lightBlueColourId), juce::Colours::lightblue);
}

TEST_F (StyleSheetFixture, BrightnessOfOneHalfMakesTheSchemeLight)
{
    style.buildColors (juce::Colour (0xff7f0000), 0.4f, 0.0f); // brightness 0.498: dark
    EXPECT_EQ (style.findColour (oppositeColourId).getBrightness(), 1.0f);

    style.buildColors (juce::Colour (0xff800000), 0.4f, 0.0f); // brightness 0.502: light
    EXPECT_EQ (style.findColour (oppositeColourId).getBrightness(), 0.0f);
    EXPECT_NEAR (style.findColour (baseColourId).getBrightness(), 0.751f, 0.005f);
    EXPECT_NEAR (style.findColour (baseColourId).getSaturation(), 0.2f, 0.01f) << "halved on a light scheme";
    EXPECT_EQ (style.currentSaturation, 0.4f) << "kept as given";
}

TEST_F (StyleSheetFixture, FrameworkIconsHaveTheirShapes)
{
    const auto plus = style.plusIcon.getPath().getBounds();
    EXPECT_EQ (plus, juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f)) << "bounds markers keep the margin";

    const auto noise = style.noiseIcon.getPath().getBounds();
    EXPECT_NEAR (noise.getWidth(), 200.0f, 0.01f);
    EXPECT_NEAR (noise.getHeight(), 100.0f, 0.01f);

    EXPECT_FALSE (style.powerIcon.getPath().isEmpty());
    EXPECT_FALSE (style.liveIcon.getPath().isEmpty());
    EXPECT_EQ (style.muteRedIcon.getPath().getBounds(), style.muteIcon.getPath().getBounds());
    EXPECT_EQ (style.liveIcon.getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 12.0f, 25.0f));
}
