/*
 * Shows one frame as a row: a plot of a chosen array, marks for its statistics and a line of text.
 * showAnalysisFrame and showPrintFrame copy a frame out of the processor, under the lock that
 * guards it, into the row's own frame. paint then works from that copy without taking either lock,
 * so drawing does not hold up the frame's owner. The combo box choice is read at paint time, and
 * sourceValues turns it into the values to plot and the statistics that belong to them.
 */
#include "FFT_Frame_Row.h"

#include "PluginProcessor.h"
#include "ui/Style.h"

FFT_Frame_Row::FFT_Frame_Row (BeatCorrelator* c)
    : correlator (c)
{
    // The ids are the constants that sourceValues switches on, so a new entry needs a case there
    // too; otherwise paint stops after the background.
    sourceBox.addItem ("Input", inputSource);
    sourceBox.addItem ("FFT Mag", fftMagSource);
    sourceBox.addItem ("FFT Change", fftChangeSource);
    sourceBox.addItem ("Mel FFT", melFFTSource);
    sourceBox.addItem ("Mel Change", melChangeSource);
    sourceBox.addItem ("MFCC", mfccSource);
    sourceBox.addItem ("MFCC Change", mfccChangeSource);
    sourceBox.setSelectedId (melFFTSource, juce::sendNotificationAsync);
    sourceBox.onChange = [] {}; // the row reads the choice when it paints
    addAndMakeVisible (sourceBox);
}

FFT_Frame_Row::~FFT_Frame_Row() = default;

void FFT_Frame_Row::resized()
{
    sourceBox.setBounds (4, 4, 100, 20);
}

void FFT_Frame_Row::timerCallback()
{
    repaint();
}

//==============================================================================
namespace
{
    /** Copies the frame that fetch gives (under the lock the caller passes) into target at the
        frame's own resolution. The target is re-sized between two looks under the lock, so the
        owner's lock is never held while the row allocates. */
    template <typename Fetch>
    bool copyAtResolution (FFT_Frame& target, const juce::CriticalSection& lock, Fetch fetch)
    {
        // Both stay 0 when fetch gives null, which the test after the first look turns into false.
        int n = 0, b = 0;

        {
            const juce::ScopedLock sl (lock);

            if (const auto* f = fetch())
            {
                n = f->bins.size();
                b = f->mel.size();
            }
        }

        if (n <= 0)
            return false;

        // Allocates only when the size differs from the last copy. A change of size also clears
        // the target, so a failed second look then leaves it blank.
        target.set_FFT_Res (n, b);

        {
            const juce::ScopedLock sl (lock);
            // The frame is fetched anew because it may have been replaced or re-sized while the
            // lock was free; the pointer of the first look must not be kept.
            const auto* f = fetch();

            if (f == nullptr || f->bins.size() != n || f->mel.size() != b)
                return false;

            // copyFrom keeps the target's own array sizes and would cut or zero-fill, so the size
            // check above is what makes this a full copy.
            target.copyFrom (f);
            // copyFrom leaves length out, so it is carried over by hand.
            target.length = f->length;
        }

        // The analysis leaves the spectrum and flux statistics to the views that show them.
        target.refreshViewStats();
        return true;
    }
}

bool FFT_Frame_Row::showAnalysisFrame (GrooveKilnProc& processor, int frameIndex)
{
    if (frameIndex < 0)
        return false;

    return copyAtResolution (frame, processor.frames.getLock(),
                             [&] { return processor.frames[frameIndex]; });
}

// The print is looked up inside fetch, so both the lookup and the use of its onsetFrame happen
// with fingerprintLock held. A null print gives false.
bool FFT_Frame_Row::showPrintFrame (GrooveKilnProc& processor, int k)
{
    return copyAtResolution (frame, processor.fingerprintLock, [&]() -> const FFT_Frame*
                             {
                                 auto* print = processor.correlator.getPrint (k);
                                 return print != nullptr ? &print->onsetFrame : nullptr;
                             });
}

