/*
 * Plots pairs of left and right samples as a glowing trail and doubles as an XY pad for two
 * parameters. A timer takes samples from the two queues, fades the stored picture, draws the new
 * trail into it and feeds the picture back onto itself slightly turned and zoomed; paint then
 * copies it to the screen and adds the parameter ring. The mouse handlers turn a position into
 * parameter values inside a gesture, and the ring's place is the reverse of that mapping. The
 * picture and the Graphics drawing into it belong together: whoever replaces the picture must
 * release the Graphics first and make a new one.
 */
#include "Goniometer.h"

#include "Style.h"
#include "StylePainting.h"
#include "core/LockFreeQueue.h"
#include "params/ParameterReferencer.h"

namespace
{
    constexpr int tickIntervalMs = 50;
    constexpr int minimumValuesPerTick = 20;
    constexpr int shadeWidth = 6;

    float normalisedValueOf (const MidiParam* p) noexcept
    {
        // A missing parameter counts as 0, which puts the ring at the left or bottom edge.
        if (p == nullptr || p->param == nullptr)
            return 0.0f;

        return p->param->getActiveProps().fullRange.convertTo0to1 (p->param->getValue());
    }
} // namespace

//==============================================================================
Goniometer::Goniometer (LockFreeQueue* left, LockFreeQueue* right)
    : leftQueue (left),
      rightQueue (right)
{
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
    imageGraphics = std::make_unique<juce::Graphics> (trailImage);
    setOpaque (true);
    startTimer (tickIntervalMs);
}

Goniometer::~Goniometer()
{
    // The timer stops first so that no tick draws during destruction; the Graphics then goes
    // before the image it draws into.
    stopTimer();
    imageGraphics.reset();
}

//==============================================================================
Goniometer::Motion Goniometer::drift (Motion m, float rRotation, float rZoom, float rFade) noexcept
{
    // With random values from 0 to 1 each step lies between -0.01 and +0.01 (±0.05 for the fade),
    // and 0.5 changes nothing. A zoom of 1.0 with rZoom 0.25 becomes 1.005. The fade's limit of
    // 0.99 makes old trails die away.
    m.rotation = juce::jlimit (-0.05f, 0.05f, m.rotation + 0.01f - 0.02f * rRotation);
    m.zoom = juce::jlimit (0.95f, 1.5f, m.zoom + 0.01f - 0.02f * rZoom);
    m.fade = juce::jlimit (0.5f, 0.99f, m.fade + 0.05f - 0.1f * rFade);
    return m;
}

bool Goniometer::driftsAt (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();

    // Without a usable time signature the motion drifts on each call; the test for 0 also protects
    // the modulo below.
    if (! signature.hasValue() || signature->numerator == 0)
        return true;

    const auto ppq = position.getPpqPosition();
    const int beat = ppq.hasValue() ? (int) *ppq : 0;
    // With a numerator of 4, position 8.7 gives beat 8 and drifts, while 9.2 gives 9 and doesn't.
    // An unknown position counts as beat 0.
    return beat % signature->numerator == 0;
}

juce::Point<int> Goniometer::plotPoint (float left, float right, int w, int h) noexcept
{
    // A sample of 1.0 lands a quarter of the size from the middle: in a 200 x 200 picture (1.0,
    // -0.5) gives (150, 75). Positive right samples go downwards.
    return { w / 2 + (int) (left * (float) (w / 4)), h / 2 + (int) (right * (float) (h / 4)) };
}

float Goniometer::loudnessOf (float left, float right) noexcept
{
    const float a = std::abs (left * 0.5f) + std::abs (right * 0.5f);

    // Silence returns early because log10 of 0 is minus infinity.
    if (a <= 0.0f)
        return 0.0f;

    // Maps -100 to 0 dB onto 0 to 1: two samples of 0.1 average 0.1, which is -20 dB and gives
    // 0.8.
    return juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (a), -100.0f) + 100.0f) / 100.0f);
}

