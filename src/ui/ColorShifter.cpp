/*
 * Turns slider positions into a new palette for the whole window, then deletes itself once the
 * focus has gone elsewhere. The constructor reads the current colours back into slider positions.
 * After that, slider, button and drag events all end in apply(), which has the StyleSheet rebuild
 * its colours and then announces the change from the top-level component. Because the timer ends
 * in "delete this", the object must be created with new.
 */
#include "ColorShifter.h"

#include "Style.h"
#include "StylePainting.h"

namespace
{
    // These ranges set the sliders' limits and also clip the opening values in settingsFor(), so
    // an opening value always fits its slider.
    const juce::Range<double> contrastRange { 0.0, 0.25 };
    const juce::Range<double> saturationRange { 0.0, 0.66 };
    const juce::Range<double> brightnessRange { 0.05, 0.95 };

    constexpr int focusCheckIntervalMs = 100;
} // namespace

//==============================================================================
ColorShifter::ColorShifter()
{
    // Drags on any slider reach mouseDrag too.
    addMouseListener (this, true);

    addAndMakeVisible (schemeButton);
    schemeButton.addListener (this);
    schemeButton.setClickingTogglesState (true);

    auto& laf = getLookAndFeel();
    const auto base = laf.findColour (baseColourId);

    // The largest channel decides: a base of (40, 130, 60) counts as light, and the button keeps
    // its initial "Light" text.
    if (juce::jmax (base.getRed(), base.getGreen(), base.getBlue()) >= 128)
        schemeButton.setToggleState (true, juce::dontSendNotification);
    else
        schemeButton.setButtonText ("Dark");

    const auto initial = settingsFor (juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId),
                                      laf.findColour (panelColourId), base);

    const auto setUp = [this] (juce::Slider& slider, juce::Range<double> range, float value)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.addListener (this);
        slider.setRange (range, 0.0);
        // The listener is already attached, so a notification here would run apply() and rebuild
        // the palette merely because the editor opened.
        slider.setValue (value, juce::dontSendNotification);
        addAndMakeVisible (slider);
    };

    setUp (hueSlider, { 0.0, 1.0 }, initial.hue);
    setUp (contrastSlider, contrastRange, initial.contrast);
    setUp (saturationSlider, saturationRange, initial.saturation);
    setUp (brightnessSlider, brightnessRange, initial.brightness);

    setWantsKeyboardFocus (true);
    // The opener has to give the editor the focus before the first tick, or timerCallback()
    // deletes it.
    startTimer (focusCheckIntervalMs);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    removeMouseListener (this);

    for (auto* slider : { &hueSlider, &contrastSlider, &saturationSlider, &brightnessSlider })
        slider->removeListener (this);

    schemeButton.removeListener (this);
}

//==============================================================================
ColorShifter::Settings ColorShifter::settingsFor (juce::Colour seed, juce::Colour panel, juce::Colour base) noexcept
{
    Settings s;
    s.hue = seed.getHue();
    // A panel saturation of 0.6 over a base of 0.2 is a gap of 0.4 and opens at 0.25; a base more
    // saturated than the panel opens at 0.
    s.contrast = (float) contrastRange.clipValue ((double) (panel.getSaturation() - base.getSaturation()));
    s.saturation = (float) saturationRange.clipValue ((double) seed.getSaturation());
    s.brightness = (float) brightnessRange.clipValue ((double) seed.getBrightness());
    return s;
}

juce::Colour ColorShifter::seedFor (float h, float b) noexcept
{
    return juce::Colour::fromHSV (h, 1.0f, b, 1.0f);
}

juce::Rectangle<int> ColorShifter::rowBounds (int row, int w, int h) noexcept
{
    // Three equal rows share the height left by 4-pixel margins. At h = 98, t is 30 and the rows
    // start at 4, 34 and 64, the last ending at 94.
    const double t = (h - 8) / 3.0;
    return { 4, (int) (row * t + 4.0), w - 8, (int) t };
}

ColorShifter::Settings ColorShifter::getSettings() const noexcept
{
    return { (float) hueSlider.getValue(), (float) contrastSlider.getValue(),
             (float) saturationSlider.getValue(), (float) brightnessSlider.getValue() };
}

//==============================================================================
void ColorShifter::apply()
{
    const auto s = getSettings();
    repaint();

    // The palette must be rebuilt before the change is sent, or components would react to it with
    // the old colours. Without a style sheet the change is still sent.
    if (auto* style = StyleSheet::findFor (*this))
        style->buildColors (seedFor (s.hue, s.brightness), s.saturation, s.contrast);

    getTopLevelComponent()->sendLookAndFeelChange();
}

// One slider movement can arrive both as a drag and as a value change. apply() reads the sliders
// afresh each time, so the repeat passes the same settings.
void ColorShifter::mouseDrag (const juce::MouseEvent&)      { apply(); }
void ColorShifter::buttonClicked (juce::Button*)            { apply(); }
void ColorShifter::sliderValueChanged (juce::Slider*)       { apply(); }

//==============================================================================
void ColorShifter::resized()
{
    hueSlider.setBounds (rowBounds (0, getWidth(), getHeight()));
    saturationSlider.setBounds (rowBounds (1, getWidth(), getHeight()));
    brightnessSlider.setBounds (rowBounds (2, getWidth(), getHeight()));
    // Though hidden, this slider still feeds apply(), so the contrast found on opening is carried
    // into each rebuilt palette.
    contrastSlider.setVisible (false);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // Colours as the editor finds them on itself: it holds none, so they are the palette just built.
    g.fillAll (findColour (panelColourId));

    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) w, 0.0f, false);

    // Both ends are red because the hue wraps round. The stops between are needed since a gradient
    // blends colours directly and would otherwise be plain red throughout.
    for (int i = 1; i < 10; ++i)
        rainbow.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));

    const auto hue = hueSlider.getBounds();
    g.setGradientFill (rainbow);
    g.fillRect (hue.getX() + 10, hue.getBottom() - 14, hue.getWidth() - 20, 4);

    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));

    const auto label = [&g] (const juce::Slider& slider, const char* text)
    {
        const auto b = slider.getBounds();
        g.drawText (text, juce::Rectangle<int> (b.getX(), b.getY() + 2, b.getWidth(), 12), juce::Justification::centred, true);
    };

    label (hueSlider, "Color");
    label (saturationSlider, "Saturation");
    label (brightnessSlider, "Brightness");

    if (w < 8 || h < 8)
        return;

    paintRaisedFrame (g, *this, findColour (raisedColourId));
}

//==============================================================================
void ColorShifter::timerCallback()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // isParentOf() searches the whole ancestry, so focus on a slider inside keeps the editor open.
    // With nothing focused it returns false and the editor closes.
    if (focused == this || isParentOf (focused))
        return;

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // This must stay the last statement, as no member may be touched after it.
    delete this;
}
