/*
 * Draws an oscillator's recent output as a scrolling trace, lays over it a marker that sets two
 * parameters by dragging, and offers the wave shapes as traced icons. A timer asks for repaints,
 * and painting itself drains the generator's display queue into a circular history and draws the
 * new values into a retained image. The wave type travels both ways through syncedIndex, which
 * tells a user's choice from the echo of a change made elsewhere. Mouse positions go through
 * applyPad to the parameters, and the marker is painted from the parameters' values.
 */
#include "WaveGeneratorUI.h"

#include "core/MySharedData.h"
#include "params/ParameterReferencer.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr int numTracedWaves = 5;   // sine .. square; the random walk's icon is the style sheet's
    constexpr float iconStroke = 3.0f;

    /** The parameter's real value mapped to 0..1 over its range (never mirrored); 0 without one. */
    float normalisedOf (const MidiParam* p)
    {
        return p != nullptr && p->param != nullptr ? p->convertTo0to1 (p->param->getValue()) : 0.0f;
    }

    /** Sets a normalised value as a user edit; the value path takes it mirrored when inverted. */
    void setNormalised (MidiParam* p, float v)
    {
        if (p != nullptr)
            p->updateValue (p->isInverted() ? 1.0f - v : v, true, 0.0);
    }
} // namespace

//==============================================================================
WaveformComboBox::WaveformComboBox()
    : ZS_IconComboBox ("wave")
{
}

WaveformComboBox::~WaveformComboBox() = default;