juce::Point<float> Goniometer::padValuesAt (juce::Point<float> pos, int w, int h, bool clamped) noexcept
{
    // y is turned over so that the top edge is 1: in a 200 x 100 pad (50, 25) gives (0.25, 0.75),
    // and ringCentreFor turns that back into (50, 25).
    juce::Point<float> v { pos.x / (float) w, 1.0f - pos.y / (float) h };

    if (clamped)
        v = { juce::jlimit (0.0f, 1.0f, v.x), juce::jlimit (0.0f, 1.0f, v.y) };

    return v;
}

juce::Point<float> Goniometer::ringCentreFor (float x, float y, int w, int h) noexcept
{
    return { x * (float) w, (float) h - y * (float) h };
}

//==============================================================================
void Goniometer::timerCallback()
{
    // Comes before the early returns, so the ring follows its parameters even when no audio
    // arrives.
    repaint();

    if (leftQueue == nullptr || rightQueue == nullptr)
        return;

    const int ready = leftQueue->getNumReady();

    // Fewer than 20 values stay in the queue and are picked up by a later tick.
    if (ready < minimumValuesPerTick)
        return;

    // The buffers only grow, so later ticks of the same size need no allocation; count tells
    // drawTrail how much of them is new.
    if (leftSamples.size() < ready)
    {
        leftSamples.resize (ready);
        rightSamples.resize (ready);
    }

    const int count = leftQueue->writeToArray (&leftSamples, 0);
    rightQueue->writeToArray (&rightSamples, 0);

    if (driftsAt (sharedData->playHead.getPositionInfo()))
    {
        auto& random = juce::Random::getSystemRandom();
        // Named locals fix the order of the random draws, since C++ leaves the order of evaluating
        // arguments open.
        const float rRotation = random.nextFloat();
        const float rZoom = random.nextFloat();
        motion = drift (motion, rRotation, rZoom, random.nextFloat());
    }

    // Fading before drawing dims the old picture only and leaves the new trail at full strength.
    trailImage.multiplyAllAlphas (motion.fade);
    drawTrail (count);
}

