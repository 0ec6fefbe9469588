/*
 * Draws mel-change frames as fading smoke or bars, or plots two measures against their thresholds,
 * and lets the user drag a band or a threshold. A timer draws into smokeImage; paint only puts
 * that image on screen. Each tick fades the image, then adds the frames passed during playback or,
 * when stopped, the focused print's stored frame or a pinned one. The band belongs to the focused
 * print if there is one, otherwise the selector's bounds hold it. Prints are shared with a worker,
 * so their frames are handled under the fingerprint lock.
 */
#include "SmokeGraph.h"

#include "PluginProcessor.h"
#include "core/MySharedData.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

namespace
{
    constexpr int selectorHeight = 12;

    /** The real value of a parameter's normalised v, and its range, through the value object's
        current range. */
    float realValueOf (MidiParam* p)
    {
        return p != nullptr && p->param != nullptr ? p->param->getValue() : 0.0f;
    }
}

SmokeGraph::SmokeGraph (GrooveKilnProc* p)
    : processor (p),
      smokeImage (juce::Image::ARGB, 500, 100, true),
      clock ([] { return juce::Time::getMillisecondCounter(); }),
      random ([] { return juce::Random::getSystemRandom().nextFloat(); })
{
    centroidAdjust.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (centroidAdjust);

    if (auto* style = StyleSheet::findFor (*this))
    {
        modeToggle.setImages (&style->barsIcon, nullptr, nullptr, nullptr, &style->cloudIcon);
        refreshButton.setImages (&style->refreshIcon);
        testButton.setImages (&style->cameraIcon);
        sendButton.setImages (StyleSheet::copyIcon (style->plusIcon, juce::Colours::lightgrey).get());
    }

    modeToggle.setClickingTogglesState (true);
    modeToggle.onClick = [this] { onModeToggle(); };
    addAndMakeVisible (modeToggle);

    refreshButton.onClick = [this] { refreshFocusedPrint(); };
    testButton.onClick = [this] { runTest(); };
    sendButton.onClick = [this] { showSendMenu(); };
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (testButton);
    addAndMakeVisible (sendButton);
    sendButton.setVisible (false);

    setOpaque (true);
    // Listening to the children too is what brings the selector's drags to mouseDown and
    // mouseDrag, which tell the sources apart by originalComponent. Both work from values stored
    // at the press and the whole distance moved, so handling the same event twice changes nothing.
    addMouseListener (this, true);
    startTimer (33);
}

SmokeGraph::~SmokeGraph()
{
    stopTimer();
    removeMouseListener (this);
}

//==============================================================================
void SmokeGraph::CentroidAdjust::mouseMove (const juce::MouseEvent& e)
{
    if (e.x < 10)
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    else if (e.x > getWidth() - 10)
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void SmokeGraph::CentroidAdjust::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto col = findColour (raisedColourId);

    g.setColour (col);
    g.fillRect (0, h - 2 * h / 3, w, 2 * h / 3);

    g.setColour (col.withLightness (0.9f));

    if (w > 0)
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);

    g.drawLine (0.0f, 0.0f, 0.0f, (float) h, 2.0f);
    g.drawLine ((float) (w / 2), 0.0f, (float) (w / 2), (float) h, 2.0f);
    g.drawLine ((float) w, 0.0f, (float) w, (float) h, 2.0f);
}

//==============================================================================
float SmokeGraph::bandToX (float fraction, int width) noexcept
{
    // A 10 pixel margin is kept at each end: at width 500, 0 maps to 10, 0.5 to 250 and 1 to 490.
    // drawFrame places its bars by the same formula, which keeps them lined up with the selector.
    return 10.0f + fraction * (float) (width - 20);
}

float SmokeGraph::xToBand (float x, int width) noexcept
{
    // The inverse of bandToX, clamped to 0..1. At width 20 or less no usable span remains, and 0
    // is returned instead of dividing by zero.
    return width > 20 ? juce::jlimit (0.0f, 1.0f, (x - 10.0f) / (float) (width - 20)) : 0.0f;
}

