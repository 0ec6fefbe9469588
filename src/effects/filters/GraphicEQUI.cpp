/*
 * Draws the band gains as a row of bars and turns pointer positions into gain changes. Slider
 * index and parameter index are the same throughout, with "Mix" and "Q" first, so band k is slider
 * k + 2. The bars drop their own presses and drags; the panel receives them as a listener, works
 * out band and value, and writes to the parameter. Painting reads the parameter back, so a bar
 * stores no level itself.
 */
#include "effects/filters/GraphicEQUI.h"

#include "effects/filters/GraphicEQ.h"
#include "core/AudioNode.h"
#include "ui/Style.h"

//==============================================================================
float GraphicEQUI::EQSlider::barTop (float v, float h) noexcept
{
    // The limit of h - 2 leaves a one pixel bar at the lowest value: with h = 142, v = 0.5 gives
    // 71, and v = 0 gives 140 instead of 142. The inner jmax keeps the upper limit from dropping
    // below the lower one.
    return juce::jlimit (0.0f, juce::jmax (0.0f, h - 2.0f), h * (1.0f - v));
}

void GraphicEQUI::EQSlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10)
        return;

    if (auto* nameLabel = getLabel())
        nameLabel->setVisible (false);

    auto* p = getMidiParam();

    if (p == nullptr || p->param == nullptr)
        return;

    const float v = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (p->param->getValue()));
    const float y0 = barTop (v, (float) h);

    const float parentWidth = getParentComponent() != nullptr ? (float) getParentWidth()
                                                              : (float) getParentMonitorArea().getWidth();
    // Shifts the hue by up to 0.15 across the panel: a bar at x = 225 of 450 gets 0.075.
    const float offset = parentWidth > 0.0f ? (float) getX() * 0.15f / parentWidth : 0.0f;

    const auto colour = findColour (oppositeColourId).withBrightness (0.5f * v + 0.5f).withRotatedHue (0.1f * v + offset);
    const juce::Rectangle<float> bar (1.0f, y0, (float) w - 2.0f, (float) h - y0 - 1.0f);

    g.setColour (colour.withAlpha ((juce::uint8) 0x26));
    g.fillRect (bar);
    g.setColour (colour.withSaturation (0.5f).withAlpha ((juce::uint8) 0xb2));
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor* p)
    : processor (p)
{
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add (new EQSlider (processor->getControlParameter (i)));

        if (auto* label = slider->getLabel())
            label->setVisible (false);

        // "Mix" and "Q" have no place on the panel (a slider keeps at least 10 x 10).
        if (i >= GraphicEQProcessor::firstBandIndex)
            addAndMakeVisible (slider);
        else
            addChildComponent (slider);
    }

    spectrumView = std::make_unique<FFTGraphView> (&processor->getAnalyser());
    addAndMakeVisible (*spectrumView);
    spectrumView->fade = 0.0f;   // no trail: the bars are the picture

    addMouseListener (this, true);
    // Comes last because setSize calls resized, which needs the sliders and the spectrum view to
    // exist.
    setSize (450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    removeMouseListener (this);

    while (! sliders.isEmpty())
        sliders.removeLast();

    spectrumView.reset();
}

void GraphicEQUI::resized()
{
    const int W = getWidth(), H = getHeight();
    spectrumView->setBounds (4, 4, juce::jmax (0, W - 8), juce::jmax (0, H - 8));

    const int n = sliders.size();

    if (n < 3)
        return;

    // Kept as a float so that rounding does not add up along the row: at W = 450 with 31 bands b
    // is about 14.26, and the last bar starts at 431, not 424.
    const float b = (float) (W - 8) / (float) (n - 2);

    for (int k = 0; k < n - 2; ++k)
        sliders[k + 2]->setBounds ((int) ((float) k * b + 4.0f), 4, (int) b, juce::jmax (0, H - 8));
}

int GraphicEQUI::sliderIndexAt (float x, int w, int n) noexcept
{
    if (n < 3 || w <= 8)
        return juce::jmin (2, juce::jmax (0, n - 1));

    // With w = 450 and n = 33, x = 225 gives 15.5, cut to 15, so slider 17. At x = 446 the result
    // is 31, which the limit brings back to the last slider, 32.
    const int s = (int) ((x - 4.0f) / (float) (w - 8) * (float) (n - 2));
    return s < 0 ? 2 : juce::jmin (s, n - 3) + 2;
}

float GraphicEQUI::valueAt (float y, int h) noexcept
{
    // A drag that leaves the panel stays in range: a negative y gives 1, a y beyond h gives 0.
    return h > 0 ? juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) h) : 0.0f;
}

void GraphicEQUI::mouseDown (const juce::MouseEvent& e)   { setFromMouse (e); }
void GraphicEQUI::mouseDrag (const juce::MouseEvent& e)   { setFromMouse (e); }

void GraphicEQUI::setFromMouse (const juce::MouseEvent& e)
{
    const int n = sliders.size();

    if (n < 3)
        return;

    // Whichever bar or margin received it, the position counts in the panel's coordinates.
    const auto pos = e.getEventRelativeTo (this).position;
    auto* p = processor->getControlParameter (sliderIndexAt (pos.x, getWidth(), n));

    if (p != nullptr)
        p->updateValue (valueAt (pos.y, getHeight()), true);
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    refreshColors();

    const float W = (float) getWidth(), H = (float) getHeight();
    const float X = (float) getX();
    const auto s = findColour (darkBaseColourId);

    g.setColour (s);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f), 4.0f);

    const auto c1 = s.withMultipliedBrightness (1.35f).withRotatedHue (X / 15000.0f);
    // Uses the right edge, so this hue shift equals that of c1 in a panel starting where this one
    // ends.
    const auto c2 = s.withMultipliedBrightness (0.75f).withRotatedHue ((X + W) / 15000.0f);
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * W, 0.2f * H, c2, 0.9f * W, 0.9f * H, true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (W - 3.0f, 0.0f), juce::jmax (H - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (W - 1.5f, 0.0f), juce::jmax (H - 1.5f, 0.0f), 4.0f, 1.5f);
}
