/*
 * Draws an auto filter's magnitude response as a filled curve with a handle at the cutoff, and
 * repaints on each change message from the filter. The chart is registered with the filter as
 * listener and analyser viewer for its whole life, so the filter must outlive it. Each paint asks
 * the filter for its magnitudes again and keeps none of them.
 */
#include "BrickWallChart.h"

#include "AutoFilter.h"
#include "core/globals.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

BrickWallChart::BrickWallChart (AutoFilterProcessor* f) : filter (f)
{
    filter->addChangeListener (this);
    filter->addAnalyserViewer();
}

BrickWallChart::~BrickWallChart()
{
    filter->removeAnalyserViewer();
    filter->removeChangeListener (this);
}

void BrickWallChart::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

float BrickWallChart::yForGain (float gain, float h) noexcept
{
    // A gain of 0 or less reads as -100 dB, which the limit below puts on the bottom edge. The
    // height spans 48 dB, so a gain of 2, about +6 dB, lies an eighth of h above the middle.
    const float dB = gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;
    return juce::jlimit (0.0f, h, h * 0.5f - dB / 48.0f * h);
}

void BrickWallChart::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (darkBaseColourId));

    if (w < 4.0f || h < 4.0f)
        return;

    g.setColour (findColour (textColourId).withAlpha (0.15f));
    g.drawHorizontalLine ((int) (h * 0.5f), 0.0f, w);

    for (const float hz : { 100.0f, 1000.0f, 10000.0f })
        g.drawVerticalLine ((int) (convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz) * w), 0.0f, h);

    juce::Path response;

    for (int x = 0; x <= (int) w; x += 2)
    {
        const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) x / w);
        const float y = yForGain (filter->getMagnitudeAt (hz), h);

        if (x == 0)
            response.startNewSubPath ((float) x, y);
        else
            response.lineTo ((float) x, y);
    }

    // A copy is closed along the bottom edge for the fill; response stays open, so the stroke does
    // not outline the sides.
    juce::Path area (response);
    area.lineTo (w, h);
    area.lineTo (0.0f, h);
    area.closeSubPath();

    const auto accent = findColour (accentColourId);
    g.setGradientFill ({ accent.withAlpha (0.35f), 0.0f, 0.0f, accent.withAlpha (0.0f), 0.0f, h, false });
    g.fillPath (area);
    g.setColour (accent);
    g.strokePath (response, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));

    // The handle at the cutoff, as high as the resonance lifts it.
    const float hx = convertSpectrumNormalized_Mel (20.0f, 20000.0f, filter->getCutoff()) * w;
    const float hy = yForGain (filter->getMagnitudeAt (filter->getCutoff()), h);
    g.setColour (findColour (textColourId));
    g.drawEllipse (hx - 5.0f, hy - 5.0f, 10.0f, 10.0f, 1.5f);

    paintShine (g, this);
}
