/*
 * Draws a design's magnitude curve over a spectrum view and turns mouse positions into knob
 * values. A 50 ms timer calls update(), which samples the processor's twin under its filter lock
 * into responsePath, and then asks for a repaint. The path is kept in unit coordinates (x from 0
 * to 1, y as linear magnitude), and paintOverChildren scales it to pixels with the yScale found by
 * the same update.
 */
#include "effects/filters/DynFilterDisplay.h"

#include "effects/filters/DynFilter.h"
#include "product/FFTGraphView.h"
#include "ui/Style.h"

#include <cmath>

DynFilterDisplay::DynFilterDisplay (DynFilterProcessor* p)
    : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (&processor->getAnalyser());
    addAndMakeVisible (*spectrumView);
    xParam = processor->getKnob (0);
    yParam = processor->getKnob (1);
    startTimer (50);
}

DynFilterDisplay::~DynFilterDisplay()
{
    stopTimer();
}

void DynFilterDisplay::resized()
{
    spectrumView->setBounds (getLocalBounds());
}

void DynFilterDisplay::timerCallback()
{
    update();
    repaint();
}

void DynFilterDisplay::update()
{
    responsePath.clear();
    const int w = juce::jmax (getWidth() - 8, 0);
    float range = 0.0f;

    {
        const juce::ScopedLock sl (processor->getFilterLock());
        const auto* design = processor->getDisplayDesign();

        // The path is already cleared, so nothing is drawn, and yScale keeps its last value.
        if (design == nullptr)
            return;

        bool broken = false;

        for (int i = 0; i < w && ! broken; ++i)
        {
            const float x = (float) i / (float) w;
            // Spaces the points logarithmically over three decades: x = 0 gives 10 / 20000 =
            // 0.0005, x = 1/3 gives 0.005, and the last point stays just below 0.5.
            const double f = std::pow (10.0, 1.0 + 3.0 * x) / 20000.0;
            const float m = (float) std::abs (design->response (f));

            if (std::isnan (m))
                broken = true;
            else if (i == 0)
                responsePath.startNewSubPath (x, m);
            else
                responsePath.lineTo (x, m);
        }

        if (broken)
        {
            responsePath.clear();
        }
        else if (w > 0)
        {
            // The bounds always take in magnitude 0.
            responsePath.startNewSubPath (0.0f, 0.0f);
            // Magnitudes are never negative and the path now includes 0, so the height equals the
            // peak magnitude.
            range = responsePath.getBounds().getHeight();
        }
    }

    // Brings the peak to the top edge: a peak of 2 gives 0.5. The limit of 50 avoids a division by
    // zero and keeps a nearly silent response from being blown up.
    yScale = range > 0.02f ? 1.0f / range : 50.0f;
}

void DynFilterDisplay::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) juce::jmax (getWidth() - 8, 0), h = (float) juce::jmax (getHeight() - 8, 0);
    const auto toScreen = juce::AffineTransform::scale (w, -yScale * h).translated (4.0f, h + 4.0f);

    g.setColour (juce::Colours::darkgreen);
    // Magnitude 1 lands here: with yScale 0.5 and h = 200 the line is at y = 104.
    g.fillRect (1, (int) (h + 4.0f - yScale * h), getWidth() - 2, 1);

    g.setColour (juce::Colours::goldenrod);
    g.strokePath (responsePath, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), toScreen);

    g.setColour (findColour (textColourId));
    g.drawRect (getLocalBounds(), 1);

    auto position = [] (MidiParam* p) { return p != nullptr && p->param != nullptr ? p->getValue() : 0.0f; };
    const float px = (float) getWidth() * position (xParam);
    const float py = (float) getHeight() * (1.0f - position (yParam));

    juce::Path ring;
    ring.addEllipse (px - 5.5f, py - 5.5f, 11.0f, 11.0f);
    ring.addEllipse (px - 4.5f, py - 4.5f, 9.0f, 9.0f);
    // Even-odd filling leaves the inner ellipse empty, which makes a ring one pixel wide.
    ring.setUsingNonZeroWinding (false);
    g.setColour (juce::Colours::orangered);
    g.fillPath (ring);
}

void DynFilterDisplay::setFromMouse (juce::Point<float> position, bool clamp)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    float x = position.x / (float) getWidth();
    // Flipped so that the bottom edge is 0: at a height of 200, y = 50 gives 0.75.
    float y = ((float) getHeight() - position.y) / (float) getHeight();

    if (clamp)
    {
        x = juce::jlimit (0.0f, 1.0f, x);
        y = juce::jlimit (0.0f, 1.0f, y);
    }

    if (xParam != nullptr)
        xParam->updateValue (x, true, 0);

    if (yParam != nullptr)
        yParam->updateValue (y, true, 0);
}

void DynFilterDisplay::mouseDown (const juce::MouseEvent& e)
{
    setFromMouse (e.position, false);
}

void DynFilterDisplay::mouseDrag (const juce::MouseEvent& e)
{
    // A drag can leave the component, so its position is clamped to 0..1.
    setFromMouse (e.position, true);
    repaint();
}
