/*
 * Draws the analysis loop as an outline of mel sums, coloured by the prints matched at each step.
 * A timer repaints it; each paint takes the correlator's matches, onsets and print colours, folds
 * them from left to right into a colour gradient, and copies the frames one at a time for the
 * outline. Over that come the pinned frame, shown while playback is stopped, and the display
 * position line. Positions along the loop are fractions from 0 to 1, multiplied by the width to
 * draw and by the frame count to look up.
 */
#include "FFT_BinsGraph.h"

#include "PluginProcessor.h"
#include "core/MySharedData.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

FFT_BinsGraph::FFT_BinsGraph (GrooveKilnProc* p)
    : clock ([] { return juce::Time::currentTimeMillis(); }),
      processor (p)
{
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setOpaque (true);
    startTimer (50);
}

FFT_BinsGraph::~FFT_BinsGraph()
{
    stopTimer();
}

void FFT_BinsGraph::mouseDown (const juce::MouseEvent&)
{
    // Without a focused print, steps take the blended colour of all their matches again.
    processor->correlator.focusedPrint = nullptr;
    processor->sendChangeMessage();
}

void FFT_BinsGraph::timerCallback()
{
    repaint();
}

void FFT_BinsGraph::setPinnedFrame (int frameIndex)
{
    pinnedFrame = FramePin::to (*processor, frameIndex);
}

int FFT_BinsGraph::getPinnedFrameIndex() const
{
    return pinnedFrame.getIndex (*processor);
}

//==============================================================================
int FFT_BinsGraph::frameIndexAt (int x, int width, int numFrames) noexcept
{
    if (numFrames <= 0 || width <= 0)
        return -1;

    // Gives the frame before the one under x, as the outline does: with 100 frames across 200
    // pixels, x = 100 gives 149, then 49, and x = 0 gives 99.
    const auto i = (int) ((float) x / (float) width * (float) numFrames - 1.0f + (float) numFrames);
    // The second modulo brings a negative remainder, from an x left of the component, back into
    // range.
    return ((i % numFrames) + numFrames) % numFrames;
}

