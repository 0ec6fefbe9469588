/*
 * Shows the three stages' levels in one of two views, chosen by the toggle button at each paint,
 * and painting is also what drains the stages' queues. The row view treats the histories as rings
 * and redraws all of them every time; the trail view uses them as scratch space from index 0 and
 * keeps its past only in an image that it shifts and draws over. The two views also number the
 * stages differently, so a history index does not mean the same queue in both. Threshold marks and
 * a darkening gradient go on top of either.
 */
#include "effects/dynamics/LimiterGraph.h"

#include "effects/dynamics/Limiter.h"
#include "core/MySharedData.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
    // Four vertical bars standing on y = 20. The button makes its own copies of the drawables, so
    // the caller's can go out of scope.
    std::unique_ptr<juce::Drawable> barsIcon (juce::Colour colour)
    {
        juce::Path bars;
        const std::pair<float, float> heights[] = { { 5.0f, 10.0f }, { 10.0f, 4.0f }, { 15.0f, 6.0f }, { 20.0f, 12.0f } };

        for (const auto& [x, top] : heights)
            bars.addLineSegment ({ x, 20.0f, x, top }, 2.0f);

        auto d = std::make_unique<juce::DrawablePath>();
        d->setPath (bars);
        d->setFill (colour);
        return d;
    }
} // namespace

LimiterGraph::LimiterGraph (LimiterProcessor* p) : processor (p)
{
    const auto off = barsIcon (juce::Colours::gold.withMultipliedBrightness (0.5f));
    const auto on = barsIcon (juce::Colours::gold);
    viewButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    viewButton.setTooltip ("Waveform View");
    viewButton.setClickingTogglesState (true);
    viewButton.setConnectedEdges (3);
    viewButton.setColour (juce::TextButton::buttonColourId, findColour (baseColourId));
    addAndMakeVisible (viewButton);

    for (auto& h : histories)
        h.insertMultiple (0, 0.0f, historySize);

    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (40);
}

LimiterGraph::~LimiterGraph() = default;

void LimiterGraph::timerCallback()
{
    // Draining happens in paint, so while the host is stopped the values wait in the queues unless
    // something else causes a repaint.
    if (sharedData->playHead.getPositionInfo().getIsPlaying())
        repaint();
}

void LimiterGraph::resized()
{
    if (getWidth() < 30 || getHeight() < 30)
        return;

    viewButton.setBounds (5, 5, 20, 20);
    trailA = trailA.rescaled (getWidth(), getHeight());
    trailB = trailB.rescaled (getWidth(), getHeight());
}

float LimiterGraph::thresholdY (int stage, float t, float h) noexcept
{
    // The row's top plus the unfilled share of its height: stage 1, t = 0.75 and h = 300 give 100
    // + 25 = 125.
    return (float) stage * h / 3.0f + h * (1.0f - t) / 3.0f;
}

void LimiterGraph::paint (juce::Graphics& g)
{
    refreshColors();

    if (viewButton.getToggleState())
        paintStageRows (g);
    else
        paintTrails (g);
}

void LimiterGraph::paintStageRows (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (darkBaseColourId));

    CompressorProcessor* stages[] = { &processor->compStage, &processor->expStage, &processor->gateStage };
    const auto& colours = LimiterProcessor::compColours;

    for (int i = 0; i < 6; ++i)
    {
        // Even i is a stage's level, drawn as a filled area; odd i is its reduced level, stroked
        // over that area.
        const int s = i / 2;
        auto& queue = (i % 2 == 0) ? stages[s]->levelQueues[0] : stages[s]->reducedQueues[0];
        writePositions[(size_t) i] = (writePositions[(size_t) i] + queue.writeToArray (&histories[(size_t) i], writePositions[(size_t) i])) % historySize;

        juce::Path path;
        // The two lone points hold the bounds at 0..1, that is 0 to -100 dB, so the fit below does
        // not zoom in on a quiet or steady signal.
        path.startNewSubPath (0.0f, 0.0f);
        path.startNewSubPath (0.0f, 1.0f);

        for (int x = 0; x < historySize; ++x)
        {
            // x = 0 is the newest value and time runs back to the right. With the write position
            // at 0 the sum is -1, which folds to 299.
            const int k = ((writePositions[(size_t) i] - 1 - x) % historySize + historySize) % historySize;
            path.lineTo ((float) x, histories[(size_t) i][k] / -100.0f);
        }

        const float top = (float) s * h / 3.0f;
        path.applyTransform (path.getTransformToScaleToFit ({ 4.0f, top + 4.0f, w - 8.0f, h / 3.0f - 8.0f }, false));

        auto colour = colours[(size_t) s];
        colour = i == 0 ? colour.withRotatedHue (0.05f) : (i == 1 ? colour.withRotatedHue (0.1f) : (i % 2 == 1 ? colour.withRotatedHue (0.05f) : colour));

        // The curve fades in over the first tenth at the left and out towards the oldest values.
        // The two added stops have indices 1 and 2, which the fill below dims to a fifth.
        juce::ColourGradient fade (colour.withAlpha (0.0f), 0.0f, 0.0f, colour.withAlpha (0.0f), w, 0.0f, false);
        fade.addColour (0.1, colour);
        fade.addColour (0.6, colour.withAlpha ((juce::uint8) 0x54));

        if (i % 2 == 0)
        {
            path.lineTo (w, top + h / 3.0f - 4.0f);
            path.lineTo (0.0f, top + h / 3.0f - 4.0f);
            path.closeSubPath();
            fade.setColour (1, colour.withMultipliedAlpha (0.2f));
            fade.setColour (2, colour.withAlpha ((juce::uint8) 0x54).withMultipliedAlpha (0.2f));
            g.setGradientFill (fade);
            g.fillPath (path);
        }
        else
        {
            g.setGradientFill (fade);
            g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));
        }
    }

    paintThresholdsAndVignette (g, true);
}

