/*
 * Turns mouse positions into normalised values for two parameters and paints the dot from the
 * values those parameters hold, so the pad stores no position itself. A press opens a gesture on
 * the bound parameters before the first value is sent, drags send further values, and the release
 * closes the gestures.
 */
#include "XY_EffectPad.h"

#include "core/AudioNode.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

XY_EffectPad::XY_EffectPad (MidiParam* x, MidiParam* y)
    : xParam (x), yParam (y)
{
}

void XY_EffectPad::setParams (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    repaint();
}

void XY_EffectPad::setFromMouse (const juce::MouseEvent& e)
{
    // At least 1, so a pad without a size doesn't divide by zero.
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());

    // A drag can leave the pad, hence the clamp: e.x = 250 at width 200 gives 1.25, sent as 1.0.
    if (xParam != nullptr)
        xParam->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true, 0.0);

    // Flipped so that up means more: e.y = 75 at height 100 sends 0.25, which paint puts back at
    // 75.
    if (yParam != nullptr)
        yParam->updateValue (1.0f - juce::jlimit (0.0f, 1.0f, (float) e.y / h), true, 0.0);

    repaint();
}

void XY_EffectPad::mouseDown (const juce::MouseEvent& e)
{
    for (auto* p : { xParam, yParam })
        if (p != nullptr)
            p->startGesture();

    setFromMouse (e);
}

void XY_EffectPad::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

void XY_EffectPad::mouseUp (const juce::MouseEvent&)
{
    for (auto* p : { xParam, yParam })
        if (p != nullptr)
            p->endGesture();
}

void XY_EffectPad::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    // A parameter without a value holder counts as 0, like a null one.
    const auto normalised = [] (MidiParam* p) { return p != nullptr && p->param != nullptr ? p->convertTo0to1 (p->param->getValue()) : 0.0f; };
    const float xv = normalised (xParam), yv = normalised (yParam);

    g.fillAll (findColour (darkBaseColourId));
    const juce::Point<float> dot (xv * w, (1.0f - yv) * h);
    const auto c = findColour (accentColourId).withRotatedHue (0.3f + 0.2f * xv + 0.1f * yv);
    g.setGradientFill (juce::ColourGradient (c, dot, c.withAlpha ((juce::uint8) 0x1A), {}, true));
    g.fillAll();
    g.setColour (c.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (dot.x - 2.0f, dot.y - 2.0f, 4.0f, 4.0f);

    juce::Path ring;
    ring.addEllipse (dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
    ring.addEllipse (dot.x - 1.5f, dot.y - 1.5f, 3.0f, 3.0f);
    // Even-odd filling cuts the inner circle out of the outer one, leaving a ring 1 pixel thick.
    ring.setUsingNonZeroWinding (false);
    g.setColour (c);
    g.fillPath (ring);

    paintBevel (g, this);
    paintShine (g, this);
}
