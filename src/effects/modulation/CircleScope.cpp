/*
 * Draws the processor's recent output as a trace around a centre that fades, turns and zooms away,
 * and doubles as an XY pad for two parameters. Everything advances in paint: it moves the random
 * walks, drains scopeQueue, builds the trace, feeds the image back into itself, strokes the new
 * trace on it and copies the result to the screen. The image, the angle, the last point and the
 * feedback transform persist between frames, so the order of these steps matters. The timer only
 * requests repaints, 25 a second.
 */
#include "effects/modulation/CircleScope.h"

#include "effects/modulation/RingMod.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    float normalisedValueOf (const MidiParam* p) noexcept
    {
        // A missing parameter reads as 0, so paint can use both values without checking for null.
        return p != nullptr ? juce::jlimit (0.0f, 1.0f, p->getValue()) : 0.0f;
    }
} // namespace

CircleScope::CircleScope (MidiParam* h, MidiParam* v, RingModProcessor* p)
    : horizontal (h), vertical (v), processor (p)
{
    setOpaque (true);
    startTimer (40);
}

CircleScope::~CircleScope() = default;

void CircleScope::timerCallback()
{
    repaint();
}

//==============================================================================
bool CircleScope::slowWalksMoveAt (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();

    // Without a usable signature or while stopped, the walks move on every frame. The zero test
    // also protects the remainder below from a division by zero.
    if (! signature.hasValue() || signature->numerator == 0 || ! position.getIsPlaying())
        return true;

    // Whole quarter notes counted from the song's start. With a numerator of 4, position 4.7 gives
    // 4 and the walks move; 5.2 gives 1 and they hold.
    const auto beat = (long long) position.getPpqPosition().orFallback (0.0);
    return beat % signature->numerator == 0;
}

void CircleScope::stepSlowWalks (Walks& w, float mix, juce::Random& random) noexcept
{
    // Each walk adds a small random step and is clamped to its range; here the step is at most
    // 0.005 either way.
    w.fade = juce::jlimit (0.6f, 0.9f, w.fade + (0.5f - random.nextFloat()) * 0.01f);
    w.hueDrift = juce::jlimit (-0.025f, 0.025f, w.hueDrift + (0.5f - random.nextFloat()) * 0.015f);
    // The mix value biases this walk: at 1 the average step is +0.0125, at 0 it is -0.0125, and at
    // 0.5 there is no drift. A high mix therefore tends towards full colour and a low one towards
    // grey.
    w.saturation = juce::jlimit (0.0f, 1.0f, w.saturation + ((mix - 0.5f) * 0.25f + 0.5f - random.nextFloat()) * 0.1f);
    w.zoom = juce::jlimit (-0.02f, 0.1f, w.zoom + 0.005f - 0.01f * random.nextFloat());
    w.spin = juce::jlimit (-0.04f, 0.04f, w.spin + 0.005f - 0.01f * random.nextFloat());
}

void CircleScope::stepAngle (Walks& w, juce::Random& random) noexcept
{
    w.angleStep = juce::jlimit (-0.005f, 0.005f, w.angleStep + 0.0005f - 0.001f * random.nextFloat());

    // Pushes a nearly still angle through zero to the other direction: 0.00005 becomes -0.0005.
    // Otherwise the trace could linger on almost one line.
    if (std::abs (w.angleStep) <= 0.0001f)
        w.angleStep *= -10.0f;
}