juce::Range<float> SmokeGraph::bandAround (float centre, float width) noexcept
{
    // The width is held between 0.05 and 0.9; a negative one, which a long downward drag can ask
    // for, becomes 0.05.
    const float half = width < 0.05f ? 0.025f : juce::jmin (width, 0.9f) / 2.0f;
    float lo = centre - half;
    float hi = centre + half;

    // A band reaching past an end slides back inside, keeping its width.
    if (lo < 0.0f)
    {
        // lo is negative here, so subtracting it moves hi up: centre 0.1 and width 0.4 give -0.1
        // to 0.3, then 0 to 0.4.
        hi -= lo;
        lo = 0.0f;
    }

    if (hi > 1.0f)
    {
        lo = juce::jmax (0.0f, lo - (hi - 1.0f));
        hi = 1.0f;
    }

    return { lo, hi };
}

juce::AffineTransform SmokeGraph::smokeShift (int w, int h, int mode, float r) noexcept
{
    // The enlargement is anchored at the bottom centre. Mode 0 rises 3.5 pixels and sways by up to
    // 1 pixel either way, with r 0.5 meaning no sway; other modes move 4 right and 4 up and ignore
    // r.
    const float tx = mode == 0 ? 2.0f * (r - 0.5f) : 4.0f;
    const float ty = mode == 0 ? -3.5f : -4.0f;
    return juce::AffineTransform::scale (1.002f, 1.001f, (float) (w / 2), (float) h).translated (tx, ty);
}

// Gives the place within the bar as a fraction from 0 up to but not including 1. With 4 beats and
// a quarter-note position of 6, the remainder is 2 and the result 0.5. A missing signature counts
// as 2 beats, and positions before zero clamp to 0.
float SmokeGraph::playPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto bpm = position.getBpm();

    if (bpm.hasValue() && *bpm == 0.0)
        return 0.0f;

    const auto signature = position.getTimeSignature();
    const double beats = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
    const auto ppq = position.getPpqPosition();
    const double q = ppq.hasValue() ? *ppq : 0.0;

    const auto p = juce::jlimit (0.0f, 1.0f, (float) (std::fmod (q, beats) / beats));
    return p >= 1.0f ? 0.0f : p;
}

juce::String SmokeGraph::scanText (juce::uint32 milliseconds)
{
    // The dot count steps every 450 ms through 0, 1 and 2: 1000 ms gives 2.
    const auto dots = juce::String::repeatedString (".", (int) ((milliseconds / 450) % 3));
    return dots + " scan " + dots;
}

//==============================================================================
void SmokeGraph::setPinnedFrame (int frameIndex)
{
    pinnedFrame = FramePin::to (*processor, frameIndex);
}

int SmokeGraph::getPinnedFrameIndex() const
{
    return pinnedFrame.getIndex (*processor);
}

void SmokeGraph::setGraphBounds (juce::Rectangle<int> area, bool roomForThresholdSliders)
{
    setBounds (roomForThresholdSliders ? area.withTrimmedBottom (thresholdSliderRoom) : area);
}

// The pointer is only compared with the array's entries, not followed, so a print that has left
// the array gives -1 just as no focus does.
int SmokeGraph::focusedIndex() const
{
    auto& correlator = processor->correlator;
    auto* focused = correlator.focusedPrint.load();

    if (focused == nullptr)
        return -1;

    const juce::ScopedLock sl (correlator.prints.getLock());
    return correlator.prints.indexOf (focused);
}

juce::Range<float> SmokeGraph::selectorBand() const
{
    // Read back from whole pixels, so the band is only as fine as the selector's position. With no
    // focused print these bounds are where the band is kept.
    const auto b = centroidAdjust.getBounds();
    const float lo = xToBand ((float) b.getX(), getWidth());
    return { lo, juce::jmax (lo, xToBand ((float) b.getRight(), getWidth())) };
}