juce::Path WaveformComboBox::traceWave (WaveGenerator& tracer, int waveType, int w, int h)
{
    juce::Path path;
    tracer.setWaveType (waveType);

    for (int x = 0; x < w; ++x)
    {
        // Four cycles across the width.
        const float phase = std::fmod ((float) x / (float) w * 4.0f * twoPi, twoPi);
        // The minus sign puts positive values at the top, as y grows downwards. With w = 40,
        // column 5 is half a cycle in and column 10 is back at angle 0.
        const juce::Point<float> point ((float) x, -(float) h * tracer.getValueAt (phase));

        if (x == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    return path;
}

void WaveformComboBox::redrawIcons()
{
    const int w = getWidth(), h = getHeight();

    if (w == 0 || h == 0)
        return;

    // Icons are appended in wave-type order, because the chooser's index is used directly as the
    // wave type; a rebuild has to start from an empty list.
    clearIcons();

    for (int k = 0; k < numTracedWaves; ++k)
    {
        juce::DrawablePath icon;
        icon.setPath (traceWave (iconGenerator, k, w, h));
        icon.setStrokeThickness (iconStroke);
        addIconItem (icon);
    }

    juce::DrawablePath noise;

    // Without a style sheet the path stays empty, but the item is still added, so index 5 keeps
    // standing for the random walk.
    if (auto* style = StyleSheet::findFor (*this))
        noise.setPath (style->noiseIcon.getPath());

    noise.setStrokeThickness (iconStroke);
    addIconItem (noise);
    repaint();
}

void WaveformComboBox::resized()
{
    // Changing the bounds calls resized again: 40 x 30 becomes 40 x 20, which passes this test and
    // ends the recursion.
    if (getHeight() > getWidth() / 2)
        setBounds (getX(), getY(), getWidth(), (int) (0.5f * (float) getWidth()));

    if (getNumIcons() == 0)
        redrawIcons();

    repaint();
}

//==============================================================================
WaveGeneratorGraph::WaveGeneratorGraph (WaveGenerator* g)
    : generator (g)
{
    // The history has its full length from the start, since positions in it are taken modulo its
    // size.
    displayHistory.insertMultiple (0, 0.0f, historySize);

    addChildComponent (waveChooser);
    waveChooser.addChangeListener (this);
    refreshUI();

    // Shown by the owner when it wants the chooser from the start.
    waveChooser.setVisible (true);
    hideChooserWhileDragging = true;
    waveChooser.setVisible (false);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    // Twenty repaints a second; at 44100 Hz, one value per 20 samples makes about 110 new values
    // for each.
    startTimer (50);
    refreshUI();
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // Callbacks end before the members they use are destroyed; false leaves an animated component
    // where it is instead of moving it to its final position.
    stopTimer();
    chooserAnimator.cancelAllAnimations (false);
    waveChooser.removeChangeListener (this);
}

void WaveGeneratorGraph::refreshUI()
{
    if (generator == nullptr)
        return;

    // Only a type changed elsewhere moves the chooser: a choice whose message is still on its way
    // is not overwritten with the type it is about to replace.
    const int type = generator->getWaveType();

    if (type != syncedIndex)
    {
        // Set before the message is sent, because the listener runs later and compares the
        // chooser's index with it.
        syncedIndex = type;
        waveChooser.selected = type;
        waveChooser.repaint();
        waveChooser.sendChangeMessage();
    }
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The echo of refreshUI arrives with the index already synced and changes nothing, so it
    // cannot undo a type that a scene set in between.
    if (generator == nullptr || waveChooser.selected == syncedIndex)
        return;

    syncedIndex = waveChooser.selected;
    generator->requestWaveType (syncedIndex);
}

//==============================================================================
int WaveGeneratorGraph::scrollStep (int iw, int n, int historyLength) noexcept
{
    // Cut to whole pixels: 20 values in an image 400 wide with a history of 512 give 15, not
    // 15.625.
    return historyLength > 0 ? (int) ((float) iw * (float) n / (float) historyLength) : 0;
}

float WaveGeneratorGraph::traceY (float value, float depth, int ih) noexcept
{
    const float v = value * 0.5f * depth;
    return (0.5f - v * 0.5f) * (float) ih;
}

juce::Point<float> WaveGeneratorGraph::padValues (juce::Point<float> pos, int w, int h) noexcept
{
    if (w <= 0 || h <= 0)
        return {};

    // y is flipped so that depth grows upwards: on a 200 x 100 pad, (50, 25) gives rate 0.25 and
    // depth 0.75. The limits matter for drags that leave the component.
    return { juce::jlimit (0.0f, 1.0f, pos.x / (float) w),
             juce::jlimit (0.0f, 1.0f, 1.0f - pos.y / (float) h) };
}

juce::Point<float> WaveGeneratorGraph::markerCentre (float rate, float depth, int w, int h) noexcept
{
    // The inverse of padValues within the pad: 0.25 and 0.75 on 200 x 100 lead back to (50, 25).
    return { rate * (float) w, (float) h - depth * (float) h };
}

//==============================================================================
void WaveGeneratorGraph::advanceTrace()
{
    // The generator must not be null here; paint checks it before calling.
    auto& queue = generator->displayQueue;

    // Small batches stay queued until enough have gathered; a single value in an image 400 wide
    // would scroll it by 0 pixels.
    if (queue.getNumReady() < minValuesToDraw)
        return;

    const int n = queue.writeToArray (&displayHistory, historyWritePos);

    if (n <= 0)
        return;

    const int iw = waveImage.getWidth(), ih = waveImage.getHeight();
    const int s = scrollStep (iw, n, historySize);
    const auto shadow = findColour (darkBaseColourId);

    // The picture moves left by s pixels, and the strip this frees at the right still holds old
    // pixels until it is cleared.
    waveImage.moveImageSection (0, 0, s, 0, iw, ih);
    waveImage.clear ({ iw - s, 0, s, ih }, shadow);

    const float b = shadow.getBrightness();
    // Shifting the brightness by half and wrapping it keeps the line apart from the background:
    // 0.2 becomes 0.7, and 0.8 becomes 0.3.
    const auto lineColour = shadow.withBrightness (std::fmod (b + 0.5f, 1.0f));
    const auto fillColour = shadow.withBrightness (b + 0.2f);

    // The new piece starts one column before the cleared strip, at the height where the last piece
    // ended, so that they join. With iw = 400 and s = 15, x0 is 384.
    const float x0 = (float) (int) ((float) iw - (float) s - 1.0f);
    const float mid = (float) ih * 0.5f;
    // Without a depth parameter the trace has full depth; normalisedOf alone would give 0 and a
    // flat line.
    const float depth = depthParam != nullptr ? normalisedOf (depthParam) : 1.0f;

    juce::Path line, fill;
    line.startNewSubPath (x0, lastPlotY);
    fill.startNewSubPath (x0, mid);
    fill.lineTo (x0, lastPlotY);

    const int size = displayHistory.size();
    float x = x0, y = lastPlotY;

    for (int k = 0; k < n; ++k)
    {
        x = (float) k / (float) n * (float) s + x0;
        // Reading wraps at the end of the history: with size 512 and position 510, k = 3 reads
        // entry 1.
        y = traceY (displayHistory[(k + historyWritePos) % size], depth, ih);
        line.lineTo (x, y);
        fill.lineTo ((float) (int) x, y);
    }

    // Returning to the middle line bounds the area between the trace and zero.
    fill.lineTo ((float) (int) x + 1.0f, y);
    fill.lineTo ((float) (int) x + 1.0f, mid);
    lastPlotY = y;

    juce::Graphics ig (waveImage);
    // The fill fades into the background around zero: in an image 100 high, the two middle stops
    // lie at y = 46 and y = 54.
    juce::ColourGradient gradient (fillColour, 0.0f, 0.1f * (float) ih, fillColour, 0.0f, 0.9f * (float) ih, false);
    gradient.addColour (0.45, shadow);
    gradient.addColour (0.55, shadow);
    ig.setGradientFill (gradient);
    ig.fillPath (fill);

    ig.setColour (lineColour);
    ig.strokePath (line, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::square));

    // Moved on only after drawing, as the loop above reads the batch from its old start.
    historyWritePos = (historyWritePos + n) % size;
}

void WaveGeneratorGraph::paint (juce::Graphics& g)
{
    refreshColors();

    if (generator == nullptr)
    {
        g.fillAll (findColour (darkBaseColourId));
    }
    else
    {
        // This consumes queued values, so a repaint caused by a drag advances the trace as well.
        advanceTrace();
        g.drawImage (waveImage, 0, 0, getWidth(), getHeight(), 0, 0, waveImage.getWidth(), waveImage.getHeight());
    }

    paintMarker (g);
    paintShine (g, this);
    paintEdgeShadows (g, this);
}

void WaveGeneratorGraph::paintMarker (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (rateParam == nullptr || w < 10 || h < 10)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (1, 1, w - 2, h - 2);

    // A missing depth parameter counts as 0 here, which puts the marker on the bottom edge.
    const auto centre = markerCentre (normalisedOf (rateParam), normalisedOf (depthParam), w, h);
    const auto accent = findColour (accentColourId);
    const auto circle = [centre] (float diameter)
    {
        return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    };

    g.setColour (accent.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (circle (10.0f));

    juce::Path ring;
    ring.addEllipse (circle (11.3f));
    ring.addEllipse (circle (8.7f));
    // Even-odd filling leaves the inner ellipse empty: a ring (11.3 - 8.7) / 2 = 1.3 wide along
    // the edge of the disc.
    ring.setUsingNonZeroWinding (false);
    g.setColour (accent);
    g.fillPath (ring);
}

void WaveGeneratorGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    // Below this size the previous image is kept, and paint scales it to the component.
    if (w < 11 || h < 11)
        return;

    // The image is created with undefined pixels, so it must be filled at once; the trace drawn so
    // far is dropped.
    waveImage = juce::Image (juce::Image::ARGB, w, h, false);
    waveImage.clear (waveImage.getBounds(), findColour (darkBaseColourId));
    waveChooser.setBounds (w - 42, 2, 40, 20);
}

void WaveGeneratorGraph::timerCallback()
{
    if (isShowing())
        repaint();
}

//==============================================================================
void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    waveChooser.toFront (false);
    chooserAnimator.fadeIn (&waveChooser, 250);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);

    // Moving onto the chooser also leaves the graph itself; counting children keeps the chooser
    // from fading under the pointer.
    if (! isMouseOver (true))
        chooserAnimator.fadeOut (&waveChooser, 1000);
}

void WaveGeneratorGraph::mouseDown (const juce::MouseEvent& e)
{
    if (hideChooserWhileDragging)
        chooserAnimator.fadeOut (&waveChooser, 500);

    if (rateParam == nullptr)
        return;

    // Gestures open before applyPad so that the first value already falls inside them; mouseUp
    // closes them.
    rateParam->startGesture();

    if (depthParam != nullptr)
        depthParam->startGesture();

    applyPad (e);
}

void WaveGeneratorGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (rateParam != nullptr)
        applyPad (e);
}

void WaveGeneratorGraph::mouseUp (const juce::MouseEvent&)
{
    if (hideChooserWhileDragging)
        chooserAnimator.fadeIn (&waveChooser, 500);

    if (rateParam == nullptr)
        return;

    rateParam->endGesture();

    if (depthParam != nullptr)
        depthParam->endGesture();
}

void WaveGeneratorGraph::applyPad (const juce::MouseEvent& e)
{
    const auto values = padValues (e.position, getWidth(), getHeight());
    setNormalised (rateParam, values.x);
    setNormalised (depthParam, values.y);
    repaint();
}