//==============================================================================
void CircleScope::paint (juce::Graphics& g)
{
    // While hidden nothing advances: the walks stand and the queue is not read.
    if (! isShowing())
        return;

    const int w = getWidth(), h = getHeight();

    if (w < 20 || h < 20)
    {
        paintBorder (g, this);
        return;
    }

    refreshColors();

    const float f = normalisedValueOf (horizontal);
    const float m = normalisedValueOf (vertical);

    if (slowWalksMoveAt (sharedData->playHead.getPositionInfo()))
        stepSlowWalks (walks, m, random);

    // The rotation accumulates in traceColour from frame to frame. With f = 1 and a drift of
    // 0.025, a full turn of the hue takes 40 frames; with f = 0 the hue stays.
    traceColour = traceColour.withRotatedHue (f * walks.hueDrift).withSaturation (walks.saturation).withAlpha (1.0f);
    stepAngle (walks, random);

    const int ready = processor != nullptr ? processor->scopeQueue.readFrom (samples, (int) std::size (samples)) : 0;
    // buildTrace overwrites lastPoint, and strokeTrace needs the old one as the start of its
    // gradient.
    const auto previousLast = lastPoint;
    const auto trace = buildTrace (ready);

    g.fillAll (findColour (darkBaseColourId));

    // Comes before the new trace is stroked, so that only older content is faded and moved. It
    // also runs when there is no new trace, which lets the picture die away.
    feedBack();

    // Silence puts all points on the centre and leaves bounds without a size, so nothing is
    // stroked.
    if (const auto bounds = trace.getBounds(); bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        strokeTrace (trace, previousLast);

    g.drawImage (image, 1, 1, w - 2, h - 2, 0, 0, imageSize, imageSize);

    if (horizontal != nullptr && w >= 10 && h >= 10)
        paintMarker (g);

    paintShine (g, this);
    paintBorder (g, this);
}

juce::Path CircleScope::buildTrace (int numValues)
{
    juce::Path trace;
    lastTracePoints = 0;

    if (numValues < minValuesToDraw)
        return trace;

    // At most about maxPointsPerFrame points are drawn: twice as many values use every second one,
    // while fewer values are all used.
    const float step = juce::jmax ((float) numValues / (float) maxPointsPerFrame, 1.0f);
    const juce::Point<float> centre (imageSize * 0.5f, imageSize * 0.5f);
    const float radius = imageSize / 4.0f;

    for (float at = 0.0f; at < (float) numValues; at += step)
    {
        const auto index = (size_t) at;
        const float s = index < std::size (samples) ? samples[index] : 0.0f;
        // Advances once per point and carries on across frames. The sample sets the distance from
        // the centre, 1.0 being a quarter of the image, and a negative sample lands on the
        // opposite side.
        angle += walks.angleStep;

        auto p = centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * (s * radius);

        // The older a point, the further it has already been carried with the image.
        p += (p.transformedBy (feedbackTransform) - p) * (1.0f - at / (float) numValues);

        if (lastTracePoints == 0)
            trace.startNewSubPath (p);
        else
            trace.lineTo (p);

        lastPoint = p;
        ++lastTracePoints;
    }

    return trace;
}

void CircleScope::feedBack()
{
    // The fade compounds: at 0.9 about 35 percent of the alpha is left after ten frames.
    image.multiplyAllAlphas (walks.fade);

    // The image cannot be its own source while it is drawn on, so its content goes through copy.
    // Without the clear, older frames would show through the transparent parts.
    copy.clear (copy.getBounds());
    {
        juce::Graphics c (copy);
        c.drawImageAt (image, 0, 0);
    }

    const float centre = imageSize * 0.5f;
    // The largest spin, 0.04, turns the picture by about 3.6 degrees a frame. The transform is
    // kept as a member because the next buildTrace uses it.
    feedbackTransform = juce::AffineTransform::rotation (walks.spin * pi * 0.5f, centre, centre)
                            .scaled (1.0f + walks.zoom, 1.0f + walks.zoom, centre, centre);

    juce::Graphics ig (image);
    ig.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (! ig.isClipEmpty())
        ig.drawImageTransformed (copy, feedbackTransform);
}

void CircleScope::strokeTrace (const juce::Path& trace, juce::Point<float> previousLast)
{
    juce::Graphics ig (image);
    // The older end of the trace starts at the opacity it would have after one fade: 153 of 255 at
    // a fade of 0.6.
    const auto tail = (juce::uint8) juce::jmin (255, juce::roundToInt (traceColour.getAlpha() * walks.fade));

    // A radial gradient needs a radius: two equal points paint one colour.
    if (previousLast == lastPoint)
        ig.setColour (traceColour);
    else
        ig.setGradientFill (juce::ColourGradient (traceColour.withAlpha (tail), previousLast, traceColour, lastPoint, true));

    ig.strokePath (trace, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float centre = imageSize * 0.5f, quarter = imageSize * 0.25f;
    // A thinner second stroke tints the outer parts: it is transparent at the centre and gains a
    // shifted hue with distance, so quiet passages keep the plain trace colour.
    ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre, centre,
                                              traceColour.withRotatedHue (0.2f), quarter, quarter, true));
    ig.strokePath (trace, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void CircleScope::paintMarker (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float f = normalisedValueOf (horizontal), m = normalisedValueOf (vertical);
    const juce::Rectangle<float> marker (f * (float) w - 5.0f, (float) h - m * (float) h - 5.0f, 10.0f, 10.0f);
    const auto colour = findColour (accentColourId);

    // Restores the clip on return, so the shine and border painted afterwards are not cut by the
    // one-pixel inset.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (1, 1, w - 2, h - 2);
    g.setColour (colour.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (marker);
    g.setColour (colour.withAlpha (1.0f));
    g.drawEllipse (marker, 1.3f);
}

//==============================================================================
void CircleScope::setPad (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // Not checked for null here, so callers must do it; vertical is optional. The y axis is
    // flipped, making the top edge 1, and a drag outside the panel holds the edge value.
    horizontal->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / w));

    if (vertical != nullptr)
        vertical->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h));
}

void CircleScope::mouseDown (const juce::MouseEvent& e)
{
    if (horizontal == nullptr)
        return;

    // The gestures open before setPad changes a value, so a plain click is already a complete
    // edit. mouseUp tests the same pointers, which keeps starts and ends paired.
    horizontal->startGesture();

    if (vertical != nullptr)
        vertical->startGesture();

    setPad (e);
}

void CircleScope::mouseDrag (const juce::MouseEvent& e)
{
    if (horizontal != nullptr)
        setPad (e);
}

void CircleScope::mouseUp (const juce::MouseEvent&)
{
    if (horizontal == nullptr)
        return;

    horizontal->endGesture();

    if (vertical != nullptr)
        vertical->endGesture();
}