//==============================================================================
void SmokeGraph::resized()
{
    if (getWidth() > 0 && getHeight() > 0)
        smokeImage = smokeImage.rescaled (getWidth(), getHeight());

    modeToggle.setBounds (6, 6, 17, 17);

    const auto h = (float) getHeight();
    // drawFrame replaces these two colours for each bar but keeps the end points: marks are clear
    // below height - 40 and solid above height - 60.
    barGradient = juce::ColourGradient (juce::Colours::grey.withAlpha ((juce::uint8) 0x33), 0.0f, h - 40.0f,
                                        juce::Colours::grey, 0.0f, h - 60.0f, false);
}

void SmokeGraph::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (findColour (raisedColourId), 0.0f, 0.0f,
                                             juce::Colours::transparentBlack, 0.0f, (float) getHeight(), false));
    g.fillAll();

    if (smokeImage.isValid())
        g.drawImageAt (smokeImage, 0, 0);

    paintShine (g, this);
    paintBevel (g, this);
}

void SmokeGraph::paintOverChildren (juce::Graphics& g)
{
    auto* focused = processor->correlator.focusedPrint.load();

    if (focused == nullptr || focused->learned.load() || ! centroidAdjust.isVisible())
        return;

    // The print waits for a sound in its band.
    const auto b = centroidAdjust.getBounds();
    g.setColour (juce::Colours::darkgrey.withAlpha ((juce::uint8) 0xA8));
    g.fillRect (b);

    g.setColour (findColour (textColourId));
    g.drawText (scanText (clock()), juce::Rectangle<int> (b.getX() - b.getHeight() - 2, b.getY(), b.getWidth(), b.getHeight()),
                juce::Justification::centred, true);
}

//==============================================================================
void SmokeGraph::placeSelectorAndButtons()
{
    const int w = getWidth();
    const int y = (int) (getHeight() - 21);

    if (auto* focused = processor->correlator.focusedPrint.load())
    {
        auto c = juce::Colours::grey;

        if (focused->learned.load())
        {
            c = focused->colour;

            if (! focused->sounding.load())
                c = c.withMultipliedBrightness (0.66f);
        }

        // The selector follows the print, not the reverse: mouseDrag writes the scan limits and
        // the next tick moves the selector to them.
        const float x = bandToX (focused->getScanLo(), w);
        const float right = bandToX (focused->getScanHi(), w);
        centroidAdjust.setVisible (true);
        centroidAdjust.setBounds ((int) x, y, (int) (right - x), selectorHeight);
        centroidAdjust.setColour (raisedColourId, c);
    }
    else
    {
        centroidAdjust.setColour (raisedColourId, juce::Colours::grey);
        centroidAdjust.setVisible (true);

        // A selector still without width gets the middle half; after that only y changes, as its x
        // and width hold the user's band.
        if (centroidAdjust.getWidth() == 0)
            centroidAdjust.setBounds (w / 4, y, w / 2, selectorHeight);
        else
            centroidAdjust.setTopLeftPosition (centroidAdjust.getX(), y);

        sendButton.setVisible (true);
    }

    centroidAdjust.repaint();

    const auto a = centroidAdjust.getBounds();
    // The buttons go right of the selector while there is room: at width 500 a right edge of 460
    // puts them at 465, but one of 475 or more moves them 25 pixels left of the selector's start.
    const auto place = a.getRight() < w - 25 ? juce::Rectangle<int> (a.getRight() + 5, a.getY() - 5, 20, 20)
                                             : juce::Rectangle<int> (a.getX() - 25, a.getY() - 5, 20, 20);
    sendButton.setBounds (place);
    refreshButton.setBounds (place);
}

