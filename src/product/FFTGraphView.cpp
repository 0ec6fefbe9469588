/*
 * Turns queued input samples into a smoke-like trail of spectrum curves. A timer tick updates the
 * activity level and asks for a repaint. The paint then takes samples from the engine's queue,
 * turns them into mel bands, builds a path from those and draws it into an image kept between
 * paints. That image is the view's memory, so the order within a paint matters: fade, draw, shift,
 * then copy to the screen.
 */
#include "FFTGraphView.h"

#include "FFTKiss.h"
#include "FFT_Frame.h"
#include "ui/Style.h"

#include <cmath>

FFTGraphView::FFTGraphView (FFTProcessor* p)
    : processor (p)
{
    setInterceptsMouseClicks (false, false);
    // The size change calls resized(), which fits the image and builds the gradient before the
    // first paint.
    setSize (300, 300);
    startTimer (50);
}

FFTGraphView::~FFTGraphView()
{
    stopTimer();
}

//==============================================================================
int FFTGraphView::getBandCount (int width) noexcept
{
    if (width <= 300)
        return 128;

    return width <= 640 ? 256 : 512;
}

float FFTGraphView::nextLevel (float current, bool isReceivingBlocks) noexcept
{
    if (isReceivingBlocks)
        current += 10.0f;
    else if (current > 0.0f)
        current -= 5.0f;

    // The clamp matters at both ends: from 3, a falling tick gives -2, which becomes 0. A full
    // rise takes 10 ticks, a full fall 20.
    return juce::jlimit (0.0f, maxLevel, current);
}

bool FFTGraphView::isReceiving (juce::uint32 lastBlockTime, juce::uint32 now) noexcept
{
    // Zero means no block so far. The unsigned difference survives counter wrap: 4294967290 to 5
    // gives 11 ms.
    return lastBlockTime != 0 && (juce::uint32) (now - lastBlockTime) <= 100;
}

bool FFTGraphView::canDraw (juce::Rectangle<int> component, juce::Rectangle<int> picture) noexcept
{
    return component.getWidth() >= 50 && component.getHeight() >= 50
        && picture.getWidth() >= 20 && picture.getHeight() >= 20;
}

bool FFTGraphView::followsSize (juce::Rectangle<int> component) noexcept
{
    return component.getWidth() > 20 && component.getHeight() > 20;
}

juce::Point<int> FFTGraphView::getScrollOffset (int width, int height) noexcept
{
    // The cast truncates towards zero: at 300 x 300 the vertical value -4.5 becomes -4, with 2 to
    // the right.
    return { juce::jmax (2, width / 200), (int) (-1.5f - (float) juce::jmax (2, height / 100)) };
}

juce::Colour FFTGraphView::getBaseColour (juce::Colour shadow) noexcept
{
    const auto brightest = (float) juce::jmax (shadow.getRed(), shadow.getGreen(), shadow.getBlue());
    // The wrap keeps the result within 0.2 to 1: a brightest channel of 153 gives 1.2, wrapped to
    // 0.2, hence 0.36.
    const float brightness = std::fmod (brightest / 255.0f + 0.6f, 1.0f) * 0.8f + 0.2f;
    return juce::Colours::purple.withSaturation (0.7f).withBrightness (brightness);
}

//==============================================================================
void FFTGraphView::timerCallback()
{
    if (isShowing())
        tick();
}

void FFTGraphView::tick()
{
    receiving = processor != nullptr
             && isReceiving (processor->lastBlockTime.load(), juce::Time::getMillisecondCounter());
    level = nextLevel (level, receiving);
    repaint();
}

void FFTGraphView::lookAndFeelChanged()
{
    // The gradient is made from a look-and-feel colour, so it has to be rebuilt here.
    resized();
}

void FFTGraphView::resized()
{
    if (followsSize (getLocalBounds()))
        image = image.rescaled (getWidth(), getHeight());

    const auto base = getBaseColour (findColour (darkBaseColourId));

    gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f,
                                     base.withRotatedHue (0.95f), (float) image.getWidth(), 0.0f, false);

    for (const float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));
}

