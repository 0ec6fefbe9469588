/*
 * Turns the compressor's queued values into a picture that scrolls left, with the newest column at
 * the right edge. The timer only asks for a repaint; paint itself drains the queues into three
 * ring buffers that share one write position, shifts the image left by the number of new values
 * and has just those columns drawn. Resizing keeps ring length, image width and component width
 * equal, and the hover readout relies on that to turn a mouse x into a ring index.
 */
#include "effects/dynamics/HistoryGraph.h"

#include "effects/dynamics/Compressor.h"
#include "core/AudioNode.h"
#include "ui/Style.h"

#include <cmath>

//==============================================================================
HistoryGraph::ZoomButton::ZoomButton (CompressorProcessor* p) : processor (p) {}

// From a start rate of 200, a drag 15 right and 5 up (dy is -5) gives (15 + 20 + 5) * 10 = 400.
float HistoryGraph::ZoomButton::rateFor (float startRate, int dx, int dy) noexcept
{
    return juce::jlimit (100.0f, 2000.0f, ((float) dx + startRate / 10.0f - (float) dy) * 10.0f);
}

void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag offset is counted from the press, so the rate at the press must be kept; adding the
    // offset to the live rate would compound it on every move.
    rateAtDown = processor->historyRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto d = e.getOffsetFromDragStart();
    processor->historyRate = rateFor (rateAtDown, d.x, d.y);
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // s is half the icon's side: a quarter of the width at rate 100, about 0.47 of it at 2000, so
    // the icon grows with the rate.
    const float s = w * (0.25f + 0.23f * (processor->historyRate.load() - 100.0f) / 2000.0f);
    auto& plus = AudioNode::ensureStyleSheet().plusIcon;
    plus.drawWithin (g, { w / 2 - s, w / 2 - s, 2 * s, 2 * s }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
HistoryGraph::HistoryGraph (CompressorProcessor* p) : zoom (p), processor (p)
{
    image.clear (image.getBounds(), findColour (baseColourId));
    imageGraphics = std::make_unique<juce::Graphics> (image);

    for (auto* h : { &levelHistory, &resultHistory, &gainHistory })
        h->insertMultiple (0, 0.0f, historyLength);

    addAndMakeVisible (zoom);
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (40);
}

HistoryGraph::~HistoryGraph() = default;

void HistoryGraph::timerCallback()
{
    repaint();
}

void HistoryGraph::resized()
{
    // Below 30 pixels the old image and ring length stay, so historyLength never gets near 0 and
    // the modulo operations keep a valid divisor.
    if (getWidth() < 30 || getHeight() < 30)
        return;

    // The Graphics draws into the image it was made for, so it goes before the image is replaced
    // and a new one is made for the replacement.
    imageGraphics.reset();
    image = image.rescaled (getWidth(), getHeight());
    imageGraphics = std::make_unique<juce::Graphics> (image);

    historyLength = getWidth();

    for (auto* h : { &levelHistory, &resultHistory, &gainHistory })
        while (h->size() < historyLength)
            h->add (0.0f);

    for (auto* h : { &levelHistory, &resultHistory, &gainHistory })
        h->resize (historyLength);

    // After shrinking, the position may lie past the new end: 450 becomes 150 at a width of 300.
    writePosition %= historyLength;
    zoom.setBounds (getWidth() - 25, 3, 22, 22);
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    // The top edge is normalised 1 and the bottom 0, so y = 50 in a height of 200 asks for 0.75.
    processor->getParam (CompressorProcessor::thresholdIndex)->updateValue (1.0f - e.position.y / (float) juce::jmax (1, getHeight()), true, 0);
}

int HistoryGraph::drainQueues()
{
    if (processor->levelQueues[0].getNumReady() < 10)
        return 0;

    const int a = processor->levelQueues[0].writeToArray (&levelHistory, writePosition);
    const int b = processor->gainQueues[0].writeToArray (&gainHistory, writePosition);
    const int c = processor->reducedQueues[0].writeToArray (&resultHistory, writePosition);
    // Only columns that received a value in all three histories count as new.
    return juce::jmin (a, b, c);
}

void HistoryGraph::drawNewColumns (int n, int oldPosition)
{
    const float iw = (float) image.getWidth(), ih = (float) image.getHeight();
    const bool upward = processor->compressorMode == 1 || processor->compressorMode == 3;

    juce::Path level, result, gain;

    for (auto* p : { &level, &result })
    {
        // These lone points draw nothing but stretch the path's bounds to x = iw and y = 0..100.
        // The transform below takes its x range from the bounds, and the last real point lies only
        // at iw - 1.
        p->startNewSubPath (iw, 0.0f);
        p->startNewSubPath (iw, 100.0f);
    }

    // The gain is scaled to its bounds, so these points fix its range at 0..60 dB of reduction, or
    // -40..40 in the upward modes; larger values stretch it.
    gain.startNewSubPath (iw, 0.0f);
    gain.startNewSubPath (iw, upward ? 40.0f : 60.0f);

    if (upward)
        gain.startNewSubPath (iw, -40.0f);

    // The scroll has just moved the previous batch's last column from iw - 1 to here, so starting
    // at the remembered values joins the curves without a gap.
    const float x0 = iw - (float) n - 1.0f;
    level.startNewSubPath (x0, lastLevel);
    result.startNewSubPath (x0, lastResult);
    gain.startNewSubPath (x0, lastGain);

    for (int j = 0; j < n; ++j)
    {
        const int k = (oldPosition + j) % historyLength;
        const float x = iw - (float) n + (float) j;
        // Negated because y grows downwards: -30 dB becomes 30. The last values are kept in these
        // units, before any transform, so they stay valid when the height changes.
        lastLevel = -levelHistory[k];
        lastResult = -resultHistory[k];
        lastGain = -gainHistory[k];
        level.lineTo (x, lastLevel);
        result.lineTo (x, lastResult);
        gain.lineTo (x, lastGain);
    }

    // 0 dB at a third of the height, -100 dB at five sixths; the gain in the upper half.
    const auto levelBounds = level.getBounds();
    // Three point pairs fix the mapping whatever the levels are: at a height of 300, 0 dB lands at
    // 100, -30 dB at 145 and -100 dB at 250.
    const auto toLevel = juce::AffineTransform::fromTargetPoints (levelBounds.getX(), 0.0f, x0, ih / 3,
                                                                 levelBounds.getRight(), 0.0f, iw, ih / 3,
                                                                 levelBounds.getX(), 100.0f, x0, ih / 3 + ih / 2);
    level.applyTransform (toLevel);
    result.applyTransform (toLevel);

    gain.applyTransform (gain.getTransformToScaleToFit ({ x0, 4.0f, iw - x0, ih / 2 - 4.0f }, false));

    // The copies are closed down to the bottom edge for filling, while the originals stay open so
    // that their strokes show no sides or base.
    juce::Path levelArea (level), resultArea (result);

    for (auto* p : { &levelArea, &resultArea })
    {
        p->lineTo (iw, ih);
        p->lineTo (x0, ih);
        p->closeSubPath();
    }

    const auto raised = findColour (raisedColourId);
    const auto dark = findColour (darkBaseColourId).interpolatedWith (juce::Colours::black, 0.5f);
    const auto text = findColour (textColourId).withRotatedHue (0.066f);
    auto& ig = *imageGraphics;

    // One band at Threshold's height (on a -100..+20 dB scale of the level path) runs through all
    // three fills: the background's five stops, recoloured for the level and the result areas.
    const float h = (float) juce::jmax (1, getHeight());
    const float threshold = AudioNode::realValueOf (*processor->getParam (CompressorProcessor::thresholdIndex));
    const auto mapped = level.getBounds();
    // With the level path spanning a third to five sixths of the height, a threshold of -20 gives
    // 0.8333 - 80 / 120 * 0.5 = 0.5.
    const double p = (mapped.getBottom() - (threshold + 100.0f) / 120.0f * mapped.getHeight()) / h;
    // Above 0, as a stop at 0 would replace the first one rather than join it.
    const auto at = [] (double position) { return juce::jlimit (1.0e-6, 1.0, position); };

    juce::ColourGradient band (dark, 0.0f, 0.0f, raised, 0.0f, h, false);
    band.addColour (at (p - 0.05), dark.interpolatedWith (raised, (float) (p - 0.2)));
    band.addColour (at (p), juce::Colours::blue);
    band.addColour (at (p + 0.05), dark.interpolatedWith (raised, (float) (p + 0.2)));
    // Stop 2 is the one at p, between its two neighbours, so the blue added above is replaced
    // before anything is drawn.
    band.setColour (2, raised.withMultipliedBrightness (0.2f).withRotatedHue (-0.1f));

    ig.setGradientFill (band);
    ig.fillRect (juce::Rectangle<float> (iw - (float) n, 0.0f, (float) n, h).getIntersection ({ 0.0f, 0.0f, iw, h }));

    // Works on a copy, so the stop positions stay those of band and only the colours change;
    // callers give one colour per stop, from top to bottom.
    const auto recoloured = [&band] (std::initializer_list<juce::Colour> colours)
    {
        auto g = band;
        int i = 0;

        for (const auto& c : colours)
            g.setColour (i++, c);

        return g;
    };

    const auto levelTint = [&raised] (float brightness) { return raised.withMultipliedBrightness (brightness).withRotatedHue (-0.07f); };
    ig.setGradientFill (recoloured ({ levelTint (0.6f), levelTint (0.6f), levelTint (0.66f), levelTint (0.5f), levelTint (0.5f) }));
    ig.fillPath (levelArea);
    ig.setColour (text.withBrightness (0.4f).withRotatedHue (-0.07f));
    ig.strokePath (level, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));

    const juce::uint8 downwardAlphas[] { 0xff, 0xb2, 0x80, 0xb2, 0xb2 }, upwardAlphas[] { 0x99, 0x80, 0x4c, 0x66, 0x66 };
    const auto* alpha = upward ? upwardAlphas : downwardAlphas;
    ig.setGradientFill (recoloured ({ text.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (alpha[0]),
                                      text.withMultipliedBrightness (1.1f).withAlpha (alpha[1]),
                                      text.withMultipliedBrightness (0.9f).withAlpha (alpha[2]),
                                      raised.withAlpha (alpha[3]), raised.withAlpha (alpha[4]) }));
    ig.fillPath (resultArea);
    ig.setColour (text.withBrightness (0.8f));
    ig.strokePath (result, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));

    ig.setColour (findColour (accentColourId));
    ig.strokePath (gain, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));
}