void Goniometer::drawTrail (int count)
{
    const int w = trailImage.getWidth();
    const int h = trailImage.getHeight();
    const auto text = findColour (textColourId);
    juce::Path trail;

    for (int i = 0; i < count; ++i)
    {
        const float l = leftSamples.getUnchecked (i);
        const float r = rightSamples.getUnchecked (i);
        const auto p = plotPoint (l, r, w, h);

        if (i == 0)
            trail.startNewSubPath (p.toFloat());
        else
            trail.lineTo (p.toFloat());

        const float q = loudnessOf (l, r);
        // Louder samples turn the hue by up to half a circle and raise the saturation from 0.4 to
        // 1. Points outside the picture are ignored by setPixelAt.
        trailImage.setPixelAt (p.x, p.y, text.withRotatedHue (q * 0.5f).withSaturation (std::sqrt (q) * 0.6f + 0.4f).withAlpha (1.0f));
        // A running average over the samples: after 250 samples at a steady level it has covered
        // about 63% of the way there.
        averageLevel = q * 0.004f + averageLevel * 0.996f;
    }

    const auto c0 = text.withRotatedHue (averageLevel * 0.6f + 0.05f)
                        .withBrightness (averageLevel * 0.75f + 0.25f)
                        .withSaturation (averageLevel);
    const auto c1 = c0.withRotatedHue (0.1f);
    const juce::Point<float> centre ((float) w * 0.5f, (float) h * 0.5f);

    juce::ColourGradient glow (c0.withAlpha ((juce::uint8) 0x80), centre, c1.withAlpha ((juce::uint8) 0x1A), {}, true);
    // The middle colour stop moves from 0.4 to 0.6 of the radius as the average level goes from 0
    // to 1.
    glow.addColour (averageLevel * 0.2 + 0.4, c1.withAlpha ((juce::uint8) 0x4C));
    imageGraphics->setGradientFill (glow);
    imageGraphics->strokePath (trail, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The feedback: the picture drawn onto itself, turned and zoomed about its centre.
    const auto feedback = juce::AffineTransform::rotation (motion.rotation * juce::MathConstants<float>::halfPi, centre.x, centre.y)
                              .scaled (motion.zoom, motion.zoom, centre.x, centre.y);
    // The copy is needed because the picture is both source and target. A rotation of 0.05 turns
    // it by 4.5 degrees per drawn tick, and the turns add up as each result is fed back.
    imageGraphics->drawImageTransformed (trailImage.createCopy(), feedback);
}

//==============================================================================
void Goniometer::resized()
{
    // Below 100 pixels either way the previous picture is kept at its old size.
    if (getWidth() < 100 || getHeight() < 100)
        return;

    imageGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    imageGraphics = std::make_unique<juce::Graphics> (trailImage);
}

void Goniometer::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // The component is declared opaque, so it has to cover its whole area itself; the trail
    // picture may be transparent.
    g.fillAll (findColour (darkBaseColourId));
    g.drawImageAt (trailImage, 0, 0);

    if (xParam != nullptr)
    {
        const auto p = ringCentreFor (normalisedValueOf (xParam), normalisedValueOf (yParam), w, h);
        juce::Path ring;
        ring.addEllipse (p.x - 5.6f, p.y - 5.6f, 11.2f, 11.2f);
        ring.addEllipse (p.x - 4.4f, p.y - 4.4f, 8.8f, 8.8f);
        // Even-odd filling leaves the inner ellipse empty, so the two diameters of 11.2 and 8.8
        // make a ring 1.2 pixels thick.
        ring.setUsingNonZeroWinding (false);
        g.setColour (findColour (accentColourId));
        g.fillPath (ring);
    }

    g.setColour (findColour (raisedColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("stereo", juce::Rectangle<int> (7, 7, w, 12), juce::Justification::centredLeft, true);

    paintShine (g, this);
    paintInnerShade (g);
}

void Goniometer::paintInnerShade (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // Keeps each strip inside a component narrower or lower than the shade.
    const float sx = juce::jmin ((float) shadeWidth, w);
    const float sy = juce::jmin ((float) shadeWidth, h);
    const auto edge = findColour (panelColourId);
    const auto clear = juce::Colours::transparentBlack;

    g.setGradientFill (juce::ColourGradient (clear, w - sx, 0.0f, edge, w, 0.0f, false));
    g.fillRect (w - sx, 0.0f, sx, h);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, clear, sx, 0.0f, false));
    g.fillRect (0.0f, 0.0f, sx, h);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, clear, 0.0f, sy, false));
    g.fillRect (0.0f, 0.0f, w, sy);
    g.setGradientFill (juce::ColourGradient (clear, 0.0f, h - sy, edge, 0.0f, h, false));
    g.fillRect (0.0f, h - sy, w, sy);
}

//==============================================================================
void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;

    const auto v = padValuesAt (e.position, getWidth(), getHeight(), false);
    // The gesture opens before the first value is sent, and mouseUp closes it, so the whole drag
    // counts as one change.
    xParam->startGesture();
    xParam->updateValue (v.x, true, 0.0);

    if (yParam != nullptr)
    {
        yParam->startGesture();
        yParam->updateValue (v.y, true, 0.0);
    }
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;

    // Clamped, unlike the press, because a drag can continue outside the component.
    const auto v = padValuesAt (e.position, getWidth(), getHeight(), true);
    xParam->updateValue (v.x, true, 0.0);

    if (yParam != nullptr)
        yParam->updateValue (v.y, true, 0.0);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    for (auto* p : { xParam, yParam })
        if (p != nullptr)
            p->endGesture();
}