int FFT_BinsGraph::loopLengthFor (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
{
    const auto signature = position.getTimeSignature();

    if (sampleRate <= 0.0 || ! signature.hasValue())
        return 44100;

    const auto bpm = position.getBpm();
    // A missing or zero tempo counts as 120 bpm. In 4/4 at 44100 Hz that makes a loop of 44100 x 4
    // x 0.5 = 88200 samples.
    const double secondsPerBeat = bpm.hasValue() && *bpm > 0.0 ? 60.0 / *bpm : 0.5;
    return (int) (sampleRate * juce::jlimit (2, 20, signature->numerator) * secondsPerBeat);
}

float FFT_BinsGraph::stepWidthFor (float width, int loopLength, float hop) noexcept
{
    if (hop <= 0.0f || loopLength <= 0)
        return juce::jmax (0.0f, width / 256.0f - 1.0f);

    // One pixel is taken off as a gap between steps: width 400, loop 88200 and hop 441 give 200
    // steps of 2 pixels, so 1 is drawn.
    return juce::jmax (0.0f, width / ((float) loopLength / hop) - 1.0f);
}

FFT_BinsGraph::Step FFT_BinsGraph::stepFor (bool onset, const juce::Array<int>& matched, int focusedIndex,
                                            bool previousFromPrints, const juce::Array<juce::Colour>& printColours)
{
    Step step;
    step.fromPrints = previousFromPrints;

    if (! onset && matched.isEmpty())
    {
        // An empty step ends the carried colour, so a later unmatched onset turns grey again.
        step.fromPrints = false;
        return step;
    }

    step.drawn = true;

    if (matched.isEmpty())
    {
        // An onset that matched nothing: grey, unless the last colour came from prints and
        // carries on over it.
        if (! previousFromPrints)
        {
            step.coloured = true;
            step.colour = juce::Colours::grey;
        }

        return step;
    }

    if (focusedIndex >= 0)
    {
        // With a focus, steps that match other prints still get their marks but no colour, and the
        // carried flag stays as it was.
        if (matched.contains (focusedIndex))
        {
            step.coloured = true;
            step.colour = printColours[focusedIndex];
            step.fromPrints = true;
        }

        return step;
    }

    auto colour = juce::Colours::grey;
    const float share = 1.0f / (float) matched.size();

    // Each print is mixed into the result so far, so order counts: one print gives its pure
    // colour, while two give a quarter grey, a quarter of the first and half of the second.
    for (auto k : matched)
        colour = colour.interpolatedWith (printColours[k], share);

    step.coloured = true;
    step.colour = colour;
    step.fromPrints = true;
    return step;
}

juce::String FFT_BinsGraph::listeningText (juce::int64 milliseconds)
{
    // Adds a dot every quarter second, from none to three: 1600 ms leaves 600, hence two. The
    // double modulo keeps a negative time in range.
    const auto dots = juce::String::repeatedString (".", (int) ((milliseconds % 1000 + 1000) % 1000 / 250));
    return dots + "  Listening  " + dots;
}

//==============================================================================
juce::Colour FFT_BinsGraph::colourOfPrint (int k) const
{
    // The lock spans both the lookup and the read, so the print cannot leave the list between
    // them; the caller gets a copy of the colour.
    const juce::ScopedLock sl (processor->correlator.prints.getLock());

    if (auto* print = processor->correlator.prints[k])
        return print->colour;

    return juce::Colours::grey;
}

void FFT_BinsGraph::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                             findColour (panelColourId), 0.0f, h, false));
    g.fillAll();

    const bool playing = sharedData->playHead.getPositionInfo().getIsPlaying();
    const int numFrames = AnalysisFrameCopy::numFramesOf (*processor);
    const int d0 = processor->getDisplayPosition();
    const int a0 = processor->analysisPos.load();

    if (! playing)
        processor->setDisplayPosition (a0);

    // Must come before the pinned frame is copied, because the outline overwrites frameCopy with
    // every frame it visits. It also has to lie beneath the overlay.
    paintOutline (g, a0);

    const int pinned = getPinnedFrameIndex();

    if (! playing && pinned >= 0 && frameCopy.copyFrom (*processor, pinned))
    {
        auto start = frameCopy.position;

        // Brings a start just outside the loop back into it: -0.25 becomes 0.75.
        if (start < 0.0f)
            start += 1.0f;
        else if (start >= 1.0f)
            start -= 1.0f;

        const float s = start * w;
        const float fw = frameCopy.length * w;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));

        if (s > 0.0f)
            g.fillRect (0.0f, 0.0f, s, h);

        // A frame that reaches the right edge leaves nothing to dim there, and the test avoids a
        // negative width.
        if (s + fw < w)
            g.fillRect (s + fw, 0.0f, w - s - fw, h);

        g.setColour (findColour (accentColourId));
        g.drawRect (s, 0.0f, fw, h, 1.0f);
    }

    // The display position wraps into the array: a stale one from before a rebuild to fewer
    // frames draws at its place in the new array, and no frames draw no line.
    if (numFrames > 0)
    {
        const float x = w * (float) (((d0 % numFrames) + numFrames) % numFrames) / (float) numFrames;
        g.setColour (juce::Colours::gold.withAlpha ((juce::uint8) 0x80));
        g.drawLine (x, 4.0f, x, h - 4.0f, 2.5f);
    }

    // The line above used the value read on entry, so this position shows at the next paint. It is
    // stored wrapped, with -1 of 100 frames becoming 99, and as 0 when there are no frames.
    processor->setDisplayPosition (numFrames > 0 ? ((a0 % numFrames) + numFrames) % numFrames : 0);

    const float shade = juce::jmin (50.0f, h);
    g.setGradientFill (juce::ColourGradient (findColour (darkBaseColourId), 0.0f, h,
                                             juce::Colours::transparentBlack, 0.0f, h - 50.0f, false));
    g.fillRect (0.0f, h - shade, w, shade);

    paintShine (g, this);
    paintBevel (g, this);
}