//==============================================================================
bool FFT_Frame_Row::sourceValues (const FFT_Frame& f, int source, juce::Array<float>& v,
                                  const FFT_Frame::FrameStats*& stats)
{
    // Keeps the storage, so repeated paints at one size do not allocate again.
    v.clearQuick();
    stats = nullptr;

    switch (source)
    {
        case inputSource:
            // The second half of samples is zero padding, so only the first half is plotted.
            for (int i = 0; i < f.samples.size() / 2; ++i)
                v.add (f.samples.getUnchecked (i));
            return true;

        case fftMagSource:
            // Magnitudes are taken from bins because copyFrom does not bring magnitudePhase. The
            // upper half of the spectrum is left out: 1024 bins give 512 values.
            for (int i = 0; i < f.bins.size() / 2; ++i)
                v.add (FFT_Frame::magnitudeOf (f.bins.getUnchecked (i)));
            stats = &f.binStats;
            return true;

        case fftChangeSource:   v.addArray (f.binFlux);     stats = &f.fluxStats;       return true;
        case melFFTSource:      v.addArray (f.mel);         stats = &f.melStats;        return true;
        case melChangeSource:   v.addArray (f.melChange);   stats = &f.melChangeStats;  return true;
        case mfccSource:        v.addArray (f.mfcc[0]);     stats = &f.mfccStats[0];    return true;
        case mfccChangeSource:  v.addArray (f.mfcc[1]);     stats = &f.mfccStats[1];    return true;
        default:                return false;
    }
}

juce::String FFT_Frame_Row::statisticsLine (const FFT_Frame::FrameStats* s)
{
    const FFT_Frame::FrameStats none {};
    const auto& st = s != nullptr ? *s : none;
    const float flat = s != nullptr ? st.flatnessDb : -100.0f;

    // 0.0078125 is 1/128, so avg is the mean square of an array of 128 bands: a power of 64 prints
    // 0.5.
    return "FRAME STATS: energy " + juce::String (s != nullptr ? st.sum : 0.0f, 2)
         + ",  power " + juce::String (s != nullptr ? st.norm : 0.0f, 2)
         + ",  variance " + juce::String (s != nullptr ? st.variance : 0.0f, 2)
         + ",  stdDev " + juce::String (s != nullptr ? st.stdDev : 0.0f)
         + ",  avg " + juce::String (s != nullptr ? st.power * 0.0078125f : 0.0f)
         + ",  flat " + juce::String (flat);
}

juce::String FFT_Frame_Row::matchText (const juce::Array<int>& matched)
{
    juce::String text ("m: ");

    for (auto k : matched)
        text << " " << k;

    return text;
}

// Maps a mouse position to a value index, or -1 when there is nothing to map. With 128 values over
// 640 pixels, x = 325 gives 325 * 128 / 640 = 65. The clamp keeps positions at or beyond the edges
// on a real value.
int FFT_Frame_Row::hoverIndex (int mouseX, int n, int width) noexcept
{
    if (n <= 0 || width <= 0)
        return -1;

    return juce::jlimit (0, n - 1, mouseX * n / width);
}

