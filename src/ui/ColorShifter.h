#pragma once

#include "ColorShiftingComponent.h"

//==============================================================================
/**
    The small pop-up in which the user picks the colour scheme: hue, saturation and brightness of
    the scheme's seed colour on three sliders. Every movement rebuilds the style sheet's palette
    and sends the window a look-and-feel change, so the whole editor follows at once.

    The opener adds it to the editor shell, places it and gives it the keyboard focus; it removes
    and deletes itself within 100 ms of the focus leaving it. It stores nothing: the editor window
    keeps the scheme in the user tree when it closes.

    Message thread only.
*/
class ColorShifter : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    /** Sliders start from the default look-and-feel's seed colour; starts the 100 ms focus check. */
    ColorShifter();
    ~ColorShifter() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;

    /** Removes and deletes the editor once the keyboard focus is outside it (or nowhere). */
    void timerCallback() override;

    //==============================================================================
    /** The four slider positions, in the units buildColors takes. */
    struct Settings
    {
        float hue = 0.0f;
        float contrast = 0.0f;    ///< 0..0.25
        float saturation = 0.0f;  ///< 0..0.66
        float brightness = 0.0f;  ///< 0.05..0.95
    };

    /** Where the sliders open for a seed colour and the palette's panel and base colours: the
        seed's hue, its saturation and brightness within the sliders' ranges, and the contrast
        as the saturation gap of panel over base within 0..0.25. Pure. */
    static Settings settingsFor (juce::Colour seed, juce::Colour panel, juce::Colour base) noexcept;

    /** The seed colour the sliders give: hue h, full saturation, brightness b, opaque. Pure. */
    static juce::Colour seedFor (float h, float b) noexcept;

    /** The bounds of slider row 0 (hue), 1 (saturation) or 2 (brightness) in a w x h editor. Pure. */
    static juce::Rectangle<int> rowBounds (int row, int w, int h) noexcept;

    /** The current slider positions. */
    Settings getSettings() const noexcept;

    juce::Slider& getHueSlider() noexcept            { return hueSlider; }
    juce::Slider& getSaturationSlider() noexcept     { return saturationSlider; }
    juce::Slider& getBrightnessSlider() noexcept     { return brightnessSlider; }

private:
    /** Rebuilds the palette from the sliders and makes the whole window show it. */
    void apply();

    juce::Slider hueSlider, contrastSlider, saturationSlider, brightnessSlider;

    // Reports the scheme's kind; it has no place on screen and Apply does not read it.
    juce::TextButton schemeButton { "Light" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
