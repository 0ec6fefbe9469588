#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The glow a control may attach to show that it is MIDI-learnable: JUCE's glow drawn with the
    effect's own radius and colour, plus a faint wash of the colour over the whole area.

    The system's own controls draw a glow of their own and leave this one unattached.
*/
class MidiGlowEffect : public juce::GlowEffect
{
public:
    MidiGlowEffect() = default;
    ~MidiGlowEffect() override = default;

    /** Draws image with the glow into g; message thread. */
    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

    float radius = 2.0f;                                  ///< glow radius in logical pixels
    juce::Colour colour { juce::Colours::transparentBlack }; ///< glow colour; alpha 0 draws no wash

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiGlowEffect)
};
