/*
 * Draws a whole recording as a mirrored level contour, then lays the slice marks, the shading and
 * the play position over it. Each timer tick repaints, and paint asks the processor afresh for
 * length, levels, slice and position, so no picture is kept between frames. The contour spans the
 * full recording while the marks are folded onto one bar, so the two have different horizontal
 * scales. Later layers cover earlier ones, which fixes the drawing order.
 */
#include "effects/distortion/StutterViewer.h"

#include "effects/distortion/GlitchMachine.h"
#include "core/MySharedData.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

StutterViewer::StutterViewer (GlitchProcessor* p) : processor (p)
{
    // An opaque component must cover its whole area, which fillAll does in paint before the early
    // return for small views.
    setOpaque (true);
    startTimer (100);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

// Each mark is taken modulo the bar, so a slice across the bar line gives a start right of its
// end. With 88200 samples per bar and w 400, a slice from 66150 to 110250 gives 300 and 100, and
// paint then shades the middle instead of the two sides.
std::pair<float, float> StutterViewer::sliceMarksFor (int sliceStart, int sliceEnd, int samplesPerBar, int w) noexcept
{
    if (samplesPerBar <= 0)
        return { 0.0f, 0.0f };

    const float a = (float) samplesPerBar;
    return { (float) (sliceStart % samplesPerBar) / a * (float) w, (float) (sliceEnd % samplesPerBar) / a * (float) w };
}

void StutterViewer::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto shadow = findColour (darkBaseColourId);
    g.fillAll (shadow);

    if (w < 50 || h < 10)
        return;

    const float fw = (float) w, mid = (float) (h / 2);
    const int length = processor->getRecordingLength();
    const int a = processor->getSamplesPerBar();
    auto base = shadow.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);

    // The level contour of the whole recording, from the right edge to the left, drawn from the
    // processor's published summary.
    juce::Path contour;
    contour.startNewSubPath (fw, mid);
    juce::ColourGradient fill (base, fw, mid, base, 0.0f, mid, false);
    // Whole samples per column; a recording shorter than the view is wide gives 0, and the contour
    // stays a flat line.
    const int spp = length / w;

    for (float x = fw - 2.0f; x >= 1.0f; x -= 1.0f)
    {
        float level = 0.0f;

        if (spp > 0)
        {
            const int start = (int) (x / fw * (float) length);
            const float rms = processor->getLevelOver (start, start + spp);

            if (std::isnan (rms))
                break;

            // Maps level logarithmically: an rms of 1 gives 0.6, 0.125 gives 0.4, and 2^-9 or less
            // ends at 0 after the clamp below.
            if (rms > 0.0f)
                level = (std::log2 (rms) + 9.0f) / 15.0f;
        }

        level = juce::jmax (level, 0.0f);
        const float f = 1.0f - 2.0f * (float) std::abs ((int) (x - fw / 2.0f)) / fw;
        // The gradient starts at the right edge, so its positions run against x.
        fill.addColour (1.0 - (double) (x / fw),
                        base.withBrightness (0.2f + 0.8f * level).withRotatedHue ((1.0f - level) * 0.3f).withMultipliedBrightness (f));
        base = base.withMultipliedBrightness (f);
        contour.lineTo (x, mid - level * mid);
    }

    contour.lineTo (0.0f, mid);
    juce::Path mirrored (contour);
    mirrored.applyTransform (juce::AffineTransform::verticalFlip ((float) h));
    contour.addPath (mirrored);

    g.setGradientFill (fill);
    g.fillPath (contour);
    g.fillRect (0.0f, mid, fw, 1.0f);

    const auto c1 = base.withBrightness (1.0f).withSaturation (0.5f);
    const auto c2 = c1.withRotatedHue (0.15f).withMultipliedBrightness (0.4f);
    g.setGradientFill (juce::ColourGradient (c1, (float) (w / 2), (float) (h / 2), c2, (float) (w / 4), (float) h, true));
    g.strokePath (contour, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The slice, folded onto one bar, with everything outside it shaded.
    const auto [xs, xe] = sliceMarksFor (processor->getSliceStart(), processor->getSliceEnd(), a, w);

    if (h >= 5)
    {
        g.setColour (findColour (raisedColourId));
        g.fillRect ((int) xs, 2, 1, h - 4);
        g.fillRect ((int) xe, 2, 1, h - 4);
    }

    g.setColour (shadow.withAlpha ((juce::uint8) 0xBF));

    if (xs <= xe)
    {
        g.fillRect (0.0f, 0.0f, xs, (float) h);
        g.fillRect (xe, 0.0f, fw - xe, (float) h);
    }
    else
    {
        g.fillRect (xe, 0.0f, xs - xe, (float) h);
    }

    // The play position, while the transport gives a rate and a tempo.
    const auto position = processor->sharedData->playHead.getPositionInfo();
    // A missing tempo counts as 120, so only a reported tempo of 0 or less holds the mark at the
    // left edge.
    const double tempo = position.getBpm().orFallback (120.0);
    float pos = 0.0f;

    if (tempo > 0.0 && processor->sharedData->deviceSetup.sampleRate.load() != 0.0 && a > 0)
        pos = std::fmod (processor->getPlayPosition(), (float) a) / (float) a;

    if (h >= 5)
    {
        g.setColour (findColour (accentColourId));
        g.fillRect ((int) (pos * fw), 2, 1, h - 4);
    }

    paintShine (g, this);
    paintEdgeShadows (g, this);

    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Input", juce::Rectangle<int> (4, 2, 50, 12), juce::Justification::centredLeft, true);
}