void SmokeGraph::timerCallback()
{
    const auto position = sharedData->playHead.getPositionInfo();
    const bool playing = position.getIsPlaying();

    // Playback drops the pin, so after stopping no pinned frame is drawn until one is set again.
    if (playing)
        pinnedFrame.clear();

    if (displayMode != 2)
        placeSelectorAndButtons();

    // Placed from the send button, so this has to follow placeSelectorAndButtons.
    testButton.setBounds (sendButton.getX() + 5, centroidAdjust.getY() - 30, 20, 20);
    modeToggle.setVisible (displayMode != 2);
    sendButton.setVisible (centroidAdjust.isVisible() && centroidAdjust.getWidth() > 0);

    auto* focused = processor->correlator.focusedPrint.load();
    const bool debug = InternalPlugin::debugMode.load();

    if (displayMode == 2)
    {
        refreshButton.setVisible (false);
        testButton.setVisible (false);
        centroidAdjust.setVisible (false);
        sendButton.setVisible (false);
    }
    else
    {
        refreshButton.setVisible (focused != nullptr && playing && debug);
        testButton.setVisible (debug);
    }

    if (smokeImage.isValid())
    {
        // Old smoke fades by 5% a tick, which alone halves it in about 14 ticks, and the thin
        // background fill covers it further.
        smokeImage.multiplyAllAlphas (0.95f);
        juce::Graphics g (smokeImage);
        g.fillAll (findColour (darkBaseColourId).withAlpha ((juce::uint8) 0x0F));

        if (displayMode == 2)
        {
            drawThresholdPlot (g);
        }
        else
        {
            const bool learned = focused != nullptr && focused->learned.load();
            const auto c = learned ? focused->colour : juce::Colours::grey;

            if (playing)
            {
                const int w = smokeImage.getWidth();
                const int h = smokeImage.getHeight();

                if (shiftCopy.getWidth() != w || shiftCopy.getHeight() != h)
                    shiftCopy = juce::Image (juce::Image::ARGB, w, h, true);

                // The image is about to be drawn into itself, so it needs a separate source.
                // Drawing blends over what is there, hence the clear: without it earlier copies
                // would show through.
                shiftCopy.clear (shiftCopy.getBounds());
                juce::Graphics (shiftCopy).drawImageAt (smokeImage, 0, 0);

                // The smoke is soft: the cheapest resampling is enough for its slight enlargement.
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed (shiftCopy, smokeShift (w, h, displayMode, displayMode == 0 ? random() : 0.5f));

                // The display position is wrapped into the array and at most one pass of frames is
                // drawn, whatever a rebuild left behind.
                const int numFrames = AnalysisFrameCopy::numFramesOf (*processor);

                if (numFrames > 0)
                {
                    // % keeps the sign of its left side: with 8 frames, position -3 gives -3, and
                    // adding 8 makes it 5.
                    const int shown = ((processor->getDisplayPosition() % numFrames) + numFrames) % numFrames;

                    if (lastDrawnFrame >= numFrames || lastDrawnFrame < 0)
                        lastDrawnFrame = shown;

                    // Catches up on the frames passed since the last tick, up to but not including
                    // the shown one, wrapping at the end: from 6 to 1 of 8 frames it draws 6, 7
                    // and 0.
                    for (int n = 0; lastDrawnFrame != shown && n < numFrames; ++n)
                    {
                        const bool found = frameCopy.copyFrom (*processor, lastDrawnFrame);
                        lastDrawnFrame = (lastDrawnFrame + 1) % numFrames;

                        if (found)
                            drawFrame (frameCopy, g, c);
                    }
                }
                else
                {
                    lastDrawnFrame = 0;
                }
            }
            else if (focused != nullptr)
            {
                // While stopped the stored frame is redrawn on every tick, which balances the fade
                // and keeps it standing.
                const int k = focusedIndex();

                if (copyPrintFrame (k))
                    drawFrame (printCopy, g, c);
            }
            else if (const int pinned = getPinnedFrameIndex(); pinned >= 0)
            {
                if (frameCopy.copyFrom (*processor, pinned))
                    drawFrame (frameCopy, g, juce::Colours::grey);
            }
        }
    }

    repaint();
}