//==============================================================================
void FFTGraphView::refreshSpectrum (int numBands)
{
    auto& p = *processor;
    const int n = p.getFFTSize();

    // calculateFFT reads 2N values: N queued samples, then zeros.
    if (p.viewBuffer.getNumChannels() < 1 || p.viewBuffer.getNumSamples() != 2 * n)
    {
        p.viewBuffer.setSize (1, 2 * n);
        // Until n samples have been queued the transform reads this buffer as it is, so it must
        // hold silence.
        p.viewBuffer.clear();
    }

    if (p.displayMagnitudes.size() < numBands)
        p.displayMagnitudes.resize (numBands);

    const int ready = p.inputQueue.getNumReady();

    // With no new samples the earlier magnitudes stay and the curve is redrawn from them.
    if (ready == 0)
        return;

    if (ready >= n)
    {
        auto* samples = p.viewBuffer.getWritePointer (0);
        // Takes one window per paint. With fewer than n samples ready nothing is read, and the
        // previous window is transformed again.
        p.inputQueue.readFrom (samples, n);
        juce::FloatVectorOperations::clear (samples + n, n);
    }

    const double rate = p.getSampleRate();

    p.calculateFFT (p.viewBuffer.getReadPointer (0), p.spectrum, true);
    FFT_Frame::computeMelBands (p.spectrum.begin(), juce::jmin (n, p.spectrum.size()),
                                rate > 0.0 ? (float) rate : 44100.0f, numBands,
                                p.displayMagnitudes.begin(), nullptr);
}

void FFTGraphView::buildCurve (int numBands)
{
    const auto height = (float) image.getHeight();
    const auto* v = processor->displayMagnitudes.begin();
    float largest = 0.0f;

    path.clear();
    // This lone point draws nothing but extends the path's bounds to the top, so a quiet curve is
    // not stretched to full height by the fit below.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, height);
    pathHasSegments = false;

    if (processor->signalPresent.load())
    {
        for (int i = 0; i < numBands; ++i)
        {
            // A magnitude of 2 lands at half height and 4 at the top; larger ones go above it and
            // are pulled back in by the fit.
            path.lineTo ((float) i, (1.0f - 0.25f * v[i]) * height);
            largest = juce::jmax (largest, v[i]);
        }

        path.lineTo ((float) numBands, height);
        pathHasSegments = true;
    }

    // Stretches band units to the image width. Without a signal the path has no width to divide
    // by, and largest is still 0.
    if (largest > 0.0f)
        path.applyTransform (path.getTransformToScaleToFit (image.getBounds().toFloat(), false));
}

void FFTGraphView::drawCurve()
{
    const float opacity = level / maxLevel;

    if (opacity <= 0.0f)
        return;

    juce::Graphics ig (image);
    ig.setGradientFill (gradient);

    if (pathHasSegments)
    {
        ig.setOpacity (0.125f * opacity);
        ig.fillPath (path);
    }

    ig.setOpacity (opacity);
    ig.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
}

void FFTGraphView::paint (juce::Graphics& g)
{
    if (processor == nullptr || ! canDraw (getLocalBounds(), image.getBounds()))
        return;

    const int numBands = getBandCount (getWidth());

    refreshSpectrum (numBands);
    buildCurve (numBands);

    // Fading comes before drawing, so the new curve keeps its full opacity while older ones lose
    // 15 percent per paint.
    image.multiplyAllAlphas (fade);
    drawCurve();

    if (! receiving)
        image.desaturate();

    const auto offset = getScrollOffset (getWidth(), getHeight());
    // Shifting after drawing leaves the next curve room to start on top of a trail that has
    // already moved.
    image.moveImageSection (offset.x, offset.y, 0, 0, image.getWidth(), image.getHeight());

    g.drawImage (image, getLocalBounds().toFloat());
}