void LimiterGraph::paintTrails (juce::Graphics& g)
{
    const float h = (float) getHeight();
    const float W = (float) trailA.getWidth(), H = (float) trailA.getHeight();
    // In processing order here: paths 0 and 1 are the compressor's level and reduced level, 2 and
    // 3 the gate's, 4 and 5 the Exp stage's.
    CompressorProcessor* stages[] = { &processor->compStage, &processor->gateStage, &processor->expStage };

    // Has to be read before the loop empties the queue; it sets how far the old picture moves.
    const int n = processor->compStage.reducedQueues[0].getNumReady();
    std::array<juce::Path, 6> paths;
    std::array<int, 6> counts {};

    for (int i = 0; i < 6; ++i)
    {
        auto& queue = (i % 2 == 0) ? stages[i / 2]->levelQueues[0] : stages[i / 2]->reducedQueues[0];
        counts[(size_t) i] = queue.writeToArray (&histories[(size_t) i], 0);
    }

    // Each new value is drawn at the left edge and everything drawn before moves right and down.
    const auto step = juce::AffineTransform::scale (0.995f, 0.9995f).translated (0.005f * W, 0.0005f * H);

    for (size_t i = 0; i < 6; ++i)
    {
        auto& path = paths[i];
        path.startNewSubPath (lastPoints[i]);

        for (int k = counts[i] - 1; k >= 0; --k)
        {
            path.lineTo (0.0f, -h * histories[i][k] / 100.0f);

            // No step after the last point, so the path ends on the left edge, where the next
            // paint picks it up. Three values are thus moved 2, 1 and 0 steps.
            if (k > 0)
                path.applyTransform (step);
        }

        lastPoints[i] = path.getCurrentPosition();
    }

    // The same move as n - 1 steps in one go: for n = 3, sx is 0.990025 and the left edge of a 400
    // wide image lands at 3.99, as two single steps would put it. For n = 0 or 1 the picture stays
    // put.
    const float sx = std::pow (0.995f, (float) juce::jmax (0, n - 1)), sy = std::pow (0.9995f, (float) juce::jmax (0, n - 1));
    const auto accumulated = juce::AffineTransform::scale (sx, sy).translated ((1.0f - sx) * W, (1.0f - sy) * H);

    g.fillAll (juce::Colours::black);
    {
        juce::Graphics b (trailB);
        b.fillAll (juce::Colours::black);
        // The last frame is read from trailA and written to trailB, as an image cannot be moved
        // reliably while being drawn onto itself.
        b.drawImageTransformed (trailA, accumulated);
        b.setColour (juce::Colours::black);
        b.fillRect (0.0f, 0.0f, (1.0f - sx) * W, h);

        // Takes the path by value, so paths[5] is still open when it is stroked below.
        const auto closed = [h] (juce::Path p)
        {
            const float right = p.getBounds().getRight();
            p.lineTo (0.0f, h);
            p.lineTo (right, h);
            p.closeSubPath();
            return p;
        };

        const auto& colours = LimiterProcessor::compColours;
        b.setColour (colours[0].withAlpha ((juce::uint8) 0x80)); b.fillPath (closed (paths[0]));
        b.setColour (colours[2].withAlpha ((juce::uint8) 0x80)); b.fillPath (closed (paths[1]));
        b.setColour (colours[1].withAlpha ((juce::uint8) 0x80)); b.fillPath (closed (paths[5]));
        // Black hides what the earlier fills left beneath the Exp stage's level curve, so it has
        // to follow them and precede the green. The gate's two paths are not drawn, though its
        // queues were drained above.
        b.setColour (juce::Colours::black);                      b.fillPath (closed (paths[4]));
        b.setColour (juce::Colours::green);
        b.strokePath (paths[5], juce::PathStrokeType (2.04375f, juce::PathStrokeType::curved));
        b.setColour (juce::Colours::green.withAlpha ((juce::uint8) 0x80));
        b.fillPath (closed (paths[5]));
    }

    g.drawImageAt (trailB, 0, 0);
    // Image assignment only shares the pixels, so a real copy is needed to keep this frame apart
    // from the next drawing into trailB. The threshold marks go to g alone and so leave no trail.
    trailA = trailB.createCopy();
    paintThresholdsAndVignette (g, false);
}

void LimiterGraph::paintThresholdsAndVignette (juce::Graphics& g, bool rows)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    CompressorProcessor* stages[] = { &processor->compStage, &processor->expStage, &processor->gateStage };

    if (w > 6.0f)
    {
        for (int s = 0; s < 3; ++s)
        {
            const float t = stages[s]->getParam (CompressorProcessor::thresholdIndex)->getValue();
            // Rows scale the mark to a third of the height, trails to all of it: t = 0.75 and h =
            // 300 give 75 there.
            const float y = rows ? thresholdY (s, t, h) : h * (1.0f - t);
            const auto colour = LimiterProcessor::compColours[(size_t) s];

            if (rows)
                g.setColour (colour);
            else
                g.setGradientFill ({ colour, 0.0f, 0.0f, juce::Colours::black, w, 0.0f, false });

            g.fillRect (3.0f, y, w - 6.0f, 1.0f);
        }
    }

    // A radial gradient centred on the top left corner, reaching full black at the opposite one;
    // drawn last, it dims the marks as well.
    g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::black, w, h, true });
    g.fillAll();
}