// Returns true when printCopy holds a valid frame of print k, whether taken now or on an earlier
// tick.
bool SmokeGraph::copyPrintFrame (int k)
{
    if (k < 0)
        return false;

    // The worker holds the fingerprint lock while it matches; a busy lock keeps the last copy.
    const juce::ScopedTryLock tl (processor->fingerprintLock);

    if (tl.isLocked())
    {
        BeatCorrelator::Fingerprint* print = nullptr;

        {
            // The prints lock is taken inside the fingerprint lock, as in sendToPrint; nesting
            // them the other way round elsewhere could deadlock.
            const juce::ScopedLock sl (processor->correlator.prints.getLock());
            print = processor->correlator.prints[k];
        }

        if (print != nullptr)
        {
            printCopy.copyFrom (print->onsetFrame);
            printCopyIndex = k;
        }
    }

    // The index check keeps a copy of the previously focused print from being drawn for the new
    // one while the lock is busy.
    return printCopyIndex == k && printCopy.valid;
}

void SmokeGraph::drawFrame (const AnalysisFrameCopy& frame, juce::Graphics& g, juce::Colour colour)
{
    const int n = frame.melChange.size();

    if (n <= 0 || barGradient.getNumColours() < 2)
        return;

    const auto h = (float) getHeight();
    const auto w = (float) smokeImage.getWidth();
    const auto band = selectorBand();
    // The band in bar indices: with 40 bars, 0.25 to 0.5 becomes 10 to 20, and bars outside are
    // drawn dark and without colour.
    const float b0 = band.getStart() * (float) n;
    const float b1 = band.getEnd() * (float) n;

    for (int i = 0; i < n; ++i)
    {
        const float v = frame.melChange.getUnchecked (i);
        const float s = 25.0f * v;
        const float c = juce::jlimit (0.0f, 1.0f, v);

        // Drops faint bars, and falling ones too, since negative values clamp to 0.
        if (c < 0.04f)
            continue;

        const auto col = colour.withMultipliedSaturation (c * 0.5f + 1.0f)
                               .withMultipliedLightness (c + 0.4f)
                               .withRotatedHue (c / 5.0f - 0.1f);

        const bool outside = ((float) i < b0 || (float) i > b1) && b0 != b1;
        const auto col2 = outside ? col.withMultipliedBrightness (0.33f).withSaturation (0.0f)
                                  : col.withMultipliedBrightness (1.33f);

        barGradient.setColour (0, col2.withAlpha (0.0f));
        barGradient.setColour (1, col2.withAlpha (1.0f));
        g.setGradientFill (barGradient);

        const float x = (w - 20.0f) * (float) i / (float) n + 10.0f;

        if (displayMode == 0)
            g.fillEllipse (x - 0.75f * s, (h - 40.0f) - s, 1.5f * s, 1.5f * s);
        else
            g.drawLine (x, (h - 30.0f) - 2.0f * s, x, h - 30.0f, 2.0f);
    }
}

