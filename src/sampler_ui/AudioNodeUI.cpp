/*
 * Builds one channel's mixing strip: the meter, pan slider and mute and solo buttons all act on a
 * single AudioNode, and the strip adds a title, a layout and a colour fade. The constructor wires
 * the children first and sizes the strip last, so the layout runs on finished children. A 100 ms
 * timer then eases the text colour towards a darker form of the look-and-feel's and stops itself
 * once the hues are close.
 */
#include "AudioNodeUI.h"

#include "core/AudioNode.h"
#include "ui/Style.h"

AudioNodeUI::AudioNodeUI (AudioNode* n, juce::String name)
    : node (n),
      meter (n, {}, true),
      panSlider (&n->pan),
      muteButton (&n->mute),
      soloButton (&n->solo)
{
    setName (name);
    addAndMakeVisible (meter);
    meter.setWantsKeyboardFocus (false);

    addAndMakeVisible (panSlider);
    panSlider.setBounds (35, 90, 20, 20);
    node->pan.setDefaultValue (0.0f);

    muteButton.setConnectedEdges (0);
    muteButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (soloButton);
    soloButton.setVisible (node->showsSoloButton);

    title.setText (name, juce::dontSendNotification);
    title.setEditable (true, false, true);
    title.setWantsKeyboardFocus (false);
    addAndMakeVisible (title);

    // The strip's own area lets clicks through to what lies behind it; only its children take
    // them.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    startTimer (100);
    setSize (100, 100);
}

AudioNodeUI::~AudioNodeUI()
{
    stopTimer();
}

juce::String AudioNodeUI::getTooltip()
{
    return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more";
}

void AudioNodeUI::resized()
{
    const int w0 = getWidth(), h = getHeight();

    // Always 100 wide: the nested layout at 100 runs first, then this one with the width asked.
    if (w0 != 100 && ! layingOut)
    {
        const juce::ScopedValueSetter<bool> nested (layingOut, true);
        setBounds (getX(), getY(), 100, h);
    }

    const int w = getWidth();

    if (w0 < 80)
    {
        meter.setBounds (2, 30, w - 4, 100);
        title.setVisible (false);
        return;
    }

    title.setBounds (4, 4, w - 8, 17);
    title.setVisible (true);
    const int top = title.getBottom() + 4;
    meter.setBounds (5, top, (int) (0.4 * w0), (int) (h - top - 4));
    // At 100 x 100 the meter ends at x = 45, so d is 55 and the pan control is 52 square.
    const int d = w - meter.getRight();
    panSlider.setBounds ((int) (meter.getRight() + 1.5), meter.getY(), d - 3, d - 3);
    muteButton.setBounds ((int) (meter.getRight() + 0.25 * d), panSlider.getBottom(), (int) (0.5 * d), (int) (0.5 * d));
    soloButton.setBounds (muteButton.getX(), muteButton.getBottom(), muteButton.getWidth(), muteButton.getHeight());
}

void AudioNodeUI::timerCallback()
{
    const auto c = findColour (textColourId);
    const auto style = juce::LookAndFeel::getDefaultLookAndFeel().findColour (textColourId);
    // Scales each channel to five sevenths, so 140 becomes 100; alpha is kept.
    const float f = 5.0f / 7.0f;
    const juce::Colour t ((juce::uint8) (style.getRed() * f), (juce::uint8) (style.getGreen() * f),
                          (juce::uint8) (style.getBlue() * f), style.getAlpha());

    setColour (textColourId, c.interpolatedWith (t, 0.1f));

    if (std::abs (c.getHue() - t.getHue()) < 0.1f)
        stopTimer();

    repaint();
}
