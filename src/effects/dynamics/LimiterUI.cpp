/*
 * Builds, lays out and paints the limiter's editor, with a translucent knob panel lying over the
 * right part of the graph. One slider is created per processor parameter, so a slider's index is
 * also its parameter's index; the constructor and resized() both rely on indexes 1 to 12 forming
 * three rows of four. The processor's compColours tint knobs and row panels alike, which ties each
 * knob to its stage.
 */
#include "effects/dynamics/LimiterUI.h"

#include "effects/dynamics/Limiter.h"
#include "ui/Style.h"

void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f), juce::jmax (r.getHeight() - 2.0f, 0.0f), 4.0f);

    // The hue turns with x: for a panel from x = 0 to 206 the outer colour is shifted by 206 /
    // 15000, about 0.014 of the colour circle.
    g.setGradientFill ({ c.withMultipliedBrightness (1.35f).withRotatedHue (r.getX() / 15000.0f), 0.2f * r.getWidth(), 0.2f * r.getHeight(),
                         c.withMultipliedBrightness (0.75f).withRotatedHue ((r.getX() + r.getWidth()) / 15000.0f), 0.9f * r.getWidth(), 0.9f * r.getHeight(), true });
    g.drawRoundedRectangle (r.getX() + 1.5f, r.getY() + 1.5f, juce::jmax (r.getWidth() - 3.0f, 0.0f), juce::jmax (r.getHeight() - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (r.getWidth() - 1.5f, 0.0f), juce::jmax (r.getHeight() - 1.5f, 0.0f), 4.0f, 1.5f);
}

//==============================================================================
LimiterUI::LimiterControls::LimiterControls (LimiterProcessor* processor)
{
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* s = sliders.add (new ZS_Slider (processor->getControlParameter (i)));

        if (i >= 1 && i <= 12)
        {
            s->setColour (raisedColourId, LimiterProcessor::compColours[(size_t) (i - 1) / 4]);
            s->keepKnob = true;
            addAndMakeVisible (s);
        }
        else
        {
            addChildComponent (s);   // "Pregain" and "Post Gain" are not shown
        }
    }
}

void LimiterUI::LimiterControls::resized()
{
    const int w = getWidth(), h = getHeight();

    for (int i = 1; i <= 12 && i < sliders.size(); ++i)
    {
        // Knob 7 gives c = 2 and r = 1; in a 206 x 340 panel it lands at x = 2 * 206 / 4 + 10 =
        // 113 and y = 340 / 3 + 25 = 138.
        const int c = (i - 1) % 4, r = (i - 1) / 4;
        sliders[i]->setBounds (c * w / 4 + 10, r * h / 3 + 25, 40, 50);
    }
}

void LimiterUI::LimiterControls::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const char* titles[] = { "Compress", "Expand", "Gate" };

    for (int r = 0; r < 3; ++r)
    {
        const int y = r * (h / 3);
        g.setColour (juce::Colours::white);
        g.drawText (titles[r], 6, y + 6, w - 12, h / 3 - 12, juce::Justification::topLeft, true);
        // Painted over the title, which stays readable because alpha 0x4C is only about 30 %.
        paintAsPanel (g, juce::Rectangle<int> (0, y, w, h / 3).toFloat(), LimiterProcessor::compColours[(size_t) r].withAlpha ((juce::uint8) 0x4C));
    }
}

//==============================================================================
LimiterUI::LimiterUI (LimiterProcessor* p) : graph (p), controls (p), processor (p)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (controls);
    // Comes last because it calls resized(), which places both children.
    setSize (650, 350);
}

LimiterUI::~LimiterUI() = default;

void LimiterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    controls.setBounds ((2 * w) / 3, 10, w / 3 - 10, h - 10);
    graph.toBack();
    graph.setBounds (20, 10, w - 30, h - 20);
}