//==============================================================================
void SmokeGraph::drawThresholdPlot (juce::Graphics& g)
{
    const int w = smokeImage.getWidth();
    const int h = smokeImage.getHeight();
    const int W = getWidth();
    const int H = getHeight();

    g.fillAll (findColour (darkBaseColourId));

    auto* focused = processor->correlator.focusedPrint.load();
    const auto c = focused != nullptr ? focused->colour : juce::Colours::grey;

    auto* magParam = processor->getMidiParam (GrooveKilnProc::magThresholdIndex);
    auto* varParam = processor->getMidiParam (GrooveKilnProc::varThresholdIndex);
    const auto magRange = magParam != nullptr ? magParam->getCurrentRange() : juce::NormalisableRange<float> (-100.0f, 0.0f);
    const auto varRange = varParam != nullptr ? varParam->getCurrentRange() : juce::NormalisableRange<float> (-100.0f, 0.0f);

    float tm = realValueOf (magParam);
    float tv = realValueOf (varParam);

    if (focused != nullptr)
    {
        tm = focused->magnitudeThreshold.load();
        tv = focused->varianceThreshold.load();
    }

    const int numFrames = AnalysisFrameCopy::numFramesOf (*processor);
    juce::Path magPath, varPath;
    magPath.startNewSubPath (0.0f, -magRange.start);
    varPath.startNewSubPath (0.0f, -varRange.start);

    for (int i = 0; i < numFrames; ++i)
    {
        // Point i shows frame i - 1, and point 0 the last frame: with 8 frames, i 0 reads frame 7
        // and i 1 frame 0. With no frames the loop does not run, so nothing is divided by zero.
        const bool found = frameCopy.copyFrom (*processor, (i + numFrames - 1) % numFrames);
        const float m = found ? frameCopy.magnitudeMeasure : magRange.start;
        const float v = found ? frameCopy.varianceMeasure : varRange.start;
        magPath.lineTo ((float) i, -juce::jlimit (magRange.start, magRange.end, m));
        varPath.lineTo ((float) i, -juce::jlimit (varRange.start, varRange.end, v));
    }

    const float last = (float) juce::jmax (0, numFrames - 1);
    magPath.lineTo (last, -magRange.start);
    varPath.lineTo (last, -varRange.start);

    for (auto* p : { &magPath, &varPath })
    {
        const auto& range = p == &magPath ? magRange : varRange;
        // These empty sub-paths draw nothing but stretch the bounds over the whole range. Without
        // them the plot would scale to the frames at hand, and the threshold line would move with
        // them.
        p->startNewSubPath (0.0f, -range.start);
        p->startNewSubPath (0.0f, -range.end);
    }

    const float pw = (float) juce::jmax (0, w - 8);
    const float ph = (float) juce::jmax (0, h / 2 - 8);
    const auto lineColour = c.interpolatedWith (findColour (accentColourId), 0.33f);

    auto plot = [&] (juce::Path& path, float threshold, float top, float hueTurn)
    {
        const auto bounds = path.getBounds();
        // Maps the path's bounds onto the plot area. One frame or none gives no width, so x is
        // then left unscaled; the height is divided unchecked, which is why both calls below test
        // it first.
        const auto t = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                           .scaled (bounds.getWidth() > 0.0f ? pw / bounds.getWidth() : 1.0f, ph / bounds.getHeight())
                           .translated (4.0f, top);
        path.applyTransform (t);

        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The threshold goes through the same transform as the path, so the line meets the curve
        // where the values are equal. With range -100 to 0, image height 208 and top 4, -25
        // becomes 25, is scaled by 0.96 to 24 and lands at y 28.
        float x = 0.0f, yt = -threshold;
        t.transformPoint (x, yt);

        // The fill turns from bright to dark within 5 pixels either side of the threshold, so the
        // part of a curve above it stands out.
        g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (0.8f), 0.0f, yt - 5.0f,
                                                 c.withMultipliedBrightness (0.3f).withRotatedHue (hueTurn), 0.0f, yt + 5.0f, false));
        g.fillPath (path);

        if (W - 8 >= 5)
        {
            g.setColour (lineColour);
            g.fillRect (4, (int) yt, W - 8 - 4, 1);
        }
    };

    if (magPath.getBounds().getHeight() > 0.0f)
        plot (magPath, tm, 4.0f, 0.1f);

    if (varPath.getBounds().getHeight() > 0.01f)
        plot (varPath, tv, (float) (H / 2 + 4), -0.1f);

    const auto fw = (float) w;
    const auto fh = (float) h;
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, 0.0f, fh / 2.0f,
                                             juce::Colours::transparentBlack, 2.0f, fh / 2.0f - 50.0f, false));
    g.fillRect (0.0f, fh / 2.0f - 50.0f, fw, 50.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, 0.0f, fh,
                                             juce::Colours::transparentBlack, 2.0f, fh - 50.0f, false));
    g.fillRect (0.0f, fh - 50.0f, fw, 50.0f);

    g.setColour (findColour (textColourId));
    g.drawText ("Threshold", 8, (int) (fh / 2.0f - 15.0f - 4.0f), 100, 15, juce::Justification::centredLeft, true);
    g.drawText ("Variance", 8, (int) (fh - 15.0f - 4.0f), 100, 15, juce::Justification::centredLeft, true);

    const float p = playPosition (sharedData->playHead.getPositionInfo());
    g.setColour (juce::Colours::gold.withAlpha ((juce::uint8) 0x80));
    g.drawLine (p * fw, 0.0f, p * fw, (float) H, 1.0f);
}

