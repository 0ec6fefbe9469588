/*
 * Draws a filter's magnitude curve and turns mouse input on it into parameter changes. A press or
 * drag writes two parameters and a chooser pick calls createFilter; the processor's change
 * messages and a 50 ms timer bring the result back as a repaint. paint builds the curve afresh
 * from the display design, so none is cached. What the constructor registers, the destructor
 * withdraws, and gesturesOpen pairs the parameter gestures across press, release, focus loss and
 * deletion.
 */
#include "effects/shared/BrickWallChart.h"

#include "effects/filters/AutoFilter.h"
#include "core/AudioNode.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

BrickWallChart::BrickWallChart (AutoFilterProcessor* p)
    : processor (p)
{
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    addAndMakeVisible (*spectrumView);

    addChildComponent (shapeSelector);
    auto& style = AudioNode::ensureStyleSheet();

    for (auto* icon : { &style.lowPassShapeIcon, &style.highPassShapeIcon, &style.bandPassShapeIcon, &style.bandStopShapeIcon,
                        &style.stepDownShapeIcon, &style.stepUpShapeIcon, &style.narrowPeakShapeIcon })
        shapeSelector.addIconItem (*icon);

    shapeSelector.addChangeListener (this);
    shapeSelector.setVisible (false);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    freqParam = processor->getControlParameter (AutoFilterProcessor::freqIndex);
    resParam = processor->getControlParameter (AutoFilterProcessor::resIndex);
    setOpaque (true);
    setWantsKeyboardFocus (false);

    // Messages and timer start last, when the icons and parameters are in place; refreshUI needs
    // the icon count.
    processor->addChangeListener (this);
    processor->addAnalyserViewer();
    refreshUI();
    startTimer (50);
}

BrickWallChart::~BrickWallChart()
{
    // The processor outlives the chart, so everything registered with it is withdrawn here, and a
    // drag still in progress gets its gestures closed.
    stopTimer();
    endGestures();
    processor->removeAnalyserViewer();
    processor->removeChangeListener (this);
    shapeSelector.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

//==============================================================================
int BrickWallChart::typeForIndex (int index) noexcept
{
    // Steps over type 3, which has no icon of its own: indices 0, 1, 2 and 6 give types 1, 2, 4
    // and 8.
    return index + 1 + (index >= 2 ? 1 : 0);
}

int BrickWallChart::indexForType (int type) noexcept
{
    if (type <= 0 || type > 9)
        return -2;

    if (type == 9)
        return -1;

    // Both band-passes show the band-pass icon.
    return type <= 2 ? type - 1 : type - 2 + (type == 3 ? 1 : 0);
}

void BrickWallChart::refreshUI()
{
    const int index = indexForType (processor->getFilterType());

    if (index == -2)
        return;

    // One past the last icon selects none of them; changeListenerCallback rejects that index too.
    const int shown = index == -1 ? shapeSelector.getNumIcons() : index;

    if (shown != shapeSelector.selected)
    {
        shapeSelector.selected = shown;
        shapeSelector.repaint();
    }
}

void BrickWallChart::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The chooser broadcasts only a user's pick.
    if (source == &shapeSelector)
    {
        if (juce::isPositiveAndBelow (shapeSelector.selected, shapeSelector.getNumIcons()))
            processor->createFilter (typeForIndex (shapeSelector.selected), 0);

        return;
    }

    refreshUI();
    repaint();
}

void BrickWallChart::timerCallback()
{
    if (AudioNode::realValueOf (processor->enabledParam) != 0.0f)
        repaint();
}

//==============================================================================
void BrickWallChart::resized()
{
    spectrumView->setBounds (4, 4, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 8));
    shapeSelector.setBounds (getWidth() - 42, 2, 40, 20);
}

juce::Path BrickWallChart::buildResponsePath (int n) const
{
    juce::Path path;
    const double rate = processor->getSampleRate();

    if (n > 0 && rate > 0.0 && freqParam != nullptr)
    {
        // Fetched once, so every point of the curve comes from the same design.
        const auto shown = processor->getDisplayDesign();

        for (int i = 0; i < n; ++i)
        {
            const float x = (float) i / (float) n;
            // x is a position on the parameter's own scale, and response takes the frequency as a
            // fraction of the sample rate: 1000 Hz at 48000 Hz is about 0.0208.
            const double f = freqParam->convertFrom0to1 (x);
            const float y = (float) std::abs (shown->response (f / rate));

            if (! std::isfinite (y))
            {
                // One bad number would spoil the path's bounds, and with them the scaling in
                // paint, so the whole curve is dropped.
                path.clear();
                break;
            }

            if (i == 0)
                path.startNewSubPath (x, -y);
            else
                path.lineTo (x, -y);
        }
    }

    // The scale always spans the magnitudes 0.5..1.5.
    path.startNewSubPath (1.0f, -0.5f);
    // These bare points draw nothing but count in the bounds. A flat response of 1 thus sits
    // midway, where its own bounds would have no height to scale; a peak of 3 stretches the range
    // further.
    path.startNewSubPath (1.0f, -1.5f);
    return path;
}

