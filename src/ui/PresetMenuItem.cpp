/*
 * Draws one preset row from its record at paint time. paint finds the row's place in its top-level
 * window, has tintFor turn that place and the record's price into one colour, and uses it as it is
 * for the name and darkened for the strip.
 */
#include "PresetMenuItem.h"

#include "Style.h"
#include "core/AudioNode.h"
#include "core/InternalPlugin.h"

PresetMenuItem::PresetMenuItem (juce::ValueTree presetRecord)
    : record (std::move (presetRecord))
{
    record.addListener (this);
}

PresetMenuItem::~PresetMenuItem()
{
    record.removeListener (this);
}

void PresetMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 170;
    idealHeight = 20;
}

juce::Colour PresetMenuItem::tintFor (juce::Colour text, juce::Point<int> position, const juce::ValueTree& presetRecord)
{
    // The hue turns by (x + y) / 10000 of a circle, so a row at (0, 200) is 0.02 round from one at
    // the origin.
    auto colour = text.withSaturation (0.1f)
                      .withRotatedHue (((float) position.x / 1000.0f + (float) position.y / 1000.0f) / 10.0f)
                      .interpolatedWith (juce::Colours::grey, 0.5f);

    // A record without a price never gets the green, owned or not.
    if (presetRecord.hasProperty ("price")
        && ((bool) presetRecord.getProperty ("owned", false) || (int) presetRecord.getProperty ("price", 1) == 0))
        colour = colour.interpolatedWith (juce::Colours::green, 0.25f);

    return colour;
}

void PresetMenuItem::paint (juce::Graphics& g)
{
    const auto* top = getTopLevelComponent();
    const auto position = top != nullptr ? top->getLocalPoint (this, juce::Point<int>()) : getPosition();
    const auto colour = tintFor (AudioNode::ensureStyleSheet().text, position, record);

    g.setColour (colour.withMultipliedLightness (0.2f));
    g.fillRect (getLocalBounds());

    auto label = record.getProperty ("name").toString();

    if (InternalPlugin::debugMode)
        label << " : " << record.getProperty ("product_version").toString();

    g.setColour (colour);
    g.drawText (label, getLocalBounds().reduced (2), juce::Justification::centredLeft, true);
}