//==============================================================================
void SmokeGraph::mouseMove (const juce::MouseEvent& e)
{
    if (displayMode == 2 && e.originalComponent == this)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void SmokeGraph::mouseDown (const juce::MouseEvent& e)
{
    auto* focused = processor->correlator.focusedPrint.load();

    if (e.originalComponent == &centroidAdjust)
    {
        if (focused != nullptr)
        {
            // dragCentre and dragWidth keep the state at the press; mouseDrag adds the whole
            // distance to them, so rounding does not build up.
            dragCentre = (focused->getScanLo() + focused->getScanHi()) / 2.0f;
            dragWidth = focused->getScanHi() - focused->getScanLo();
        }
        else
        {
            const auto band = selectorBand();
            dragCentre = band.getStart() + band.getLength() / 2.0f;
            dragWidth = band.getLength();
        }

        return;
    }

    if (e.originalComponent != this || displayMode != 2)
        return;

    const auto pos = e.getEventRelativeTo (this).getPosition();
    const bool upper = pos.y <= getHeight() / 2;
    auto* param = processor->getMidiParam (upper ? GrooveKilnProc::magThresholdIndex : GrooveKilnProc::varThresholdIndex);

    if (param == nullptr)
        return;

    float start = param->getValue();

    if (focused != nullptr)
        start = param->convertTo0to1 (upper ? focused->magnitudeThreshold.load() : focused->varianceThreshold.load());

    // -1 marks the measure that is not being dragged; a normalised start value lies in 0..1 and
    // cannot be mistaken for it.
    dragMagnitude = upper ? start : -1.0f;
    dragVariance = upper ? -1.0f : start;
}

void SmokeGraph::mouseDrag (const juce::MouseEvent& e)
{
    const int w = getWidth();
    const int h = juce::jmax (1, getHeight());
    // Up is positive, as a fraction of the height: dragging the selector up 10 pixels of 100
    // widens the band by 0.1.
    const float dy = -(float) e.getDistanceFromDragStartY() / (float) h;
    auto* focused = processor->correlator.focusedPrint.load();

    if (e.originalComponent == &centroidAdjust)
    {
        if (dragCentre < 0.0f || w <= 20)
            return;

        // Pixels and bands convert through one mapping, the one the selector is drawn with.
        const float dx = (float) e.getDistanceFromDragStartX() / (float) (w - 20);
        const float centre = dragCentre + dx;

        // A centre off the scale is ignored rather than clamped, so the band stays where the last
        // accepted move left it.
        if (centre < 0.0f || centre > 1.0f)
            return;

        const auto band = bandAround (centre, dragWidth + dy);

        if (focused != nullptr)
        {
            focused->setScanLo (band.getStart());
            focused->setScanHi (band.getEnd());
        }
        else
        {
            const auto x0 = bandToX (band.getStart(), w);
            const auto x1 = bandToX (band.getEnd(), w);
            centroidAdjust.setBounds ((int) x0, centroidAdjust.getY(), (int) (x1 - x0), centroidAdjust.getHeight());
        }

        return;
    }

    if (e.originalComponent != this || displayMode != 2)
        return;

    // Upward raises the threshold; half the graph's height spans the whole range. With a focused
    // print only that print's own threshold moves.
    if (dragMagnitude != -1.0f)
    {
        const float v = juce::jlimit (0.0f, 1.0f, dragMagnitude + 2.0f * dy);

        if (auto* param = processor->getMidiParam (GrooveKilnProc::magThresholdIndex))
        {
            if (focused != nullptr)
                focused->magnitudeThreshold = param->convertFrom0to1 (v);
            else
                param->updateValue (v, true, 0.0);
        }
    }
    else if (dragVariance != -1.0f)
    {
        const float v = juce::jlimit (0.0f, 1.0f, dragVariance + 2.0f * dy);

        if (auto* param = processor->getMidiParam (GrooveKilnProc::varThresholdIndex))
        {
            if (focused != nullptr)
                focused->varianceThreshold = param->convertFrom0to1 (v);
            else
                param->updateValue (v, true, 0.0);
        }
    }
}

//==============================================================================
void SmokeGraph::onModeToggle()
{
    // Mode 0 goes to 1 and any other mode, 2 included, to 0; chartFlag is true just when 1 is
    // entered.
    const int before = displayMode;
    displayMode = before == 0 ? 1 : 0;
    chartFlag = before == 0;
    repaint();
}

void SmokeGraph::refreshFocusedPrint()
{
    if (auto* focused = processor->correlator.focusedPrint.load())
    {
        // The flag and the frame change together under the lock, so the worker does not match
        // against a half-cleared print. Lowering learned also brings back the scan text.
        const juce::ScopedLock pl (processor->fingerprintLock);
        focused->learned = false;
        focused->onsetFrame.clear();
    }

    repaint();
}

void SmokeGraph::runTest()
{
    processor->focusFingerprint (0);

    {
        const juce::ScopedLock pl (processor->fingerprintLock);
        processor->correlator.buildFilteredPrint (0);
    }

    repaint();
}

void SmokeGraph::showSendMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Send To FingerPrint");

    // Item ids start at 1 because a dismissed menu answers 0; myMenuCallback takes the 1 off
    // again.
    for (int k = 1; k <= BeatCorrelator::numPrints; ++k)
        menu.addItem (k, "Send to " + juce::String (k), true, false);

    // The menu is asynchronous: the graph may be gone when it answers.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sendButton),
                        juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void SmokeGraph::sendToPrint (int k)
{
    if (k < 0 || k >= BeatCorrelator::numPrints)
        return;

    // Read before focusFingerprint moves the focus, as the selector then follows print k.
    const auto band = selectorBand();
    auto& correlator = processor->correlator;
    const int pinned = getPinnedFrameIndex();

    {
        // The frame-array lock before the fingerprint lock, as the worker takes them.
        const juce::ScopedLock sl (processor->frames.getLock());
        const juce::ScopedLock pl (processor->fingerprintLock);

        BeatCorrelator::Fingerprint* print = nullptr;

        {
            const juce::ScopedLock al (correlator.prints.getLock());
            print = correlator.prints[k];
        }

        if (print == nullptr)
            return;

        print->setScanLo (band.getStart());
        print->setScanHi (band.getEnd());

        // With a pinned frame the print learns it at once. learned is lowered first and raised
        // last, because painting reads the flag without a lock and must not see it set for a frame
        // still being built. Without a pin the learned flag stays as it was.
        if (auto* frame = pinned >= 0 ? processor->frames[pinned] : nullptr)
        {
            print->learned = false;
            print->onsetFrame.clear();
            print->onsetFrame.copyFrom (frame);
            correlator.buildFilteredPrint (k);
            print->learned = true;
        }

        // The band in mel bands, where the matcher reads it.
        const auto bands = (float) FFT_Frame::numMelBands;
        // Written last, so these replace whatever the copied frame brought. With 40 mel bands,
        // 0.25 to 0.5 would give a centroid of 15 and a spread of 10.
        print->onsetFrame.melChangeStats.powerCentroid = (band.getStart() + band.getEnd()) / 2.0f * bands;
        print->onsetFrame.melChangeStats.powerSpread = band.getLength() * bands;
    }

    processor->focusFingerprint (k);
}

void myMenuCallback (int result, SmokeGraph* graph)
{
    // 0 is a dismissed menu, and graph is null if the component has gone.
    if (result >= 1 && graph != nullptr)
        graph->sendToPrint (result - 1);
}