//==============================================================================
void FFT_Frame_Row::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const auto fw = (float) W;
    const auto fh = (float) H;

    g.fillAll (findColour (darkBaseColourId));

    if (frame.mfcc[0].isEmpty())
        return;

    const FFT_Frame::FrameStats* stats = nullptr;
    const int source = sourceBox.getSelectedId();

    if (! sourceValues (frame, source, values, stats))
        return;

    const int n = values.size();

    juce::Path path;
    // Starting at the origin keeps zero inside the bounds, so values from 2 to 5 are scaled over a
    // height of 5, not 3. Values are negated because y grows downwards.
    path.startNewSubPath (0.0f, 0.0f);

    for (int i = 0; i < n; ++i)
        path.lineTo ((float) i, -values.getUnchecked (i));

    const int hovered = isMouseOver (false) ? hoverIndex (getMouseXYRelative().x, n, W) : -1;
    const auto bounds = path.getBounds();

    // An all-zero array has no height and a single value no width; either would divide by zero in
    // the scaling.
    if (bounds.getHeight() > 0.0f && bounds.getWidth() > 0.0f)
    {
        // Moves the bounds to the origin, scales them to the width less 8 pixels and half the
        // height, then adds the margin. At width 408, index 127 of 128 lands at x = 404.
        const auto t = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                           .scaled ((fw - 8.0f) / bounds.getWidth(), (fh / 2.0f) / bounds.getHeight())
                           .translated (4.0f, 4.0f);
        path.applyTransform (t);
        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.5f));

        if (hovered >= 0)
        {
            // The same transform as the path, so the ring sits on the curve.
            auto p = juce::Point<float> ((float) hovered, -values.getUnchecked (hovered)).transformedBy (t);
            juce::Path ring;
            ring.addEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
            ring.addEllipse (p.x - 1.0f, p.y - 1.0f, 2.0f, 2.0f);
            // With even-odd filling the inner ellipse becomes a hole.
            ring.setUsingNonZeroWinding (false);
            g.setColour (juce::Colours::orangered);
            g.fillPath (ring);
            g.drawText (juce::String (values.getUnchecked (hovered)), (int) (p.x - 20.0f), (int) (p.y - 20.0f), 100, 17,
                        juce::Justification::centred, true);
        }
    }

    if (stats != nullptr && stats->sum != 0.0f && n > 0)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        const auto fn = (float) n;
        // Indices become fractions of the width. For 128 values on 640 pixels, centroid 32 and
        // spread 16 give a line at 160 and a bar from 80 to 240.
        const float c = stats->centroid / fn, s = stats->spread / fn;
        const float pc = stats->powerCentroid / fn, ps = stats->powerSpread / fn;
        const float m = stats->maxIndex / fn;
        const float y0 = fh - 70.0f;

        g.setColour (juce::Colours::white);
        g.drawLine (fw * c, y0, fw * c, y0 + 10.0f, 1.0f);
        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4C));
        g.fillRect (fw * (c - s), y0, 2.0f * fw * s, 10.0f);
        g.drawText ("centroid", (int) (fw * (c + s) + 4.0f), (int) y0, 100, 15, juce::Justification::centredLeft, true);

        const float y1 = y0 + 13.0f;
        g.setColour (juce::Colours::orange);
        g.drawLine (fw * pc, y1, fw * pc, y1 + 10.0f, 1.0f);
        g.setColour (juce::Colours::darkorange.withAlpha ((juce::uint8) 0x4C));
        g.fillRect (fw * (pc - ps), y1, 2.0f * fw * ps, 10.0f);
        g.drawText ("power centroid", (int) (fw * (ps + pc) + 4.0f), (int) y1, 100, 15, juce::Justification::centredLeft, true);

        const float y2 = y1 + 13.0f;
        g.setColour (juce::Colours::pink);
        g.drawLine (fw * m, y2, fw * m, y2 + 15.0f, 3.0f);
        g.drawText ("max " + juce::String (stats->max, 2), (int) (fw * m + 4.0f), (int) y2, 50, 15, juce::Justification::centredLeft, true);
    }

    if (source == mfccSource)
    {
        const auto& row = frame.mfcc[0];
        const auto& ms = frame.mfccStats[0];
        const int count = row.size();

        juce::ColourGradient strip (juce::Colours::black, (float) (0.6 * W), 0.0f,
                                    juce::Colours::black, (float) (0.85 * W), 0.0f, false);

        // k / count stays below 1, so the black stop at the right end remains. A flat row adds no
        // stops and leaves the strip black.
        if (count > 0 && ms.stdDev != 0.0f)
            for (int k = 0; k < count; ++k)
                strip.addColour ((double) k / count, juce::Colours::steelblue.withBrightness (std::abs (row[k]))
                                                                            .withRotatedHue (0.1f * row[k]));

        // Spans 0.6 to 0.85 of the width, the same stretch as the gradient's end points; change
        // both together.
        const juce::Rectangle<int> stripArea ((int) (0.6 * W), 2, (int) (0.25 * W), 15);
        g.setGradientFill (strip);
        g.fillRect (stripArea);
        g.setColour (juce::Colours::grey);
        g.drawRect (stripArea, 3);

        // The cells' scores divide by the deviation: a flat row has none and draws no cells.
        const int r = (int) std::sqrt ((double) count);

        // r is the side of the largest full square of cells, 8 for 64 coefficients; it must be
        // positive because the cell positions divide by it.
        if (r > 0 && ms.stdDev > 0.0f)
        {
            const int x0 = (int) (W - 6 * r - 8);
            const float a = ms.norm / (float) count;

            for (int b = 0; b < juce::jmax (r * r, 1); ++b)
            {
                // The distance from a in deviations sets the brightness: 0.5 either way gives
                // half, and 1 or more gives full.
                const float z = ((b < count ? row[b] : 0.0f) - a) / ms.stdDev;
                g.setColour (juce::Colours::white.withBrightness (juce::jlimit (0.0f, 1.0f, std::abs (z))).withRotatedHue (0.02f * z));
                // Cells fill row by row: with r = 8, cell 19 is column 3 of row 2, at x0 + 18 and
                // y = 20.
                g.fillRect (x0 + 6 * (b % r), 8 + 6 * (b / r), 6, 6);
            }
        }
    }

    g.setColour (juce::Colours::white);
    g.drawText (statisticsLine (stats), 10, H - 15, W, 15, juce::Justification::centredLeft, true);

    // Matches are looked up by the copied frame's position in the loop; a row built without a
    // correlator leaves this text out.
    if (correlator != nullptr)
        g.drawText (matchText (correlator->getMatchedPrintsAt (frame.position)), W / 2, H - 15, W / 2 - 10, 15,
                    juce::Justification::centredRight, true);
}
