/*
 * Draws a processor's MIDI level as a column of dots whose number follows from the meter's shape.
 * One reading of the level serves a whole paint, so its dots agree with each other.
 */
#include "MidiLevelIndicator.h"

#include "core/InternalPlugin.h"

MidiLevelIndicator::~MidiLevelIndicator()
{
    stopTimer();
}

float MidiLevelIndicator::getLevel() const noexcept
{
    if (source == nullptr)
        return 0.0f;

    // Relaxed order is enough, as the level is a lone number that guards no other data.
    return (levelIndex == 0 ? source->midiInLevel : source->midiOutLevel).load (std::memory_order_relaxed);
}

//==============================================================================
int MidiLevelIndicator::dotCountFor (int w, int h) noexcept
{
    // A 10 x 75 meter gets 7 dots; width 0 skips the division and ends at the minimum of 4.
    const int n = w > 0 ? h / w : 0;
    return n < 4 ? 4 : juce::jmin (12, n);
}

float MidiLevelIndicator::dotBrightness (float v, int k, int n) noexcept
{
    // With v = 0.6 and n = 4, dots 1 and 2 are full, dot 3 gets (0.6 - 0.5) * 4 = 0.4 and dot 4 is
    // black.
    return juce::jlimit (0.0f, 1.0f, (v - (float) (k - 1) / (float) n) * (float) n);
}

juce::Rectangle<float> MidiLevelIndicator::dotBounds (int k, int n, int w, int h) noexcept
{
    const float d = (float) h / (float) n;
    return { (float) (w / 2) - d * 0.5f + 0.5f, (float) h - (float) k * d + 0.5f, d - 1.0f, d - 1.0f };
}

//==============================================================================
void MidiLevelIndicator::paint (juce::Graphics& g)
{
    const float v = getLevel();
    const int n = dotCountFor (getWidth(), getHeight());

    for (int k = 1; k <= n; ++k)
    {
        g.setColour (juce::Colours::yellow.withMultipliedBrightness (dotBrightness (v, k, n)));
        g.fillEllipse (dotBounds (k, n, getWidth(), getHeight()));
    }
}

void MidiLevelIndicator::timerCallback()
{
    if (getLevel() >= 0.05f)
        repaint();
}