void HistoryGraph::paint (juce::Graphics& g)
{
    refreshColors();

    // Kept from before the advance, since drawNewColumns reads the new values from here onwards.
    const int oldPosition = writePosition;

    if (const int n = drainQueues(); n > 0 && imageGraphics != nullptr)
    {
        writePosition = (writePosition + n) % historyLength;
        const int iw = image.getWidth();
        image.moveImageSection (0, 0, juce::jmin (n, iw), 0, iw - juce::jmin (n, iw), image.getHeight());
        drawNewColumns (juce::jmin (n, iw), oldPosition);
    }

    g.drawImageAt (image, 0, 0);

    if (! isMouseOver (true))
        return;

    const int w = getWidth(), h = getHeight();
    const int mx = getMouseXYRelative().x;
    // writePosition is the next slot to fill, so the newest value sits just before it and belongs
    // to the rightmost column: width 300, position 10 and mx 299 give index 9. The second modulo
    // folds negative sums back, as when the mouse is left of the component.
    const int index = ((writePosition + historyLength - w + mx) % historyLength + historyLength) % historyLength;
    g.setFont (10.0f);

    const auto dot = [&] (float v, float y, juce::Colour c)
    {
        g.setColour (c);
        g.fillRect ((float) mx - 2.0f, y - 2.0f, 4.0f, 4.0f);
        g.drawText (juce::String (v, 1), juce::Rectangle<float> ((float) mx + 3.0f, y, 40.0f, 20.0f), juce::Justification::centredLeft, false);
    };

    // The same scale as the drawn level curves: -50 dB gives 0.8333 - 0.25, or 0.5833 of the
    // height.
    const auto levelY = [h] (float v) { return (0.8333f - 0.5f * juce::jlimit (0.0f, 1.0f, (v + 100.0f) / 100.0f)) * (float) h; };
    dot (levelHistory[index], levelY (levelHistory[index]), findColour (textColourId));
    dot (resultHistory[index], levelY (resultHistory[index]), findColour (textColourId));
    dot (gainHistory[index], (0.5f - 0.5f * juce::jlimit (0.0f, 1.0f, (gainHistory[index] + 60.0f) / 60.0f)) * (float) h + 4.0f,
         findColour (accentColourId));
}