void FFT_BinsGraph::paintOutline (juce::Graphics& g, int analysisPosition)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::Path path;
    // This point draws nothing but makes the path's bounds at least 120 high, so weak sums stay
    // low: a largest sum of 60 fills half the height.
    path.startNewSubPath (0.0f, -120.0f);
    path.startNewSubPath (0.0f, 0.0f);

    juce::ColourGradient fill (juce::Colours::darkgrey, 0.0f, 0.0f, juce::Colours::darkgrey, w, 0.0f, false);
    const juce::ColourGradient outline (juce::Colours::lightgrey, 0.0f, 0.0f, juce::Colours::darkgrey, w, 0.0f, false);

    const auto position = sharedData->playHead.getPositionInfo();
    const int loopLength = loopLengthFor (position, sharedData->deviceSetup.sampleRate.load());
    const float sw = stepWidthFor (w, loopLength, processor->spectrumFFT.hop.load());

    auto& correlator = processor->correlator;
    juce::Array<juce::Colour> colours;

    // Colours are copied once up front, so all steps of this paint use the same set without taking
    // the lock again.
    for (int k = 0; k < BeatCorrelator::numPrints; ++k)
        colours.add (colourOfPrint (k));

    int focused = -1;

    if (auto* f = correlator.focusedPrint.load())
    {
        const juce::ScopedLock sl (correlator.prints.getLock());
        // The pointer is compared, not followed. A print no longer in the list gives -1, which
        // counts as no focus.
        focused = correlator.prints.indexOf (f);
    }

    const int numFrames = AnalysisFrameCopy::numFramesOf (*processor);
    // Starting with true leaves unmatched onsets at the very start of the loop uncoloured until an
    // empty step clears the flag.
    bool fromPrints = true;

    for (int k = 0; k < BeatCorrelator::numSteps; ++k)
    {
        const float s = (float) k / (float) BeatCorrelator::numSteps;
        // The step is drawn at s but looked up 1/128 of the loop earlier; for s = 0 that wraps to
        // about 0.992.
        float t = s - 1.0f / 128.0f;

        if (t < 0.0f)
            t += 1.0f;
        else if (t >= 1.0f)
            t -= 1.0f;

        const auto matched = correlator.getMatchedPrintsAt (t);
        const auto step = stepFor (correlator.onsetSteps[(size_t) k].load(), matched, focused, fromPrints, colours);
        // Carries the flag to the next step, so the steps have to be visited in order.
        fromPrints = step.fromPrints;

        if (! step.drawn)
            continue;

        g.setColour (juce::Colours::grey);
        g.fillRect (w * s, 6.0f, sw, 2.0f);

        for (auto j : matched)
        {
            g.setColour (colours[j]);
            // Each print has its own row, 4 pixels high: print 3 starts at y = 22.
            g.fillRect (w * s, 10.0f + 4.0f * (float) j, sw, 4.0f);
        }

        if (step.coloured)
        {
            auto colour = step.colour;

            // Darkens steps ahead of the analysis position: with 100 frames and position 40, t =
            // 0.6 gives frame 60 and a duller colour. At position 0 nothing is darkened.
            if (analysisPosition != 0 && analysisPosition < (int) (t * (float) numFrames))
                colour = colour.withMultipliedSaturation (0.66f).withMultipliedBrightness (0.66f);

            // A dark stop just before the step gives its colour a sharp left edge; without it the
            // gradient would blend in from the previous step.
            if (s > 0.001f)
                fill.addColour (s - 0.0001f, juce::Colours::darkgrey);

            fill.addColour (s, colour);
        }
    }

    bool allZero = true;

    for (int i = 0; i < numFrames; ++i)
    {
        // Reads one frame back, in line with frameIndexAt. A frame that cannot be copied counts as
        // zero.
        const float sum = frameCopy.copyFrom (*processor, (i + numFrames - 1) % numFrames) ? frameCopy.melSum : 0.0f;
        allZero = allZero && sum == 0.0f;
        // Screen y grows downwards, so the sum is negated to make louder frames rise.
        path.lineTo ((float) i, -sum);
    }

    if (numFrames > 0)
        path.lineTo ((float) (numFrames - 1), 0.0f);

    path.closeSubPath();

    // Also true when there are no frames, so the listening text appears then too.
    if (allZero)
    {
        g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        g.setFont (juce::Font (20.0f, juce::Font::italic));
        g.drawText (listeningText (clock()), getLocalBounds(), juce::Justification::centred, true);
    }

    const auto bounds = path.getBounds();

    // Moves the path to the origin, scales it, then shifts it down to leave the top 40 pixels to
    // the step marks. With fewer than two frames the width is 0, and the check avoids dividing by
    // it.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                 .scaled (w / bounds.getWidth(), (h - 40.0f) / bounds.getHeight())
                                 .translated (0.0f, 40.0f));

    g.setGradientFill (fill);
    g.fillPath (path);
    g.setGradientFill (outline);
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
