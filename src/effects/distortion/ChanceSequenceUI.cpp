/*
 * Shows a sequencer's step chances as a row of bars and lets the mouse set them. The chances are
 * kept in the sequencer alone: the mouse handlers write a step there, and each paint reads all
 * steps, the current step and the shared transport position afresh. Painting runs from back to
 * front, with beat bands, bars, the position line, edge effects and captions.
 */
#include "effects/distortion/ChanceSequenceUI.h"

#include "effects/shared/DynamicsCurveGraph.h"
#include "effects/distortion/ProbabilitySequencer.h"
#include "core/MySharedData.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

ChanceSequenceUI::ChanceSequenceUI (ProbabilitySequencer* s) : sequencer (s)
{
    setOpaque (true);
    startTimer (100);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e)
{
    setProbability (e);
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setProbability (e);
    repaint();
}

void ChanceSequenceUI::setProbability (const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    const auto pos = e.getPosition();

    // A position left or right of the component changes nothing, while one above or below it is
    // limited to a chance of 1 or 0.
    if (w <= 0 || h <= 0 || pos.x < 0 || pos.x > w)
        return;

    // The 0.99 limit keeps the right edge inside the last step: with 16 steps, 15.84 is cut to 15
    // instead of reaching 16.
    const float f = juce::jlimit (0.0f, 0.99f, (float) pos.x / (float) w);
    const int step = (int) ((float) ProbabilitySequencer::numSteps * f);
    // Pixel rows count downwards, so the fraction is turned round: y = 25 at a height of 100 sets
    // 0.75.
    sequencer->setProbability (step, juce::jlimit (0.0f, 1.0f, 1.0f - (float) pos.y / (float) h));
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 80)
        return;

    refreshColors();
    const float fw = (float) w, fh = (float) h;

    const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (seedColourId);
    // The seed colour counts as dark when its strongest channel is under half: 100 of 255 is 0.39,
    // so dark.
    const bool dark = (float) juce::jmax (seed.getRed(), seed.getGreen(), seed.getBlue()) / 255.0f < 0.5f;

    // Four beat bands, each fading from A to B.
    const auto raised = findColour (raisedColourId);
    const auto a = raised.withBrightness (dark ? 0.25f : 0.45f);
    const auto b = raised.withBrightness (dark ? 0.1f : 0.3f);
    juce::ColourGradient bands (a, 0.0f, 0.0f, b, fw, 0.0f, false);

    // Each pair of stops lies almost at the same place, which makes the colour jump from B back to
    // A at a band's edge instead of fading.
    for (const auto& [at, c] : { std::pair { 0.25, b }, { 0.2501, a }, { 0.5, b }, { 0.501, a }, { 0.75, b }, { 0.7501, a } })
        bands.addColour (at, c);

    g.setGradientFill (bands);
    g.fillAll();

    // The chances, the current step's bar in the accent colour.
    const float stepWidth = (fw - 8.0f) / (float) ProbabilitySequencer::numSteps;
    const auto plain = raised.withBrightness (dark ? 0.6f : 0.3f);
    const int current = sequencer->getCurrentStep();

    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
    {
        const float x = 4.0f + (float) i * stepWidth;
        // A chance of 0 still shows a line: at a height of 100, top is held at 97 and the bar is 1
        // px high. A chance of 1 runs from 1 to 99.
        const float top = juce::jmin ((1.0f - sequencer->getProbability (i)) * fh, fh - 3.0f);
        const float barHeight = juce::jmax (fh - 2.0f - top, 1.0f);
        const auto c = i == current ? findColour (accentColourId) : plain;
        const juce::Rectangle<float> bar (x + 1.0f, top + 1.0f, stepWidth - 2.0f, barHeight);

        // The gradient spans the whole component and not the bar, so equal heights have equal
        // shades in neighbouring bars and only tall bars reach the bright end.
        g.setGradientFill ({ c.withMultipliedBrightness (0.85f), 0.0f, 0.0f, c.withMultipliedBrightness (0.33f), 0.0f, fh, false });
        g.fillRect (bar);
        g.setGradientFill ({ c.withMultipliedBrightness (1.05f), 0.0f, 0.0f, c.withMultipliedBrightness (0.75f), 0.0f, fh, false });
        g.drawRect (bar, 1.0f);
    }

    // Where the transport is in the bar.
    const auto position = sharedData->playHead.getPositionInfo();
    const auto signature = position.getTimeSignature();
    // Without a usable signature four beats are assumed, which also avoids dividing by 0.
    const int numerator = signature.hasValue() && signature->numerator > 0 ? signature->numerator : 4;
    const double ppq = position.getPpqPosition().orFallback (0.0);
    const double bars = ppq / numerator;
    // Subtracting the floor keeps the phase in 0..1 before the start too: -1 beat of 4 is -0.25
    // bars and gives 0.75. At 5 beats the phase is 0.25, or x = 50 on a width of 200.
    const double phase = bars - std::floor (bars);

    if (h >= 5)
    {
        g.setColour (findColour (accentColourId));
        g.fillRect ((int) (phase * w), 2, 1, h - 4);
    }

    DynamicsCurveGraph::paintEdgeFades (g, *this, findColour (panelColourId));
    paintShine (g, this);

    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Measure", juce::Rectangle<int> (14, 5, 50, 12), juce::Justification::centredLeft, false);

    // A quarter turn about the lower left makes the text read upwards along the left edge, so its
    // right-justified end comes near the top.
    g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, fh));
    g.drawText ("Chance", juce::Rectangle<int> (5, h - 10, h - 12, 12), juce::Justification::centredRight, false);
    // Turns the context back, so that later drawing with it is not rotated.
    g.addTransform (juce::AffineTransform::rotation (1.57f, 10.0f, fh));
}