void BrickWallChart::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 20 || h < 20)
        return;

    auto curve = buildResponsePath (w - 6);

    refreshColors();
    const auto shadow = findColour (darkBaseColourId);
    g.fillAll (shadow);

    const auto area = getLocalBounds().toFloat().reduced (8.0f);
    curve.applyTransform (curve.getTransformToScaleToFit (area, false));

    const int m = juce::jmax (shadow.getRed(), shadow.getGreen(), shadow.getBlue());
    // Moving the brightness by a half, with wrap-round, sets the curve off from light and dark
    // backgrounds: a strongest component of 51 gives 0.7, and 204 gives 1.3, wrapped to 0.3.
    const float brightness = m == 0 ? 0.5f : std::fmod (0.5f + (float) m / 255.0f, 1.0f);
    const auto c = shadow.withBrightness (brightness);

    juce::ColourGradient gradient (c, (float) w * 0.5f, (float) h * 0.5f, c.withRotatedHue (0.2f).withMultipliedAlpha (0.2f), 0.0f, 0.0f, true);
    gradient.addColour (0.7, c.withMultipliedAlpha (0.8f));
    g.setGradientFill (gradient);
    g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    paintShine (g, this);

    if (freqParam != nullptr && resParam != nullptr)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getLocalBounds().reduced (1));

        // The handle uses the whole component, as the inverse of setFromMouse, so it lands under
        // the pointer.
        const float px = freqParam->getValue() * (float) w;
        const float py = (float) h - resParam->getValue() * (float) h;
        const auto accent = findColour (accentColourId);

        g.setColour (accent.withAlpha (0.6f));
        g.fillEllipse (px - 5.0f, py - 5.0f, 10.0f, 10.0f);

        juce::Path ring;
        ring.addEllipse (px - 5.65f, py - 5.65f, 11.3f, 11.3f);
        ring.addEllipse (px - 4.35f, py - 4.35f, 8.7f, 8.7f);
        // Even-odd filling leaves the inner circle open: radii 5.65 and 4.35 make a ring 1.3
        // pixels wide on the disc's edge.
        ring.setUsingNonZeroWinding (false);
        g.setColour (accent);
        g.fillPath (ring);
    }

    paintEdgeShadows (g, this);
}

//==============================================================================
void BrickWallChart::showSelector (int fadeMs)
{
    shapeSelector.toFront (false);

    // A chooser already fully shown would blink if it were faded in again.
    if (shapeSelector.isVisible() && shapeSelector.getAlpha() >= 1.0f)
        return;

    shapeSelector.setAlpha (0.0f);
    shapeSelector.setVisible (true);
    animator.fadeIn (&shapeSelector, fadeMs);
}

void BrickWallChart::hideSelector (int fadeMs)
{
    if (shapeSelector.isVisible())
        animator.fadeOut (&shapeSelector, fadeMs);   // a fading proxy in its place

    // Hidden at once, so it takes no clicks while its image fades.
    shapeSelector.setVisible (false);
}

void BrickWallChart::mouseEnter (const juce::MouseEvent&)
{
    showSelector (250);
}

void BrickWallChart::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a child also counts as leaving the chart itself, so the children are included in
    // the test and the chooser stays up under the pointer.
    if (isMouseOver (true))
        return;

    hideSelector (1000);
}

void BrickWallChart::mouseDown (const juce::MouseEvent& e)
{
    if (freqParam == nullptr || resParam == nullptr)
        return;

    // A second press before the release must not open the gestures twice, since endGestures closes
    // them once.
    if (! gesturesOpen)
    {
        freqParam->startGesture();
        resParam->startGesture();
        gesturesOpen = true;
    }

    setFromMouse (e);

    if (keepShapesShown)
        hideSelector (500);
}

void BrickWallChart::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

void BrickWallChart::setFromMouse (const juce::MouseEvent& e)
{
    if (freqParam == nullptr || resParam == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The event may carry another component's coordinates. Drags past the edges are held to 0..1;
    // on a 400 x 200 chart, (100, 50) gives 0.25 and 0.75.
    const auto pos = e.getEventRelativeTo (this).position;
    freqParam->updateValue (juce::jlimit (0.0f, 1.0f, pos.x / (float) getWidth()), true);
    resParam->updateValue (1.0f - juce::jlimit (0.0f, 1.0f, pos.y / (float) getHeight()), true);
    repaint();
}

void BrickWallChart::mouseUp (const juce::MouseEvent&)
{
    if (keepShapesShown)
        showSelector (500);

    endGestures();
}

void BrickWallChart::focusLost (FocusChangeType)
{
    endGestures();
}

void BrickWallChart::endGestures()
{
    if (! gesturesOpen)
        return;

    // Cleared first, so a call that comes back here during endGesture does nothing.
    gesturesOpen = false;

    if (freqParam != nullptr)
        freqParam->endGesture();

    if (resParam != nullptr)
        resParam->endGesture();
}
