/*
 * Shows a compressor's gain curve with its live levels, and lets the mouse set threshold and
 * ratio. Each timer tick has the processor rebuild its curve and then asks for a repaint; paint
 * scales copies of that curve and lays the trail, level bar, labels and frame over them. The trail
 * lives on between paints in an image of its own, drawn through trailGraphics, which must be
 * remade whenever the image is replaced. Mouse input writes only to the parameters, so its effect
 * shows at a later tick.
 */
#include "effects/shared/DynamicsCurveGraph.h"

#include "effects/dynamics/Compressor.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

namespace
{
    // Zero, negative and NaN levels take the floor instead of reaching log10; 0.1 gives -20 dB.
    float toDb (float v) noexcept { return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f; }

} // namespace

DynamicsCurveGraph::DynamicsCurveGraph (CompressorProcessor* p) : processor (p)
{
    trail.clear (trail.getBounds(), findColour (darkBaseColourId));
    trailGraphics = std::make_unique<juce::Graphics> (trail);
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (40);
}

// Members go in reverse order of declaration, so trailGraphics is gone before the image it draws
// into.
DynamicsCurveGraph::~DynamicsCurveGraph() = default;

void DynamicsCurveGraph::paintEdgeFades (juce::Graphics& g, juce::Component& c, juce::Colour colour)
{
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    const float e = juce::jmin (6.0f, w, h);
    const auto clear = juce::Colours::transparentBlack;

    g.setGradientFill ({ clear, w - e, 0.0f, colour, w, 0.0f, false });  g.fillRect (w - e, 0.0f, e, h);
    g.setGradientFill ({ clear, e, 0.0f, colour, 0.0f, 0.0f, false });   g.fillRect (0.0f, 0.0f, e, h);
    g.setGradientFill ({ clear, 0.0f, e, colour, 0.0f, 0.0f, false });   g.fillRect (0.0f, 0.0f, w, e);
    g.setGradientFill ({ clear, 0.0f, h - e, colour, 0.0f, h, false });  g.fillRect (0.0f, h - e, w, e);
}

float DynamicsCurveGraph::positionOnRange (float linearLevel, float minDb) noexcept
{
    // Maps minDb to 0 and 0 dB to 1 without clamping: with minDb at -60, a level of 0.1 gives (-20
    // + 60) / 60 = 0.67, silence gives -0.67, and levels over 1.0 exceed 1. A range that doesn't
    // start below 0 dB gives 0 instead of a division by zero.
    return minDb < 0.0f ? (toDb (linearLevel) - minDb) / -minDb : 0.0f;
}

void DynamicsCurveGraph::timerCallback()
{
    processor->rebuildGainCurve();
    repaint();
}

void DynamicsCurveGraph::resized()
{
    if (getWidth() < 30 || getHeight() < 30)
        return;

    // The old context draws into the old image, so it goes before the swap. Rescaling keeps the
    // fading dots. Below 30 pixels the old image stays, and paintTrail stretches it to fit.
    trailGraphics.reset();
    trail = trail.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trail);
}

void DynamicsCurveGraph::setFromMouse (juce::Point<float> p)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // Threshold rises towards the top and ratio towards the right: on a 300 x 200 graph, (75, 50)
    // sets 0.75 and 0.25. The limits hold drags that leave the component.
    processor->getParam (CompressorProcessor::thresholdIndex)->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - p.y / h), true, 0);
    processor->getParam (CompressorProcessor::ratioIndex)->updateValue (juce::jlimit (0.0f, 1.0f, p.x / w), true, 0);
}

void DynamicsCurveGraph::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first change, so press and drag form one edit; mouseUp closes
    // the pair.
    processor->getParam (CompressorProcessor::thresholdIndex)->startGesture();
    processor->getParam (CompressorProcessor::ratioIndex)->startGesture();
    setFromMouse (e.position);
}

void DynamicsCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
}

void DynamicsCurveGraph::mouseUp (const juce::MouseEvent&)
{
    processor->getParam (CompressorProcessor::thresholdIndex)->endGesture();
    processor->getParam (CompressorProcessor::ratioIndex)->endGesture();
}

void DynamicsCurveGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    // Two copies, because each is scaled to its own rectangle: the stroke 8 pixels inside the
    // edges, the area to the full size.
    auto curve = processor->gainCurve, area = processor->gainCurve;
    const auto dark = findColour (darkBaseColourId);

    if (w >= 20.0f && ! curve.isEmpty())
    {
        g.fillAll (dark);
        curve.applyTransform (curve.getTransformToScaleToFit ({ 8.0f, 8.0f, w - 16.0f, h - 16.0f }, false));

        const float top = juce::jmax (dark.getFloatRed(), dark.getFloatGreen(), dark.getFloatBlue());
        // Half a turn of brightness sets the curve off from its background: 0.2 gives 0.7, and 0.8
        // wraps to 0.3.
        const auto c0 = dark.withBrightness (top > 0.0f ? std::fmod (top + 0.5f, 1.0f) : 0.5f);
        juce::ColourGradient stroke (c0, w / 2, h / 2, c0.withRotatedHue (0.2f).withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, true);
        stroke.addColour (0.7, c0.withAlpha ((juce::uint8) 0xcc));
        g.setGradientFill (stroke);
        g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        paintShine (g, this);
    }

    // The area the mode acts on: under the curve going up, above it going down.
    if (! area.isEmpty())
    {
        const bool upward = processor->compressorMode == 1 || processor->compressorMode == 3;
        area.applyTransform (area.getTransformToScaleToFit ({ 0.0f, 0.0f, w, h }, false));
        area.lineTo (w, 0.0f);

        if (upward)
        {
            // For a curve that ends at the right edge, coming back down from (w, 0) encloses
            // nothing, which leaves the region below the curve.
            area.lineTo (w, h);
            area.lineTo (0.0f, h);
        }
        else
        {
            area.lineTo (0.0f, 0.0f);
            area.lineTo (0.0f, h);
        }

        area.closeSubPath();
        const float m = juce::jmin (w, h) / 2, M = juce::jmax (w, h) / 2;
        const auto raised = findColour (raisedColourId);
        // The gradient follows a short diagonal through the centre: at 300 x 200 it runs from
        // (125, 62.5) to (175, 137.5). The two close stops make a hard edge: upward, the tint
        // builds to a quarter opacity at 0.5 and is gone by 0.505; downward, it starts at 0.495
        // and fades out towards 1.
        juce::ColourGradient fill (raised.withAlpha (0.0f), w / 2 - m / 4, h / 2 - M / 4, raised.withAlpha (0.0f), w / 2 + m / 4, h / 2 + M / 4, false);
        fill.addColour (0.5, raised.withAlpha ((juce::uint8) 0x40));
        fill.addColour (upward ? 0.505 : 0.495, raised.withAlpha (0.0f));
        g.setGradientFill (fill);
        g.fillPath (area);
    }

    const float minDb = processor->getParam (CompressorProcessor::thresholdIndex)->getCurrentRange().start;
    paintTrail (g, minDb);

    // The detector's level bar.
    const float n = positionOnRange (processor->envelopes[0].load(), minDb);
    const auto accent = findColour (accentColourId).withRotatedHue (0.15f * n);
    g.setGradientFill ({ accent.withMultipliedAlpha (0.1f), 0.0f, 0.0f, accent, 0.0f, h, false });
    // The line hangs from the top and its lower end marks the level: at h = 210 and n = 0.75 it
    // ends at 0.25 * 200 + 5 = 55. The limits matter because n can leave 0..1.
    g.drawLine (12.0f, 5.0f, 12.0f, (1.0f - juce::jlimit (0.0f, 1.0f, n)) * (h - 10.0f) + 5.0f, 10.0f);

    g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
    g.setFont (9.0f);
    g.drawText ("0", juce::Rectangle<float> (5.0f, 5.0f, 10.0f, 10.0f), juce::Justification::left, false);
    g.drawText ("-60 dB", juce::Rectangle<float> (5.0f, h - 15.0f, 30.0f, 10.0f), juce::Justification::left, false);
    g.drawText ("0", juce::Rectangle<float> (w - 12.0f, h - 15.0f, 10.0f, 10.0f), juce::Justification::left, false);

    paintEdgeFades (g, *this, findColour (panelColourId));
}

void DynamicsCurveGraph::paintTrail (juce::Graphics& g, float minDb)
{
    if (trailGraphics == nullptr)
        return;

    // Fading goes by paints, not by time: about 0.2 of a dot's alpha is left after ten, roughly
    // 0.4 s at the timer's pace.
    trail.multiplyAllAlphas (0.85f);

    const float iw = (float) trail.getWidth(), ih = (float) trail.getHeight();
    // Positions use the image's own size, which can differ from the component's.
    const float x = positionOnRange (processor->averageInputRms.load(), minDb) * iw;
    const float y = (1.0f - positionOnRange (processor->reducedRms.load(), minDb)) * ih;
    const auto accent = findColour (accentColourId).withRotatedHue (x / 300.0f + y / 300.0f);

    trailGraphics->setColour (accent.withAlpha ((juce::uint8) 0x80));
    trailGraphics->fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);

    juce::Path ring;
    ring.addEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
    ring.addEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
    ring.setUsingNonZeroWinding (false);
    trailGraphics->setColour (accent);
    trailGraphics->fillPath (ring);

    g.drawImage (trail, getLocalBounds().toFloat());
}
